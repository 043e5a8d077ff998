// The checking, undo and event operations: planning manual runs, searching chosen keywords now,
// the failed checks and the size of a full round, the changes that can be undone, and the recent
// alerts as the user reads them. None of them waits for the network.
#include <cmath>
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/check_records.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/db/foundation/undo.hpp"
#include "velmora/db/keywords/known_queries.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/results/alert_events.hpp"
#include "velmora/db/results/result_readers.hpp"
#include "velmora/engine/checks/alert_text.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/plan.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// App Store searches a minute at full speed.
constexpr double kSearchPace = 10;

ApiResult<json> planned_status(engine::Engine& engine, std::optional<std::int64_t> product) {
    auto planned = engine::plan_run(engine, true, product);
    if (!planned)
        return std::unexpected(planned.error());
    auto status = engine::engine_status(engine);
    if (!status)
        return std::unexpected(status.error());
    return json(engine::status_json(*status));
}

// Searches the queries now: one search job each (ids that name no query are left out, since
// their jobs could only fail), in the open run or a new manual run. The workers are woken and
// "progress" is sent even when nothing was queued; a storage failure wakes nobody.
ApiResult<void> check_queries_now(engine::Engine& engine, std::span<const std::int64_t> ids) {
    auto known = from_db(db::known_query_ids(*engine.db, ids));
    if (!known)
        return std::unexpected(known.error());
    std::vector<db::NewJob> jobs;
    jobs.reserve(known->size());
    for (const auto id : *known)
        jobs.push_back(engine::search_job(id, 0));
    if (!jobs.empty())
        return engine::queue_jobs(engine, jobs, db::RunChoice::manual);
    engine::wake_workers(engine);
    engine::emit_event(engine, engine::events::progress());
    return {};
}

ApiResult<json> check_all(Call& call) {
    return planned_status(*call.engine, std::nullopt);
}

ApiResult<json> check_product(Call& call) {
    auto product = call.args.id("product");
    if (!product)
        return std::unexpected(product.error());
    return planned_status(*call.engine, *product);
}

ApiResult<json> check_tracked(Call& call) {
    auto ids = call.args.ids("ids");
    if (!ids)
        return std::unexpected(ids.error());
    auto queries = from_db(db::tracked_query_id(*call.engine->db, *ids));
    if (!queries)
        return std::unexpected(queries.error());
    auto checked = check_queries_now(*call.engine, *queries);
    if (!checked)
        return std::unexpected(checked.error());
    return nullptr;
}

ApiResult<json> check_queries(Call& call) {
    auto ids = call.args.ids("ids");
    if (!ids)
        return std::unexpected(ids.error());
    auto checked = check_queries_now(*call.engine, *ids);
    if (!checked)
        return std::unexpected(checked.error());
    return nullptr;
}

ApiResult<json> checks_failed(Call& call) {
    auto failures = from_db(db::list_check_failures(*call.engine->db));
    if (!failures)
        return std::unexpected(failures.error());
    return json_list(*failures, failed_check_json);
}

ApiResult<json> checks_coverage(Call& call) {
    auto& engine = *call.engine;
    auto queries = from_db(db::queries_to_check(*engine.db));
    if (!queries)
        return std::unexpected(queries.error());
    Coverage coverage;
    coverage.searches = static_cast<std::int64_t>(queries->size());
    coverage.left = engine::estimate_time_left(engine);
    coverage.per_minute =
        engine.store ? kSearchPace * stores::current_speed(*engine.store) : kSearchPace;
    return coverage_json(coverage);
}

ApiResult<json> changes(Call& call) {
    auto entries = from_db(db::undo_list(*call.engine->db));
    if (!entries)
        return std::unexpected(entries.error());
    return json_list(*entries, undo_entry_json);
}

ApiResult<json> undo(Call& call) {
    auto id = call.args.id("id");
    if (!id)
        return std::unexpected(id.error());
    // An entry that is gone or was applied already is NOT_FOUND through the storage mapping.
    auto applied = from_db(db::apply_undo(*call.engine->db, *id));
    if (!applied)
        return std::unexpected(applied.error());
    engine::wake_workers(*call.engine);
    engine::emit_library_changed(*call.engine);
    return nullptr;
}

ApiResult<json> alert_events(Call& call) {
    auto limit = call.args.integer_or("limit", 50);
    if (!limit)
        return std::unexpected(limit.error());
    auto stored = from_db(db::recent_alert_events(*call.engine->db, *limit));
    if (!stored)
        return std::unexpected(stored.error());
    json list = json::array();
    for (const auto& [at, event] : *stored)
        list.push_back(alert_event_view_json(at, engine::alert_text(event)));
    return list;
}

}  // namespace

void add_check_operations(OperationTable& table) {
    table.emplace("check.all", check_all);
    table.emplace("check.product", check_product);
    table.emplace("check.tracked", check_tracked);
    table.emplace("check.queries", check_queries);
    table.emplace("checks.failed", checks_failed);
    table.emplace("checks.coverage", checks_coverage);
    table.emplace("changes", changes);
    table.emplace("undo", undo);
    table.emplace("events", alert_events);
}

}  // namespace velmora::api
