/*
 * Lists a product's tags as id and name pairs, sorted by name, through a read connection that is
 * held until the rows are fetched.
 */
#include "velmora/db/keywords/tag_names.hpp"

#include "foundation/row_records.hpp"

namespace velmora::db {

DbResult<std::vector<std::pair<std::int64_t, std::string>>> product_tag_names(
    Db& db, std::int64_t product) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::int64_t, std::string>(
        "SELECT id,name FROM tags WHERE product_id=?1 ORDER BY name", product));
    return row_records<std::pair<std::int64_t, std::string>>(std::move(rows));
}

}  // namespace velmora::db
