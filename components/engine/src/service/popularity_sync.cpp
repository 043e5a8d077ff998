#include "velmora/engine/service/popularity_sync.hpp"

#include "velmora/db/library/library.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/popularity_answer.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {

ApiResult<void> run_popularity_step(Engine& engine) {
    auto library = db::load_library(*engine.db);
    if (!library) {
        return std::unexpected(db_error_to_api(library.error()));
    }
    const Settings settings = settings_snapshot(engine);
    std::vector<std::vector<std::string>> product_countries;
    for (const auto& product : library->products) {
        product_countries.push_back(product.countries);
    }
    const auto countries = popularity_countries(product_countries, settings.country);
    if (!countries) {
        return std::unexpected(db_error_to_api(countries.error()));
    }
    for (const core::CountryCode country : *countries) {
        auto answer = call_service(engine, "GET", "/v1/popularity/" + country.str());
        if (!answer) {
            if (answer.error().code != api_code::not_found) {
                return std::unexpected(answer.error());
            }
            if (auto stored =
                    db::store_popularity(*engine.db, country, std::nullopt, "apple-ads", false, {});
                !stored) {
                return std::unexpected(db_error_to_api(stored.error()));
            }
            continue;
        }
        const PopularityAnswer read = read_popularity_answer(*answer);
        if (read.week) {
            auto row = db::popularity_week(*engine.db, country);
            if (!row) {
                return std::unexpected(db_error_to_api(row.error()));
            }
            if (*row && (*row)->week == read.week) {
                continue;
            }
        }
        const std::optional<std::string_view> week =
            read.week ? std::optional<std::string_view>(*read.week) : std::nullopt;
        if (auto stored =
                db::store_popularity(*engine.db, country, week, read.source, true, read.keywords);
            !stored) {
            return std::unexpected(db_error_to_api(stored.error()));
        }
    }
    engine.events.send(events::popularity());
    return {};
}

}  // namespace velmora::engine
