#include "velmora/engine/service/popularity_answer.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <set>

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
    std::vector<std::pair<std::string, std::int64_t>> keywords;
    keywords.reserve(list->size());
    for (const auto& entry : *list) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
            !entry[1].is_number_integer()) {
            return out;
        }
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

std::vector<std::string> popularity_countries(const std::vector<std::vector<std::string>>& products,
                                              const std::string& settings_country) {
    std::set<std::string> codes{settings_country};
    for (const auto& countries : products) {
        codes.insert(countries.begin(), countries.end());
    }
    return {codes.begin(), codes.end()};
}

}  // namespace velmora::engine
