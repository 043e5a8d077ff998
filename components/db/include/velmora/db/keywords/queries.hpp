#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Whether a normalised text has the 1 to 100 characters of a keyword.
bool keyword_length_fits(std::string_view norm);

// Finds or creates the query (keyword, country, device) for a keyword text, inside the write
// transaction the caller holds on the writer. The keyword is found by its normalised text; a new
// one keeps the text as given, trimmed. Fails with Invalid "A keyword has 1 to 100 characters.".
// Never begins, commits or rolls back.
DbResult<std::int64_t> ensure_query_in(WriteTx& writer, std::string_view text,
                                       core::CountryCode country, core::Platform platform);

// The same in a write transaction of its own.
DbResult<std::int64_t> ensure_query(Db& db, std::string_view text, core::CountryCode country,
                                    core::Platform platform);

// Appends countries to a product's country list (after the product's last position; a country it
// already has keeps its place), inside the caller's write transaction.
DbResult<void> add_product_countries(WriteTx& writer, std::int64_t product,
                                     std::span<const core::CountryCode> codes);

// The keyword text, country and device of a query. No query: NotFound.
struct QueryPlace {
    std::string text;
    std::string country;
    core::Platform platform = core::Platform::iphone;
};
DbResult<QueryPlace> query_by_id(Db& db, std::int64_t query);

// The product's App Store app, or none. No product: NotFound.
DbResult<std::optional<std::int64_t>> product_ios_app(Connection& conn, std::int64_t product);

}  // namespace velmora::db
