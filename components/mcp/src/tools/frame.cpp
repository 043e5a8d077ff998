/*
 * Gives the tools their common ground: calls to the host, tolerant reading of JSON, argument
 * parsing, lookups in the library and paging. A tool usually finds its app with read_app_arg,
 * reads its other arguments, asks the host through ToolContext::call, and shapes the answer with
 * member and list_member. Failures travel as plain text in the error side of the result, so a tool
 * can hand them straight on. Readers of JSON do not fail on a wrong type but give null, an empty
 * list, empty text or no value. Several of them return references or pointers into their input, so
 * that input has to outlive the result.
 */
#include "velmora/mcp/tools/frame.hpp"

#include <fmt/format.h>

#include <limits>

#include "velmora/mcp/rpc/json_text.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {
// These two stand in for missing values, so that member, as_list and list_member can return a
// reference in every case. They last for the whole run, unlike a local value, which would leave
// the reference dangling.
const nlohmann::json kNull;
const nlohmann::json kEmptyList = nlohmann::json::array();
}  // namespace

// Passes an operation to the host and flattens a failure into one line, "code: message", which is
// the error form that all tools return.
ToolAnswer ToolContext::call(std::string_view operation, nlohmann::json arguments) {
    auto answer = host.call(operation, std::move(arguments));
    if (!answer) {
        return std::unexpected(answer.error().code + ": " + answer.error().message);
    }
    // Moves the value out of the local result, which spares a deep copy of what can be a large
    // JSON tree.
    return std::move(*answer);
}

// The same as call, for operations whose answer is text and not JSON.
core::Result<std::string, std::string> ToolContext::call_text(std::string_view operation,
                                                              nlohmann::json arguments) {
    auto answer = host.call_text(operation, std::move(arguments));
    if (!answer) {
        return std::unexpected(answer.error().code + ": " + answer.error().message);
    }
    return std::move(*answer);
}

// Tells the host about a change made for this client. `undo` is the id of the entry that takes the
// change back, or empty when the tool has none to offer.
void ToolContext::notice(std::string_view action, std::optional<std::int64_t> undo) {
    host.emit_ai_change(client, action, undo);
}

// Accepts JSON integers only: 3.0 and "3" both give no value.
std::optional<std::int64_t> whole_number(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            // The library stores non-negative parsed integers as unsigned, so one can be larger
            // than a signed 64-bit number holds. Such a value is refused here, since the cast
            // would turn it negative.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

// Goes through whole_number, so the upper bound is the signed maximum and not the unsigned one.
// Negative numbers count as absent, which lets callers use value_or for their default.
std::optional<std::uint64_t> unsigned_whole_number(const nlohmann::json& value) {
    auto n = whole_number(value);
    if (!n || *n < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(*n);
}

// Gives the same null for a missing key, for a stored null and for a value that is not an object.
// That is why calls can be nested, as in member(member(x, "a"), "b"), without checks in between.
// The reference points into `object`, so do not keep it past the life of a temporary.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return kNull;
    }
    auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

const nlohmann::json& as_list(const nlohmann::json& value) {
    return value.is_array() ? value : kEmptyList;
}

// A missing member and one of the wrong type both read as an empty list, so loops over the result
// need no check.
const nlohmann::json& list_member(const nlohmann::json& object, std::string_view key) {
    const auto& value = member(object, key);
    return value.is_array() ? value : kEmptyList;
}

std::string text_member(const nlohmann::json& object, std::string_view key) {
    const auto& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

ToolAnswer find_app(const nlohmann::json& library, std::int64_t id) {
    for (const auto& product : list_member(library, "products")) {
        // Compares an optional with a number, so a product without a whole number id is simply
        // unequal and cannot match. The product is returned as a copy, independent of the library.
        if (product.is_object() && whole_number(member(product, "id")) == id) {
            return product;
        }
    }
    return std::unexpected(fmt::format("There is no app with the id {}. Use list_apps.", id));
}

ToolAnswer read_app_arg(const nlohmann::json& args, const nlohmann::json& library) {
    auto id = whole_number(member(args, "app"));
    if (!id) {
        return std::unexpected(std::string("`app` has to be a whole number."));
    }
    return find_app(library, *id);
}

core::Result<std::string, std::string> required_text_arg(const nlohmann::json& args,
                                                         std::string_view name) {
    auto text = optional_text_arg(args, name);
    if (!text) {
        return std::unexpected(fmt::format("`{}` is missing.", name));
    }
    return *text;
}

// Text that is empty after trimming counts as not given. required_text_arg and optional_lower_arg
// build on this, so a blank argument is "missing" for them too.
std::optional<std::string> optional_text_arg(const nlohmann::json& args, std::string_view name) {
    const auto& value = member(args, name);
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string text = trimmed(value.get<std::string>());
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> optional_lower_arg(const nlohmann::json& args, std::string_view name) {
    auto text = optional_text_arg(args, name);
    if (!text) {
        return std::nullopt;
    }
    return lowercased(*text);
}

// Takes either one string split at commas or an array of strings. "maps, ,weather" gives "maps"
// and "weather". Array elements are not split, so an element may contain a comma, and elements
// that are not text are skipped. Duplicates and order are kept.
std::vector<std::string> text_list_arg(const nlohmann::json& args, std::string_view name) {
    const auto& value = member(args, name);
    std::vector<std::string> out;
    auto keep = [&](std::string_view piece) {
        std::string t = trimmed(piece);
        if (!t.empty()) {
            out.push_back(std::move(t));
        }
    };
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::size_t start = 0;
        while (true) {
            auto comma = text.find(',', start);
            // After the last comma `comma` is npos, and the length becomes a huge number that
            // substr cuts down to the rest of the text. The piece must be kept before the loop
            // ends, or the last entry would be lost.
            keep(std::string_view(text).substr(start, comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (element.is_string()) {
                keep(element.get_ref<const std::string&>());
            }
        }
    }
    return out;
}

core::Result<std::int64_t, std::string> int_arg(const nlohmann::json& args, std::string_view name) {
    auto n = whole_number(member(args, name));
    if (!n) {
        return std::unexpected(fmt::format("`{}` has to be a whole number.", name));
    }
    return *n;
}

std::string device_arg(const nlohmann::json& args) {
    return optional_text_arg(args, "device").value_or("iphone");
}

// Takes the argument first, then the first of the app's countries, then "us". Only the argument is
// lowercased here; the app's own code is returned as it is stored.
std::string country_arg(const nlohmann::json& args, const nlohmann::json& app) {
    if (auto country = optional_text_arg(args, "country")) {
        return lowercased(*country);
    }
    const auto& countries = member(app, "countries");
    if (countries.is_array() && !countries.empty() && countries[0].is_string()) {
        return countries[0].get<std::string>();
    }
    return "us";
}

// Returns a pointer into `app`, or null when no rival has this id. The app has to outlive the
// pointer.
const nlohmann::json* find_rival(const nlohmann::json& app, std::int64_t id) {
    for (const auto& rival : list_member(app, "rivals")) {
        if (rival.is_object() && whole_number(member(rival, "id")) == id) {
            return &rival;
        }
    }
    return nullptr;
}

core::Result<StoreTarget, std::string> read_competitor_arg(const nlohmann::json& args,
                                                           const nlohmann::json& app) {
    // Starts with the app itself, so tools with an optional competitor handle both cases with the
    // same code.
    const nlohmann::json* chosen = &app;
    if (auto id = whole_number(member(args, "competitor"))) {
        chosen = find_rival(app, *id);
        if (!chosen) {
            return std::unexpected(fmt::format(
                "{} has no competitor with the id {}. Use list_apps.", json_name(app), *id));
        }
    }
    StoreTarget target;
    const auto& ios = member(*chosen, "ios");
    // The App Store entry wins when both stores are present, and the Google Play entry is used
    // only without it. A target with neither is refused below, so callers can rely on `target.app`
    // not being null.
    target.app = ios.is_null() ? member(*chosen, "play") : ios;
    target.name = text_member(*chosen, "name");
    if (target.app.is_null()) {
        return std::unexpected(fmt::format("{} is not in a store yet.", target.name));
    }
    return target;
}

PageWindow page_window(const nlohmann::json& args) {
    PageWindow window;
    window.first = unsigned_whole_number(member(args, "offset")).value_or(0);
    if (auto l = unsigned_whole_number(member(args, "limit"))) {
        // Keeps a page between 1 and 500 rows: 0 becomes 1 and 900 becomes 500. Without a usable
        // limit the default of PageWindow stays.
        window.count = *l == 0 ? 1 : (*l > 500 ? 500 : *l);
    }
    return window;
}

nlohmann::json page_of(const PageWindow& window, std::uint64_t total, nlohmann::json rows) {
    nlohmann::json next;
    // `next_offset` stays null on the last page. With 100 rows in total, offset 40 and 20 rows
    // give 60, while offset 80 and 20 rows reach 100 and give null. An offset past the end gives
    // null too. The size has to be read before `rows` is moved below.
    if (window.first < total && window.first + rows.size() < total) {
        next = window.first + rows.size();
    }
    return nlohmann::json{{"next_offset", next}, {"rows", std::move(rows)}, {"total", total}};
}

// Cuts one page out of a full list. An offset past the end gives an empty page with the true
// total.
nlohmann::json page_rows(const nlohmann::json& args, const nlohmann::json& rows) {
    const PageWindow window = page_window(args);
    std::uint64_t total = rows.is_array() ? rows.size() : 0;
    nlohmann::json page = nlohmann::json::array();
    for (std::uint64_t i = window.first; i < total && page.size() < window.count; ++i) {
        page.push_back(rows[static_cast<std::size_t>(i)]);
    }
    return page_of(window, total, std::move(page));
}

// Finds the rows for the given texts, ignoring case, and is all or nothing: one text without a row
// fails the whole call and the error names every missing one as it was typed. A text can match
// several rows, and all of them are returned. No texts give an empty list and not an error, so
// callers must check for that.
ToolAnswer tracked_rows(const nlohmann::json& keywords, const std::vector<std::string>& texts) {
    const auto& rows = list_member(keywords, "rows");
    std::vector<std::string> wanted = lowercased_texts(texts);
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        bool found = false;
        for (const auto& row : rows) {
            const auto& text = member(row, "text");
            if (text.is_string() && lowercased(text.get_ref<const std::string&>()) == wanted[i]) {
                found = true;
                break;
            }
        }
        if (!found) {
            missing.push_back(texts[i]);
        }
    }
    if (!missing.empty()) {
        return std::unexpected("Not tracked: " + join_comma(missing));
    }
    nlohmann::json out = nlohmann::json::array();
    for (const auto& row : rows) {
        const auto& text = member(row, "text");
        if (!row.is_object() || !text.is_string()) {
            continue;
        }
        auto lower = lowercased(text.get_ref<const std::string&>());
        // The outer loop runs over the rows, so the result keeps their order. Leaving at the first
        // match means that a text given twice does not add its row twice.
        for (const auto& w : wanted) {
            if (w == lower) {
                out.push_back(row);
                break;
            }
        }
    }
    return out;
}

// Drops whatever is not two bytes long, without an error: "US" becomes "us" and "usa" disappears.
// The caller has to deal with an empty result.
std::vector<std::string> country_codes(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) {
        auto lower = lowercased(t);
        if (lower.size() == 2) {
            out.push_back(std::move(lower));
        }
    }
    return out;
}

std::vector<std::string> lowercased_texts(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts) {
        out.push_back(lowercased(t));
    }
    return out;
}

std::vector<std::string> first_texts_lowercased(const std::vector<std::string>& texts,
                                                std::size_t n) {
    // The min keeps the end iterator inside the vector when there are fewer than `n` texts.
    std::vector<std::string> first(texts.begin(), texts.begin() + std::min(n, texts.size()));
    return lowercased_texts(first);
}

// Text over `n` characters becomes its first `n` plus an ellipsis, so the result can be `n` + 1
// characters long. Values that are not text pass through unchanged, null included.
nlohmann::json cut_text(const nlohmann::json& value, std::size_t n) {
    if (!value.is_string()) {
        return value;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (char_count(text) <= n) {
        return value;
    }
    return first_chars(text, n) + "\u2026";
}

std::string join_comma(const std::vector<std::string>& texts) {
    return fmt::format("{}", fmt::join(texts, ", "));
}

nlohmann::json optional_text_value(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
}

bool is_not_ios(const nlohmann::json& value) {
    return !(value.is_string() && value == "ios");
}

// Accepts the store as plain text or as the single key of an object, so "play" and {"play": 5}
// both give "play". An object with two keys is refused, since it would not say which store is
// meant.
core::Result<std::string, std::string> store_or_error(const nlohmann::json& value) {
    auto pick = [](const std::string& s) -> std::optional<std::string> {
        if (s == "ios" || s == "play") {
            return s;
        }
        return std::nullopt;
    };
    std::optional<std::string> store;
    if (value.is_string()) {
        store = pick(value.get<std::string>());
    } else if (value.is_object() && value.size() == 1) {
        store = pick(value.begin().key());
    }
    if (!store) {
        return std::unexpected(std::string("store is ios or play"));
    }
    return *store;
}

// The default is clamped as well. `low` must not be above `high`, because std::clamp has no
// defined result then.
std::int64_t clamped_days(const nlohmann::json& args, std::int64_t fallback, std::int64_t low,
                          std::int64_t high) {
    std::int64_t days = whole_number(member(args, "days")).value_or(fallback);
    return std::clamp(days, low, high);
}

// Compares the ids as JSON values, so a signed 5 and an unsigned 5 are equal. An unknown id gives
// null and not an error.
nlohmann::json product_name_by_id(const nlohmann::json& library, const nlohmann::json& id) {
    for (const auto& product : list_member(library, "products")) {
        if (product.is_object() && member(product, "id") == id) {
            return member(product, "name");
        }
    }
    return nullptr;
}

std::string json_name(const nlohmann::json& object) {
    return compact(member(object, "name"));
}

}  // namespace velmora::mcp
