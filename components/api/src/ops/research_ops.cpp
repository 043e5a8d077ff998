// The research operations that start from what the user typed: finding store apps by name, id
// or link, and the popular keywords of a country from the online service's list.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <set>
#include <variant>

#include "dispatch/operation_table.hpp"
#include "ops/checked_args.hpp"
#include "ops/op_support.hpp"
#include "velmora/api/records/records.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/engine/host/settings.hpp"
#include "velmora/engine/service/service_call.hpp"
#include "velmora/stores/read/app_ref.hpp"

namespace velmora::api {
namespace {

using engine::ApiResult;
using nlohmann::json;

// The most apps a name search keeps.
constexpr std::size_t kFoundByName = 20;
// How long a country's list without a week waits before it is asked for again.
constexpr std::int64_t kPopularRetrySecs = 901;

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

ApiResult<std::vector<core::AppInfo>> look_up_app_store(engine::Engine& engine,
                                                        const stores::AppStoreRef& ref,
                                                        const std::string& country,
                                                        std::stop_token stop) {
    std::vector<std::string> tries{country};
    if (ref.country && *ref.country != country)
        tries.push_back(*ref.country);
    if (std::find(tries.begin(), tries.end(), "us") == tries.end())
        tries.push_back("us");
    for (const auto& place : tries) {
        auto found = engine.source->lookup_apps({ref.id}, place, stop);
        if (!found)
            return std::unexpected(engine::store_error_to_api(found.error()));
        if (!found->empty())
            return std::move(*found);
    }
    return std::vector<core::AppInfo>{};
}

ApiResult<json> find(Call& call) {
    auto& engine = *call.engine;
    auto text = TRY(call.args.text("text"));
    auto country_text =
        TRY(call.args.text_or("country", engine::settings_snapshot(engine).country));
    auto country = TRY(checked_country("country", country_text));
    auto product = TRY(call.args.optional_id("product"));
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
        const auto& play = std::get<stores::GooglePlayRef>(*ref);
        auto page =
            engine.source->fetch_play_app(play.package, play.country.value_or(country), call.stop);
        if (!page)
            return std::unexpected(engine::store_error_to_api(page.error()));
        found.push_back(std::move(page->info));
    }
    auto saved = TRY(from_db(db::save_found_apps(*engine.db, found)));
    json list = json::array();
    for (std::size_t i = 0; i < saved.size() && i < found.size(); ++i)
        list.push_back(json{{"app", store_app_json(saved[i])},
                            {"info", app_info_json(found[i])},
                            {"mine", own.contains(saved[i].id)}});
    return list;
}

// Fetches the country's list from the online service; every failure is passed over, since the
// answer is built from what is stored.
void fetch_popular(engine::Engine& engine, const std::string& country,
                   const std::optional<db::PopularityWeek>& stored) {
    auto answer = engine::call_service(engine, "GET",
                                       fmt::format("/v1/popularity/{}", percent_encode(country)));
    if (!answer) {
        if (answer.error().code == engine::api_code::not_found)
            (void)db::store_popularity(*engine.db, country, std::nullopt, "apple-ads", false, {});
        return;
    }
    const json& value = *answer;
    std::optional<std::string> week;
    if (value.is_object() && value.contains("week") && value["week"].is_string())
        week = value["week"].get<std::string>();
    if (week && stored && stored->week && *stored->week == *week)
        return;
    std::vector<std::pair<std::string, std::int64_t>> keywords;
    if (value.is_object() && value.contains("keywords") && value["keywords"].is_array()) {
        for (const auto& pair : value["keywords"]) {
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
    std::optional<std::string_view> week_view;
    if (week)
        week_view = *week;
    (void)db::store_popularity(*engine.db, country, week_view, source, true, keywords);
}

ApiResult<json> popular(Call& call) {
    auto& engine = *call.engine;
    auto country = TRY(call.args.text("country"));
    TRY(checked_country("country", country));
    auto stored = TRY(from_db(db::popularity_week(*engine.db, country)));
    const auto now = engine.clock->now_secs();
    if (!stored || (!stored->week && now - stored->at >= kPopularRetrySecs))
        fetch_popular(engine, country, stored);
    auto week = TRY(from_db(db::popularity_week(*engine.db, country)));
    auto like = TRY(call.args.text_or("like", ""));
    auto limit = TRY(call.args.integer_or("limit", 500));
    auto rows = TRY(from_db(db::search_popularity(*engine.db, country, like, limit)));
    json list = json::array();
    for (const auto& [text, value] : rows)
        list.push_back(json::array({text, value}));
    return json{{"country", country},
                {"week", week ? optional_json(week->week) : json(nullptr)},
                {"source", week ? json(week->source) : json(nullptr)},
                {"covered", week ? json(week->covered) : json(nullptr)},
                {"rows", std::move(list)}};
}

}  // namespace

void add_research_operations(OperationTable& table) {
    table.emplace("find", find);
    table.emplace("popular", popular);
}

}  // namespace velmora::api
