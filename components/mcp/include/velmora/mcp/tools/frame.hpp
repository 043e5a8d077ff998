#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/mcp/server/tool_host.hpp"
#include "velmora/mcp/tools/tool_call.hpp"

namespace velmora::mcp {

// One tool call in progress: the client, the arguments, the library loaded for this call and
// the one road to the engine.
struct ToolContext {
    ToolHost& host;
    std::string client;
    const nlohmann::json& args;
    nlohmann::json library;

    // An engine operation; the failure text is the error's code, ": " and its message.
    ToolAnswer call(std::string_view operation, nlohmann::json arguments);
    // The same answer as its JSON text (`ToolHost::call_text`), with the same failure text.
    core::Result<std::string, std::string> call_text(std::string_view operation,
                                                     nlohmann::json arguments);
    // The change notice after a change succeeded.
    void notice(std::string_view action, std::optional<std::int64_t> undo);
};

// The store target of `read_competitor_arg`.
struct StoreTarget {
    nlohmann::json app;  // the chosen entry's `ios` or `play` object
    std::string name;
};

// A JSON number written as a whole number that fits a signed 64-bit integer.
std::optional<std::int64_t> whole_number(const nlohmann::json& value);
// The same, non-negative.
std::optional<std::uint64_t> unsigned_whole_number(const nlohmann::json& value);
// The member, or null when the value is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
// The value when it is a list, else an empty list.
const nlohmann::json& as_list(const nlohmann::json& value);
// The member when it is a list, else an empty list.
const nlohmann::json& list_member(const nlohmann::json& object, std::string_view key);
// The member when it is a text, else an empty text.
std::string text_member(const nlohmann::json& object, std::string_view key);

ToolAnswer find_app(const nlohmann::json& library, std::int64_t id);
ToolAnswer read_app_arg(const nlohmann::json& args, const nlohmann::json& library);
core::Result<std::string, std::string> required_text_arg(const nlohmann::json& args,
                                                         std::string_view name);
std::optional<std::string> optional_text_arg(const nlohmann::json& args, std::string_view name);
std::optional<std::string> optional_lower_arg(const nlohmann::json& args, std::string_view name);
std::vector<std::string> text_list_arg(const nlohmann::json& args, std::string_view name);
core::Result<std::int64_t, std::string> int_arg(const nlohmann::json& args, std::string_view name);
std::string device_arg(const nlohmann::json& args);
std::string country_arg(const nlohmann::json& args, const nlohmann::json& app);
core::Result<StoreTarget, std::string> read_competitor_arg(const nlohmann::json& args,
                                                           const nlohmann::json& app);
// {total, rows, next_offset} of the rows by `offset` and `limit` (100 by default, 1 to 500).
nlohmann::json page_rows(const nlohmann::json& args, const nlohmann::json& rows);
// The rows a page takes, by `offset` and `limit` as `page_rows` reads them: from `first`, at
// most `count`.
struct PageWindow {
    std::uint64_t first = 0;
    std::uint64_t count = 100;
    bool holds(std::uint64_t row) const { return row >= first && row - first < count; }
};
PageWindow page_window(const nlohmann::json& args);
// The page of `page_rows`: the window's rows (`rows`, already cut to it) of `total` rows.
nlohmann::json page_of(const PageWindow& window, std::uint64_t total, nlohmann::json rows);
ToolAnswer tracked_rows(const nlohmann::json& keywords, const std::vector<std::string>& texts);
const nlohmann::json* find_rival(const nlohmann::json& app, std::int64_t id);
std::vector<std::string> country_codes(const std::vector<std::string>& texts);
std::vector<std::string> lowercased_texts(const std::vector<std::string>& texts);
std::vector<std::string> first_texts_lowercased(const std::vector<std::string>& texts,
                                                std::size_t n);
// A text longer than `n` characters cut to `n` and "…"; anything else unchanged.
nlohmann::json cut_text(const nlohmann::json& value, std::size_t n);
std::string join_comma(const std::vector<std::string>& texts);
nlohmann::json optional_text_value(const std::optional<std::string>& text);
bool is_not_ios(const nlohmann::json& value);
// "ios" or "play" from a store value; the refusal "store is ios or play" otherwise.
core::Result<std::string, std::string> store_or_error(const nlohmann::json& value);
// The `days` argument as a whole number raised to `low` and lowered to `high`.
std::int64_t clamped_days(const nlohmann::json& args, std::int64_t fallback, std::int64_t low,
                          std::int64_t high);
// The `name` of the library product whose `id` equals the value; null when none.
nlohmann::json product_name_by_id(const nlohmann::json& library, const nlohmann::json& id);
// The name written as compact JSON (a text in double quotes, a missing name as null).
std::string json_name(const nlohmann::json& object);

}  // namespace velmora::mcp
