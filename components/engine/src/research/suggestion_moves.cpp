/*
 * Compares a start's newest suggestion list with an older one and records which texts entered,
 * left or moved. add_start picks the two days and works out the positions, add_move stores a move
 * unless it was seen before, and sorted returns them grouped by kind. The seen set and the moves
 * build up across add_start calls, so one object can gather many starts.
 */
#include "velmora/engine/research/suggestion_moves.hpp"

#include <algorithm>

#include "velmora/core/text/text.hpp"
#include "velmora/db/foundation/days.hpp"

namespace velmora::engine {
namespace {

int kind_rank(std::string_view kind) {
    if (kind == "entered")
        return 0;
    if (kind == "up")
        return 1;
    if (kind == "down")
        return 2;
    return 3;
}

}  // namespace

void SuggestMoves::add_move(std::string_view text, std::string_view kind, const std::string& start,
                            std::optional<std::int64_t> before, std::optional<std::int64_t> now,
                            const std::string& day) {
    // The same text and kind is kept once across all starts, so the start added first wins. A text
    // can still appear under two kinds.
    if (!seen_.emplace(core::normalize_text(text), std::string(kind)).second)
        return;
    moves_.push_back(
        {start, std::string(core::trim_white_space(text)), std::string(kind), before, now, day});
}

void SuggestMoves::add_start(const std::string& start, const std::vector<SuggestDay>& recent,
                             std::int64_t today) {
    if (recent.empty())
        return;
    const auto& newest = recent.back();
    const SuggestDay* old = nullptr;
    // Expects recent in ascending day order. The last row at least 7 days old is picked: for today
    // 20 and days 9, 12 and 18, day 12 is compared with day 18. With no such row the oldest one is
    // used, and a pick that is the newest row itself leaves nothing to compare.
    for (const auto& row : recent) {
        if (row.day <= today - 7)
            old = &row;
    }
    if (old == nullptr && recent.front().day < newest.day)
        old = &recent.front();
    if (old == nullptr || old == &newest)
        return;

    const auto start_key = core::normalize_text(start);
    const auto day = db::day_text(newest.day);
    std::vector<std::string> new_keys, old_keys;
    for (const auto& item : newest.list)
        new_keys.push_back(core::normalize_text(item));
    for (const auto& item : old->list)
        old_keys.push_back(core::normalize_text(item));

    for (std::size_t i = 0; i < new_keys.size(); ++i) {
        if (new_keys[i] == start_key)
            continue;
        const auto found = std::find(old_keys.begin(), old_keys.end(), new_keys[i]);
        const auto now = static_cast<std::int64_t>(i) + 1;
        if (found == old_keys.end()) {
            add_move(newest.list[i], "entered", start, std::nullopt, now, day);
            continue;
        }
        const auto before = static_cast<std::int64_t>(found - old_keys.begin()) + 1;
        // Going from position 5 to 3 counts as up, while 5 to 4 is too small a shift to record.
        if (before - now >= 2) {
            add_move(newest.list[i], "up", start, before, now, day);
        } else if (now - before >= 2) {
            add_move(newest.list[i], "down", start, before, now, day);
        }
    }
    for (std::size_t k = 0; k < old_keys.size(); ++k) {
        if (old_keys[k] == start_key)
            continue;
        if (std::find(new_keys.begin(), new_keys.end(), old_keys[k]) == new_keys.end()) {
            add_move(old->list[k], "left", start, static_cast<std::int64_t>(k) + 1, std::nullopt,
                     day);
        }
    }
}

std::vector<SuggestMove> SuggestMoves::sorted() const {
    auto moves = moves_;
    // The sort is stable, so moves of one kind keep the order in which they were added.
    std::stable_sort(moves.begin(), moves.end(), [](const SuggestMove& a, const SuggestMove& b) {
        return kind_rank(a.kind) < kind_rank(b.kind);
    });
    return moves;
}

}  // namespace velmora::engine
