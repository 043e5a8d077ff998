/*
 * Turns one alert event, a JSON object, into the two short texts shown for it. The event's type
 * picks the wording, and small readers fetch the other fields without throwing when one is missing
 * or has the wrong type. An event that is no object or has an unknown type gives an empty result.
 * The field names must match those the detectors write, since a misspelt one shows up only as odd
 * text.
 */
#include "velmora/engine/checks/alert_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "velmora/core/stores/country.hpp"
#include "velmora/db/library/short_names.hpp"

namespace velmora::engine {

namespace {

// A missing field and one that is not a string both read as empty text, so callers need no check
// of their own.
std::string text_of(const nlohmann::json& event, const char* name) {
    auto it = event.find(name);
    if (it == event.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

// A whole number that fits a signed 64-bit integer, else none.
std::optional<std::int64_t> whole_of(const nlohmann::json& event, const char* name) {
    auto it = event.find(name);
    if (it == event.end())
        return std::nullopt;
    // The unsigned case must come first, because is_number_integer is also true for unsigned
    // values, and reading one above INT64_MAX as signed would change it.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    return std::nullopt;
}

// Null, a missing field and a fraction such as 4.5 all give the words for no place. This suits the
// place fields; for others, such as the top limit or the stars, the event must hold a whole
// number.
std::string number_text(const nlohmann::json& event, const char* name) {
    auto v = whole_of(event, name);
    return v ? fmt::format("{}", *v) : std::string("outside the results");
}

std::string country_text(const nlohmann::json& event) {
    std::string code = text_of(event, "country");
    // An unknown code is shown as it stands.
    if (const auto* c = core::country_by_code(code))
        return c->name;
    return code;
}

// Used for averages, which whole_of would refuse: 4.5 is written as 4.5. A null average is written
// as the word null, the same as a missing one.
std::string json_number_text(const nlohmann::json& event, const char* name) {
    auto it = event.find(name);
    if (it == event.end())
        return "null";
    return it->dump();
}

std::string direction(const nlohmann::json& event) {
    auto from = whole_of(event, "from");
    if (!from)
        return "down";
    // A smaller place is better, so 12 to 7 is up and 7 to 12 is down.
    auto to = whole_of(event, "to");
    // A missing place sorts before every number.
    if (!to || *to < *from)
        return "up";
    return "down";
}

std::string change_words(std::string_view what) {
    if (what == "name")
        return "A new name";
    if (what == "icon")
        return "A new icon";
    if (what == "version")
        return "A new version";
    if (what == "subtitle")
        return "A new subtitle";
    if (what == "screenshots")
        return "New screenshots";
    // Any other word lands here, so a new kind of page change needs its own line above or it is
    // announced as a description.
    return "A new description";
}

}  // namespace

AlertText alert_text(const nlohmann::json& event) {
    if (!event.is_object())
        return {};
    const std::string type = text_of(event, "type");
    const std::string app = text_of(event, "app");
    const std::string keyword = text_of(event, "keyword");
    // Shared second text of the place alerts. As a lambda it is built only in the branches that
    // call it. An event from 11 to 7 ends in "11 to 7", and a null new place ends in "11 to
    // outside the results".
    const auto places = [&] {
        return fmt::format("{} in {}, {} to {}", keyword, country_text(event),
                           number_text(event, "from"), number_text(event, "to"));
    };
    if (type == "moved")
        return {fmt::format("{} moved {}", app, direction(event)), places()};
    if (type == "left_top") {
        return {fmt::format("{} left the top {}", app, number_text(event, "top")), places()};
    }
    if (type == "entered_top") {
        return {fmt::format("{} entered the top {}", app, number_text(event, "top")), places()};
    }
    // The new place is left out here, as there is none to show; only the last known one is named.
    if (type == "left_results") {
        return {fmt::format("{} left the results", app),
                fmt::format("{} in {}, it was {}", keyword, country_text(event),
                            number_text(event, "from"))};
    }
    if (type == "rival_passed") {
        return {fmt::format("{} passed {}", text_of(event, "rival"), app),
                fmt::format("{} in {}, {} and {}", keyword, country_text(event),
                            number_text(event, "theirs"), number_text(event, "mine"))};
    }
    if (type == "low_review") {
        std::string title = text_of(event, "title");
        if (title.empty())
            title = "No title";
        return {fmt::format("A new {} star review for {}", number_text(event, "stars"), app),
                fmt::format("{}, {}", title, country_text(event))};
    }
    if (type == "entered_chart") {
        return {fmt::format("{} entered {}", app, text_of(event, "chart")),
                fmt::format("Number {} in {}", number_text(event, "to"), country_text(event))};
    }
    // The averages go through json_number_text because they are fractions; number_text would call
    // 4.5 outside the results.
    if (type == "rating_drop") {
        return {fmt::format("{}: the average went down", app),
                fmt::format("{} to {} in {}", json_number_text(event, "from"),
                            json_number_text(event, "to"), country_text(event))};
    }
    if (type == "rival_changed") {
        return {fmt::format("{} changed its page", text_of(event, "rival")),
                change_words(text_of(event, "what"))};
    }
    const std::string developer = text_of(event, "developer");
    if (type == "developer_new_app") {
        return {fmt::format("{} put out a new app", developer), app};
    }
    if (type == "developer_gone_app") {
        return {fmt::format("{} has an app less", developer),
                fmt::format("{} is no longer on the App Store", app)};
    }
    // Each suggest text uses only the numbers its case has: a start reads "to", an end reads
    // "from", and a sooner one reads both.
    if (type == "suggest_started") {
        return {
            fmt::format("Apple now suggests {}", keyword),
            fmt::format("After {} letters in {}", number_text(event, "to"), country_text(event))};
    }
    if (type == "suggest_sooner") {
        return {fmt::format("Apple suggests {} sooner", keyword),
                fmt::format("After {} letters instead of {} in {}", number_text(event, "to"),
                            number_text(event, "from"), country_text(event))};
    }
    if (type == "suggest_gone") {
        return {fmt::format("Apple no longer suggests {}", keyword),
                fmt::format("In {}; it came after {} letters", country_text(event),
                            number_text(event, "from"))};
    }
    return {};
}

// The numbers agree with decide_rank_event: 11 is beyond top 10 and 7 is within it, so the sample
// reads as a real entry into the top. The name goes through short_app_name before it is put in the
// event.
nlohmann::json sample_alert_event() {
    return {{"type", "entered_top"},
            {"app", db::short_app_name("Your app: a test").first},
            {"keyword", "habit tracker"},
            {"country", "de"},
            {"from", 11},
            {"to", 7},
            {"top", 10}};
}

}  // namespace velmora::engine
