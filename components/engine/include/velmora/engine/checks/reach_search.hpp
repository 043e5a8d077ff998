#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/engine/checks/job_error.hpp"

namespace velmora::engine {

// A suggestion list for a typed start: stored (fresh) or asked of the store.
using SuggestionsFor =
    std::function<std::expected<std::vector<std::string>, JobError>(const std::string& start)>;
// Only a stored list younger than a day, or none; never asks the store.
using StoredSuggestions =
    std::function<std::expected<std::optional<std::vector<std::string>>, JobError>(
        const std::string& start)>;

// How soon the store suggests `word` (already normalised): (letters typed, 1-based place), or
// none when not even the whole word brings it up. Tries the whole word first, then prefixes of 1
// to min(n, 26) - 1 characters that do not end in a blank: decided by stored lists where there
// are any, then by a binary search over the rest. An empty word asks nothing.
std::expected<std::optional<std::pair<std::int64_t, std::int64_t>>, JobError> measure_reach(
    std::string_view word, const SuggestionsFor& suggestions_for, const StoredSuggestions& stored);

// The prefix lengths (in code points) a reach measurement may try for `word`.
std::vector<std::int64_t> reach_prefix_lengths(std::string_view word);

}  // namespace velmora::engine
