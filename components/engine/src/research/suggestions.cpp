/*
 * Gets suggestion lists from the database or the store, and builds the starter texts proposed for
 * a product. product_starters chooses country, name and subtitle; join_starters derives ideas from
 * them, fetches store lists for the first four ideas in parallel and merges everything through
 * push_starter. The order of merging matters, because the first source of a text keeps it and the
 * final cut drops from the end.
 */
#include "velmora/engine/research/suggestions.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "velmora/core/pages/keyword_lists.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/threads/thread.hpp"
#include "velmora/db/foundation/country_text.hpp"
#include "velmora/db/library/library.hpp"
#include "velmora/db/library/page_snapshots.hpp"
#include "velmora/db/results/suggestions.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine {

ApiResult<std::vector<std::string>> fetch_suggestions(Engine& engine, std::string_view start,
                                                      std::string_view country) {
    const auto key = core::normalize_text(start);
    // Checked before the country, so an empty start gives an empty list and not an error even for
    // an unknown country.
    if (key.empty())
        return std::vector<std::string>{};
    // A country the store has no storefront for is the store's refusal, as the store client
    // would answer it.
    const auto code = core::CountryCode::from(country);
    if (!code)
        return std::unexpected(store_error_to_api(stores::StoreError::not_found()));
    // A list that is fresh within kSuggestionWeek is returned without asking the store.
    auto cached = TRY(from_db(db::fresh_suggestions(*engine.db, *code, key, kSuggestionWeek)));
    if (cached)
        return std::move(*cached);
    auto answer = engine.catch_up_source->fetch_hints(key, country, engine.stop.get_token());
    if (!answer)
        return std::unexpected(store_error_to_api(answer.error()));
    // Stored under the normalized key, the same one the lookup above uses. If the write fails, the
    // call returns that error although the store did answer.
    TRY(from_db(db::store_suggestions(*engine.db, *code, key, *answer)));
    return std::move(*answer);
}

// Turns a missing start and a failed fetch alike into an empty list, so one failing slot of
// join_starters doesn't cost the results of the others.
std::vector<std::string> suggestions_for_start(Engine& engine,
                                               const std::optional<std::string>& start,
                                               std::string_view country) {
    if (!start)
        return {};
    auto list = fetch_suggestions(engine, *start, country);
    return list ? std::move(*list) : std::vector<std::string>{};
}

// Adds a text unless an entry with the same normalized form is there. The earlier entry keeps its
// spelling and its source: after "Run" from the name, "run" from the store is dropped.
void push_starter(std::vector<StarterText>& list, std::string_view text, std::string_view from) {
    if (text.empty())
        return;
    const auto key = core::normalize_text(text);
    for (const auto& s : list) {
        if (core::normalize_text(s.text) == key)
            return;
    }
    list.push_back({std::string(text), std::string(from)});
}

std::vector<StarterText> join_starters(Engine& engine, std::string_view name,
                                       std::string_view subtitle, std::string_view country) {
    // The ideas are computed a second time from the name alone to label them. An idea that the
    // name yields by itself is marked "name", the rest "subtitle".
    const auto ideas = core::starter_keywords(name, subtitle);
    const auto from_name = core::starter_keywords(name, "");
    std::vector<StarterText> list;
    for (const auto& idea : ideas) {
        const bool in_name = std::find(from_name.begin(), from_name.end(), idea) != from_name.end();
        push_starter(list, idea, in_name ? "name" : "subtitle");
    }

    // Four slots asked at the same time; a slot without an idea answers an empty list at once.
    const std::string code(country);
    // Declared outside the block so the lists outlive the threads. Each thread writes its own
    // element, so no lock is needed, and the joins come before the first read.
    std::array<std::vector<std::string>, 4> lists;
    {
        std::array<core::Thread, 4> slots;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            std::optional<std::string> start;
            if (i < ideas.size())
                start = ideas[i];
            slots[i] =
                core::Thread(core::kBackgroundStack, [&engine, start, code, &out = lists[i]] {
                    out = suggestions_for_start(engine, start, code);
                });
        }
        for (auto& slot : slots)
            slot.join();
    }

    // Read in slot order, not in order of arrival, so the result doesn't depend on which fetch
    // ended first.
    for (const auto& found : lists) {
        for (std::size_t i = 0; i < found.size() && i < kStoreStartersPerList; ++i)
            push_starter(list, found[i], "store");
    }
    // Store texts were added last and so are cut first; an idea is lost only if the ideas alone
    // exceed the cap.
    if (list.size() > kMaxStarters)
        list.resize(kMaxStarters);
    return list;
}

ApiResult<std::vector<StarterText>> product_starters(Engine& engine, std::int64_t product_id) {
    auto product = TRY(from_db(db::get_product(*engine.db, product_id)));
    const std::string country =
        product.countries.empty() ? settings_snapshot(engine).country : product.countries.front();
    std::string name = product.name;
    std::string subtitle = product.tagline;
    if (product.ios) {
        auto page = TRY(from_db(
            db::read_page(*engine.db, product.ios->id, TRY(from_db(db::country_of(country))))));
        // The stored page replaces both texts together. If it has no subtitle, the subtitle
        // becomes empty; the product's tagline isn't mixed with the page's name.
        if (page) {
            name = page->info.name;
            subtitle = page->info.subtitle.value_or("");
        }
    }
    return join_starters(engine, name, subtitle, country);
}

nlohmann::ordered_json starters_json(const std::vector<StarterText>& starters) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& s : starters)
        out.push_back({{"text", s.text}, {"from", s.from}});
    return out;
}

}  // namespace velmora::engine
