/*
 * Builds the tray menu from an engine status and today's rank moves, and maps a chosen entry back
 * to a page. Moves come out of the overview's JSON in `moves_from_overview`, pass through
 * `tray_menu_items`, and carry their product and query ids in the entry id, which
 * `page_for_menu_id` takes apart again. The writing and the reading of that id format must change
 * together. The functions share no state.
 */
#include "rules/tray_menu.hpp"

#include <fmt/format.h>
#include <simdjson.h>

namespace velmora::desktop {

std::string time_left_text(std::int64_t seconds) {
    if (seconds < 60) {
        return "less than a minute left";
    }
    // Adding half a unit rounds to the nearest: 89 s gives 1 min, 90 s gives 2. Minutes run up to
    // 90 (at 5399 s); from 5400 s the text says 2 h.
    if (seconds < 5400) {
        return fmt::format("about {} min left", (seconds + 30) / 60);
    }
    return fmt::format("about {} h left", (seconds + 1800) / 3600);
}

std::string status_line(const EngineStatus& status) {
    // The first matching state wins, so a paused engine with a full disk reads as paused.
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
    // Failed checks count as progress too: 40 done and 2 failed of 100 read "42 of 100 checked".
    // Once the count reaches the total while the engine still runs, or when the total is 0, the
    // last text below is used.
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
                // The sixth move ends the loop, and as the moves keep their order, those from
                // "entered" fill the five places first.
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
        // The id is the same under both labels; only the text follows the state.
        items.push_back({"pause", status->paused ? "Continue" : "Pause", true, false});
    }
    items.push_back({"settings", "Settings", true, false});
    items.push_back(separator());
    items.push_back({"quit", "Quit Velmora", true, false});
    return items;
}

std::vector<RankMove> moves_from_overview(std::string_view overview) {
    std::vector<RankMove> moves;
    simdjson::dom::parser parser;
    simdjson::dom::element answer;
    simdjson::dom::object lists;
    if (parser.parse(overview.data(), overview.size()).get(answer) != simdjson::SUCCESS ||
        answer.get(lists) != simdjson::SUCCESS)
        return moves;
    auto whole = [](simdjson::dom::object move, const char* key) -> std::optional<std::int64_t> {
        simdjson::dom::element value;
        if (move.at_key(key).get(value) != simdjson::SUCCESS)
            return std::nullopt;
        if (std::int64_t n = 0; value.is_int64() && value.get(n) == simdjson::SUCCESS)
            return n;
        // A whole number above the signed range, as a JSON value would give it back.
        if (std::uint64_t n = 0; value.is_uint64() && value.get(n) == simdjson::SUCCESS)
            return static_cast<std::int64_t>(n);
        return std::nullopt;
    };
    // Copied out, as simdjson's string views point into the parser, which ends with this function.
    auto text = [](simdjson::dom::object move, const char* key) {
        std::string_view value;
        return move.at_key(key).get(value) == simdjson::SUCCESS ? std::string(value)
                                                                : std::string();
    };
    for (const char* list : {"entered", "up", "down"}) {
        simdjson::dom::array entries;
        // A missing list, or one that is not an array, is skipped and the others are still read.
        if (lists.at_key(list).get(entries) != simdjson::SUCCESS)
            continue;
        for (simdjson::dom::element entry : entries) {
            simdjson::dom::object move;
            if (entry.get(move) != simdjson::SUCCESS)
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
    // The prefix gives at least two pieces: "go:12" stops here, while "go:12:34" gives
    // "/app/12/keywords?q=34". Pieces past the third are ignored.
    if (pieces.size() < 3) {
        return std::nullopt;
    }
    return fmt::format("/app/{}/keywords?q={}", pieces[1], pieces[2]);
}

}  // namespace velmora::desktop
