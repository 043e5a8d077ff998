/*
 * Writes a compacted copy of the open database to a path with SQLite's VACUUM INTO, which refuses
 * to run inside an open transaction.
 */
#include "velmora/db/backups.hpp"

namespace velmora::db {

DbResult<void> vacuum_into(Connection& conn, std::string_view target) {
    auto stmt = conn.prepare("VACUUM INTO ?1");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    if (auto b = stmt->bind_text(1, target); !b) {
        return b;
    }
    if (auto r = stmt->run(); !r) {
        return std::unexpected(r.error());
    }
    return {};
}

}  // namespace velmora::db
