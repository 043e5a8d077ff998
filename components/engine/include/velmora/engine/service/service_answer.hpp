#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

// A "retry-after" value in whole seconds: visible ASCII, an optional sign and decimal digits
// within the signed 64-bit range. Any other form (an HTTP date, for one) gives none.
std::optional<std::int64_t> read_retry_after(std::string_view value);

// The body of an answer read as JSON; empty, not JSON or nested deeper than core::kMaxJsonDepth
// gives null.
nlohmann::json read_answer_body(std::string_view body);

// The error of an answer outside 200 to 299 from its JSON body
// {"error":{code,message,requestId,retryAfter}} (each optional, other types count as absent):
// SERVER_UNAVAILABLE "Velmora could not answer. Try again later." by default, the request id as
// detail, and retryAt = now + the "retry-after" seconds, else now + "retryAfter".
ApiError service_error_from_answer(const nlohmann::json& body,
                                   std::optional<std::int64_t> retry_after_header,
                                   std::int64_t now);

// No answer came (connection, TLS, time-out, a body that broke off): SERVER_UNAVAILABLE "We could
// not reach Velmora. Your checks go on as usual." with the HTTP client's text as detail.
ApiError service_unreachable(std::string transport_text);

}  // namespace velmora::engine
