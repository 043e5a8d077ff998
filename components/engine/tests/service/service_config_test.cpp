/*
 * Follows one run of the config step: it fetches the signed settings, checks the signature over
 * the payload text, reads that text, and applies it only if its version is higher than the stored
 * one. Applying changes the speed and rules in the engine's store, saves the settings in the
 * database and announces a "config" event. The tests look at those places separately, because a
 * refused answer must leave the speed and the stored version as they were. Failures come back as
 * errors whose code tells a bad signature from an unreadable payload.
 */
#include "velmora/engine/service/service_config.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/core/json/strict_json.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/stores/read/rules.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

class ServiceConfigTest : public testing::ServiceEngineTest {
  protected:
    // Keeps "nothing stored" (nullopt) apart from a stored config whose version reads as 0, since
    // config_version() also gives 0 for versions it cannot use.
    std::optional<std::int64_t> stored_version() {
        const auto stored = db::read_setting_json(*engine->db, "config");
        return stored ? std::optional(config_version(*stored)) : std::nullopt;
    }
};

TEST_F(ServiceConfigTest, NothingPublishedIsASuccess) {
    EXPECT_TRUE(run_config_step(*engine));
    const auto entry = fake.requests().at(0);
    EXPECT_EQ(entry.target, "/v1/config");
    EXPECT_EQ(entry.header("x-device"), std::nullopt);  // the one unsigned request
    EXPECT_EQ(entry.header("x-app-version"), "0.1.12");
    EXPECT_EQ(stored_version(), std::nullopt);
}

TEST_F(ServiceConfigTest, AHigherVersionIsAppliedStoredAndAnnouncedOnce) {
    fake.publish_config(json{{"version", 1}, {"speed", 0.5}});
    ASSERT_TRUE(run_config_step(*engine));
    EXPECT_EQ(stores::current_speed(*engine->store), 0.5);
    EXPECT_EQ(stored_version(), 1);
    EXPECT_EQ(event_types(), (std::vector<std::string>{"config"}));
    // The published settings have no rules member, so the built-in rules stay in force.
    EXPECT_EQ(*stores::current_rules(*engine->store), stores::default_rules());

    // The same version again: nothing applied, stored or announced.
    engine->store->set_speed(1.0);
    fake.publish_config(json{{"version", 1}, {"speed", 0.25}});
    ASSERT_TRUE(run_config_step(*engine));
    EXPECT_EQ(stores::current_speed(*engine->store), 1.0);
    // The event of the first run was handed out by the earlier event_types() call, so an empty
    // list here speaks for the second run alone.
    EXPECT_TRUE(event_types().empty());
}

// Zero is not above the starting point of a folder with nothing stored, so the step succeeds
// without storing anything.
TEST_F(ServiceConfigTest, VersionsThatAreNotIntegersCountAsZero) {
    for (const json& version : {json("3"), json(2.5), json(nullptr)}) {
        fake.publish_config(json{{"version", version}, {"speed", 0.5}});
        ASSERT_TRUE(run_config_step(*engine));
        EXPECT_EQ(stored_version(), std::nullopt) << version;
    }
    // 2^63 is one more than INT64_MAX and fits only an unsigned number; it counts as 0 instead of
    // wrapping to a negative version.
    EXPECT_EQ(config_version(json{{"version", 9223372036854775808ull}}), 0);
}

// The expected rules are built from the defaults plus the one published field, not from the rules
// in force before the step.
TEST_F(ServiceConfigTest, MissingRuleFieldsTakeTheBuiltInValues) {
    auto changed = stores::default_rules();
    changed.apple_root = "/elsewhere";
    engine->store->set_rules(std::make_shared<const stores::Rules>(changed));
    fake.publish_config(json{{"version", 2}, {"rules", {{"appleRoot", "/root"}}}});
    ASSERT_TRUE(run_config_step(*engine));
    auto expected = stores::default_rules();
    expected.apple_root = "/root";
    EXPECT_EQ(*stores::current_rules(*engine->store), expected);
}

// "apple" should be an object, so the rules as a whole are dropped with one warning while the
// speed, here an integer, still applies. Version 4 is stored all the same, which means that
// publishing it again would not bring another attempt.
TEST_F(ServiceConfigTest, UnreadableRulesAreLoggedAndTheRestApplied) {
    fake.publish_config(json{{"version", 4}, {"rules", {{"apple", "text"}}}, {"speed", 2}});
    ASSERT_TRUE(run_config_step(*engine));
    EXPECT_EQ(*stores::current_rules(*engine->store), stores::default_rules());
    EXPECT_EQ(stores::current_speed(*engine->store), 2.0);
    EXPECT_EQ(stored_version(), 4);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning rules: ")) << lines[0];
    EXPECT_NE(lines[0].find("struct ApplePaths"), std::string::npos) << lines[0];
}

TEST_F(ServiceConfigTest, OnlyAnUnpaddedSignatureOfTheBuiltInKeyVerifies) {
    // The signature covers these exact bytes, so the same string is signed and sent. Writing the
    // JSON out again could change the text and break the match.
    const std::string payload = json{{"version", 1}, {"speed", 0.5}}.dump();
    const std::string signature = fake.sign_config(payload);
    // In order: padding added to a good signature, a signature from another key, no signature, the
    // payload as an object instead of text, and an answer that is not an object. All five must end
    // in the same error.
    const std::vector<json> refused = {
        json{{"payload", payload}, {"signature", signature + "=="}},
        json{{"payload", payload}, {"signature", SigningKey::generate().sign(payload)}},
        json{{"payload", payload}},
        json{{"payload", json::parse(payload)}, {"signature", signature}},
        json::array(),
    };
    for (const auto& answer : refused) {
        fake.publish_config_raw(answer);
        const auto r = run_config_step(*engine);
        ASSERT_FALSE(r) << answer;
        EXPECT_EQ(r.error(), (ApiError{"FORBIDDEN", "The settings from our server were not signed.",
                                       std::nullopt, std::nullopt}));
    }
    EXPECT_EQ(stored_version(), std::nullopt);
    EXPECT_EQ(stores::current_speed(*engine->store), 1.0);
}

// A signed payload is read as every outside text is: one that does not read, or nests past the
// limit (which would be walked, stored and written out again), fails validation with the reader's
// reason, and nothing of it is applied or stored.
TEST_F(ServiceConfigTest, APayloadThatDoesNotReadFailsValidation) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    struct Case {
        const char* name;
        std::string payload;
        const char* detail;  // the start of the error's detail; none: applied
    };
    // Version 5 is above the 3 stored by the first case, so these payloads fail because of how
    // they read, not because they are old.
    const std::string fields = R"({"version":5,"speed":0.5)";
    // The outer object is itself one level: kMaxJsonDepth - 1 arrays inside it reach the limit
    // exactly, and kMaxJsonDepth arrays go one past it. The accepted case has to stay first, since
    // the later ones expect its version 3 to be still stored.
    const Case cases[] = {
        {"at the nesting limit",
         R"({"version":3,"speed":0.5,"x":)" + nested(core::kMaxJsonDepth - 1) + "}", nullptr},
        {"not JSON", "{oops", "parse error at line 1, column 2"},
        {"one level past it", fields + R"(,"x":)" + nested(core::kMaxJsonDepth) + "}",
         "recursion limit exceeded at line 1 column"},
        {"100,000 levels in a member", fields + R"(,"x":)" + nested(100'000) + "}",
         "recursion limit exceeded at line 1 column"},
        {"100,000 levels as a whole", nested(100'000), "recursion limit exceeded"},
        {"a NUL after the object", fields + "}" + std::string(1, '\0') + "x",
         "NUL byte in the text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each payload gets a valid signature; otherwise the step would stop at FORBIDDEN and
        // never reach the reader.
        fake.publish_config_raw(
            json{{"payload", c.payload}, {"signature", fake.sign_config(c.payload)}});
        // The accepted case leaves the speed at 0.5, so it is put back before each run for the
        // check against 1.0 to mean something.
        engine->store->set_speed(1.0);
        const auto r = run_config_step(*engine);
        if (c.detail == nullptr) {
            ASSERT_TRUE(r) << r.error().detail.value_or("");
            EXPECT_EQ(stored_version(), 3);
            EXPECT_EQ(stores::current_speed(*engine->store), 0.5);
            continue;
        }
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, "VALIDATION_FAILED");
        EXPECT_TRUE(r.error().detail && r.error().detail->starts_with(c.detail))
            << r.error().detail.value_or("none");
        EXPECT_EQ(stored_version(), 3);  // the one at the limit, from before
        EXPECT_EQ(stores::current_speed(*engine->store), 1.0);
    }
}

TEST_F(ServiceConfigTest, OtherServiceErrorsEndTheStep) {
    fake.inject("/v1/config", testing::ServiceFault::raw(500, ""));
    const auto r = run_config_step(*engine);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "SERVER_UNAVAILABLE");
}

}  // namespace
}  // namespace velmora::engine
