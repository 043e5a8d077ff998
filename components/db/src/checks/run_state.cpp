/*
 * Reports the run with the highest id as open while its finished column is NULL; without any run
 * the answer is false.
 */
#include "velmora/db/checks/run_state.hpp"

#include <optional>

namespace velmora::db {

DbResult<bool> newest_run_open(Db& db) {
    auto reader = read_connection(db);
    auto finished = TRY(reader->query_optional<std::optional<std::int64_t>>(
        "SELECT finished FROM runs ORDER BY id DESC LIMIT 1"));
    return finished && !finished->has_value();
}

}  // namespace velmora::db
