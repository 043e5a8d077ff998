/*
 * Drives store_get from request to decoded answer or StoreError, with a fake server in place of
 * the real stores. Tests on the first fixture share one client with a manual clock and fixed
 * jitter, so pacing is read from clock.slept() and the limiters' next() values. Tests on the
 * second build their own client over a chosen transport with real time limits. Answers are
 * registered first, then the address is fetched, then the server's recorded requests show what was
 * sent or that nothing was.
 */
#include "velmora/stores/http/store_client.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>

#include "support/fake_store_server.hpp"
#include "velmora/stores/http/hosts.hpp"

namespace velmora::stores {
namespace {

using namespace std::chrono_literals;
using testing::FakeStoreServer;
using testing::FixedJitter;

class StoreGet : public ::testing::Test {
  protected:
    // The default source is apple_page; tests that look at pacing or at Google Play pass their
    // own, since the source picks the limiter they then inspect.
    StoreResult<std::string> get(std::string_view address, const Headers& headers = {},
                                 JobSource source = JobSource::apple_page) {
        return store_get(*client, address, headers, source);
    }

    core::ManualClock clock;
    // A draw of 0.5 stands for the pace factor 1.0 that the lookup test counts on, so waits come
    // out as exactly 60 s divided by the rate.
    FixedJitter jitter{0.5};
    FakeStoreServer server;
    // Must stay the last member: its initializer uses the server and takes pointers to clock and
    // jitter, and members are built in declaration order and destroyed in reverse, so the client
    // goes before them.
    std::shared_ptr<StoreClient> client = server.make_client(&clock, &jitter);
};

TEST_F(StoreGet, SendsTheRequestAsGivenWithTheStoreHeaders) {
    server.answer("/us/app/id123", 200, "<html>page</html>");
    auto answer = get("https://apps.apple.com/us/app/id123?see-all=x&l=en%20GB",
                      {{"x-apple-store-front", "143441-1,29"}, {"Accept-Language", "de"}});
    ASSERT_TRUE(answer.has_value()) << debug_store_error(answer.error());
    EXPECT_EQ(*answer, "<html>page</html>");

    const auto requests = server.requests();
    // Fatal on purpose, because requests[0] below would be out of bounds if nothing had arrived.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.host, "apps.apple.com");
    // The query must arrive byte for byte: %20 is neither decoded nor turned into a plus sign, and
    // see-all stays ahead of l.
    EXPECT_EQ(r.target, "/us/app/id123?see-all=x&l=en%20GB");
    EXPECT_EQ(r.header("user-agent"), "Velmora/0.1.12 (desktop app; +https://velmora.app)");
    EXPECT_EQ(r.header("x-apple-store-front"), "143441-1,29");
    // Our accept-language comes first; the caller's headers follow in their order.
    std::vector<std::string> languages;
    // accept-language is sent twice, so the loop gathers every value in arrival order. The name is
    // compared exactly, which relies on recorded names being lower case.
    for (const auto& [name, value] : r.headers) {
        if (name == "accept-language") {
            languages.push_back(value);
        }
    }
    EXPECT_EQ(languages, (std::vector<std::string>{"en-US,en;q=0.8", "de"}));
    const auto encodings = r.header("accept-encoding");
    // Searching for the names leaves the order and any further encodings in the header free.
    EXPECT_NE(encodings.find("gzip"), std::string::npos);
    EXPECT_NE(encodings.find("br"), std::string::npos);
}

TEST_F(StoreGet, StatusesMapToStoreErrors) {
    struct Case {
        int status;
        Headers headers;
        std::optional<StoreError> error;  // none: success
    };
    // 403 and 429 both become slowed, and a delay is kept only for whole, non-negative seconds:
    // "+120" gives 120 s, while "-1", "1.5" and an HTTP date give none. The 503 row shows that
    // Retry-After is dropped for other statuses, and 404 and 410 share not_found.
    const Case cases[] = {
        {200, {}, std::nullopt},
        {204, {}, std::nullopt},
        {500, {}, StoreError::http(500)},
        {503, {{"Retry-After", "30"}}, StoreError::http(503)},
        {410, {}, StoreError::not_found()},
        {404, {}, StoreError::not_found()},
        {302, {}, StoreError::http(302)},  // a redirect without a location is not followed
        {304, {}, StoreError::http(304)},
        {403, {}, StoreError::slowed()},
        {429, {{"Retry-After", "120"}}, StoreError::slowed(120s)},
        {429, {{"Retry-After", "+120"}}, StoreError::slowed(120s)},
        {429, {{"Retry-After", "-1"}}, StoreError::slowed()},
        {429, {{"Retry-After", "1.5"}}, StoreError::slowed()},
        {403, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}, StoreError::slowed()},
    };
    for (const auto& c : cases) {
        // Each round replaces the answer for the same path. 204 and 304 get an empty body because
        // HTTP allows them none.
        server.answer("/status", c.status, c.status == 204 || c.status == 304 ? "" : "body",
                      "text/plain", c.headers);
        auto answer = get("https://itunes.apple.com/status");
        if (!c.error) {
            EXPECT_TRUE(answer.has_value()) << c.status;
        } else {
            // Fatal, since error() may not be called on a result that holds a value.
            ASSERT_FALSE(answer.has_value()) << c.status;
            EXPECT_EQ(answer.error(), *c.error)
                << c.status << ": " << debug_store_error(answer.error());
        }
    }
}

TEST_F(StoreGet, InvalidUtf8DoesNotFailTheRequest) {
    // The space after \xFF ends the hex escape; followed directly by the e of "end", the escape
    // would swallow that letter as another digit.
    server.answer("/bytes", 200, "caf\xC3\xA9 \xFF end", "text/plain");
    auto answer = get("https://itunes.apple.com/bytes");
    ASSERT_TRUE(answer.has_value());
    // The valid two-byte sequence C3 A9 passes through unchanged, and the lone FF becomes U+FFFD,
    // which is EF BF BD in UTF-8.
    EXPECT_EQ(*answer, "caf\xC3\xA9 \xEF\xBF\xBD end");
}

TEST_F(StoreGet, GzipAndBrotliAnswersAreDecoded) {
    const unsigned char gzip_bytes[] = {
        0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x48, 0xcd, 0xc9, 0xc9,
        0x57, 0x48, 0x2b, 0xca, 0xcf, 0x55, 0x48, 0x54, 0x48, 0xaf, 0xca, 0x2c, 0x50, 0x48, 0xcc,
        0x2b, 0x2e, 0x4f, 0x2d, 0x02, 0x00, 0x21, 0x8e, 0xea, 0x85, 0x18, 0x00, 0x00, 0x00};
    // The string is built from an iterator pair because the data contains zero bytes, at which a
    // plain C string would end.
    server.answer("/gzip", 200, std::string(std::begin(gzip_bytes), std::end(gzip_bytes)),
                  "application/octet-stream", {{"Content-Encoding", "gzip"}});

    const std::string plain(100'000, 'b');
    std::string brotli(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    // Goes in as the buffer's capacity, the worst case for this input, and comes back as the
    // number of bytes written.
    std::size_t brotli_size = brotli.size();
    ASSERT_TRUE(
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                              plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()),
                              &brotli_size, reinterpret_cast<std::uint8_t*>(brotli.data())));
    // Without this cut the unused zero bytes of the worst-case buffer would be served after the
    // compressed stream.
    brotli.resize(brotli_size);
    server.answer("/br", 200, brotli, "application/octet-stream", {{"Content-Encoding", "br"}});

    EXPECT_EQ(get("https://itunes.apple.com/gzip"), "hello from a gzip answer");
    EXPECT_EQ(get("https://itunes.apple.com/br"), plain);
}

TEST_F(StoreGet, BodyCapHoldsWhileTheBodyStreams) {
    // The cap is inclusive: a body of exactly kMaxBodyBytes is accepted, and one byte more is
    // refused.
    server.answer("/exact", 200, std::string(kMaxBodyBytes, 'x'), "text/plain");
    server.answer("/over", 200, std::string(kMaxBodyBytes + 1, 'x'), "text/plain");
    // An endless answer: only a bounded part of it may ever be read.
    // Shared with the server's thread, which may still be writing when the test ends.
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    // A stop for the case that the client keeps reading: 256 MiB is 4096 chunks of 64 KiB, after
    // which the provider ends the answer normally.
    constexpr std::size_t kEndless = 256u * 1024 * 1024;
    server.on("/endless", [sent](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [sent](std::size_t, httplib::DataSink& sink) {
                                             static const std::string chunk(64 * 1024, 'y');
                                             if (*sent >= kEndless) {
                                                 sink.done();
                                                 return true;
                                             }
                                             *sent += chunk.size();
                                             // Once the client has hung up the write fails, and
                                             // returning its false result ends the provider. The
                                             // chunk is counted before the write, so the total may
                                             // run slightly ahead of what was sent.
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });

    auto exact = get("https://itunes.apple.com/exact");
    ASSERT_TRUE(exact.has_value());
    // Written as a number, 12 * 1024 * 1024, because the body above is sized by the constant
    // itself and would follow any change to it.
    EXPECT_EQ(exact->size(), 12'582'912u);

    for (const char* path : {"/over", "/endless"}) {
        auto over = get(std::string("https://itunes.apple.com") + path);
        ASSERT_FALSE(over.has_value()) << path;
        EXPECT_EQ(over.error(), StoreError::unreadable("the answer is too large")) << path;
    }
    // 64 MiB, well above the 12 MiB cap, leaves room for what the server pushes into socket
    // buffers before it sees the connection close.
    EXPECT_LT(sent->load(), kEndless / 4);
}

// A chain of redirects: /hop/N answers a redirect to /hop/N-1, and /hop/0 the page.
void serve_redirect_chain(FakeStoreServer& server, int length) {
    // The locations are relative, so the client has to resolve each one against the address it
    // just asked for. A length of 0 registers just the page.
    for (int i = length; i > 0; --i) {
        server.answer("/hop/" + std::to_string(i), 302, "", "text/plain",
                      {{"Location", "/hop/" + std::to_string(i - 1)}});
    }
    server.answer("/hop/0", 200, "arrived", "text/plain");
}

TEST_F(StoreGet, RedirectsAreFollowedUpToFour) {
    serve_redirect_chain(server, 5);
    // Four redirects cost five requests, /hop/4 down to /hop/0.
    EXPECT_EQ(get("https://apps.apple.com/hop/4"), "arrived");

    // The chain above has already been counted, so the check below works on the difference.
    const auto before = server.request_count();
    // Asks for /hop/5, 4, 3, 2 and 1; the answer of /hop/1 is the fifth redirect and ends the
    // fetch with an error.
    auto fifth = get("https://apps.apple.com/hop/5");
    ASSERT_FALSE(fifth.has_value());
    EXPECT_EQ(fifth.error().kind(), StoreErrorKind::unreadable);
    EXPECT_NE(fifth.error().text().find("redirects"), std::string::npos) << fifth.error().text();
    EXPECT_EQ(server.request_count() - before, 5u);  // the fifth target is never asked for
}

TEST_F(StoreGet, RedirectsToOtherHostsAndSchemes) {
    server.answer("/away", 301, "", "text/plain",
                  {{"Location", "https://itunes.apple.com/landed?x=1"}});
    server.answer("/landed", 200, "on another host", "text/plain");
    EXPECT_EQ(get("https://apps.apple.com/away"), "on another host");
    EXPECT_EQ(server.requests().back().host, "itunes.apple.com");

    // To http: refused without a request.
    server.answer("/plain", 307, "", "text/plain", {{"Location", "http://apps.apple.com/landed"}});
    auto plain = get("https://apps.apple.com/plain");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind(), StoreErrorKind::unreadable);
    // /landed has an answer ready, so a followed redirect would have succeeded and shown up here
    // as the last request.
    EXPECT_EQ(server.requests().back().target, "/plain");

    // Into a Google Play page outside the details page: closed, like a direct request.
    server.answer("/to-play", 302, "", "text/plain",
                  {{"Location", "https://play.google.com/store/search?q=x&c=apps"}});
    // Registered so that a fetch that did go through would return a page, not some other error.
    server.answer("/store/search", 200, "search page", "text/html");
    EXPECT_EQ(get("https://apps.apple.com/to-play"), std::unexpected(StoreError::not_allowed()));
    EXPECT_EQ(server.requests().back().target, "/to-play");

    // A details page may redirect to another details page.
    server.on("/store/apps/details", [](const httplib::Request& req, httplib::Response& res) {
        // The first request carries old.app and is redirected; the second arrives with new.app and
        // takes the other branch. The relative location keeps it on play.google.com.
        if (req.get_param_value("id") == "old.app") {
            res.status = 301;
            res.set_header("Location", "/store/apps/details?id=new.app&hl=en");
        } else {
            res.set_content("details of " + req.get_param_value("id"), "text/html");
        }
    });
    EXPECT_EQ(get("https://play.google.com/store/apps/details?id=old.app", {}, JobSource::play),
              "details of new.app");
}

TEST_F(StoreGet, HttpAddressesAreRefusedWithoutARequest) {
    auto answer = get("http://apps.apple.com/us/app/id1");
    ASSERT_FALSE(answer.has_value());
    // The same kind as for a redirect to http, unlike the not_allowed that closed Google Play
    // addresses give.
    EXPECT_EQ(answer.error().kind(), StoreErrorKind::unreadable);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(StoreGet, ClosedGooglePlayAddressesAreRefusedBeforeWaiting) {
    // Taken before the requests to show that a refused address uses up no slot of the play
    // limiter.
    const auto next = client->limit(JobSource::play).next();
    // An extra query parameter, a trailing slash after details and a different path are each
    // enough to close an address.
    for (const char* address : {"https://play.google.com/store/apps/details?id=a&utm_source=x",
                                "https://play.google.com/store/apps/details/?id=a",
                                "https://play.google.com/store/search?q=a&c=apps"}) {
        EXPECT_EQ(get(address, {}, JobSource::play), std::unexpected(StoreError::not_allowed()))
            << address;
    }
    EXPECT_EQ(client->limit(JobSource::play).next(), next);
    EXPECT_EQ(clock.slept(), 0ns);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(StoreGet, LookupsPaceOnTheLookupLimiter) {
    server.answer("/lookup", 200, "{}", "application/json");
    server.answer("/search", 200, "{}", "application/json");
    // The lookups below are sent as apple_search too, yet this value must not move: the address,
    // not just the source, decides which limiter is used.
    const auto search_next = client->limit(JobSource::apple_search).next();
    ASSERT_TRUE(get("https://itunes.apple.com/lookup?id=1", {}, JobSource::apple_search));
    // The first lookup goes out at once and this one waits 60 s / 8 = 7.5 s. On the search
    // limiter, at 10 a minute, the wait would have been 6 s.
    ASSERT_TRUE(get("https://itunes.apple.com/lookup?id=2", {}, JobSource::apple_search));
    EXPECT_EQ(client->limit(JobSource::apple_search).next(), search_next);
    // Two lookups at 8 a minute and jitter factor 1.0: the second waited 7.5 s.
    EXPECT_EQ(clock.slept(), 7500ms);
    ASSERT_TRUE(get("https://itunes.apple.com/search?term=x", {}, JobSource::apple_search));
    EXPECT_EQ(clock.slept(), 7500ms);  // its own limiter was idle
}

// Builds clients from options that set no manual clock, so the limits below pass in real time and
// decide how long a stalled test takes.
class Transport : public ::testing::Test {
  protected:
    // Short limits for the tests that wait for them to run out; generous ones otherwise.
    static std::shared_ptr<StoreClient> client_over(TestTransport transport,
                                                    std::chrono::milliseconds connect = 150ms,
                                                    std::chrono::milliseconds total = 400ms) {
        StoreClientOptions options;
        options.http.connect_timeout = connect;
        options.http.total_timeout = total;
        options.http.test_transport = std::move(transport);
        return *build_store_client(options);
    }
};

TEST_F(Transport, RefusedConnectionIsOffline) {
    // A refused connection is reported as offline, which keeps it apart from a server that accepts
    // and then stays silent.
    auto client = client_over(testing::refused_transport());
    EXPECT_EQ(
        store_get(*client, "https://itunes.apple.com/search?term=x", {}, JobSource::apple_search),
        std::unexpected(StoreError::offline()));
}

TEST_F(Transport, StalledServerIsTimeout) {
    // Declared before the client so that it outlives it.
    testing::SilentServer silent;
    auto client = client_over(silent.transport());
    EXPECT_EQ(
        store_get(*client, "https://itunes.apple.com/search?term=x", {}, JobSource::apple_search),
        std::unexpected(StoreError::timeout()));
}

TEST_F(Transport, StalledBodyIsTimeout) {
    // Shared with the server's thread, which may still be waiting when the test ends.
    auto release = std::make_shared<std::atomic<bool>>(false);
    FakeStoreServer server;
    server.on("/slow", [release](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [release](std::size_t offset, httplib::DataSink& sink) {
                                             // The offset counts the body bytes already sent. The
                                             // first call writes five, so the second comes with
                                             // offset 5 and waits in the loop until release is
                                             // set.
                                             if (offset == 0) {
                                                 return sink.write("start", 5);
                                             }
                                             while (!*release) {
                                                 std::this_thread::sleep_for(5ms);
                                             }
                                             sink.done();
                                             return true;
                                         });
    });
    // The long connect limit leaves the 400 ms total as the one that runs out, after the headers
    // and the start of the body have been sent.
    auto client = client_over(server.transport(), 5s, 400ms);
    // The flag may be set only after this call, or the body would end and the fetch succeed.
    // EXPECT_EQ carries on after a mismatch, so the server's thread is released either way.
    EXPECT_EQ(store_get(*client, "https://itunes.apple.com/slow", {}, JobSource::apple_search),
              std::unexpected(StoreError::timeout()));
    *release = true;
}

TEST_F(Transport, CertificatesAreChecked) {
    // A server whose certificate comes from an authority the client does not trust.
    FakeStoreServer impostor(testing::untrusted_certificates());
    impostor.answer("/search", 200, "should not be read");
    // Generous limits keep a slow TLS handshake from ending as timeout where offline is expected.
    auto client = client_over(impostor.transport(), 10s, 20s);
    EXPECT_EQ(store_get(*client, "https://itunes.apple.com/search", {}, JobSource::apple_search),
              std::unexpected(StoreError::offline()));
    // The handshake has to fail before any HTTP is sent, so neither the path nor the headers reach
    // this server.
    EXPECT_EQ(impostor.request_count(), 0u);

    // A trusted certificate that does not name the host asked for.
    FakeStoreServer server;
    server.answer("/", 200, "should not be read");
    auto trusting = client_over(server.transport(), 10s, 20s);
    EXPECT_EQ(store_get(*trusting, "https://example.com/", {}, JobSource::apple_search),
              std::unexpected(StoreError::offline()));
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace velmora::stores
