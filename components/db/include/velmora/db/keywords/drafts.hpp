#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// A draft's texts by field id ("name", "subtitle", ...), ordered by field id.
using DraftFields = std::map<std::string, std::string>;

// The current draft of a product in one store and language.
struct Draft {
    core::Store store = core::Store::ios;
    std::string lang;
    std::optional<std::int64_t> saved_at;  // none when nothing is stored
    DraftFields fields;
};

// A saved version or an AI suggestion.
struct DraftVersion {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::string by;
    std::string state;  // "saved", "suggested", "used" or "dismissed"
    std::string reason;
    DraftFields fields;
};

// The stored text of a fields map: compact JSON, keys in ascending byte order, so equal maps give
// equal texts.
DbResult<std::string> draft_fields_text(const DraftFields& fields);

// Saves the current draft; with `keep` also a saved version, unless the newest saved version has
// the same fields. Fields over 100,000 bytes of JSON fail with "That text is too long.". Returns
// the save time.
DbResult<std::int64_t> store_draft(Db& db, std::int64_t product, core::Store store,
                                   std::string_view lang, const DraftFields& fields, bool keep);

// The current draft of a product's store text in a language: no fields and no save time when
// none was saved. A stored text that is not a map of texts fails with Json.
DbResult<Draft> read_draft(Db& db, std::int64_t product, core::Store store, std::string_view lang);

// The newest 100 versions that are not dismissed, newest first.
DbResult<std::vector<DraftVersion>> draft_versions(Db& db, std::int64_t product, core::Store store,
                                                   std::string_view lang);

// Every (store text, language) of the product's drafts, the most recently saved first.
DbResult<std::vector<std::pair<std::string, std::string>>> draft_langs(Db& db,
                                                                       std::int64_t product);

// Adds an AI client's suggestion as a version; returns its id.
DbResult<std::int64_t> suggest_draft(Db& db, std::int64_t product, core::Store store,
                                     std::string_view lang, const DraftFields& fields,
                                     std::string_view reason, std::string_view by);

// Sets a version's state to "used", "dismissed" or "suggested" (anything else: Invalid "state");
// saved versions keep theirs.
DbResult<void> mark_draft_version(Db& db, std::int64_t version, std::string_view state);

}  // namespace velmora::db
