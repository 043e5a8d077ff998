#include "velmora/db/keywords/tag_names.hpp"

namespace velmora::db {

DbResult<std::vector<std::pair<std::int64_t, std::string>>> product_tag_names(
    Db& db, std::int64_t product) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::int64_t, std::string>(
        "SELECT id,name FROM tags WHERE product_id=?1 ORDER BY name", product));
    std::vector<std::pair<std::int64_t, std::string>> out;
    out.reserve(rows.size());
    for (auto& [id, name] : rows)
        out.emplace_back(id, std::move(name));
    return out;
}

}  // namespace velmora::db
