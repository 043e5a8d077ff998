// The research operations that start from what the user typed: finding store apps by name, id
// or link, and the popular keywords of a country from the online service's list; and the
// keywords a product could track next (discovery).
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include "dispatch/operation_table.hpp"
#include "ops/checked_args.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/keyword_detail.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/engine/checks/detectors.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/settings.hpp"
#include "velmora/engine/library/checks_at_once.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/research/discovery.hpp"
#include "velmora/engine/research/suggestions.hpp"
#include "velmora/engine/service/search_sharing.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/stores/read/app_ref.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The most apps a name search keeps.
constexpr std::size_t kFoundByName = 20;
// How long a country's list without a week waits before it is asked for again.
constexpr std::int64_t kPopularRetrySecs = 901;

// An empty optional adds nothing, and because the ids form a set, an app shared by several
// products or competitors counts once.
void add_apps(std::set<std::int64_t>& ids, const std::optional<db::StoreApp>& ios,
              const std::optional<db::StoreApp>& play) {
    if (ios)
        ids.insert(ios->id);
    if (play)
        ids.insert(play->id);
}

// The ids of the store apps that count as the user's own: the product's and its competitors'
// with a product, else those of every product.
ApiResult<std::set<std::int64_t>> own_app_ids(engine::Engine& engine,
                                              std::optional<std::int64_t> product_id) {
    std::set<std::int64_t> ids;
    // A product that cannot be read ends the lookup with the database's error; it does not fall
    // back to the whole library.
    if (product_id) {
        auto product = TRY(from_db(db::get_product(*engine.db, *product_id)));
        add_apps(ids, product.ios, product.play);
        for (const auto& rival : product.rivals)
            add_apps(ids, rival.ios, rival.play);
        return ids;
    }
    auto library = TRY(from_db(db::load_library(*engine.db)));
    for (const auto& product : library.products)
        add_apps(ids, product.ios, product.play);
    return ids;
}

// Asks one country after another and gives the first answer that holds an app. When each country
// answers with nothing, the result is an empty list and not an error, so `find` then answers with
// an empty list too.
ApiResult<std::vector<core::AppInfo>> look_up_app_store(engine::Engine& engine,
                                                        const stores::AppStoreRef& ref,
                                                        const std::string& country,
                                                        std::stop_token stop) {
    std::vector<std::string> tries{country};
    // The requested country comes first, then the link's own, then "us", each at most once.
    // Requested "de" with a link from "fr" gives de, fr, us; requested "us" with a link from "us"
    // gives a single try.
    if (ref.country && *ref.country != country)
        tries.push_back(*ref.country);
    if (std::find(tries.begin(), tries.end(), "us") == tries.end())
        tries.push_back("us");
    for (const auto& place : tries) {
        // Only an empty answer moves on to the next country. A store error ends the search at
        // once, even if a later country might have answered.
        auto found = engine.source->lookup_apps({ref.id}, place, stop);
        if (!found)
            return std::unexpected(engine::store_error_to_api(found.error()));
        if (!found->empty())
            return std::move(*found);
    }
    return std::vector<core::AppInfo>{};
}

// Turns the typed text into one of three requests: a name search, an App Store lookup by id, or a
// Google Play page. Whatever is found is saved first, because the answer needs the database ids
// that saving gives.
ApiResult<json> find(Call& call) {
    auto& engine = *call.engine;
    auto text = TRY(call.args.text("text"));
    auto country_text =
        TRY(call.args.text_or("country", engine::settings_snapshot(engine).country));
    const auto country = TRY(checked_country(country_text)).str();
    auto product = TRY(call.args.optional_id("product"));
    // Read before the store is asked, so an unknown product fails without a store request.
    auto own = TRY(own_app_ids(engine, product));

    auto ref = stores::parse_app_ref(text);
    if (!ref)
        return std::unexpected(engine::validation_error("Type a name or paste a store link."));
    std::vector<core::AppInfo> found;
    if (const auto* name = std::get_if<stores::TextRef>(&*ref)) {
        auto answer =
            engine.source->app_store_search(name->text, country, core::Platform::iphone, call.stop);
        if (!answer)
            return std::unexpected(engine::store_error_to_api(answer.error()));
        found = std::move(*answer);
        if (found.size() > kFoundByName)
            found.resize(kFoundByName);
    } else if (const auto* ios = std::get_if<stores::AppStoreRef>(&*ref)) {
        found = TRY(look_up_app_store(engine, *ios, country, call.stop));
    } else {
        // std::get throws on any other alternative, so a new kind of reference needs its own
        // branch above this one.
        const auto& play = std::get<stores::GooglePlayRef>(*ref);
        // Here the link's own country wins and the requested one is the fallback, the reverse of
        // the App Store order, and there is no second try.
        auto page =
            engine.source->fetch_play_app(play.package, play.country.value_or(country), call.stop);
        if (!page)
            return std::unexpected(engine::store_error_to_api(page.error()));
        found.push_back(std::move(page->info));
    }
    auto saved = TRY(from_db(db::save_found_apps(*engine.db, found)));
    json list = json::array();
    // Pairs the two lists by position, so saved[i] must be the stored form of found[i]. "mine"
    // compares database ids, which is why it is worked out from the saved app and not from the
    // store's record.
    for (std::size_t i = 0; i < saved.size() && i < found.size(); ++i)
        list.push_back(json{{"app", store_app_json(saved[i])},
                            {"info", app_info_json(found[i])},
                            {"mine", own.contains(saved[i].id)}});
    return list;
}

// Fetches the country's list from the online service; every failure is passed over, since the
// answer is built from what is stored.
void fetch_popular(engine::Engine& engine, core::CountryCode country,
                   const std::optional<db::PopularityWeek>& stored, const std::stop_token& stop) {
    auto answer = engine::call_service(
        engine, "GET", fmt::format("/v1/popularity/{}", percent_encode(country.text())),
        std::nullopt, std::nullopt, stop);
    if (!answer) {
        // Passed over like every failure here: the next look asks again.
        if (answer.error().code == engine::api_code::not_found)
            (void)db::store_popularity(*engine.db, country, std::nullopt, "apple-ads", false, {});
        return;
    }
    const json& value = *answer;
    std::optional<std::string> week;
    // The tests must stay in this order: operator[] on a const json object is undefined for a
    // missing key, and get throws on a value of the wrong type. A week that is absent or not a
    // string leaves `week` empty.
    if (value.is_object() && value.contains("week") && value["week"].is_string())
        week = value["week"].get<std::string>();
    if (week && stored && stored->week && *stored->week == *week)
        return;
    std::vector<std::pair<std::string, std::int64_t>> keywords;
    if (value.is_object() && value.contains("keywords") && value["keywords"].is_array()) {
        for (const auto& pair : value["keywords"]) {
            // One malformed pair drops the whole list, so a partial one is never stored: [["maps",
            // 70], ["chess"]] ends with no keywords, not with one.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() ||
                !pair[1].is_number_integer()) {
                keywords.clear();
                break;
            }
            keywords.emplace_back(pair[0].get<std::string>(), pair[1].get<std::int64_t>());
        }
    }
    std::string source = "apple-ads";
    if (value.is_object() && value.contains("source") && value["source"].is_string())
        source = value["source"].get<std::string>();
    // A view into `week`, which therefore has to stay alive and unchanged until store_popularity
    // returns.
    std::optional<std::string_view> week_view;
    if (week)
        week_view = *week;
    // Passed over like every failure here: the next look asks again.
    (void)db::store_popularity(*engine.db, country, week_view, source, true, keywords);
}

// Answers from the database and asks the online service only when the stored data calls for it. A
// failed request does not fail the call; the answer then shows what was stored before.
ApiResult<json> popular(Call& call) {
    auto& engine = *call.engine;
    auto country = TRY(call.args.text("country"));
    auto code = TRY(checked_country(country));
    auto stored = TRY(from_db(db::popularity_week(*engine.db, code)));
    const auto now = engine.clock->now_secs();
    // Asks when nothing is stored, or when the stored entry has no week and is at least 901
    // seconds old: one written at 1000 is left alone at 1900 and asked for again at 1901. An entry
    // with a week is answered as it stands.
    if (!stored || (!stored->week && now - stored->at >= kPopularRetrySecs))
        fetch_popular(engine, code, stored, call.stop);
    // Read again because fetch_popular reports nothing back and may have replaced the entry that
    // `stored` still shows.
    auto week = TRY(from_db(db::popularity_week(*engine.db, code)));
    auto like = TRY(call.args.text_or("like", ""));
    auto limit = TRY(call.args.integer_or("limit", 500));
    auto rows = TRY(from_db(db::search_popularity(*engine.db, code, like, limit)));
    json list = json::array();
    for (const auto& [text, value] : rows)
        list.push_back(json::array({text, value}));
    // "country" repeats the caller's own text, not the checked code. Week, source and covered are
    // null when the country has no stored entry.
    return json{{"country", country},
                {"week", week ? optional_json(week->week) : json(nullptr)},
                {"source", week ? json(week->source) : json(nullptr)},
                {"covered", week ? json(week->covered) : json(nullptr)},
                {"rows", std::move(list)}};
}

// An answer younger than this is not searched again, whatever `again` says.
constexpr std::int64_t kSearchGapSecs = 61;

std::shared_ptr<spdlog::logger> research_log() {
    return engine::log_target("velmora_engine::research");
}

// Searches the store only when the stored answer is due, records the result under the query, and
// then builds the answer from the database. A new search and a stored one therefore reach the
// caller in the same form.
ApiResult<json> research(Call& call) {
    auto& engine = *call.engine;
    auto raw_text = TRY(call.args.text("text"));
    auto country_text = TRY(call.args.text("country"));
    auto platform = TRY(call.args.platform());
    auto again = TRY(call.args.optional_boolean("again")).value_or(false);
    const std::string text(core::trim_white_space(raw_text));
    // Counts Unicode scalars after trimming, not bytes, so 100 letters "é" pass although they take
    // 200 bytes in UTF-8.
    if (text.empty() || core::scalar_count(text) > 100)
        return std::unexpected(engine::validation_error("Type a keyword, at most 100 characters."));
    auto code = core::CountryCode::from(country_text);
    if (!code)
        return std::unexpected(engine::validation_error("There is no store for that country."));
    const auto country = code->str();

    // The query's id comes first because both the stored detail and any new results are kept under
    // it.
    auto query = TRY(from_db(db::ensure_query(*engine.db, text, *code, platform)));
    auto stored = TRY(from_db(db::keyword_detail(*engine.db, query, std::nullopt)));
    const auto now = engine.clock->now_secs();
    // Only an earlier local day makes an answer old: one dated later (the clock went back)
    // counts as today's.
    const bool fresh =
        again || !stored.checked_at || db::day_of(*stored.checked_at) < db::day_of(now);
    // Holds back even a search that is due. An answer from 1000 is kept at 1060 despite `again`
    // and searched anew at 1061; one from ten seconds before midnight is kept ten seconds after
    // it, although the day has changed.
    const bool just_searched = stored.checked_at && now - *stored.checked_at < kSearchGapSecs;
    if (fresh && !just_searched) {
        auto apps = engine.source->app_store_search(text, country, platform, call.stop);
        if (apps) {
            TRY(from_db(engine::record_search_results(engine, query, text, country, platform,
                                                      std::move(*apps))));
        } else if (!stored.checked_at) {
            return std::unexpected(engine::store_error_to_api(apps.error()));
        } else {
            research_log()->info("research: {}", stores::display_store_error(apps.error()));
        }
    }
    auto detail = TRY(from_db(db::keyword_detail(*engine.db, query, std::nullopt)));
    // Suggestions are an extra here: a failure becomes an empty list, while `hints`, which has
    // nothing else to give, returns the error.
    auto suggestions = engine::fetch_suggestions(engine, text, country);
    // "fresh" tells that a search was due. It is also true when the gap held the search back or
    // when the store failed and older results were given.
    return json{{"detail", query_info_json(detail)},
                {"suggestions", suggestions ? json(*suggestions) : json::array()},
                {"fresh", fresh}};
}

ApiResult<json> hints(Call& call) {
    auto text = TRY(call.args.text("text"));
    auto country = TRY(call.args.text("country"));
    auto list = TRY(engine::fetch_suggestions(*call.engine, text, country));
    return json(list);
}

// Why a page refresh of `starters` stopped.
std::string refresh_failure(const stores::StoreError& error) {
    return fmt::format("Store({})", stores::debug_store_error(error));
}
std::string refresh_failure(const db::DbError& error) {
    return fmt::format("Db({})", db::db_error_debug(error));
}

// Reads the App Store page of the app in the country when it was never read there, as a page
// check would, and tells the UI; a failure is logged and what is stored stays.
void refresh_starter_page(engine::Engine& engine, const db::StoreApp& app,
                          core::CountryCode country, std::stop_token stop) {
    // Generic so that store and database errors each pick their own refresh_failure overload. It
    // returns nothing, which lets `return fail(...)` log and leave in one statement.
    auto fail = [](const auto& error) {
        research_log()->info("starters: {}", refresh_failure(error));
    };
    auto page = engine.source->fetch_app_page(app.key, country, stop);
    if (!page)
        return fail(page.error());
    // Two layers: the outer result tells whether the database could be read, the inner one whether
    // the app is stored at all. An app not stored yet counts as not checked lately.
    auto known = db::find_app_by_key(*engine.db, app.key);
    if (!known)
        return fail(known.error());
    bool checked_lately = false;
    if (*known) {
        auto at = db::page_checked_at(*engine.db, (*known)->id, country);
        // 86,400 seconds are one day: a check 82,800 seconds ago skips the lookup, one exactly a
        // day old does not.
        checked_lately = at && engine.clock->now_secs() - *at < 86'400;
    }
    if (!checked_lately) {
        auto records = engine.source->lookup_apps({app.key}, country, stop);
        if (!records)
            return fail(records.error());
        // The lookup records are saved without page lists and ahead of the page, whose own save
        // below brings the similar apps and the developer's apps.
        for (const auto& record : *records)
            if (auto saved = db::save_page(*engine.db, country, record, std::nullopt,
                                           engine.clock->now_secs());
                !saved)
                return fail(saved.error());
    }
    auto saved =
        db::save_page(*engine.db, country, page->info,
                      db::PageLists{page->similar, page->by_developer}, engine.clock->now_secs());
    if (!saved)
        return fail(saved.error());
    // Works on the changes that saving the page reported; those from the lookup records above are
    // not passed on.
    if (auto alerts = engine::detect_page_alerts(engine, saved->app_id, country, std::nullopt,
                                                 std::nullopt, saved->changes);
        !alerts)
        return fail(alerts.error());
    // Reached only when no step above failed, since each failure returns early; the UI hears
    // nothing of a refresh that stopped halfway.
    engine::emit_event(engine, engine::events::apps(country));
}

// Uses the product's first country, or the one from the settings when it has none. The page
// refresh cannot fail the call: it returns nothing, and the starters are worked out from the
// database whether or not it succeeded.
ApiResult<json> starters(Call& call) {
    auto& engine = *call.engine;
    auto id = TRY(call.args.id("product"));
    auto product = TRY(from_db(db::get_product(*engine.db, id)));
    const std::string country = product.countries.empty()
                                    ? engine::settings_snapshot(engine).country
                                    : product.countries.front();
    // The order of the tests matters: the page check dereferences both `product.ios` and `code`,
    // so those have to be tested first.
    if (auto code = core::CountryCode::from(country);
        code && product.ios && !db::page_read_at(*engine.db, product.ios->id, *code))
        refresh_starter_page(engine, *product.ios, *code, call.stop);
    auto list = TRY(engine::product_starters(engine, id));
    // The trip through text brings what starters_json gives into this file's json type.
    return json::parse(engine::starters_json(list).dump());
}

// A row without detail stays in the list with a null, so a country that has no results to show is
// still told to the caller.
ApiResult<json> compare(Call& call) {
    auto text = TRY(call.args.text("text"));
    auto countries = TRY(call.args.texts("countries"));
    auto platform = TRY(call.args.platform());
    auto rows = TRY(engine::compare_across_countries(*call.engine, text, countries, platform));
    json list = json::array();
    for (const auto& row : rows)
        list.push_back(json{{"country", row.country},
                            {"queryId", row.query_id},
                            {"waiting", row.waiting},
                            {"detail", row.detail ? query_info_json(*row.detail) : json(nullptr)}});
    return list;
}

// An empty place is written out and not dropped, so the list keeps its length and each place its
// position.
json discover_row_json(const engine::DiscoverRow& row) {
    json places = json::array();
    for (const auto& place : row.places)
        places.push_back(optional_json(place));
    return json{{"text", row.text},
                {"queryId", optional_json(row.query_id)},
                {"popularity", popularity_json(row.popularity)},
                {"difficulty", optional_json(row.difficulty)},
                {"places", std::move(places)},
                {"why", row.why}};
}

// Hands over call.engine itself, where most handlers here pass the engine by reference, and the
// stop token, so the work can be told to stop.
ApiResult<json> discover(Call& call) {
    auto product = TRY(call.args.id("product"));
    auto country = TRY(country_argument(call.args, "country"));
    auto platform = TRY(call.args.platform());
    auto found = TRY(engine::discover_keywords(call.engine, product, country, platform, call.stop));
    json apps = json_list(found.apps, store_app_json);
    json rows = json_list(found.rows, discover_row_json);
    return json{{"apps", std::move(apps)}, {"rows", std::move(rows)}, {"reading", found.reading}};
}

}  // namespace

// The handlers have internal linkage and are reached through this table; an operation left out
// here cannot be called by name.
void add_research_operations(OperationTable& table) {
    table.emplace("compare", compare);
    table.emplace("discover", discover);
    table.emplace("find", find);
    table.emplace("popular", popular);
    table.emplace("research", research);
    table.emplace("hints", hints);
    table.emplace("starters", starters);
}

}  // namespace velmora::api
