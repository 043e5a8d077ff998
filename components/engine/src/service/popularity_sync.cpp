/*
 * Asks the service for the popularity list of one country after another and stores what is new.
 * The countries come from the library's products and the settings, and an answer's week is
 * compared with the stored row before anything is written. Any error other than not-found ends the
 * step at once, so later countries are not asked.
 */
#include "velmora/engine/service/popularity_sync.hpp"

#include "velmora/db/library/library.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/service/popularity_answer.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {

ApiResult<void> run_popularity_step(Engine& engine) {
    auto library = TRY(from_db(db::load_library(*engine.db)));
    const Settings settings = settings_snapshot(engine);
    std::vector<std::vector<std::string>> product_countries;
    for (const auto& product : library.products) {
        product_countries.push_back(product.countries);
    }
    const auto countries = TRY(from_db(popularity_countries(product_countries, settings.country)));
    for (const core::CountryCode country : countries) {
        auto answer = call_service(engine, "GET", "/v1/popularity/" + country.str());
        if (!answer) {
            // Not-found is a result worth keeping: it is stored without a week or keywords, and
            // the loop moves on.
            if (answer.error().code != api_code::not_found) {
                return std::unexpected(answer.error());
            }
            TRY(from_db(
                db::store_popularity(*engine.db, country, std::nullopt, "apple-ads", false, {})));
            continue;
        }
        const PopularityAnswer read = read_popularity_answer(*answer);
        // An answer for the week already stored is skipped. One without a week cannot be compared,
        // so it is written each time.
        if (read.week) {
            auto row = TRY(from_db(db::popularity_week(*engine.db, country)));
            if (row && row->week == read.week) {
                continue;
            }
        }
        // The view points into read.week, so read must outlive the store call.
        const std::optional<std::string_view> week =
            read.week ? std::optional<std::string_view>(*read.week) : std::nullopt;
        TRY(from_db(
            db::store_popularity(*engine.db, country, week, read.source, true, read.keywords)));
    }
    // Sent once after the loop, even if no country had anything new.
    engine.events.send(events::popularity());
    return {};
}

}  // namespace velmora::engine
