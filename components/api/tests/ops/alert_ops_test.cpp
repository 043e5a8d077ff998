/*
 * Checks the sample alert and the alert channel operations against a fake online service that logs
 * requests and can be made to fail. The list of channels is stored in the settings on each
 * successful listing and answered from there when the service fails. Adding, confirming, removing
 * and testing a channel have no such fallback and pass the failure on. go_offline and inject set
 * up a fault, which lasts until clear_faults where a test goes on to need the service.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "service_fixture.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/checks/alert_text.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using engine::testing::ServiceFault;
using nlohmann::json;

class AlertOpsTest : public testing::ServiceApiFixture {};

TEST_F(AlertOpsTest, SampleAlertNotifiesWhateverTheChannels) {
    ok("settings.set", json{{"remoteAlerts", false}});
    // Subscribed after the setting was changed, so that nothing sent by that change is taken for
    // the alert.
    auto events = engine::subscribe_events(*engine_);
    EXPECT_EQ(ok("alerts.sample"), json(nullptr));
    auto event = events.try_receive();
    ASSERT_TRUE(event.value);
    auto text = engine::alert_text(engine::sample_alert_event());
    // Two empty titles would also compare equal below, so the title is checked by itself.
    EXPECT_FALSE(text.title.empty());
    EXPECT_EQ(*event.value, (json{{"type", "notify"}, {"title", text.title}, {"body", text.body}}));
    // One notification and no request: the sample stays on this computer.
    EXPECT_FALSE(events.try_receive().value);
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(AlertOpsTest, ChannelsKeepsTheLastListForOfflineUse) {
    // A new installation without the service: an empty list.
    go_offline();
    // With no stored list to fall back on, the failure becomes an empty list and not an error.
    EXPECT_EQ(ok("channels"), json::array());
    fake.clear_faults();

    // Whatever the service answers is stored and answered unchanged.
    const json list =
        json{{"channels", {{{"id", "c1"}, {"kind", "email"}, {"confirmed", true}}}}, {"extra", 1}};
    fake.set_channels(list);
    EXPECT_EQ(ok("channels"), list);
    // The whole answer is stored, including the member extra.
    EXPECT_EQ(db::read_setting_json(*engine_->db, "channels"), std::optional<json>(list));

    go_offline();
    EXPECT_EQ(ok("channels"), list);
    fake.clear_faults();

    // A refusal is not an error either.
    fake.inject("/v1/alerts", ServiceFault::error(403, "FORBIDDEN", "No."));
    EXPECT_EQ(ok("channels"), list);
    // Four listings made four requests, the two offline ones and the refused one among them: the
    // service is asked each time, and the stored list is used only after it fails.
    EXPECT_EQ(requests(), std::vector<std::string>(4, "GET /v1/alerts/channels"));
}

TEST_F(AlertOpsTest, ChannelAddConfirmRemoveTalkToTheService) {
    auto added = ok("channel.add", json{{"kind", "email"}, {"email", "a@b.example"}, {"x", 1}});
    ASSERT_TRUE(added.contains("channel"));
    const auto id = added["channel"]["id"].get<std::string>();
    // The arguments go out as they came, even the unknown x.
    EXPECT_EQ(fake.requests_to("/v1/alerts/channels").back().json(),
              (json{{"kind", "email"}, {"email", "a@b.example"}, {"x", 1}}));
    EXPECT_EQ(ok("channel.add", json{{"kind", "telegram"}})["link"],
              "https://t.me/velmora_bot?start=fake");

    auto wrong = fails("channel.confirm", json{{"id", id}, {"code", "000000"}});
    EXPECT_EQ(wrong.code, "VALIDATION_FAILED");
    EXPECT_EQ(wrong.message, "That code is not right.");
    auto confirmed = ok("channel.confirm", json{{"id", id}, {"code", "123456"}});
    EXPECT_EQ(confirmed["confirmed"], true);
    // The id travels in the path, so the body holds the code alone.
    EXPECT_EQ(fake.requests_to("/v1/alerts/channels/" + id + "/confirm").back().json(),
              (json{{"code", "123456"}}));
    // Listing stores what the service now says; removing answers null whatever came back.
    EXPECT_EQ(ok("channels")[0]["confirmed"], true);
    EXPECT_EQ(ok("channel.remove", json{{"id", id}}), json(nullptr));
    EXPECT_EQ(requests().back(), "DELETE /v1/alerts/channels/" + id);
    // The stored list changes only with the next listing.
    EXPECT_EQ(db::read_setting_json(*engine_->db, "channels")->size(), 1u);
    EXPECT_EQ(ok("channels"), json::array());
}

TEST_F(AlertOpsTest, ChannelIdsThatCannotGoIntoAPathSendNothing) {
    struct Case {
        std::string id;
        bool sent;
    };
    // An id passes with 1 to 63 ASCII letters, digits or hyphens: 63 letters are sent, 64 are not.
    // A slash, dots or a percent sign could turn the path into another one; an underscore is
    // refused too.
    const std::vector<Case> cases = {
        {std::string(63, 'a'), true},
        {"Ab-09", true},
        {std::string(64, 'a'), false},
        {"", false},
        {"a/b", false},
        {"a_b", false},
        {"..", false},
        {"a%2Fb", false},
        {"\xc3\xa9", false},
    };
    for (const auto& method : {"channel.remove", "channel.confirm"}) {
        for (const auto& c : cases) {
            // Cleared for each case, so that the counts below belong to this one call.
            fake.clear_log();
            auto answer = call(method, json{{"id", c.id}, {"code", "123456"}});
            if (c.sent) {
                // The fake has no such channel: its refusal comes back unchanged.
                ASSERT_EQ(fake.request_count(), 1u) << method << " " << c.id;
                // Compares the start of the path, because confirming adds /confirm after the id.
                EXPECT_EQ(fake.requests().front().path.find("/v1/alerts/channels/" + c.id), 0u);
            } else {
                EXPECT_EQ(fake.request_count(), 0u) << method << " " << c.id;
                // Stops the test if there is an answer, since the next lines read its error.
                ASSERT_FALSE(answer);
                EXPECT_EQ(answer.error().code, "NOT_FOUND");
                EXPECT_EQ(answer.error().message, "That is not here any more.");
                EXPECT_FALSE(answer.error().detail);
            }
        }
    }
    // Missing arguments are refused before any request.
    fake.clear_log();
    EXPECT_EQ(fails("channel.confirm", json{{"id", "c1"}}).detail.value_or(""),
              "code: invalid type: null, expected a string");
    EXPECT_EQ(fails("channel.remove").code, "VALIDATION_FAILED");
    // A number is refused and not turned into the text "5".
    EXPECT_EQ(fails("channel.test", json{{"id", 5}}).code, "VALIDATION_FAILED");
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(AlertOpsTest, ChannelTestSendsTheSampleToOneChannel) {
    // An id with spaces and a slash is fine here, because it goes into the request body and not
    // into a path.
    EXPECT_EQ(ok("channel.test", json{{"id", "any text / at all"}}), json(nullptr));
    ASSERT_EQ(fake.sent_alerts().size(), 1u);
    EXPECT_EQ(fake.sent_alerts()[0], (json{{"channels", {"any text / at all"}},
                                           {"kind", "test"},
                                           {"events", {engine::sample_alert_event()}}}));
    EXPECT_EQ(fake.sent_alerts()[0]["events"][0]["type"], "entered_top");
}

TEST_F(AlertOpsTest, ServiceFailuresAreAnsweredUnchanged) {
    fake.inject("/v1/alerts", ServiceFault::error(429, "SLOW_DOWN", "Not so fast.", "req-7", 30));
    auto refused = fails("channel.test", json{{"id", "c1"}});
    EXPECT_EQ(refused.code, "SLOW_DOWN");
    EXPECT_EQ(refused.message, "Not so fast.");
    EXPECT_EQ(refused.detail, std::optional<std::string>("req-7"));
    // The fault asks for a wait of 30 seconds, and the error turns that into a point in time: the
    // fixture's kNow plus 30. The request id req-7 ends up as the detail.
    EXPECT_EQ(refused.retry_at, std::optional<std::int64_t>(kNow + 30));

    go_offline();
    // c1 has the form a path accepts, so these failures come from the service and not from the
    // check of the id.
    for (const auto& [method, args] : std::vector<std::pair<std::string, json>>{
             {"channel.add", json{{"kind", "telegram"}}},
             {"channel.confirm", json{{"id", "c1"}, {"code", "1"}}},
             {"channel.remove", json{{"id", "c1"}}},
             {"channel.test", json{{"id", "c1"}}}}) {
        auto error = fails(method, args);
        EXPECT_EQ(error.code, "SERVER_UNAVAILABLE") << method;
        EXPECT_EQ(error.message, "We could not reach Velmora. Your checks go on as usual.");
    }
}

}  // namespace
}  // namespace velmora::api
