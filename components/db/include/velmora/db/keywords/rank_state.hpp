#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Where an app stood in one check of a search.
//   ranked          - `rank` (1-based place) and `total` (results of that answer)
//   not_in_results  - `total`; the search was checked and the app was not among the results
//   failed          - `last`: the latest check failed; the app's rank in the last stored answer, if
//   any never_checked   - nothing is known (no app, no answer, or an answer from before it was
//   watched)
struct RankState {
    enum class Kind : std::uint8_t { ranked, not_in_results, failed, never_checked };

    Kind state = Kind::never_checked;
    std::uint32_t rank = 0;
    std::uint32_t total = 0;
    std::optional<std::uint32_t> last;

    static RankState ranked(std::uint32_t rank, std::uint32_t total);
    static RankState not_in_results(std::uint32_t total);
    static RankState failed(std::optional<std::uint32_t> last);
    static RankState never_checked();

    // Same kind and the same numbers of that kind.
    friend bool operator==(const RankState& a, const RankState& b);
};

// A keyword's popularity in a country.
//   known        - `value` of the country's popularity list
//   none         - the country's list is covered and the keyword is not in it
//   not_covered  - the country has a list that is not covered
//   waiting      - the country has no list yet
struct Popularity {
    enum class Kind : std::uint8_t { known, none, not_covered, waiting };

    Kind state = Kind::waiting;
    std::int64_t value = 0;

    static Popularity known(std::int64_t value);
    static Popularity none();
    static Popularity not_covered();
    static Popularity waiting();

    friend bool operator==(const Popularity& a, const Popularity& b);
};

// The difficulty of a latest answer with its two parts.
struct Difficulty {
    std::int64_t value = 0;
    double from_ratings = 0;
    double from_names = 0;

    friend bool operator==(const Difficulty&, const Difficulty&) = default;
};

const char* rank_state_name(RankState::Kind kind);
const char* popularity_name(Popularity::Kind kind);

// JSON forms, tagged by "state": {"state":"ranked","rank":3,"total":120},
// {"state":"not_in_results", "total":120}, {"state":"failed","last":3|null},
// {"state":"never_checked"}; popularity
// {"state":"known","value":40} or only the state; difficulty {"value","fromRatings","fromNames"}.
void to_json(nlohmann::json& j, const RankState& s);
void to_json(nlohmann::json& j, const Popularity& p);
void to_json(nlohmann::json& j, const Difficulty& d);

// Read the JSON forms above. An unknown state, a missing member or a number of the wrong type or
// range fails with `DbError` json (the JSON library's message without its prefix). Never throw.
DbResult<RankState> rank_state_from_json(const nlohmann::json& j);
DbResult<Popularity> popularity_from_json(const nlohmann::json& j);
DbResult<Difficulty> difficulty_from_json(const nlohmann::json& j);

}  // namespace velmora::db
