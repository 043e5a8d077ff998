/*
 * Thins out old result lists in one transaction: of the lists before the cutoff, each query keeps
 * the last one in each time bucket. Since a list may be stored as an empty repeat of an earlier
 * one, the kept rows are rewritten where the row they leaned on has gone.
 */
#include "velmora/db/results/thin_result_lists.hpp"

#include <optional>
#include <tuple>
#include <vector>

#include "velmora/db/foundation/statement.hpp"

namespace velmora::db {

namespace {

// Division in C++ rounds toward zero, which would put times just before and just after 0 in one
// bucket. Stepping down makes -1 fall in bucket -1.
std::int64_t bucket_of(std::int64_t at) {
    std::int64_t q = at / kThinBucketSecs;
    if (at % kThinBucketSecs != 0 && at < 0) {
        --q;
    }
    return q;
}

DbResult<void> thin_query(WriteTx& w, std::int64_t query_id, std::int64_t cutoff) {
    auto rows = TRY(w.query_all<std::int64_t, Blob>(
        "SELECT at,apps FROM result_lists WHERE query_id=?1 ORDER BY at", query_id));
    const auto& list = rows;
    const std::size_t n = list.size();
    // Repeats are filled in before any row is deleted, as a kept repeat may lean on a full list
    // that is about to go.
    std::vector<Blob> effective(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Blob& stored = std::get<1>(list[i]);
        effective[i] = (i > 0 && stored.empty()) ? effective[i - 1] : stored;
    }
    std::optional<Blob> remembered;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t at = std::get<0>(list[i]);
        // The newest row is kept whatever its age, which also makes the look at row i + 1 below
        // valid.
        bool keep = at >= cutoff || i + 1 == n;
        if (!keep) {
            const std::int64_t next = std::get<0>(list[i + 1]);
            // An old row stays only as the last of its bucket or the last before the cutoff: of
            // old rows in buckets 4, 4 and 5, the first goes.
            keep = next >= cutoff || bucket_of(next) != bucket_of(at);
        }
        if (!keep) {
            TRY(w.run("DELETE FROM result_lists WHERE query_id=?1 AND at=?2", query_id, at));
            continue;
        }
        // Compared with the last kept row, not the last stored one. If full list A is deleted and
        // its repeat kept, the repeat receives A's bytes.
        const Blob value = remembered && *remembered == effective[i] ? Blob{} : effective[i];
        if (value != std::get<1>(list[i])) {
            TRY(w.run("UPDATE result_lists SET apps=?3 WHERE query_id=?1 AND at=?2", query_id, at,
                      value));
        }
        remembered = effective[i];
    }
    return {};
}

}  // namespace

DbResult<void> thin_result_lists(Db& db, std::int64_t now) {
    const std::int64_t cutoff = now - kThinAfterSecs;
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        auto ids = TRY(w.query_all<std::int64_t>(
            "SELECT DISTINCT query_id FROM result_lists WHERE at<?1", cutoff));
        for (const std::int64_t id : ids) {
            if (auto thinned = thin_query(w, id, cutoff); !thinned) {
                return thinned;
            }
        }
        return {};
    });
}

}  // namespace velmora::db
