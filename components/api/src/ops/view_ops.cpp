// The store-data views of one app: its stored store page (read once from the store when it was
// never read in that country), its page changes, its timeline, and the rank spread of products.
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "dispatch/operation_table.hpp"
#include "ops/checked_args.hpp"
#include "ops/known_countries.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/api/records/view_records.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/keywords/rank_spread.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/library/timeline.hpp"
#include "velmora/db/reviews/reviews.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// Why a first read of a page stopped: the store's failure, or storage's.
struct ReadFailure {
    std::optional<stores::StoreError> store;
    std::optional<db::DbError> storage;
};

// The first read of an App Store page: the lookup record, then the page with its shelves.
std::optional<ReadFailure> read_app_store_page(engine::Engine& engine, const db::StoreApp& app,
                                               core::CountryCode country, std::stop_token stop) {
    auto records = engine.source->lookup_apps({app.key}, country, stop);
    if (!records)
        return ReadFailure{records.error(), std::nullopt};
    for (const auto& record : *records)
        if (auto saved =
                db::save_page(*engine.db, country, record, std::nullopt, engine.clock->now_secs());
            !saved)
            return ReadFailure{std::nullopt, saved.error()};
    auto page = engine.source->fetch_app_page(app.key, country, stop);
    if (!page)
        return ReadFailure{page.error(), std::nullopt};
    if (auto saved = db::save_page(*engine.db, country, page->info,
                                   db::PageLists{page->similar, page->by_developer},
                                   engine.clock->now_secs());
        !saved)
        return ReadFailure{std::nullopt, saved.error()};
    return std::nullopt;
}

// The first read of a Google Play page: the page, the reviews it shows, its alerts, one event.
std::optional<ReadFailure> read_play_page(engine::Engine& engine, const db::StoreApp& app,
                                          core::CountryCode country, std::stop_token stop) {
    auto page = engine.source->fetch_play_app(app.key, country, stop);
    if (!page)
        return ReadFailure{page.error(), std::nullopt};
    auto saved =
        db::save_page(*engine.db, country, page->info,
                      db::PageLists{page->similar, page->by_developer}, engine.clock->now_secs());
    if (!saved)
        return ReadFailure{std::nullopt, saved.error()};
    auto reviews = db::store_reviews(*engine.db, saved->app_id, country, page->reviews);
    if (!reviews)
        return ReadFailure{std::nullopt, reviews.error()};
    if (auto alerts = engine::detect_page_alerts(engine, saved->app_id, country, std::nullopt,
                                                 std::nullopt, saved->changes);
        !alerts)
        return ReadFailure{std::nullopt, alerts.error()};
    // The first reviews ever read in a country are not news.
    if (!reviews->first)
        if (auto alerts = engine::detect_review_alerts(engine, saved->app_id, reviews->rows);
            !alerts)
            return ReadFailure{std::nullopt, alerts.error()};
    engine::emit_event(engine, engine::events::apps(country));
    return std::nullopt;
}

ApiResult<json> stored_page(engine::Engine& engine, std::int64_t app, core::CountryCode country) {
    return store_page_json(TRY(from_db(db::read_page(*engine.db, app, country))));
}

ApiResult<json> page(Call& call) {
    auto& engine = *call.engine;
    auto id = TRY(call.args.id("app"));
    auto country = TRY(country_argument(call.args, "country"));
    auto app = TRY(from_db(db::get_app(*engine.db, id)));
    // A page read once is never read again here; the page checks keep it fresh.
    if (db::page_read_at(*engine.db, app.id, country))
        return stored_page(engine, app.id, country);

    auto failure = app.store == core::Store::ios
                       ? read_app_store_page(engine, app, country, call.stop)
                       : read_play_page(engine, app, country, call.stop);
    if (!failure)
        return stored_page(engine, app.id, country);
    if (failure->store && failure->store->kind() == stores::StoreErrorKind::not_found)
        return nullptr;
    auto stored = TRY(from_db(db::read_page(*engine.db, app.id, country)));
    if (!stored) {
        if (failure->store)
            return std::unexpected(engine::store_error_to_api(*failure->store));
        return std::unexpected(engine::db_error_to_api(*failure->storage));
    }
    engine::log_target("velmora_engine::api")
        ->info("page: {}", failure->store ? stores::debug_store_error(*failure->store)
                                          : db::db_error_debug(*failure->storage));
    return store_page_json(stored);
}

ApiResult<json> page_changes(Call& call) {
    auto app = TRY(call.args.id("app"));
    auto limit = TRY(call.args.integer_or("limit", 200));
    auto changes = TRY(from_db(db::list_page_changes(*call.engine->db, app, limit)));
    return json_list(changes, page_change_json);
}

ApiResult<json> happenings(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto app = TRY(call.args.id("app"));
    auto countries = TRY(call.args.texts("countries"));
    auto category = TRY(call.args.text_or("category", ""));
    auto days = TRY(call.args.integer_or("days", 7));
    // A code of no country has no charts or ratings to tell.
    auto items = TRY(from_db(db::list_happenings(
        *call.engine->db, product, app, known_countries(countries), category, clamp_days(days))));
    return json_list(items, happening_json);
}

ApiResult<json> spread(Call& call) {
    auto product = TRY(call.args.optional_id("product"));
    auto country = TRY(call.args.optional_text("country"));
    auto platform = TRY(call.args.platform());
    std::optional<core::CountryCode> code;
    if (country) {
        code = core::CountryCode::from(*country);
        // A code of no country has no tracked keywords.
        if (!code)
            return json::array();
    }
    auto rows = TRY(from_db(db::read_rank_spread(*call.engine->db, product, code, platform)));
    return json_list(rows, spread_row_json);
}

}  // namespace

void add_view_operations(OperationTable& table) {
    table.emplace("page", page);
    table.emplace("page.changes", page_changes);
    table.emplace("happenings", happenings);
    table.emplace("spread", spread);
}

}  // namespace velmora::api
