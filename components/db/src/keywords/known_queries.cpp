/*
 * Filters a list of ids down to those stored in queries, with one lookup per id on a single read
 * connection, keeping input order and duplicates.
 */
#include "velmora/db/keywords/known_queries.hpp"

#include "velmora/core/result.hpp"

namespace velmora::db {

DbResult<std::vector<std::int64_t>> known_query_ids(Db& db, std::span<const std::int64_t> ids) {
    auto reader = read_connection(db);
    std::vector<std::int64_t> out;
    out.reserve(ids.size());
    for (const auto id : ids) {
        auto found =
            TRY(reader->query_optional<std::int64_t>("SELECT id FROM queries WHERE id=?1", id));
        if (found)
            out.push_back(id);
    }
    return out;
}

}  // namespace velmora::db
