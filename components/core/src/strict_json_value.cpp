#include "velmora/core/strict_json_value.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace velmora::core {

namespace {

// Thrown by the parse callback at the first container past the limit; caught below.
struct TooDeep {};

bool is_container(const nlohmann::json& value) {
    return value.is_object() || value.is_array();
}

// The error at the parser's position (the count of bytes read): line and column of the last byte
// read, as the strict reader counts them.
JsonReadError place(std::string_view text, std::size_t read, std::string message) {
    const std::size_t end = std::min(read, text.size());
    std::uint64_t line = 1;
    std::size_t start = 0;
    for (std::size_t k = 0; k < end; ++k) {
        if (text[k] == '\n') {
            ++line;
            start = k + 1;
        }
    }
    return {std::move(message), line, end - start};
}

}  // namespace

Result<nlohmann::json, JsonReadError> parse_json_value(std::string_view text) {
    // The callback sees the depth of every container as it starts (0 for the outermost one);
    // aborting there keeps a deeply nested text from being built at all.
    auto limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            throw TooDeep{};
        }
        return true;
    };
    // The parser takes a NUL byte for the end of the text and would ignore whatever follows it;
    // JSON has no place for one (inside a string it must be escaped).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(place(text, nul + 1, "NUL byte in the text"));
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end(), limit, true, false);
    } catch (const TooDeep&) {
        return std::unexpected(JsonReadError{std::string(kTooDeepMessage)});
    } catch (const nlohmann::json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
        std::string message = e.what();
        if (auto close = message.find("] "); close != std::string::npos) {
            message.erase(0, close + 2);
        }
        return std::unexpected(place(text, e.byte, std::move(message)));
    } catch (const std::exception& e) {
        return std::unexpected(JsonReadError{e.what(), 1, 0});
    }
}

bool json_too_deep(const nlohmann::json& value) {
    // Each entry is a container and its depth (1 for the outermost one).
    std::vector<std::pair<const nlohmann::json*, int>> pending;
    if (is_container(value)) {
        pending.emplace_back(&value, 1);
    }
    while (!pending.empty()) {
        const auto [container, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxJsonDepth) {
            return true;
        }
        for (const auto& child : *container) {
            if (is_container(child)) {
                pending.emplace_back(&child, depth + 1);
            }
        }
    }
    return false;
}

}  // namespace velmora::core
