/*
 * Interprets what comes back from the service: the retry-after header, the body and the error
 * object inside it. The body is parsed first, and a failed answer's body then goes with the header
 * value into one ApiError. Missing or malformed parts fall back to defaults, so a caller gets a
 * usable error whatever the server sent. Waits in seconds become absolute times based on the
 * caller's clock reading.
 */
#include "velmora/engine/service/service_answer.hpp"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/engine/service/http_date.hpp"

namespace velmora::engine {
namespace {

// Clamps instead of overflowing: a wait of the int64 maximum added to now = 100 gives the int64
// maximum. The sum can only overflow in the direction of wait's sign, so that sign picks the
// limit.
std::optional<std::int64_t> add_seconds(std::int64_t now, std::int64_t wait) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(now, wait, &out)) {
        return wait > 0 ? std::numeric_limits<std::int64_t>::max()
                        : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

// The unsigned case comes first because is_number_integer is true for unsigned values too.
// Fractions and strings give nothing, so 30.0 and "30" are not read as 30.
std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

}  // namespace

// Reads whole seconds with an optional sign: "120" gives 120, "+5" gives 5 and "-3" gives -3. The
// date form of the header, like "1.5", gives nothing.
std::optional<std::int64_t> read_retry_after(std::string_view value) {
    if (value.empty() || !is_visible_header_text(value)) {
        return std::nullopt;
    }
    std::string_view digits = value;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Read with the sign so that the most negative value fits.
    std::string text(negative ? "-" : "");
    // A plus sign is left out, because from_chars accepts a leading minus but not a plus.
    text += digits;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return out;
}

// An empty body, one that does not parse and a literal null all come out as JSON null, so callers
// cannot tell them apart.
nlohmann::json read_answer_body(std::string_view body) {
    if (body.empty()) {
        return nullptr;
    }
    auto parsed = core::parse_json_value(body);
    if (!parsed) {
        return nullptr;
    }
    return std::move(*parsed);
}

// Starts from a general "server unavailable" error and replaces only what the body supplies. With
// now = 1000 and an error object holding a code and a retryAfter of 30, the result has that code,
// the default message and a retry_at of 1030.
ApiError service_error_from_answer(const nlohmann::json& body,
                                   std::optional<std::int64_t> retry_after_header,
                                   std::int64_t now) {
    ApiError error{std::string(api_code::server_unavailable),
                   std::string(api_message::server_later), std::nullopt, std::nullopt};
    const nlohmann::json* inner = nullptr;
    if (body.is_object()) {
        const auto it = body.find("error");
        if (it != body.end() && it->is_object()) {
            inner = &*it;
        }
    }
    std::optional<std::int64_t> retry_after_body;
    if (inner != nullptr) {
        const auto text = [&](const char* key) -> std::optional<std::string> {
            const auto it = inner->find(key);
            if (it == inner->end() || !it->is_string()) {
                return std::nullopt;
            }
            return it->get<std::string>();
        };
        if (auto code = text("code")) {
            error.code = std::move(*code);
        }
        if (auto message = text("message")) {
            error.message = std::move(*message);
        }
        error.detail = text("requestId");
        if (const auto it = inner->find("retryAfter"); it != inner->end()) {
            retry_after_body = json_int64(*it);
        }
    }
    // The header wins over the body: with now = 1000, a header of 10 and a body value of 30 give
    // 1010. Without either, retry_at stays empty.
    if (retry_after_header) {
        error.retry_at = add_seconds(now, *retry_after_header);
    } else if (retry_after_body) {
        error.retry_at = add_seconds(now, *retry_after_body);
    }
    return error;
}

// For requests that got no answer at all. The code is the same as the default above, so only the
// message and the detail tell the two cases apart.
ApiError service_unreachable(std::string transport_text) {
    return ApiError{std::string(api_code::server_unavailable),
                    std::string(api_message::server_unreachable), std::move(transport_text),
                    std::nullopt};
}

}  // namespace velmora::engine
