#include "velmora/engine/service/shared_results.hpp"

#include <date/date.h>

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>

namespace velmora::engine {

using nlohmann::json;

namespace {

std::optional<std::uint64_t> non_negative(const json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

const json* apps_of(const json& result) {
    if (!result.is_object()) {
        return nullptr;
    }
    const auto it = result.find("apps");
    return it != result.end() && it->is_array() ? &*it : nullptr;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) {
        return false;
    }
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::vector<std::string> pool_apps_from_json(const json& result) {
    std::vector<std::string> out;
    const json* apps = apps_of(result);
    if (apps == nullptr) {
        return out;
    }
    for (std::size_t i = 0; i < apps->size() && i < kSharedLeadingApps; ++i) {
        if (const auto id = non_negative((*apps)[i])) {
            out.push_back(std::to_string(*id));
        }
    }
    return out;
}

std::vector<std::uint64_t> shared_ids(const json& result) {
    std::vector<std::uint64_t> out;
    if (const json* apps = apps_of(result)) {
        for (const auto& entry : *apps) {
            if (const auto id = non_negative(entry)) {
                out.push_back(*id);
            }
        }
    }
    return out;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
        !digits(text, 5, 2, month) || text[7] != '-' || !digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        if (at == start) {
            return std::nullopt;
        }
    }
    if (at >= text.size()) {
        return std::nullopt;
    }
    int offset = 0;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        int oh = 0, om = 0;
        if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 60 + om) * 60 * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                   date::day{static_cast<unsigned>(day)}};
    if (!ymd.ok()) {
        return std::nullopt;
    }
    const auto days = date::sys_days{ymd}.time_since_epoch().count();
    return static_cast<std::int64_t>(days) * 86'400 + hour * 3'600 + minute * 60 + second - offset;
}

}  // namespace velmora::engine
