#pragma once

// The App Store's search suggestions for a typed start, asked at once for interactive research
// and kept for a week, and the starter keywords of a product that four such lists extend.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

class Engine;

// How long interactive research takes a cached list as it is (seconds; a list exactly this old
// is asked again).
inline constexpr std::uint64_t kSuggestionWeek = 604'800;

// The suggestion list of a start in a country: the cached one when it is younger than a week,
// otherwise the store's answer (through the catch-up source), which is then cached. The start
// is used normalised; an empty one gives an empty list and touches nothing. A failed store
// request is the error and changes nothing; an older cached list never stands in for it. A
// country that has no store answers NOT_FOUND "It is not in this store.".
ApiResult<std::vector<std::string>> fetch_suggestions(Engine& engine, std::string_view start,
                                                      std::string_view country);

// The same for an optional start that never fails: no start or any error gives an empty list.
std::vector<std::string> suggestions_for_start(Engine& engine,
                                               const std::optional<std::string>& start,
                                               std::string_view country);

struct StarterText {
    std::string text;
    std::string from;  // "name", "subtitle" or "store"

    friend bool operator==(const StarterText&, const StarterText&) = default;
};

// The most starters one list holds, and the most store suggestions one start contributes.
inline constexpr std::size_t kMaxStarters = 40;
inline constexpr std::size_t kStoreStartersPerList = 6;

// Adds the text unless it is empty or a starter of the same normalised text is present.
void push_starter(std::vector<StarterText>& list, std::string_view text, std::string_view from);

// The starters of an app's name and subtitle in a country: the keyword ideas of both, then the
// first six suggestions of the store for each of the first four ideas (asked concurrently and
// awaited together), cut to 40.
std::vector<StarterText> join_starters(Engine& engine, std::string_view name,
                                       std::string_view subtitle, std::string_view country);

// The starters of a product: from the name and subtitle of its App Store app's stored page in
// its first country (the settings' country when it has none); a product without such a page
// starts from its own name and tagline. An unknown product is NOT_FOUND.
ApiResult<std::vector<StarterText>> product_starters(Engine& engine, std::int64_t product);

nlohmann::ordered_json starters_json(const std::vector<StarterText>& starters);

}  // namespace velmora::engine
