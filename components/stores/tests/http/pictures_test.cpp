#include "velmora/stores/http/pictures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fake_store_server.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::stores {
namespace {

using namespace std::chrono_literals;
using testing::FakeStoreServer;
using testing::FixedJitter;

TEST(PictureHost, OnlyTheStoresImageHosts) {
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        {"is1-ssl.mzstatic.com", true},
        {"a.b.mzstatic.com", true},
        {"mzstatic.com", false},
        {".mzstatic.com", false},
        {"evilmzstatic.com", false},
        {"mzstatic.com.example.com", false},
        {"play-lh.googleusercontent.com", true},
        {"x.play-lh.googleusercontent.com", false},
        {"lh3.googleusercontent.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_picture_host(c.host), c.allowed) << c.host;
    }
}

class Pictures : public ::testing::Test {
  protected:
    StoreResult<std::vector<std::uint8_t>> fetch(std::string_view address) {
        return fetch_picture(*client, address);
    }

    core::ManualClock clock;
    FixedJitter jitter{0.5};
    FakeStoreServer server;
    std::shared_ptr<StoreClient> client = server.make_client(&clock, &jitter);
};

TEST_F(Pictures, BytesComeBackUnchangedWithoutPacing) {
    const std::string png("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12);
    server.answer("/image/thumb/icon.png", 200, png, "image/png");
    for (const char* address : {"https://is1-ssl.mzstatic.com/image/thumb/icon.png",
                                "https://PLAY-LH.googleusercontent.com/image/thumb/icon.png",
                                "https://is2-ssl.mzstatic.com/image/thumb/icon.png"}) {
        auto bytes = fetch(address);
        ASSERT_TRUE(bytes.has_value()) << address << ": " << debug_store_error(bytes.error());
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), png);
    }
    EXPECT_EQ(clock.slept(), 0ns);
    const auto requests = server.requests();
    EXPECT_EQ(requests[1].host, "play-lh.googleusercontent.com");
    EXPECT_EQ(requests[0].header("accept-language"), "");  // no header but the User-Agent
    EXPECT_EQ(requests[0].header("user-agent"),
              "Velmora/0.1.12 (desktop app; +https://velmora.app)");
}

TEST_F(Pictures, RefusedAddresses) {
    EXPECT_EQ(fetch("https://mzstatic.com/icon.png"), std::unexpected(StoreError::not_allowed()));
    EXPECT_EQ(fetch("https://mzstatic.com.example.com/icon.png"),
              std::unexpected(StoreError::not_allowed()));
    EXPECT_EQ(fetch("https://apps.apple.com/icon.png"), std::unexpected(StoreError::not_allowed()));
    auto unparsable = fetch("no address");
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_EQ(unparsable.error().kind(), StoreErrorKind::unreadable);
    // http passes the host check, then the client refuses it without sending.
    auto plain = fetch("http://is1-ssl.mzstatic.com/icon.png");
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().kind(), StoreErrorKind::unreadable);
    EXPECT_FALSE(plain.error().text().empty());
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(Pictures, StatusesAreHttpErrors) {
    struct Case {
        int status;
        std::optional<StoreError> error;
    };
    const Case cases[] = {
        {404, StoreError::http(404)}, {410, StoreError::http(410)}, {403, StoreError::http(403)},
        {429, StoreError::http(429)}, {500, StoreError::http(500)}, {204, std::nullopt},
    };
    for (const auto& c : cases) {
        server.answer("/p.jpg", c.status, "", "image/jpeg");
        auto bytes = fetch("https://is1-ssl.mzstatic.com/p.jpg");
        if (c.error) {
            EXPECT_EQ(bytes, std::unexpected(*c.error)) << c.status;
        } else {
            ASSERT_TRUE(bytes.has_value()) << c.status;
            EXPECT_TRUE(bytes->empty());
        }
    }
}

TEST_F(Pictures, RedirectsAreFollowedWithoutASecondHostCheck) {
    server.answer("/moved.jpg", 302, "", "image/jpeg",
                  {{"Location", "https://apps.apple.com/real.jpg"}});
    server.answer("/real.jpg", 200, "jpeg bytes", "image/jpeg");
    auto bytes = fetch("https://is1-ssl.mzstatic.com/moved.jpg");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "jpeg bytes");
}

TEST_F(Pictures, SizeCapHoldsWhileStreaming) {
    server.answer("/exact.png", 200, std::string(kMaxBodyBytes, 'p'), "image/png");
    server.answer("/over.png", 200, std::string(kMaxBodyBytes + 1, 'p'), "image/png");
    auto exact = fetch("https://is1-ssl.mzstatic.com/exact.png");
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 12'582'912u);
    EXPECT_EQ(fetch("https://is1-ssl.mzstatic.com/over.png"),
              std::unexpected(StoreError::unreadable("the picture is too large")));
}

TEST_F(Pictures, ManyThreadsShareOneClient) {
    server.answer("/shared.png", 200, std::string(200'000, 's'), "image/png");
    std::atomic<int> fetched{0};
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 4; ++i) {
                    auto bytes = fetch("https://is1-ssl.mzstatic.com/shared.png");
                    if (bytes && bytes->size() == 200'000) {
                        ++fetched;
                    }
                }
            });
        }
    }
    EXPECT_EQ(fetched.load(), 32);
}

TEST_F(Pictures, StoppedRequestsEndWithoutAnAnswer) {
    server.answer("/p.png", 200, "bytes", "image/png");
    std::stop_source stop;
    stop.request_stop();
    auto bytes = fetch_picture(*client, "https://is1-ssl.mzstatic.com/p.png", stop.get_token());
    ASSERT_FALSE(bytes.has_value());
    // A stop is no fault of the store: it must not count toward a broken source.
    EXPECT_EQ(bytes.error().kind(), StoreErrorKind::offline);

    // A stopped page request does not wait for its slot either.
    auto page = store_get(*client, "https://apps.apple.com/us/app/id1", {}, JobSource::apple_page,
                          false, stop.get_token());
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().kind(), StoreErrorKind::offline);
    EXPECT_EQ(clock.slept(), 0ns);
}

}  // namespace
}  // namespace velmora::stores
