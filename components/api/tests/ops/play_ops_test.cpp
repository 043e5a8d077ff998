/*
 * Drives the play.ranks, play.consent and play.proxy methods through the API fixture and checks
 * both the JSON they answer and what stays stored. The rank tests write Play lists straight into
 * the engine's database, at times counted from the fixture clock, and read them back through the
 * API. The proxy tests use local fakes: the engine's store client talks to a FakeStoreServer, and
 * the FakeProxy objects are given that server's port or a closed one, so a refused attempt can be
 * told from one that got through. The address then shows up in the settings, the password only
 * under the "play-proxy" secret.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "support/fake_proxy.hpp"
#include "support/fake_store_server.hpp"
#include "velmora/core/stores/store_records.hpp"
#include "velmora/db/results/play_lists.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;
using stores::testing::closed_port;
using stores::testing::FakeProxy;
using stores::testing::FakeStoreServer;

class PlayOpsTest : public testing::ApiFixture {
  protected:
    // Adds a product with a Play app alone, tracked in "us". The package matters: the ranks
    // checked below are the places of com.sleep in the stored lists.
    std::int64_t play_product() {
        auto app = store_app(core::Store::play, "com.sleep", "Sleep");
        auto id = ok("product.add", json{{"play", app}, {"countries", json::array({"us"})}})["id"];
        return id.get<std::int64_t>();
    }

    // The order given is the rank, so the first package stands at place 1. Title and rating are
    // fillers, as the tests look at places and totals only.
    static std::vector<core::PlaySearchEntry> list(std::vector<std::string> packages) {
        std::vector<core::PlaySearchEntry> entries;
        for (auto& package : packages)
            entries.push_back(core::PlaySearchEntry{
                .rating = std::nullopt, .package = package, .title = package, .developer = ""});
        return entries;
    }
};

TEST_F(PlayOpsTest, RanksReadTheTwoNewestListsAndAFreshFailure) {
    // A product without a Play app answers empty rows, not an error. `on` is false here because
    // consent and the setting are given only further down.
    auto ios_only = ok("product.add", json{{"kind", "idea"}, {"name", "Idea"}})["id"];
    auto none = ok("play.ranks", json{{"product", ios_only}, {"country", "us"}});
    EXPECT_EQ(none, (json{{"on", false}, {"rows", json::array()}}));

    auto product = play_product();
    // One text in one country makes one query, so the first id is the only one.
    auto query = ok("keywords.add", json{{"text", "sleep"},
                                         {"product", product},
                                         {"countries", json::array({"us"})}})["queries"][0]
                     .get<std::int64_t>();
    const auto t = clock.now_secs();
    // com.sleep is first of two in the older list and missing from the newer one. The row below
    // therefore has no rank, a total of 1 and the time t - 100 from the newer list, and `before` 1
    // from the older.
    ASSERT_TRUE(db::store_play_list(*engine_->db, query, t - 200, "device",
                                    list({"com.sleep", "com.other"})));
    ASSERT_TRUE(db::store_play_list(*engine_->db, query, t - 100, "device", list({"com.other"})));
    // A failure does not replace the newest list: the row keeps that list's figures and carries
    // the message beside them.
    ASSERT_TRUE(db::store_play_failure(*engine_->db, query, "The store did not answer."));
    ok("play.consent", json{{"kind", "own"}});
    ok("settings.set", json{{"playRanks", "own"}});

    auto ranks = ok("play.ranks", json{{"product", product}, {"country", "us"}});
    EXPECT_EQ(ranks,
              (json{{"on", true},
                    {"rows", json::array({json{{"queryId", query},
                                               {"rank", nullptr},
                                               {"total", 1},
                                               {"at", t - 100},
                                               {"before", 1},
                                               {"failure", "The store did not answer."}}})}}));

    // A newer list hides the older failure.
    clock.advance(std::chrono::seconds(60));
    // The two newest lists are now those of t + 30 and t - 100. The second lacks com.sleep, so
    // `before` is null even though the list of t - 200 had it at place 1: a third list is not
    // searched.
    ASSERT_TRUE(db::store_play_list(*engine_->db, query, t + 30, "device", list({"com.sleep"})));
    auto row = ok("play.ranks", json{{"product", product}, {"country", "us"}})["rows"][0];
    EXPECT_EQ(row["rank"], 1);
    EXPECT_TRUE(row["failure"].is_null());
    EXPECT_EQ(row["before"], nullptr);

    // Another country, or an unknown code, has no rows; "off" still answers what is stored.
    EXPECT_EQ(ok("play.ranks", json{{"product", product}, {"country", "zz"}})["rows"],
              json::array());
    ok("settings.set", json{{"playRanks", "off"}});
    auto off = ok("play.ranks", json{{"product", product}, {"country", "us"}});
    EXPECT_FALSE(off["on"]);
    EXPECT_EQ(off["rows"].size(), 1u);
    // An unknown product is an error, while an unknown country above is just an empty answer.
    EXPECT_EQ(fails("play.ranks", json{{"product", 999}, {"country", "us"}}).code, "NOT_FOUND");
}

TEST_F(PlayOpsTest, ConsentTakesTheTwoKindsOnly) {
    // The method answers the whole settings, so the stored consent can be read from its reply.
    auto settings = ok("play.consent", json{{"kind", "notice"}});
    EXPECT_EQ(settings["playConsent"]["kind"], "notice");
    EXPECT_EQ(settings["playConsent"]["version"], 1);
    EXPECT_TRUE(settings["playConsent"]["at"].is_string());
    // Kinds are matched exactly, capitals included, and an empty one is no withdrawal of consent.
    for (auto kind : {"Notice", "all", ""})
        EXPECT_EQ(fails("play.consent", json{{"kind", kind}}).message, "Unknown permission.")
            << kind;
    // A later consent replaces the kind given before.
    EXPECT_EQ(ok("play.consent", json{{"kind", "own"}})["playConsent"]["kind"], "own");
}

class PlayProxyTest : public testing::ApiFixture {
  protected:
    // The base part must run first, since engine_ is used two lines on. The store client is then
    // replaced so that requests end at the local server.
    void SetUp() override {
        ApiFixture::SetUp();
        server.answer("/generate_204", 204, "");
        engine_->store = server.make_client(&clock);
    }

    // An empty change leaves the settings as they are and answers them, which makes it a plain
    // read.
    json settings() { return ok("settings.set", json::object()); }
    // Empty when no proxy password is stored.
    std::optional<std::string> secret() { return secrets->read_secret("play-proxy"); }

    FakeStoreServer server;
};

TEST_F(PlayProxyTest, AddressesThatAreNoProxyAreRefusedWithoutARequest) {
    struct Case {
        std::string address;
        std::string message;
    };
    const std::string write_it = "Write it like http://host:port or http://user@host:port.";
    const std::string only = "Only http and https proxies, with a host and a port.";
    const std::vector<Case> cases = {
        {"proxy.local:8080", only},     {"127.0.0.1:8080", write_it},
        {"ftp://proxy.local:21", only}, {"socks5://proxy.local:1080", only},
        {"http://", write_it},
    };
    for (const auto& c : cases) {
        auto error = fails("play.proxy", json{{"address", c.address}});
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << c.address;
        EXPECT_EQ(error.message, c.message) << c.address;
        EXPECT_FALSE(error.detail) << c.address;
    }
    // The refusal comes from the address alone, before anything is sent.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(settings()["playProxy"].is_null());
}

TEST_F(PlayProxyTest, RefusedTestsStoreNothing) {
    // Three ways to fail: a proxy that wants credentials, one that is up but cannot reach its
    // target and says 502, and a port where nobody listens.
    FakeProxy asks(server.port());
    asks.require_credentials("u", "p");
    FakeProxy no_upstream(closed_port());
    struct Case {
        std::string address;
        std::string message;
    };
    const std::vector<Case> cases = {
        {asks.address(), "The proxy asked for a user name and password."},
        {no_upstream.address(), "The proxy answered 502."},
        {"http://127.0.0.1:" + std::to_string(closed_port()), "The proxy did not answer."},
    };
    for (const auto& c : cases) {
        // The password is a number here, yet the messages are still those of the tried proxy, not
        // of a bad argument.
        auto error = fails("play.proxy", json{{"address", c.address}, {"password", 5}});
        EXPECT_EQ(error.message, c.message) << c.address;
    }
    EXPECT_TRUE(settings()["playProxy"].is_null());
    EXPECT_FALSE(secret());
}

TEST_F(PlayProxyTest, SavingKeepsThePasswordInTheKeychainOnly) {
    FakeProxy proxy(server.port());
    proxy.require_credentials("u", "p");
    const std::string host = "127.0.0.1:" + std::to_string(proxy.port());

    // The password argument wins over one written in the address; the slash goes.
    auto saved =
        ok("play.proxy", json{{"address", "  http://u:typed@" + host + "/ "}, {"password", " p "}});
    // Blanks around the address and the password are cut, and the user name stays in the saved
    // address. The proxy accepts only u with p, so passing its test also shows that "typed" was
    // not used.
    EXPECT_EQ(saved["playProxy"], "http://u@" + host);
    EXPECT_EQ(secret(), "p");
    EXPECT_EQ(saved.dump().find("typed"), std::string::npos);
    // Searched with its quotes, as the bare letter also occurs in names such as playProxy.
    EXPECT_EQ(saved.dump().find("\"p\""), std::string::npos);

    // The same proxy again without a password: the stored one is used for the test.
    EXPECT_EQ(ok("play.proxy", json{{"address", "http://u@" + host}})["playProxy"],
              "http://u@" + host);

    // Another proxy never gets that password: the test runs without it and is refused, and the
    // refusal changes nothing.
    FakeProxy other(server.port());
    other.require_credentials("u", "p");
    const std::string other_host = "127.0.0.1:" + std::to_string(other.port());
    EXPECT_EQ(fails("play.proxy", json{{"address", "http://u@" + other_host}}).message,
              "The proxy asked for a user name and password.");
    // Only the user name went along ("u:").
    EXPECT_EQ(other.authorizations(), std::vector<std::string>{"Basic dTo="});
    EXPECT_EQ(secret(), "p");
    EXPECT_EQ(settings()["playProxy"], "http://u@" + host);

    // Saving a proxy that needs no password drops the one of the old proxy.
    FakeProxy open(server.port());
    ok("play.proxy", json{{"address", open.address()}});
    EXPECT_FALSE(secret());
    EXPECT_EQ(settings()["playProxy"], open.address());

    // Blanks remove the proxy without any request.
    secrets->put("play-proxy", "left over");
    const auto requests = server.request_count();
    EXPECT_TRUE(ok("play.proxy", json{{"address", "   "}})["playProxy"].is_null());
    EXPECT_FALSE(secret());
    EXPECT_EQ(server.request_count(), requests);
}

TEST_F(PlayProxyTest, APasswordWrittenInTheAddressServesTheTest) {
    FakeProxy proxy(server.port());
    proxy.require_credentials("u", "p");
    const std::string host = "127.0.0.1:" + std::to_string(proxy.port());

    // No password given apart: the one inside the address is the test's and is kept.
    EXPECT_EQ(ok("play.proxy", json{{"address", "http://u:p@" + host}})["playProxy"],
              "http://u@" + host);
    // A single entry: the credentials went along with the first request, without a refused one
    // before it.
    EXPECT_EQ(proxy.authorizations(), std::vector<std::string>{"Basic dTpw"});  // "u:p"
    EXPECT_EQ(secret(), "p");

    // A wrong one inside the address is refused as the proxy refuses it, and nothing changes.
    EXPECT_EQ(fails("play.proxy", json{{"address", "http://u:wrong@" + host}}).message,
              "The proxy asked for a user name and password.");
    // The wrong password was tried in place of the stored one, which would have passed, and did
    // not overwrite it.
    EXPECT_EQ(secret(), "p");
    EXPECT_EQ(settings()["playProxy"], "http://u@" + host);
}

}  // namespace
}  // namespace velmora::api
