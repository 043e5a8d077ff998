// The session and status operations: what the first screen needs, the checking state, pausing,
// settings, the library, the local search and the outbox count.
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/library_records.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/keywords/local_search.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/settings.hpp"
#include "velmora/engine/host/update_settings.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The application's version as the boot answer names it.
constexpr std::string_view kAppVersion = "0.1.12";
constexpr std::string_view kOs = "linux";

// Shared by boot, status and pause, so the three give the status in the same shape and a change
// here reaches all of them.
ApiResult<json> status_answer(engine::Engine& engine) {
    auto status = TRY(engine::engine_status(engine));
    return json(engine::status_json(status));
}

// Loading the library and reading the status can each end the boot with an error. The start notice
// is taken after both, so a boot that fails there does not use it up.
ApiResult<json> boot(Call& call) {
    auto& engine = *call.engine;
    json settings = engine::serialize_settings(engine::settings_snapshot(engine));
    auto library = TRY(from_db(db::load_library(*engine.db)));
    auto status = TRY(status_answer(engine));
    json countries = json::array();
    for (const auto& country : core::countries())
        countries.push_back(json{{"code", country.code},
                                 {"name", country.name},
                                 {"storefront", country.storefront},
                                 {"lang", country.lang}});
    // Read without TRY: when there is no value to give, "config" is null in the answer and the
    // boot still succeeds.
    auto config = db::read_setting_json(*engine.db, "config");
    // What the start could not do that the user asked for is told once, on the first screen.
    auto notice = engine::take_start_notice(engine);
    return json{{"version", kAppVersion},
                {"os", kOs},
                {"settings", settings},
                {"library", library_json(library)},
                {"status", std::move(status)},
                {"countries", std::move(countries)},
                {"config", config ? std::move(*config) : json(nullptr)},
                {"dataPath", engine.data_dir.string()},
                {"startNotice", notice ? json(std::move(*notice)) : json(nullptr)}};
}

ApiResult<json> status(Call& call) {
    return status_answer(*call.engine);
}

ApiResult<json> status_sources(Call& call) {
    auto queues = TRY(engine::source_queues(*call.engine));
    return json(queues);
}

// The run is read first because its start time is what country_status needs to count by.
ApiResult<json> status_countries(Call& call) {
    auto& db = *call.engine->db;
    auto run = TRY(from_db(db::run_status(db)));
    auto rows = TRY(from_db(db::country_status(db, run.started)));
    // Created as an array so that a run without rows answers [] and not null, which a default json
    // value would give.
    json list = json::array();
    for (const auto& row : rows)
        list.push_back(json{{"country", row.country},
                            {"total", row.total},
                            {"waiting", row.waiting},
                            {"done", row.done},
                            {"failed", row.failed}});
    return list;
}

// Sets the state given in "on" and does not flip it, so sending true twice asks for the same
// state. The status is read after the change, so the answer already reflects it.
ApiResult<json> pause(Call& call) {
    auto on = TRY(call.args.boolean("on"));
    TRY(engine::set_paused(*call.engine, on));
    return status_answer(*call.engine);
}

// The whole argument object goes to update_settings, with no key checked here. The answer is the
// settings that call returns, serialized as boot does it, so a client can replace its copy with
// them.
ApiResult<json> settings_set(Call& call) {
    auto settings = TRY(engine::update_settings(*call.engine, call.args.all()));
    return engine::serialize_settings(settings);
}

ApiResult<json> library(Call& call) {
    auto library = TRY(from_db(db::load_library(*call.engine->db)));
    return library_json(library);
}

// Without a "limit" the search is asked for 40 hits; a given one, such as 10, is passed on
// unchanged.
ApiResult<json> search(Call& call) {
    auto text = TRY(call.args.text("text"));
    auto limit = TRY(call.args.integer_or("limit", 40));
    auto hits = TRY(from_db(db::search_library(*call.engine->db, text, limit)));
    return json_list(hits, search_hit_json);
}

ApiResult<json> outbox(Call& call) {
    auto waiting = TRY(from_db(db::outbox_count(*call.engine->db)));
    return json{{"waiting", waiting}};
}

}  // namespace

// The handlers are private to this file, so a new one can be called by name only once it is
// entered here. Some share their name with local variables: inside boot, "library" and "status"
// mean the loaded values, not these functions.
void add_session_operations(OperationTable& table) {
    table.emplace("boot", boot);
    table.emplace("status", status);
    table.emplace("status.sources", status_sources);
    table.emplace("status.countries", status_countries);
    table.emplace("pause", pause);
    table.emplace("settings.set", settings_set);
    table.emplace("library", library);
    table.emplace("search", search);
    table.emplace("outbox", outbox);
}

}  // namespace velmora::api
