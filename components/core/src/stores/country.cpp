/*
 * Answers country lookups from a table parsed out of embedded JSON on first use. Code lookups
 * ignore ASCII case, while the free-text lookup normalizes its input and tries aliases, then
 * codes, then full names. The pointers and the span handed out refer into that one table, which is
 * not modified after it is built.
 */
#include "velmora/core/stores/country.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "fatal.hpp"
#include "tables.hpp"
#include "velmora/core/text/text.hpp"

namespace velmora::embedded {
extern const std::string_view countries_json;
}

namespace velmora::core {

// Malformed JSON, a missing key, a value of the wrong type and an empty list all end in
// `stop_process`.
std::vector<Country> detail::parse_countries(std::string_view json) {
    try {
        const auto doc = nlohmann::json::parse(json);
        std::vector<Country> rows;
        rows.reserve(doc.size());
        for (const auto& row : doc) {
            rows.push_back(Country{
                row.at("code").get<std::string>(), row.at("name").get<std::string>(),
                row.at("storefront").get<std::uint32_t>(), row.at("lang").get<std::string>()});
        }
        if (rows.empty()) {
            detail::stop_process("countries.json is valid");
        }
        return rows;
    } catch (const nlohmann::json::exception&) {
        detail::stop_process("countries.json is valid");
    }
}

namespace {

const std::vector<Country>& table() {
    // A function-local static is initialized once, even when several threads arrive together.
    static const std::vector<Country> rows = detail::parse_countries(embedded::countries_json);
    return rows;
}

constexpr char fold_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

bool same_code(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold_ascii(a[i]) != fold_ascii(b[i])) {
            return false;
        }
    }
    return true;
}

// Keys are compared with normalized text, so each must be written exactly as `normalize_text`
// would return it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> aliases{{
    {"uk", "gb"},
    {"great britain", "gb"},
    {"usa", "us"},
    {"united states of america", "us"},
    {"korea", "kr"},
    {"south korea", "kr"},
    {"korea, republic of", "kr"},
    {"turkey", "tr"},
    {"turkiye", "tr"},
    {"czech republic", "cz"},
}};

}  // namespace

std::span<const Country> countries() {
    return table();
}

const Country* country_by_code(std::string_view code) {
    for (const Country& row : table()) {
        if (same_code(row.code, code)) {
            return &row;
        }
    }
    return nullptr;
}

const Country* find_country(std::string_view text) {
    const std::string n = normalize_text(text);
    // Views `n` unless an alias replaces it, so `n` has to stay alive through the code lookup.
    std::string_view code = n;
    for (const auto& [alias, target] : aliases) {
        if (n == alias) {
            code = target;
            break;
        }
    }
    // An alias has already become a code here: "south korea" is looked up as "kr".
    if (const Country* row = country_by_code(code)) {
        return row;
    }
    for (const Country& row : table()) {
        // Table names are normalized as well, so both sides are compared in the same form.
        if (normalize_text(row.name) == n) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace velmora::core
