/*
 * Builds the JSON payloads that carry shared search results, and the idempotency key that goes
 * with a payload. Both builders normalize the search text and write the time as RFC 3339 text, or
 * as an empty string when it cannot be written. One turns app keys into numbers first, the other
 * passes package names on unchanged. The key is a hash of the payload, so it can only be made once
 * the payload is complete.
 */
#include "velmora/engine/service/pool_payload.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "velmora/core/text/text.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/engine/service/signing.hpp"

namespace velmora::engine {

using nlohmann::json;

// Accepts decimal digits with one optional leading plus: "+42" gives 42, while "", "+", "-5" and
// "12a" give nothing. A number too large for 64 unsigned bits gives nothing as well.
std::optional<std::uint64_t> read_app_id(std::string_view key) {
    if (key.starts_with('+')) {
        key.remove_prefix(1);
    }
    if (key.empty()) {
        return std::nullopt;
    }
    for (const char c : key) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (ec != std::errc{} || end != key.data() + key.size()) {
        return std::nullopt;
    }
    return id;
}

json pool_result(std::string_view search_text, std::string_view country, core::Platform platform,
                 std::int64_t at, const std::vector<core::AppInfo>& apps) {
    json ids = json::array();
    for (const auto& app : apps) {
        if (const auto id = read_app_id(app.key)) {
            ids.push_back(*id);
        }
    }
    // Counts the ids that were kept, not the apps passed in: three apps with one unreadable key
    // give 2. It is taken before ids is moved from.
    const auto total = ids.size();
    return json{{"apps", std::move(ids)},
                {"at", core::rfc3339_text(at).value_or("")},
                {"country", country},
                {"keyword", core::normalize_text(search_text)},
                {"platform", core::platform_text(platform)},
                {"total", total}};
}

json play_pool_result(std::string_view search_text, std::string_view country, std::int64_t at,
                      const std::vector<std::string>& packages) {
    return json{{"apps", packages},
                {"at", core::rfc3339_text(at).value_or("")},
                {"country", country},
                {"keyword", core::normalize_text(search_text)}};
}

// Equal payloads under one prefix give the same key, while a different "at" gives another. The
// replace handler keeps dump from throwing on invalid UTF-8.
std::string pool_idem(std::string_view prefix, const json& payload) {
    return fmt::format(
        "{}-{}", prefix,
        sha256_hex(payload.dump(-1, ' ', false, json::error_handler_t::replace)).substr(0, 32));
}

}  // namespace velmora::engine
