#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// One of a product's tags with the number of keywords the product tracks that carry it.
struct Tag {
    std::int64_t id = 0;
    std::string name;
    std::int64_t count = 0;

    friend bool operator==(const Tag&, const Tag&) = default;
};

// Creates a tag (name trimmed, 1 to 40 characters), or finds the product's tag of that name
// (ASCII letters compared without case). Returns its id.
DbResult<std::int64_t> add_tag(Db& db, std::int64_t product, std::string_view name);

// Attaches (on) or detaches the tag to or from the keywords of the tracked rows.
DbResult<void> set_keyword_tag(Db& db, std::int64_t tag, std::span<const std::int64_t> tracked_ids,
                               bool on);

// The product's tags ordered by name, on the caller's connection.
DbResult<std::vector<Tag>> tags_with_counts(Connection& conn, std::int64_t product);

// The same on a reader.
DbResult<std::vector<Tag>> product_tags(Db& db, std::int64_t product);

// Renames a tag; when the product already has a tag of the new name, the tag is merged into it
// (with an undo entry).
DbResult<void> rename_tag(Db& db, std::int64_t tag, std::string_view name);

// Deletes a tag with an undo entry; returns the entry's id.
DbResult<std::int64_t> delete_tag(Db& db, std::int64_t tag);

// Finds (or, when attaching, creates) the product's tag of that name, logs an undo entry that
// takes the change back, then attaches or detaches it. Returns the undo entry's id.
DbResult<std::int64_t> apply_keyword_tags(Db& db, std::int64_t product, std::string_view name,
                                          std::span<const std::int64_t> tracked_ids, bool on,
                                          std::string_view by);

}  // namespace velmora::db
