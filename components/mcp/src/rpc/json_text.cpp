/*
 * Turns message text into JSON values and back into one-line text. compact_answer saves work on
 * tool results: their structured content is also present as text in the first content item, so
 * append_answer copies that text into place and does not serialise the same value twice. This
 * rests on the two being the same JSON, which is not checked here.
 */
#include "velmora/mcp/rpc/json_text.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "velmora/core/json/strict_json_value.hpp"

namespace velmora::mcp {

namespace {

// The text of a tool result's first content item, when the result has structured content.
const std::string* structured_text(const nlohmann::json& result) {
    // The returned pointer points into result, so it holds just as long as result lives unchanged.
    if (!result.is_object() || !result.contains("structuredContent"))
        return nullptr;
    const auto content = result.find("content");
    if (content == result.end() || !content->is_array() || content->empty() ||
        !content->front().is_object())
        return nullptr;
    const auto text = content->front().find("text");
    if (text == content->front().end() || !text->is_string())
        return nullptr;
    return &text->get_ref<const std::string&>();
}

// Appends `object` as compact() writes it, each member's value written by `value(key, value)`.
template <class Value>
void append_object(std::string& out, const nlohmann::json& object, Value&& value) {
    out += '{';
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it != object.begin())
            out += ',';
        out += compact(nlohmann::json(it.key()));
        out += ':';
        value(it.key(), it.value());
    }
    out += '}';
}

void append_answer(std::string& out, const nlohmann::json& answer) {
    // Stays at end() for a non-object and for an error reply, which has no result; both are then
    // written whole by compact.
    const auto result = answer.is_object() ? answer.find("result") : answer.end();
    const std::string* text = result != answer.end() ? structured_text(*result) : nullptr;
    if (!text) {
        out += compact(answer);
        return;
    }
    append_object(out, answer, [&](const std::string&, const nlohmann::json& value) {
        // Compares addresses, not contents: an equal value under another key must not be taken for
        // the result, and comparing large trees would cost time.
        if (&value != &*result) {
            out += compact(value);
            return;
        }
        append_object(out, value, [&](const std::string& key, const nlohmann::json& member) {
            // The text goes in raw, without quotes: for content text {"a":1} the member is written
            // as "structuredContent":{"a":1}.
            out += key == "structuredContent" ? *text : compact(member);
        });
    });
}

}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text) {
    auto parsed = core::parse_json_value(text);
    if (!parsed) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

std::string compact(const nlohmann::json& value) {
    // With the default error handler, dump throws on invalid UTF-8; here such bytes are replaced,
    // so a bad string does not lose the whole answer.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact_answer(const nlohmann::json& message) {
    if (!message.is_array()) {
        std::string out;
        append_answer(out, message);
        return out;
    }
    std::string out = "[";
    for (const auto& answer : message) {
        // A size of 1 means just the bracket is there, so no comma goes before the first answer.
        // An empty batch gives [].
        if (out.size() > 1)
            out += ',';
        append_answer(out, answer);
    }
    out += ']';
    return out;
}

}  // namespace velmora::mcp
