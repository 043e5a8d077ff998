#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::devbridge {

// What a request to the bridge carries that the guard looks at.
struct RequestMarks {
    std::optional<std::string> host;
    std::optional<std::string> origin;
    // The "x-velmora-token" header.
    std::optional<std::string> token;
    // The "Cookie" header (pictures: an <img> cannot send a header).
    std::optional<std::string> cookie;
};

// Why a request is refused: another Host (421: a name that merely points at the loopback
// address, as DNS rebinding does), a page of another origin (403), no or a wrong token (401).
enum class Refusal { none, wrong_host, foreign_origin, bad_token };

// The HTTP status of a refusal.
int refusal_status(Refusal refusal);

// The check of every request: Host exactly "127.0.0.1:<port>", an Origin (when sent) exactly
// "http://127.0.0.1:<port>". `token` empty: no token needed (the UI's files); else the token
// header must equal it, or with `cookie_allowed` the cookie "velmora-token".
Refusal check_request(const RequestMarks& marks, std::uint16_t port, std::string_view token,
                      bool cookie_allowed);

// The value of one cookie in a Cookie header.
std::optional<std::string> cookie_value(std::string_view header, std::string_view name);

}  // namespace velmora::devbridge
