/*
 * Turns a keyword text, country and platform into the id of one row in queries, creating the
 * keyword and the query when they are not there yet, and reads such a row back as text. Keywords
 * are matched by normal form, so differently written texts with the same form share a row. The
 * lookups and inserts run on one writer, which ensure_query wraps in its own transaction and other
 * callers of ensure_query_in supply.
 */
#include "velmora/db/keywords/queries.hpp"

#include <fmt/format.h>

#include "velmora/core/text/text.hpp"

namespace velmora::db {

bool keyword_length_fits(std::string_view norm) {
    // Counts Unicode scalars rather than bytes, so a keyword of 100 two-byte letters still fits.
    const std::size_t length = core::scalar_count(norm);
    return length >= 1 && length <= 100;
}

DbResult<std::int64_t> ensure_query_in(WriteTx& writer, std::string_view text,
                                       core::CountryCode country, core::Platform platform) {
    const std::string norm = core::normalize_text(text);
    if (!keyword_length_fits(norm))
        return std::unexpected(DbError::invalid("A keyword has 1 to 100 characters."));
    const std::string code = country.str();

    auto keyword =
        TRY(writer.query_optional<std::int64_t>("SELECT id FROM keywords WHERE norm=?1", norm));
    std::int64_t keyword_id = 0;
    // A known keyword keeps the text it was first stored with; the new spelling is not written.
    if (keyword) {
        keyword_id = *keyword;
    } else {
        auto inserted = TRY(writer.query_one<std::int64_t>(
            "INSERT INTO keywords (text,norm) VALUES (?1,?2) RETURNING id",
            core::trim_white_space(text), norm));
        keyword_id = inserted;
    }

    const std::string_view device = core::platform_text(platform);
    auto query = TRY(writer.query_optional<std::int64_t>(
        "SELECT id FROM queries WHERE keyword_id=?1 AND country=?2 AND platform=?3", keyword_id,
        code, device));
    if (query)
        return *query;
    return writer.query_one<std::int64_t>(
        "INSERT INTO queries (keyword_id,country,platform) VALUES (?1,?2,?3) RETURNING id",
        keyword_id, code, device);
}

DbResult<std::int64_t> ensure_query(Db& db, std::string_view text, core::CountryCode country,
                                    core::Platform platform) {
    return write_transaction(
        db, [&](WriteTx& writer) { return ensure_query_in(writer, text, country, platform); });
}

DbResult<void> add_product_countries(WriteTx& writer, std::int64_t product,
                                     std::span<const core::CountryCode> codes) {
    // The position is read afresh for each insert: a product with no countries gets 0, then 1 and
    // so on. A country it already has keeps its place through the conflict clause.
    for (const auto country : codes) {
        TRY(writer.run(
            "INSERT INTO product_countries VALUES (?1,?2,(SELECT coalesce(max(position),-1)+1 FROM "
            "product_countries WHERE product_id=?1)) ON CONFLICT DO NOTHING",
            product, country.text()));
    }
    return {};
}

DbResult<QueryPlace> query_by_id(Db& db, std::int64_t query) {
    auto reader = read_connection(db);
    auto row = TRY(reader->query_optional<std::string, std::string, std::string>(
        "SELECT k.text,q.country,q.platform FROM queries q JOIN keywords k ON k.id=q.keyword_id "
        "WHERE q.id=?1",
        query));
    if (!row)
        return std::unexpected(DbError::not_found());
    auto& [text, country, platform] = *row;
    // A stored platform that does not parse is read as iphone instead of failing the call.
    return QueryPlace{std::move(text), std::move(country),
                      core::parse_platform(platform).value_or(core::Platform::iphone)};
}

DbResult<std::optional<std::int64_t>> product_ios_app(Connection& conn, std::int64_t product) {
    auto row = TRY(conn.query_optional<std::optional<std::int64_t>>(
        "SELECT ios_app FROM products WHERE id=?1", product));
    // Two cases stay apart: no product row is a not-found error, while a product with a null
    // ios_app succeeds with an empty optional.
    if (!row)
        return std::unexpected(DbError::not_found());
    return *row;
}

}  // namespace velmora::db
