/*
 * Checks how a DeepL key is verified, stored and removed, and that added keywords are then sent
 * for translation. The engine's DeepL options point at a fake server that records requests and
 * plays scripted answers, while the secret store is read directly to see what was really kept. A
 * key must pass a shape check, then a request to the usage path, before it replaces the stored
 * one.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../api_fixture.hpp"
#include "velmora/engine/testing/fake_deepl.hpp"

namespace velmora::api {
namespace {

using nlohmann::json;
using velmora::engine::testing::FakeDeepl;

class DeeplOpsTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // Has to happen before a test makes its first call, so that the requests reach the fake.
        engine_->deepl = deepl.options();
    }
    // Goes around the API, whose own answer tells only whether there is a key.
    std::optional<std::string> stored() { return secrets->read_secret("deepl"); }

    FakeDeepl deepl;
};

TEST_F(DeeplOpsTest, AKeyIsCheckedAtItsPlansHostThenKeptWithoutItsBlanks) {
    EXPECT_EQ(ok("deepl"), json({{"has", false}}));
    // The blanks and the line end around the key are cut before it is sent and before it is
    // stored.
    EXPECT_EQ(ok("deepl.set", {{"key", "  abc:fx \n"}}), json({{"has", true}}));
    ASSERT_EQ(deepl.requests().size(), 1u);
    EXPECT_EQ(deepl.requests()[0].host, "127.0.0.1");
    EXPECT_EQ(deepl.requests()[0].path, "/v2/usage");
    EXPECT_EQ(deepl.requests()[0].authorization, "DeepL-Auth-Key abc:fx");
    EXPECT_EQ(stored(), "abc:fx");
    EXPECT_EQ(ok("deepl"), json({{"has", true}}));

    EXPECT_EQ(ok("deepl.set", {{"key", "paid-key"}}), json({{"has", true}}));
    EXPECT_EQ(deepl.requests().back().host, "localhost");
    EXPECT_EQ(stored(), "paid-key");

    // Only blanks remove the key, without asking DeepL.
    EXPECT_EQ(ok("deepl.set", {{"key", "   "}}), json({{"has", false}}));
    // Still the two requests of the two keys above, so the removal sent none.
    EXPECT_EQ(deepl.requests().size(), 2u);
    EXPECT_FALSE(stored());
}

TEST_F(DeeplOpsTest, KeysOfTheWrongShapeAreRefusedWithoutARequest) {
    // One fault each: a blank inside, a letter outside ASCII, one character over the limit of 100,
    // and a tab inside.
    for (const std::string& key :
         std::vector<std::string>{"a b", "caf\xc3\xa9", std::string(101, 'k'), "tab\tkey"}) {
        const auto error = fails("deepl.set", {{"key", key}});
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << key;
        EXPECT_EQ(error.message, "That does not look like a DeepL key.") << key;
        EXPECT_FALSE(error.detail) << key;
    }
    EXPECT_EQ(fails("deepl.set").code, "VALIDATION_FAILED");
    EXPECT_TRUE(deepl.requests().empty());
    // 100 characters still have the shape of a key.
    EXPECT_EQ(ok("deepl.set", {{"key", std::string(100, 'k')}}), json({{"has", true}}));
}

TEST_F(DeeplOpsTest, ARefusedCheckKeepsTheKeyStoredBefore) {
    ASSERT_TRUE(secrets->write_secret("deepl", "working-key"));
    struct Case {
        FakeDeepl::Answer answer;
        std::string message;
        std::optional<std::string> detail;
    };
    // A status with a meaning of its own gets its own message and no detail. Others, even 204 from
    // the success range, put the status number in the detail. A 200 still fails if its body cannot
    // be read: the second nested case has 64 arrays inside one object, 65 levels in all. The NUL
    // case gives its length of 8, as the string would otherwise end at the NUL.
    const Case cases[] = {
        {{401, "{}"}, "DeepL does not know this key.", std::nullopt},
        {{403, "{}"}, "DeepL does not know this key.", std::nullopt},
        {{456, "{}"}, "Your DeepL account has no characters left this month.", std::nullopt},
        {{429, "{}"}, "DeepL could not answer. Try again later.", "429"},
        {{204, ""}, "DeepL could not answer. Try again later.", "204"},
        {{200, "<html>"}, "DeepL could not be reached.", "the answer is not JSON"},
        // Read as every outside text is: nested past the limit, not UTF-8, or with a NUL (after
        // which the library's own parser would read no further).
        {{200, std::string(100'000, '[') + std::string(100'000, ']')},
         "DeepL could not be reached.",
         "the answer is not JSON"},
        {{200, R"({"character_count":0,"x":)" + std::string(64, '[') + std::string(64, ']') + "}"},
         "DeepL could not be reached.",
         "the answer is not JSON"},
        {{200, "{\"character_count\":\"\xff\"}"},
         "DeepL could not be reached.",
         "the answer is not JSON"},
        {{200, std::string("{}\0<html>", 8)},
         "DeepL could not be reached.",
         "the answer is not JSON"},
    };
    for (const auto& c : cases) {
        deepl.script(c.answer);
        const auto error = fails("deepl.set", {{"key", "new-key"}});
        EXPECT_EQ(error.code, "DEEPL") << c.answer.status;
        EXPECT_EQ(error.message, c.message) << c.answer.status;
        EXPECT_EQ(error.detail, c.detail) << c.answer.status;
        // The stored key is replaced only after a successful check, so a failed attempt leaves the
        // user with the one that worked.
        EXPECT_EQ(stored(), "working-key") << c.answer.status;
        // The detail can be shown or logged, so it must not repeat the key that was tried.
        if (error.detail) {
            EXPECT_EQ(error.detail->find("new-key"), std::string::npos);
        }
    }
}

TEST_F(DeeplOpsTest, KeywordsAddedWithAKeyStoredAreTranslatedInTheBackground) {
    const auto product =
        ok("product.add", {{"kind", "idea"}, {"name", "Uhr"}, {"countries", {"de"}}});
    ASSERT_TRUE(product.contains("id"));
    // Without a key nothing goes to DeepL.
    ok("keywords.add", {{"product", product["id"]}, {"text", "wecker"}, {"countries", {"de"}}});
    // Written straight into the store, so no usage check is sent and the first request seen below
    // is the translation.
    ASSERT_TRUE(secrets->write_secret("deepl", "abc"));
    ok("keywords.add", {{"product", product["id"]}, {"text", "schlaf"}, {"countries", {"de"}}});
    // The translation runs apart from the call that added the keyword, so the test has to wait
    // before it looks at the requests.
    ASSERT_TRUE(deepl.wait_for_requests(1));
    EXPECT_EQ(deepl.requests()[0].path, "/v2/translate");
    EXPECT_EQ(deepl.requests()[0].authorization, "DeepL-Auth-Key abc");
}

}  // namespace
}  // namespace velmora::api
