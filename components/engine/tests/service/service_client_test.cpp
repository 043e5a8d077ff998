/*
 * Runs the service client against a fake online service and checks both what is sent and what
 * comes back. The fixture shares one manual clock between client and service, so header times,
 * clock corrections and retry times are exact numbers. Tests arm faults on a path prefix, make a
 * call, then compare the result with the fake's request log. That log is what shows whether a
 * request was repeated, or was refused before it went out.
 */
#include "velmora/engine/service/service_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "velmora/engine/testing/fake_online_service.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;
using testing::FakeOnlineService;
using testing::ServiceFault;

// Seconds since the epoch, equal to 14 Nov 2023 22:13:20 GMT, which is what literal dates in the
// tests are measured against.
constexpr std::int64_t kNow = 1'700'000'000;

// The member order matters: the service takes the clock's address and the client is built from
// both, so the clock must come first. Destruction runs in reverse and ends the client before what
// it points to.
class ServiceClientTest : public ::testing::Test {
  protected:
    ServiceClientTest() : fake(&clock) {
        clock.set_now_secs(kNow);
        client = std::make_unique<ServiceClient>(
            ServiceClientOptions{fake.base(), fake.make_http(), &clock, fake.config_key()});
        // With a key set, calls made through call_service are signed. A request sent directly can
        // still go out unsigned.
        client->set_device(key);
    }
    std::string device() const { return key.device_id(); }

    core::ManualClock clock;
    FakeOnlineService fake;
    SigningKey key = SigningKey::generate();
    std::unique_ptr<ServiceClient> client;
};

TEST_F(ServiceClientTest, SignedRequestsCarryTheFourHeadersAndVerify) {
    ASSERT_TRUE(call_service(*client, "POST", "/v1/tickets", json{{"message", "Hi"}}, "ticket-1"));
    ASSERT_TRUE(call_service(*client, "GET", "/v1/pool/app/42/keywords?country=us"));
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    const auto& post = log[0];
    EXPECT_EQ(post.header("x-app-version"), "0.1.12");
    EXPECT_EQ(post.header("x-device"), device());
    // The clock counts seconds, but the header carries milliseconds.
    EXPECT_EQ(post.header("x-time"), std::to_string(kNow * 1000));
    EXPECT_EQ(post.header("x-signature")->size(), 86u);
    EXPECT_EQ(post.header("content-type"), "application/json");
    EXPECT_EQ(post.header("user-agent"), "Velmora/0.1.12 (desktop app; +https://velmora.app)");
    EXPECT_EQ(post.header("host"), "api.velmora.app");
    EXPECT_EQ(post.body, R"({"message":"Hi"})");
    EXPECT_TRUE(post.verified);

    const auto& get = log[1];
    EXPECT_TRUE(get.verified);  // the query is part of the signed text
    EXPECT_EQ(get.target, "/v1/pool/app/42/keywords?country=us");
    EXPECT_EQ(get.header("content-type"), std::nullopt);
    EXPECT_EQ(get.body, "");
    // Rebuilds the signed text from the logged target, the time header and an empty body, then
    // checks it with the device's public key. This does not lean on the fake's own verified flag.
    const auto text = request_signing_text("GET", get.target, *get.header("x-time"), "");
    EXPECT_TRUE(verify_server_signature(key.public_key(), text, *get.header("x-signature")));
}

// An empty object is not the same as no body: it is sent and signed as "{}", while the GET above
// signs an empty text.
TEST_F(ServiceClientTest, AnEmptyObjectBodySignsItsTwoCharacters) {
    ASSERT_TRUE(call_service(*client, "POST", "/v1/tickets/read", json::object()));
    const auto entry = fake.requests().at(0);
    EXPECT_EQ(entry.body, "{}");
    EXPECT_TRUE(entry.verified);
}

// The client holds a device key here, yet the request stays unsigned. The Date header is 120 s
// ahead of kNow, far enough to make a signed call correct its clock and try again; this one must
// leave the offset at 0 and send nothing more.
TEST_F(ServiceClientTest, UnsignedRequestsCarryOnlyTheVersionAndNeverRetry) {
    ServiceRequest request{std::nullopt, "k-1", "POST", "/v1/crash-reports", json{{"a", 1}}};
    fake.inject("/v1/crash-reports", ServiceFault::error(401, "UNAUTHORIZED", "No.")
                                         .with_header("Date", "Tue, 14 Nov 2023 22:15:20 GMT"));
    const auto r = send_signed_request(*client, request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "UNAUTHORIZED");
    ASSERT_EQ(fake.request_count(), 1u);
    const auto entry = fake.requests()[0];
    EXPECT_EQ(entry.header("x-app-version"), "0.1.12");
    EXPECT_EQ(entry.header("idempotency-key"), "k-1");
    EXPECT_EQ(entry.header("content-type"), "application/json");
    for (const char* name : {"x-device", "x-time", "x-signature"}) {
        EXPECT_EQ(entry.header(name), std::nullopt) << name;
    }
    EXPECT_EQ(client->clock_offset(), 0);
}

// At a skew of 61 s the first request gets a 401, the client takes the offset from that answer,
// and the second is signed with the corrected time. The next call adds one request, not two, which
// brings the count to 3.
TEST_F(ServiceClientTest, AServiceClockMoreThanSixtySecondsAwayIsLearntOnce) {
    fake.set_skew(61);
    ASSERT_TRUE(call_service(*client, "GET", "/v1/tickets"));
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].status, 401);
    EXPECT_EQ(log[1].status, 200);
    EXPECT_EQ(log[1].header("x-time"), std::to_string((kNow + 61) * 1000));
    EXPECT_EQ(client->clock_offset(), 61);
    // Later requests use the offset at once.
    ASSERT_TRUE(call_service(*client, "GET", "/v1/tickets"));
    EXPECT_EQ(fake.request_count(), 3u);
}

TEST_F(ServiceClientTest, ClockCorrectionNeedsAFarDateOnTheFirstTry) {
    // strftime takes day and month names from the locale; the C locale, in force unless a program
    // changes it, gives the English names HTTP dates need.
    const auto date_at = [](std::int64_t secs) {
        std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        return std::string(text);
    };
    struct Case {
        const char* what;
        std::optional<std::string> date;
        std::size_t requests;
        std::int64_t offset;
    };
    // The limit is exclusive in both directions: 60 s away leaves the offset alone, 61 s ahead or
    // behind changes it and causes one more request. Without a readable date there is nothing to
    // correct from, so the first 401 is returned.
    const Case cases[] = {
        {"60 s ahead", date_at(kNow + 60), 1, 0},
        {"61 s ahead, second 401 returned", date_at(kNow + 61), 2, 61},
        {"61 s behind", date_at(kNow - 61), 2, -61},
        {"no date", std::nullopt, 1, 0},
        {"not a date", std::string("soon"), 1, 0},
    };
    for (const auto& c : cases) {
        // The cases share one client, so an offset learnt in one must not reach the next; "no
        // date" would otherwise still see -61 where it expects 0.
        client->set_clock_offset(0);
        fake.clear_log();
        auto fault = ServiceFault::error(401, "UNAUTHORIZED", "Refused.");
        if (c.date) {
            fault.with_header("Date", *c.date);
        }
        // Armed twice so that the second try is refused too, which shows that the client gives up
        // after one correction. Cases that send a single request leave one fault unused, hence the
        // clear_faults() after the call.
        fake.inject("/v1/tickets", fault, 2);
        const auto r = call_service(*client, "GET", "/v1/tickets");
        fake.clear_faults();
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, "UNAUTHORIZED") << c.what;
        EXPECT_EQ(fake.request_count(), c.requests) << c.what;
        EXPECT_EQ(client->clock_offset(), c.offset) << c.what;
    }
}

TEST_F(ServiceClientTest, ErrorAnswersAndTransportFailures) {
    const std::string later = "Velmora could not answer. Try again later.";
    struct Case {
        const char* what;
        ServiceFault fault;
        ApiError expected;
    };
    // Retry times are absolute: the header's 120 s gives kNow + 120 and hides the body's 900. A
    // header holding a date is skipped, not treated as an error, so the body's value counts again.
    const Case cases[] = {
        {"retry-after seconds beat retryAfter",
         ServiceFault::error(503, "SERVER_UNAVAILABLE", "Busy.", std::nullopt, 900)
             .with_header("Retry-After", "120"),
         {"SERVER_UNAVAILABLE", "Busy.", std::nullopt, kNow + 120}},
        {"an HTTP-date retry-after is ignored",
         ServiceFault::error(503, "SERVER_UNAVAILABLE", "Busy.", std::nullopt, 900)
             .with_header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
         {"SERVER_UNAVAILABLE", "Busy.", std::nullopt, kNow + 900}},
        {"500 empty",
         ServiceFault::raw(500, ""),
         {"SERVER_UNAVAILABLE", later, std::nullopt, std::nullopt}},
        {"500 html",
         ServiceFault::raw(500, "<html><body>Bad gateway</body></html>"),
         {"SERVER_UNAVAILABLE", later, std::nullopt, std::nullopt}},
        {"404 with request id",
         ServiceFault::error(404, "NOT_FOUND", "Gone.", "req-9"),
         {"NOT_FOUND", "Gone.", "req-9", std::nullopt}},
        {"conflict",
         ServiceFault::error(409, "CONFLICT", "Seen."),
         {"CONFLICT", "Seen.", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        fake.inject("/v1/", c.fault);
        const auto r = call_service(*client, "GET", "/v1/tickets");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.expected) << c.what;
    }

    const std::string unreachable = "We could not reach Velmora. Your checks go on as usual.";
    // None of these gives a complete answer, so the error carries a fixed message, the cause in
    // its detail, and no retry time. No stop is requested here, so the stalled call has to end
    // through the client's own time-out.
    for (auto fault : {ServiceFault::truncated(), ServiceFault::hang_up(), ServiceFault::stall()}) {
        fake.inject("/v1/", fault);
        const auto r = call_service(*client, "GET", "/v1/tickets");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "SERVER_UNAVAILABLE");
        EXPECT_EQ(r.error().message, unreachable);
        EXPECT_TRUE(r.error().detail && !r.error().detail->empty());
        EXPECT_EQ(r.error().retry_at, std::nullopt);
    }
    fake.release();

    // Nothing listens for this second client, and a refused connection must read the same to the
    // user as one that breaks midway.
    ServiceClient closed({fake.base(), make_service_http(testing::closed_service_options()).value(),
                          &clock, std::nullopt});
    closed.set_device(key);
    const auto r = call_service(closed, "GET", "/v1/tickets");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, unreachable);
}

TEST_F(ServiceClientTest, AStoppedCallEndsAtItsWaitAndAnEarlierStopSendsNothing) {
    std::stop_source early;
    early.request_stop();
    const auto none = call_service(*client, "POST", "/v1/tickets", json::object(), std::nullopt,
                                   early.get_token());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().detail, "stopped");
    EXPECT_EQ(fake.request_count(), 0u);

    // Held by the service: the stop ends the wait (its own time-out would say something else).
    fake.inject("/v1/tickets", ServiceFault::stall());
    // Declared before the future on purpose: a future from std::async waits for its thread when
    // destroyed, so the stop source outlives the lambda that refers to it.
    std::stop_source stop;
    auto answer = std::async(std::launch::async, [&] {
        return call_service(*client, "GET", "/v1/tickets", std::nullopt, std::nullopt,
                            stop.get_token());
    });
    // Waits up to 500 × 10 ms = 5 s for the request to arrive. Stopping sooner could hit the case
    // above, where nothing is sent, instead of a call that is already waiting.
    for (int i = 0; i < 500 && fake.request_count() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(fake.request_count(), 1u);
    stop.request_stop();
    const auto r = answer.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "SERVER_UNAVAILABLE");
    EXPECT_EQ(r.error().detail, "stopped");
    fake.release();
}

// The status decides success, not the body: the HTML that becomes an error with a 500 is a plain
// null with a 200.
TEST_F(ServiceClientTest, SuccessBodiesThatAreEmptyOrNotJsonAreNull) {
    fake.inject("/v1/tickets", ServiceFault::raw(200, "", "application/json"));
    EXPECT_EQ(call_service(*client, "GET", "/v1/tickets"), json(nullptr));
    fake.inject("/v1/tickets", ServiceFault::raw(204, ""));
    EXPECT_EQ(call_service(*client, "GET", "/v1/tickets"), json(nullptr));
    fake.inject("/v1/tickets", ServiceFault::raw(200, "<p>ok</p>"));
    EXPECT_EQ(call_service(*client, "GET", "/v1/tickets"), json(nullptr));
}

// A path has to begin with "/v1/" and hold no spaces, control characters or "@". A CR LF inside it
// would end the request line and start a header of its own, so the check comes before anything is
// sent, as the request count of 0 confirms.
TEST_F(ServiceClientTest, PathsOutsideTheServiceAreRefusedBeforeSending) {
    for (const char* path :
         {"/v2/tickets", "v1/tickets", "/v1/tickets@evil.example", "/v1/tickets x",
          "/v1/tickets\r\nHost: evil", "/v1/\x7f", "", "//evil.example/v1/"}) {
        const auto r = call_service(*client, "POST", path, json::object());
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().code, "VALIDATION_FAILED") << path;
        EXPECT_EQ(r.error().message, "Something in that request was not right.");
    }
    // The idempotency key becomes a header value, so a newline in it is refused for the same
    // reason.
    EXPECT_FALSE(call_service(*client, "POST", "/v1/tickets", json::object(), "bad\nkey"));
    EXPECT_EQ(fake.request_count(), 0u);
}

// The client sends both requests. It is the service that recognises the key, marks the second as a
// repeat and keeps a single ticket.
TEST_F(ServiceClientTest, RepeatedIdempotencyKeysAreAnsweredOnce) {
    ASSERT_TRUE(call_service(*client, "POST", "/v1/tickets", json{{"subject", "a"}}, "ticket-x"));
    ASSERT_TRUE(call_service(*client, "POST", "/v1/tickets", json{{"subject", "a"}}, "ticket-x"));
    EXPECT_EQ(fake.tickets()["tickets"].size(), 1u);
    EXPECT_TRUE(fake.requests().at(1).repeat);
}

}  // namespace
}  // namespace velmora::engine
