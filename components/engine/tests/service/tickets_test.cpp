#include "velmora/engine/service/tickets.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/service/service_call.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

class TicketsTest : public testing::ServiceEngineTest {};

TEST_F(TicketsTest, TheListIsStoredWholeAndAnnounced) {
    ASSERT_TRUE(call_service(*engine, "POST", "/v1/tickets", json{{"subject", "Hi"}}));
    const auto list = fetch_tickets(*engine);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["tickets"][0]["subject"], "Hi");
    EXPECT_EQ(db::read_setting_json(*engine->db, "tickets"), *list);
    EXPECT_EQ(event_types(), (std::vector<std::string>{"tickets"}));
}

TEST_F(TicketsTest, AnEmptyAnswerStoresNull) {
    fake.set_tickets_answer("");
    ASSERT_TRUE(fetch_tickets(*engine));
    EXPECT_EQ(db::read_setting_text(*engine->db, "tickets").value(), "null");
    EXPECT_EQ(event_types(), (std::vector<std::string>{"tickets"}));
}

TEST_F(TicketsTest, AFailedFetchKeepsTheStoredList) {
    ASSERT_TRUE(db::save_setting_value(*engine->db, "tickets", json{{"tickets", json::array()}}));
    fake.inject("/v1/tickets", testing::ServiceFault::truncated());
    EXPECT_FALSE(fetch_tickets(*engine));
    EXPECT_EQ(db::read_setting_text(*engine->db, "tickets").value(), R"({"tickets":[]})");
    EXPECT_TRUE(event_types().empty());
}

}  // namespace
}  // namespace velmora::engine
