#include "rules/tray_menu.hpp"

#include <fmt/format.h>

namespace velmora::desktop {

std::string time_left_text(std::int64_t seconds) {
    if (seconds < 60) {
        return "less than a minute left";
    }
    if (seconds < 5400) {
        return fmt::format("about {} min left", (seconds + 30) / 60);
    }
    return fmt::format("about {} h left", (seconds + 1800) / 3600);
}

std::string status_line(const EngineStatus& status) {
    if (status.paused) {
        return "Checking is paused";
    }
    if (status.disk_full) {
        return "The disk is full: checks wait for space";
    }
    if (!status.online) {
        return "No connection";
    }
    if (!status.running) {
        return "Everything is checked";
    }
    std::int64_t counted = status.done + status.failed;
    if (counted < status.total) {
        return fmt::format("{} of {} checked, {}", counted, status.total,
                           time_left_text(status.left));
    }
    return "Reading store pages";
}

namespace {

std::string rank_text(const std::optional<std::int64_t>& rank) {
    return rank ? std::to_string(*rank) : std::string("\u2013");
}

TrayItem separator() {
    return {"", "", true, true};
}

}  // namespace

std::vector<TrayItem> tray_menu_items(
    const std::optional<EngineStatus>& status, const std::optional<std::vector<RankMove>>& moves,
    const std::function<std::optional<std::string>(std::string_view)>& country_name) {
    std::vector<TrayItem> items;
    if (status) {
        items.push_back({"status", status_line(*status), false, false});
        items.push_back(separator());
        if (moves && !moves->empty()) {
            items.push_back({"moved", "Moved today", false, false});
            std::size_t shown = 0;
            for (const RankMove& move : *moves) {
                if (shown++ == 5) {
                    break;
                }
                std::string country = country_name(move.country).value_or(move.country);
                items.push_back({fmt::format("go:{}:{}", move.product_id, move.query_id),
                                 fmt::format("{}, {}: {} to {}", move.text, country,
                                             rank_text(move.before), rank_text(move.now)),
                                 true, false});
            }
            items.push_back(separator());
        }
        items.push_back({"open", "Open Velmora", true, false});
        items.push_back({"check", "Check everything now", true, false});
        items.push_back({"pause", status->paused ? "Continue" : "Pause", true, false});
    }
    items.push_back({"settings", "Settings", true, false});
    items.push_back(separator());
    items.push_back({"quit", "Quit Velmora", true, false});
    return items;
}

std::vector<RankMove> moves_from_overview(const nlohmann::json& overview) {
    std::vector<RankMove> moves;
    if (!overview.is_object())
        return moves;
    auto whole = [](const nlohmann::json& move, const char* key) -> std::optional<std::int64_t> {
        auto it = move.find(key);
        if (it == move.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<std::int64_t>();
    };
    auto text = [](const nlohmann::json& move, const char* key) {
        auto it = move.find(key);
        return it != move.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const char* list : {"entered", "up", "down"}) {
        auto it = overview.find(list);
        if (it == overview.end() || !it->is_array())
            continue;
        for (const auto& move : *it) {
            if (!move.is_object())
                continue;
            auto product = whole(move, "productId");
            auto query = whole(move, "queryId");
            if (!product || !query)
                continue;
            moves.push_back({*product, *query, text(move, "text"), text(move, "country"),
                             whole(move, "before"), whole(move, "now")});
        }
    }
    return moves;
}

std::optional<std::string> page_for_menu_id(std::string_view id) {
    if (!id.starts_with("go:")) {
        return std::nullopt;
    }
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = id.find(':', start);
        pieces.push_back(
            id.substr(start, colon == std::string_view::npos ? id.npos : colon - start));
        if (colon == std::string_view::npos) {
            break;
        }
        start = colon + 1;
    }
    if (pieces.size() < 3) {
        return std::nullopt;
    }
    return fmt::format("/app/{}/keywords?q={}", pieces[1], pieces[2]);
}

}  // namespace velmora::desktop
