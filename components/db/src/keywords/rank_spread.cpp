#include "velmora/db/keywords/rank_spread.hpp"

namespace velmora::db {

DbResult<std::vector<SpreadRow>> read_rank_spread(Db& db, std::optional<std::int64_t> product,
                                                  std::optional<core::CountryCode> country_code,
                                                  std::optional<core::Platform> platform) {
    const std::optional<std::string> country =
        country_code ? std::optional<std::string>(country_code->str()) : std::nullopt;
    std::optional<std::string> device;
    if (platform)
        device = std::string{core::platform_text(*platform)};
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                      std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
        "SELECT p.id,count(DISTINCT q.keyword_id),count(DISTINCT "
        "q.country),coalesce(sum(r.rank=1),0),"
        "coalesce(sum(r.rank BETWEEN 2 AND 10),0),coalesce(sum(r.rank>10),0),"
        "coalesce(sum(t.id IS NOT NULL AND r.rank IS NULL AND l.query_id IS NOT NULL),0),"
        "coalesce(sum(t.id IS NOT NULL AND r.rank IS NULL AND l.query_id IS NULL),0) "
        "FROM products p LEFT JOIN tracked t ON t.product_id=p.id LEFT JOIN queries q ON "
        "q.id=t.query_id "
        "LEFT JOIN latest l ON l.query_id=q.id LEFT JOIN ranks r ON r.query_id=q.id AND "
        "r.app_id=p.ios_app AND "
        "r.day=(SELECT max(c.day) FROM checks c WHERE c.query_id=q.id) "
        "WHERE p.kind='app' AND (?1 IS NULL OR p.id=?1) AND (?2 IS NULL OR q.country=?2) AND "
        "(?3 IS NULL OR q.platform=?3) GROUP BY p.id ORDER BY p.position,p.id",
        product, country, device));
    std::vector<SpreadRow> out;
    out.reserve(rows.size());
    for (const auto& [id, keywords, countries, first, top, ranked, outside, waiting] : rows)
        out.push_back(SpreadRow{id, keywords, countries, first, top, ranked, outside, waiting});
    return out;
}

}  // namespace velmora::db
