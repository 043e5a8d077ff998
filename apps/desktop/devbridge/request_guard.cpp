/*
 * Decides whether a request to the bridge may go on, from its Host, Origin and token, and turns
 * the outcome into an HTTP status. The checks run in that order and the first one that fails names
 * the refusal. The token may come in its own header or, where the caller allows it, in a cookie
 * that is picked out of the raw Cookie header.
 */
#include "request_guard.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace velmora::devbridge {

namespace {

// Compares in time that does not depend on where the texts differ.
bool same_secret(std::string_view given, std::string_view expected) {
    // Sizes are compared first because sodium_memcmp reads the same number of bytes from both
    // texts.
    return given.size() == expected.size() &&
           sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

int refusal_status(Refusal refusal) {
    switch (refusal) {
        case Refusal::none:
            return 200;
        case Refusal::wrong_host:
            return 421;
        case Refusal::foreign_origin:
            return 403;
        case Refusal::bad_token:
            return 401;
    }
    return 400;
}

std::optional<std::string> cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto end = header.find(';');
        std::string_view pair = trim(header.substr(0, end));
        // Without a further semicolon the rest becomes empty, which ends the loop.
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        auto eq = pair.find('=');
        // Parts without an equals sign are skipped and the first match wins: "a=1; b=2" asked for
        // "b" gives "2".
        if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name)
            return std::string(trim(pair.substr(eq + 1)));
    }
    return std::nullopt;
}

Refusal check_request(const RequestMarks& marks, std::uint16_t port, std::string_view token,
                      bool cookie_allowed) {
    const std::string host = fmt::format("127.0.0.1:{}", port);
    // A request without a Host is refused as well.
    if (!marks.host || *marks.host != host)
        return Refusal::wrong_host;
    if (marks.origin && *marks.origin != "http://" + host)
        return Refusal::foreign_origin;
    if (token.empty())
        return Refusal::none;
    if (marks.token && same_secret(*marks.token, token))
        return Refusal::none;
    // Also tried when a token header was sent but did not match.
    if (cookie_allowed && marks.cookie) {
        if (auto given = cookie_value(*marks.cookie, "velmora-token");
            given && same_secret(*given, token))
            return Refusal::none;
    }
    return Refusal::bad_token;
}

}  // namespace velmora::devbridge
