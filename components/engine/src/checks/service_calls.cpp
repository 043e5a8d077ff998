/*
 * Holds the table of calls through which checks hand on their results, with defaults that need
 * only this device. The default for search results saves the answer, looks for rank alerts in the
 * changes and then emits the keyword event.
 */
#include "velmora/engine/checks/service_calls.hpp"

#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::engine {

// The platform is accepted to fit the table's signature and is not used. The answer is stamped
// with the current time, not with the time the job was queued.
db::DbResult<void> record_search_results_locally(Engine& engine, std::int64_t query_id,
                                                 std::string_view keyword, std::string_view country,
                                                 core::Platform, std::vector<core::AppInfo> apps,
                                                 std::optional<std::int64_t> job_id) {
    db::SearchAnswer answer;
    answer.apps = std::move(apps);
    answer.source = "device";
    answer.at = engine.clock->now_secs();
    auto changes = db::store_search_answer(*engine.db, query_id, answer, job_id);
    if (!changes)
        return std::unexpected(changes.error());
    if (auto r = detect_rank_alerts(engine, query_id, keyword, country, *changes); !r)
        return r;
    emit_event(engine, events::keyword(query_id));
    return {};
}

// Returns one table shared by the whole process, so a replaced entry applies to every later call.
// Access takes no lock: replace entries before other threads use them.
CheckServiceCalls& check_service_calls() {
    static CheckServiceCalls calls{
        record_search_results_locally,
        [](Engine&, std::string_view, std::string_view, std::int64_t,
           const std::vector<std::string>&) {},
        [](Engine&, std::string_view, std::string_view,
           const nlohmann::json&) -> ApiResult<std::optional<nlohmann::json>> {
            // An error, because an empty optional would pass for a successful call.
            return std::unexpected(make_api_error("OFFLINE", "There was no connection."));
        },
    };
    return calls;
}

}  // namespace velmora::engine
