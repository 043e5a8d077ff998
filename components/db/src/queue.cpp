#include "velmora/db/queue.hpp"

namespace velmora::db {

DbResult<void> reset_jobs(Db& db) {
    return write_transaction(db, [](Connection& w) -> DbResult<void> {
        if (auto r = w.run("UPDATE jobs SET state='queued', attempts=max(0,attempts-1) "
                           "WHERE state='running'");
            !r) {
            return std::unexpected(r.error());
        }
        if (auto r = w.run("UPDATE runs SET finished=?1 WHERE finished IS NULL AND NOT EXISTS "
                           "(SELECT 1 FROM jobs WHERE run_id=runs.id)",
                           w.clock().now_secs());
            !r) {
            return std::unexpected(r.error());
        }
        return {};
    });
}

}  // namespace velmora::db
