#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Adds a note to a product's day, about all its keywords or one keyword. The text is trimmed and
// must not be empty ("Write something first."). A note by anyone but "you" logs an undo entry
// that removes it. Returns the note's id.
DbResult<std::int64_t> add_note(Db& db, std::int64_t product, std::optional<std::int64_t> keyword,
                                std::int64_t day, std::string_view text, std::string_view by);

// Moves a note to another day and changes its text (trimmed). A missing note is no error.
DbResult<void> edit_note(Db& db, std::int64_t note, std::int64_t day, std::string_view text);

// Deletes a note with an undo entry by "you"; returns the entry's id.
DbResult<std::int64_t> delete_note(Db& db, std::int64_t note);

}  // namespace velmora::db
