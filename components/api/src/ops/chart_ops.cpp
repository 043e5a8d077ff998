// The top-chart operations: the stored charts of a country and category (queueing the ones
// not read today), the movers over the last days, and one app's chart history.
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/checked_args.hpp"
#include "ops/known_countries.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/view_records.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/results/charts.hpp"
#include "velmora/engine/checks/jobs.hpp"
#include "velmora/engine/checks/queue_jobs.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/library/app_charts.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The `category` argument of a chart request: empty (all categories) or a store category id,
// which is digits only, so that it is safe in a job key and a store address.
ApiResult<std::string> chart_category(const Args& args) {
    auto category = TRY(args.text("category"));
    if (category.size() > 12 ||
        !std::all_of(category.begin(), category.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected(argument_error("category", "a category id is made of digits"));
    return category;
}

// Whether the last reading of the chart failed on `day`.
bool read_failed_on(const engine::Engine& engine, core::ChartKind kind, std::string_view category,
                    std::string_view country, std::int64_t day) {
    const auto key = engine::chart_job(kind, category, country, 0).key;
    std::lock_guard lock(engine.chart_failures_mutex);
    auto it = engine.chart_failures.find(key);
    return it != engine.chart_failures.end() && it->second == day;
}

ApiResult<json> charts(Call& call) {
    auto& engine = *call.engine;
    auto country = TRY(country_argument(call.args, "country"));
    auto category = TRY(chart_category(call.args));
    constexpr std::array<core::ChartKind, 3> kinds = {core::ChartKind::free, core::ChartKind::paid,
                                                      core::ChartKind::grossing};
    const auto today = db::day_of(engine.clock->now_secs());
    for (auto kind : kinds) {
        auto stored = TRY(from_db(db::read_chart(*engine.db, country, kind, category)));
        if (stored && db::day_of(stored->at) >= today)
            continue;
        TRY(engine::queue_jobs(engine, {engine::chart_job(kind, category, country, 0)},
                               db::RunChoice::none));
    }
    json answer{{"country", country}, {"category", category}};
    bool waiting = false;
    for (auto kind : kinds) {
        auto stored = TRY(from_db(db::read_chart(*engine.db, country, kind, category)));
        // A chart not read today is waited for until a reading of it fails today.
        if (!stored || db::day_of(stored->at) < today)
            waiting = waiting || !read_failed_on(engine, kind, category, country, today);
        answer[std::string(core::chart_kind_name(kind))] = chart_snapshot_json(stored);
    }
    answer["waiting"] = waiting;
    return answer;
}

ApiResult<json> charts_movers(Call& call) {
    auto country = TRY(call.args.text("country"));
    auto category = TRY(call.args.text("category"));
    auto days = TRY(call.args.integer_or("days", 7));
    const auto window = std::clamp<std::int64_t>(days, 1, 60);
    // A code of no country has no stored chart: every kind without lists.
    auto code = core::CountryCode::from(country);
    json list = json::array();
    for (const auto kind : core::chart_kinds_in_name_order) {
        db::ChartMovers movers;
        movers.kind = kind;
        if (code)
            movers =
                TRY(from_db(db::chart_days_range(*call.engine->db, *code, kind, category, window)));
        list.push_back(chart_movers_json(movers));
    }
    return list;
}

ApiResult<json> app_charts(Call& call) {
    auto app = TRY(call.args.id("app"));
    auto countries = TRY(call.args.texts("countries"));
    auto country = TRY(call.args.text("country"));
    auto category = TRY(call.args.optional_text("category"));
    auto days = TRY(call.args.integer_or("days", 30));
    // Codes of no country have no stored page or chart.
    auto code = core::CountryCode::from(country);
    if (!code)
        return nullptr;
    auto charts = TRY(engine::app_charts(*call.engine, app, known_countries(countries), *code,
                                         category, clamp_days(days)));
    if (!charts)
        return nullptr;
    // Re-read so that the answer's keys come out in byte order like every other answer.
    return json::parse(engine::app_charts_json(*charts).dump());
}

}  // namespace

void add_chart_operations(OperationTable& table) {
    table.emplace("charts", charts);
    table.emplace("charts.movers", charts_movers);
    table.emplace("app.charts", app_charts);
}

}  // namespace velmora::api
