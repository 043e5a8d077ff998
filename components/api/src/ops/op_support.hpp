#pragma once

// The steps the operations share: storage answers as API results, planning after a change, and
// the "library" event that follows every committed change.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <utility>

#include "velmora/core/result.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {

using engine::from_db;

// Plans the due checks of one product, or of all without one (never as a manual run); nothing
// when no planner is set.
inline engine::ApiResult<void> plan_checks(engine::Engine& engine,
                                           std::optional<std::int64_t> product) {
    if (!engine.hooks.plan_run)
        return {};
    return engine.hooks.plan_run(engine, false, product);
}

// After a committed change: the "library" event, then the answer.
inline engine::ApiResult<nlohmann::json> changed(engine::Engine& engine, nlohmann::json answer) {
    engine::emit_library_changed(engine);
    return answer;
}

// After a committed change that gives the product new store data: its due checks are planned,
// the "library" event goes out whether or not planning worked, then the answer or the planning
// error.
inline engine::ApiResult<nlohmann::json> changed_then_plan(engine::Engine& engine,
                                                           std::optional<std::int64_t> product,
                                                           nlohmann::json answer) {
    auto planned = plan_checks(engine, product);
    engine::emit_library_changed(engine);
    TRY(planned);
    return answer;
}

// {"undo": id} after a change that logged an undo entry.
inline engine::ApiResult<nlohmann::json> undo_answer(engine::Engine& engine,
                                                     db::DbResult<std::int64_t> undo) {
    auto id = TRY(from_db(std::move(undo)));
    return changed(engine, nlohmann::json{{"undo", id}});
}

// null after a change that answers nothing.
inline engine::ApiResult<nlohmann::json> null_answer(engine::Engine& engine,
                                                     db::DbResult<void> done) {
    TRY(from_db(std::move(done)));
    return changed(engine, nullptr);
}

}  // namespace velmora::api
