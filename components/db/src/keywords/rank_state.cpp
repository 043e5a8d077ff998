/*
 * Builds, compares, names and converts to and from JSON the small state values kept for a keyword:
 * a rank, a popularity and a difficulty. A rank or popularity is a tagged value whose state
 * decides which other fields count, so comparison, writing and reading branch on it alike. The
 * name functions supply the text the writers store, and the readers match that same text, so a
 * renamed state must change in both places. JSON exceptions are caught in the readers and come
 * back as errors.
 */
#include "velmora/db/keywords/rank_state.hpp"

#include <nlohmann/json.hpp>

#include "velmora/db/foundation/json_text.hpp"

namespace velmora::db {

RankState RankState::ranked(std::uint32_t rank, std::uint32_t total) {
    return RankState{Kind::ranked, rank, total, std::nullopt};
}

// A total without a rank: the search had results, or zero of them, and the rank field stays 0 as a
// filler that no comparison or JSON output looks at.
RankState RankState::not_in_results(std::uint32_t total) {
    return RankState{Kind::not_in_results, 0, total, std::nullopt};
}

// `last` is an optional earlier rank, so a failure with nothing before it stays distinct from one
// that has a number to show.
RankState RankState::failed(std::optional<std::uint32_t> last) {
    return RankState{Kind::failed, 0, 0, last};
}

// Takes the type's default member values, so changing those defaults changes what this returns.
RankState RankState::never_checked() {
    return RankState{};
}

// Compares the fields that belong to the state and ignores the fillers. Two failures with `last` 7
// and no `last` differ, while two never checked values are equal whatever else they hold.
bool operator==(const RankState& a, const RankState& b) {
    if (a.state != b.state)
        return false;
    switch (a.state) {
        case RankState::Kind::ranked:
            return a.rank == b.rank && a.total == b.total;
        case RankState::Kind::not_in_results:
            return a.total == b.total;
        case RankState::Kind::failed:
            return a.last == b.last;
        case RankState::Kind::never_checked:
            return true;
    }
    // Reached when the state holds a number outside the enumerators; such a value equals nothing,
    // not even itself.
    return false;
}

Popularity Popularity::known(std::int64_t value) {
    return Popularity{Kind::known, value};
}
Popularity Popularity::none() {
    return Popularity{Kind::none, 0};
}
Popularity Popularity::not_covered() {
    return Popularity{Kind::not_covered, 0};
}
Popularity Popularity::waiting() {
    return Popularity{Kind::waiting, 0};
}

// The value counts when both are known; for the other states equal states are enough.
bool operator==(const Popularity& a, const Popularity& b) {
    return a.state == b.state && (a.state != Popularity::Kind::known || a.value == b.value);
}

const char* rank_state_name(RankState::Kind kind) {
    switch (kind) {
        case RankState::Kind::ranked:
            return "ranked";
        case RankState::Kind::not_in_results:
            return "not_in_results";
        case RankState::Kind::failed:
            return "failed";
        case RankState::Kind::never_checked:
            return "never_checked";
    }
    return "never_checked";
}

const char* popularity_name(Popularity::Kind kind) {
    switch (kind) {
        case Popularity::Kind::known:
            return "known";
        case Popularity::Kind::none:
            return "none";
        case Popularity::Kind::not_covered:
            return "not_covered";
        case Popularity::Kind::waiting:
            return "waiting";
    }
    return "waiting";
}

// nlohmann finds this by its name and argument types. `ranked(3, 200)` becomes state "ranked" with
// rank 3 and total 200; a state without a field leaves its key out.
void to_json(nlohmann::json& j, const RankState& s) {
    j = nlohmann::json{{"state", rank_state_name(s.state)}};
    switch (s.state) {
        case RankState::Kind::ranked:
            j["rank"] = s.rank;
            j["total"] = s.total;
            break;
        case RankState::Kind::not_in_results:
            j["total"] = s.total;
            break;
        case RankState::Kind::failed:
            // A failure without an earlier rank writes an explicit null, so the key is present for
            // this state either way.
            j["last"] = s.last ? nlohmann::json(*s.last) : nlohmann::json(nullptr);
            break;
        case RankState::Kind::never_checked:
            break;
    }
}

// Goes through the factories, so fields foreign to the state get their fillers even if the JSON
// carries them. A missing key or a wrong type throws inside `at` or `get` and ends in the catch
// below.
DbResult<RankState> rank_state_from_json(const nlohmann::json& j) {
    try {
        const auto state = j.at("state").get<std::string>();
        if (state == "ranked") {
            return RankState::ranked(j.at("rank").get<std::uint32_t>(),
                                     j.at("total").get<std::uint32_t>());
        }
        if (state == "not_in_results") {
            return RankState::not_in_results(j.at("total").get<std::uint32_t>());
        }
        if (state == "failed") {
            std::optional<std::uint32_t> last;
            // A missing key and a null both mean no earlier rank. `find` is reached after `at`
            // succeeded, so `j` is an object here.
            if (auto it = j.find("last"); it != j.end() && !it->is_null())
                last = it->get<std::uint32_t>();
            return RankState::failed(last);
        }
        if (state == "never_checked") {
            return RankState::never_checked();
        }
        return std::unexpected(DbError::json("unknown rank state \"" + state + "\""));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(json_error(e));
    }
}

void to_json(nlohmann::json& j, const Popularity& p) {
    j = nlohmann::json{{"state", popularity_name(p.state)}};
    if (p.state == Popularity::Kind::known)
        j["value"] = p.value;
}

DbResult<Popularity> popularity_from_json(const nlohmann::json& j) {
    try {
        const auto state = j.at("state").get<std::string>();
        if (state == "known") {
            return Popularity::known(j.at("value").get<std::int64_t>());
        }
        if (state == "none") {
            return Popularity::none();
        }
        if (state == "not_covered") {
            return Popularity::not_covered();
        }
        if (state == "waiting") {
            return Popularity::waiting();
        }
        return std::unexpected(DbError::json("unknown popularity state \"" + state + "\""));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(json_error(e));
    }
}

void to_json(nlohmann::json& j, const Difficulty& d) {
    j = nlohmann::json{
        {"value", d.value}, {"fromRatings", d.from_ratings}, {"fromNames", d.from_names}};
}

// There is no state here: the three keys are required, and one that is missing or not a number
// fails the whole read.
DbResult<Difficulty> difficulty_from_json(const nlohmann::json& j) {
    try {
        Difficulty d;
        d.value = j.at("value").get<std::int64_t>();
        d.from_ratings = j.at("fromRatings").get<double>();
        d.from_names = j.at("fromNames").get<double>();
        return d;
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(json_error(e));
    }
}

}  // namespace velmora::db
