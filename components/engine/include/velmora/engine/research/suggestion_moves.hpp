#pragma once

// How the App Store's suggestion lists of one start moved between an older and the newest
// stored day list: entered, up, down, left.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::engine {

struct SuggestMove {
    std::string start;
    std::string text;  // trimmed
    std::string kind;  // "entered", "up", "down", "left"
    std::optional<std::int64_t> before;
    std::optional<std::int64_t> now;
    std::string day;  // the day of the newest list

    friend bool operator==(const SuggestMove&, const SuggestMove&) = default;
};

// One stored day list of a start.
struct SuggestDay {
    std::int64_t day = 0;
    std::vector<std::string> list;
};

// The moves of one start, kept once per (normalised text, kind) across a whole call.
class SuggestMoves {
  public:
    // Compares the newest of `recent` (ascending days, within the last 14) with the newest list
    // on or before today − 7, else the oldest one before the newest; a single list gives
    // nothing. Items equal to the start itself are never reported.
    void add_start(const std::string& start, const std::vector<SuggestDay>& recent,
                   std::int64_t today);

    // The moves, stable by kind: entered, up, down, left.
    std::vector<SuggestMove> sorted() const;

  private:
    void add_move(std::string_view text, std::string_view kind, const std::string& start,
                  std::optional<std::int64_t> before, std::optional<std::int64_t> now,
                  const std::string& day);

    std::set<std::pair<std::string, std::string>> seen_;
    std::vector<SuggestMove> moves_;
};

}  // namespace velmora::engine
