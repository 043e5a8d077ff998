/*
 * Reads stored check results back: the latest app list of a query, the places of given apps across
 * a country and platform, the top apps of one day, and recent failures. The id lists are encoded
 * blobs; two readers decode them in full, while latest_results_in walks the blob in place and can
 * stop early. Missing rows give empty answers instead of errors.
 */
#include "velmora/db/results/result_readers.hpp"

#include "foundation/row_records.hpp"
#include "library/app_rows.hpp"
#include "results/id_list_column.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/results/id_list.hpp"

namespace velmora::db {

DbResult<std::vector<std::uint64_t>> latest_result_apps(Db& db, std::int64_t query_id) {
    auto reader = read_connection(db);
    auto apps =
        TRY(reader->query_optional<Blob>("SELECT apps FROM latest WHERE query_id=?1", query_id));
    if (!apps) {
        return std::vector<std::uint64_t>{};
    }
    return decode_id_list(*apps);
}

DbResult<std::vector<LatestResult>> latest_results_in(Db& db, core::CountryCode country,
                                                      core::Platform platform,
                                                      std::span<const std::uint64_t> store_ids) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->cached(
        "SELECT q.id,k.text,l.total,l.difficulty,l.apps FROM latest l JOIN queries q ON "
        "q.id=l.query_id JOIN keywords k ON k.id=q.keyword_id WHERE q.country=?1 AND "
        "q.platform=?2"));
    Statement& statement = *rows;
    TRY(statement.bind_all(country, core::platform_text(platform)));
    std::vector<LatestResult> out;
    for (;;) {
        auto has = TRY(statement.step());
        if (!has) {
            return out;
        }
        // Takes the first four columns; the blob in the fifth is read in place and must be used up
        // before the next step, which invalidates it.
        auto head = TRY(
            statement.row<std::int64_t, std::string, std::int64_t, std::optional<std::int64_t>>());
        auto& [query, text, total, difficulty] = head;
        LatestResult result{query, std::move(text), total, difficulty, {}};
        // Places line up with `store_ids` by index, so an id that is not in the list keeps an
        // empty place.
        result.places.assign(store_ids.size(), std::nullopt);
        if (!store_ids.empty() && statement.column_type(4) == SQLITE_BLOB) {
            IdListReader list(id_list_column(statement, 4));
            std::size_t unplaced = store_ids.size();
            // Stops once the requested ids are placed. For ids 7 and 9 and a list of 5, 9, 7, 9,
            // id 9 gets place 2, id 7 gets place 3, and the fourth entry is not read. An id
            // requested twice keeps `unplaced` above zero, so the walk then ends with the list.
            for (std::int64_t position = 1; unplaced > 0; ++position) {
                const auto value = list.next();
                if (!value) {
                    break;
                }
                // The first place of an id counts; a requested id listed twice gets a place in
                // its first entry only.
                for (std::size_t i = 0; i < store_ids.size(); ++i) {
                    if (store_ids[i] == *value) {
                        if (!result.places[i]) {
                            result.places[i] = position;
                            --unplaced;
                        }
                        break;
                    }
                }
            }
        }
        out.push_back(std::move(result));
    }
}

DbResult<KeywordDay> check_top_on(Db& db, std::int64_t query_id, std::int64_t day) {
    auto reader = read_connection(db);
    // Returned as it is, with no apps and an empty total, for a day without a check.
    KeywordDay out{day_text(day), {}, std::nullopt};
    auto check = TRY(reader->query_optional<Blob, std::int64_t>(
        "SELECT top,total FROM checks WHERE query_id=?1 AND day=?2", query_id, day));
    if (!check) {
        return out;
    }
    const auto& [top, total] = *check;
    out.total = total;
    for (const auto id : decode_id_list(top)) {
        auto app = TRY(reader->cached(
            "SELECT a.id,a.store,a.key,a.name,a.developer,a.icon,a.category FROM apps a WHERE "
            "a.store='ios' AND a.key=?1"));
        // The key column is compared with text, so the numeric id is bound in decimal form.
        TRY(app->bind(1, std::to_string(id)));
        auto has = TRY(app->step());
        if (!has) {
            // An id without an app row is skipped, so an app's index here can be smaller than its
            // place in the stored list.
            continue;
        }
        auto found = TRY(read_app_row(*app, 0));
        out.apps.push_back(std::move(found));
    }
    return out;
}

DbResult<std::vector<FailedCheck>> list_check_failures(Db& db) {
    auto reader = read_connection(db);
    // The last column tells whether the query has a latest result despite the failure. EXISTS
    // keeps a query tracked several times from appearing once per tracked row.
    auto rows = TRY(reader->query_all<std::int64_t, std::string, std::string, std::int64_t,
                                      std::string, bool>(
        "SELECT q.id,k.text,q.country,f.at,f.reason,l.query_id IS NOT NULL FROM failures f JOIN "
        "queries q ON q.id=f.query_id JOIN keywords k ON k.id=q.keyword_id LEFT JOIN latest l ON "
        "l.query_id=q.id WHERE EXISTS (SELECT 1 FROM tracked t WHERE t.query_id=q.id) ORDER BY "
        "f.at DESC LIMIT 200"));
    return row_records<FailedCheck>(std::move(rows));
}

}  // namespace velmora::db
