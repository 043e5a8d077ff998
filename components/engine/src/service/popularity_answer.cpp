/*
 * Turns a popularity answer into a plain struct and gathers the countries to ask about. Reading an
 * answer does not fail: a missing or wrongly typed field leaves its default, and the keyword list
 * is taken whole or not at all. Gathering countries is strict instead and stops at the first text
 * that cannot be converted.
 */
#include "velmora/engine/service/popularity_answer.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "velmora/db/foundation/country_text.hpp"

namespace velmora::engine {

using nlohmann::json;

PopularityAnswer read_popularity_answer(const json& answer) {
    PopularityAnswer out;
    if (!answer.is_object()) {
        return out;
    }
    if (const auto week = answer.find("week"); week != answer.end() && week->is_string()) {
        out.week = week->get<std::string>();
    }
    if (const auto source = answer.find("source"); source != answer.end() && source->is_string()) {
        out.source = source->get<std::string>();
    }
    const auto list = answer.find("keywords");
    if (list == answer.end() || !list->is_array()) {
        return out;
    }
    // Filled on the side and moved into out only after the loop, so one bad entry drops the whole
    // list while week and source are kept. A list of ["notes", 40] and ["maps", "x"] yields no
    // keywords.
    std::vector<std::pair<std::string, std::int64_t>> keywords;
    keywords.reserve(list->size());
    for (const auto& entry : *list) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
            !entry[1].is_number_integer()) {
            return out;
        }
        // The integer test above also passes for unsigned values, and reading one above the signed
        // maximum as int64 would change its value, so it is refused first.
        if (entry[1].is_number_unsigned() &&
            entry[1].get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return out;
        }
        keywords.emplace_back(entry[0].get<std::string>(), entry[1].get<std::int64_t>());
    }
    out.keywords = std::move(keywords);
    return out;
}

// The set removes duplicates and puts the codes in order. The settings country goes in first, so
// it is part of the result even when there are no products.
db::DbResult<std::vector<core::CountryCode>> popularity_countries(
    const std::vector<std::vector<std::string>>& products, const std::string& settings_country) {
    std::set<core::CountryCode> codes;
    const auto add = [&codes](const std::string& text) -> db::DbResult<void> {
        auto code = db::country_of(text);
        if (!code) {
            return std::unexpected(code.error());
        }
        codes.insert(*code);
        return {};
    };
    if (auto added = add(settings_country); !added) {
        return std::unexpected(added.error());
    }
    for (const auto& countries : products) {
        for (const auto& text : countries) {
            if (auto added = add(text); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    return std::vector<core::CountryCode>(codes.begin(), codes.end());
}

}  // namespace velmora::engine
