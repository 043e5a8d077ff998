/*
 * Checks the functions that turn raw pieces of a service answer into values: a retry header, an
 * HTTP date, a body, and the error built from a body, a header and the current time. The readers
 * of the first two give nullopt for text they cannot take whole, and the body reader gives a JSON
 * null. That null is itself a valid input to the error mapping, which then falls back to a general
 * code and message.
 */
#include "velmora/engine/service/service_answer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/engine/service/http_date.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

TEST(ServiceAnswer, RetryAfterReadsOnlyWholeSeconds) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"120", 120},
        {"+7", 7},
        {"-5", -5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"12\x01", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_retry_after(text), expected) << text;
    }
}

// 10:49:37 at +0200 is 08:49:37 GMT, so both spellings give the same instant. The last case has a
// complete date before its stray 0x7f byte, yet the whole text is refused rather than read up to
// that byte.
TEST(ServiceAnswer, HttpDatesReadWithCurlsParser) {
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 10:49:37 +0200"), 784111777);
    EXPECT_EQ(parse_http_date("not a date"), std::nullopt);
    EXPECT_EQ(parse_http_date(""), std::nullopt);
    EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT\x7f"), std::nullopt);
}

TEST(ServiceAnswer, ErrorBodiesMapToApiErrors) {
    // A small clock value keeps the sums easy to follow: a header of 120 gives 1'120, and a body
    // value of -10 gives 990, a time already past.
    const std::int64_t now = 1'000;
    struct Case {
        const char* what;
        json body;
        std::optional<std::int64_t> header;
        ApiError expected;
    };
    const std::string later = "Velmora could not answer. Try again later.";
    // Each wrongly typed field falls back on its own, and a retry value that is not an integer is
    // dropped, not rounded. With INT64_MAX as the header, adding now would overflow, so the result
    // stays at INT64_MAX.
    const Case cases[] = {
        {"empty", nullptr, std::nullopt, {"SERVER_UNAVAILABLE", later, std::nullopt, std::nullopt}},
        {"header wins",
         json{{"error", {{"retryAfter", 900}}}},
         120,
         {"SERVER_UNAVAILABLE", later, std::nullopt, 1'120}},
        {"body retry",
         json{{"error", {{"code", "X"}, {"message", "m"}, {"retryAfter", 30}}}},
         std::nullopt,
         {"X", "m", std::nullopt, 1'030}},
        {"negative retry",
         json{{"error", {{"retryAfter", -10}}}},
         std::nullopt,
         {"SERVER_UNAVAILABLE", later, std::nullopt, 990}},
        {"fraction retry",
         json{{"error", {{"retryAfter", 1.5}}}},
         std::nullopt,
         {"SERVER_UNAVAILABLE", later, std::nullopt, std::nullopt}},
        {"request id",
         json{{"error", {{"code", "NOT_FOUND"}, {"message", "Gone."}, {"requestId", "r1"}}}},
         std::nullopt,
         {"NOT_FOUND", "Gone.", "r1", std::nullopt}},
        {"wrong types",
         json{{"error", {{"code", 4}, {"message", nullptr}, {"requestId", 3}}}},
         std::nullopt,
         {"SERVER_UNAVAILABLE", later, std::nullopt, std::nullopt}},
        {"error not an object",
         json{{"error", "boom"}},
         5,
         {"SERVER_UNAVAILABLE", later, std::nullopt, 1'005}},
        {"overflow saturates",
         nullptr,
         INT64_MAX,
         {"SERVER_UNAVAILABLE", later, std::nullopt, INT64_MAX}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service_error_from_answer(c.body, c.header, now), c.expected) << c.what;
    }
    EXPECT_EQ(read_answer_body("<html>"), json(nullptr));
    EXPECT_EQ(read_answer_body(""), json(nullptr));
    EXPECT_EQ(read_answer_body("[1]"), json::array({1}));
    // Unreadable as well: nesting past the limit of every outside reader, bytes that are not
    // UTF-8, a NUL byte (which the library would take for the end of the text).
    EXPECT_EQ(read_answer_body(std::string(100'000, '[') + std::string(100'000, ']')),
              json(nullptr));
    EXPECT_EQ(read_answer_body("\"\xFF\""), json(nullptr));
    // The explicit length keeps the bytes after the NUL: 3 + 1 + 3 = 7. Built from the literal
    // alone, the string would end at the NUL and "[1]" would read as a good array.
    EXPECT_EQ(read_answer_body(std::string("[1]\0[2]", 7)), json(nullptr));
}

}  // namespace
}  // namespace velmora::engine
