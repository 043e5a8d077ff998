/*
 * Finds the shortest prefix of a word whose suggestions contain that word, together with the
 * word's 1-based place in that list. measure_reach asks for the whole word first, narrows the
 * candidate prefixes with lists already stored, and binary searches the rest through
 * suggestions_for. The search takes reach to be monotonic: once a prefix suggests the word, longer
 * ones are assumed to do so too. Lengths count code points; byte offsets serve only to inspect or
 * cut the text.
 */
#include "velmora/engine/checks/reach_search.hpp"

#include <algorithm>

#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/engine/checks/alert_rules.hpp"

namespace velmora::engine {

namespace {

// Byte offsets where each code point starts, plus the end.
std::vector<std::size_t> code_point_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (core::is_char_start(text, i))
            starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

// List entries are normalized here but the word is not, so the caller must pass an already
// normalized word or a match can be missed.
std::optional<std::int64_t> match_index(const std::vector<std::string>& list,
                                        std::string_view word) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (core::normalize_text(list[i]) == word)
            return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

}  // namespace

// Candidates stop one short of the whole word and never pass 25. Prefixes ending in a space are
// left out: "go up" gives 1, 2 and 4.
std::vector<std::int64_t> reach_prefix_lengths(std::string_view word) {
    const auto starts = code_point_starts(word);
    const std::int64_t n = static_cast<std::int64_t>(starts.size()) - 1;
    std::vector<std::int64_t> lengths;
    // Signed arithmetic: an empty word gives no candidates.
    for (std::int64_t len = 1; len <= std::min<std::int64_t>(n, 26) - 1; ++len) {
        // The len-th character (1-based) starts at starts[len - 1].
        if (word[starts[static_cast<std::size_t>(len - 1)]] == ' ')
            continue;
        lengths.push_back(len);
    }
    return lengths;
}

std::expected<std::optional<std::pair<std::int64_t, std::int64_t>>, JobError> measure_reach(
    std::string_view word, const SuggestionsFor& suggestions_for, const StoredSuggestions& stored) {
    const auto starts = code_point_starts(word);
    const std::int64_t n = static_cast<std::int64_t>(starts.size()) - 1;
    if (n <= 0)
        return std::nullopt;
    auto whole = suggestions_for(std::string(word));
    if (!whole)
        return std::unexpected(whole.error());
    auto found = match_index(*whole, word);
    if (!found)
        return std::nullopt;
    // The whole word is the answer to beat. Its index stays zero-based until the return adds one.
    std::pair<std::int64_t, std::int64_t> best{n, *found};

    const auto lengths = reach_prefix_lengths(word);
    const auto prefix = [&](std::int64_t len) {
        return std::string(word.substr(0, starts[static_cast<std::size_t>(len)]));
    };
    std::size_t lo = 0;
    std::size_t hi = lengths.size();
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        auto list = stored(prefix(lengths[i]));
        if (!list)
            return std::unexpected(list.error());
        if (!*list)
            continue;
        if (auto k = match_index(**list, word)) {
            // hi is the lowest candidate known to suggest the word, and lo is one past the highest
            // known miss below it. With five candidates, a stored miss at index 1 and a stored hit
            // at index 3 leave lo = 2 and hi = 3, so only index 2 still has to be asked.
            if (i < hi) {
                hi = i;
                best = {lengths[i], *k};
            }
        } else if (i < hi) {
            lo = std::max(lo, i + 1);
        }
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        auto list = suggestions_for(prefix(lengths[mid]));
        if (!list)
            return std::unexpected(list.error());
        if (auto k = match_index(*list, word)) {
            hi = mid;
            best = {lengths[mid], *k};
        } else {
            lo = mid + 1;
        }
    }
    return std::pair<std::int64_t, std::int64_t>{best.first, best.second + 1};
}

}  // namespace velmora::engine
