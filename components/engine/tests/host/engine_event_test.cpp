#include "velmora/engine/host/engine_event.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::engine {
namespace {

using nlohmann::json;

// The page and the AI connection read these forms by their member names.
TEST(EngineEvents, EachMakerGivesItsTypeAndMembers) {
    struct Case {
        EngineEvent event;
        json expected;
    };
    const Case cases[] = {
        {events::progress(), {{"type", "progress"}}},
        {events::slowed("play", "Google Play", 90),
         {{"type", "slowed"}, {"source", "play"}, {"label", "Google Play"}, {"until", 90}}},
        {events::broken("App Store search"), {{"type", "broken"}, {"label", "App Store search"}}},
        {events::network(false), {{"type", "network"}, {"online", false}}},
        {events::notify("Up", "Body", std::nullopt),
         {{"type", "notify"}, {"title", "Up"}, {"body", "Body"}, {"productId", nullptr}}},
        {events::apps("de"), {{"type", "apps"}, {"country", "de"}}},
        {events::chart("us", "6014"), {{"type", "chart"}, {"country", "us"}, {"category", "6014"}}},
        {events::reviews(12), {{"type", "reviews"}, {"appId", 12}}},
        {events::suggestions("fr"), {{"type", "suggestions"}, {"country", "fr"}}},
        {events::developer("284882218"), {{"type", "developer"}, {"id", "284882218"}}},
        {events::keyword(7), {{"type", "keyword"}, {"queryId", 7}}},
        {events::ai_change("Added", 3), {{"type", "ai-change"}, {"text", "Added"}, {"undo", 3}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event, c.expected) << c.event.dump();
        EXPECT_EQ(event_type(c.event), c.expected["type"]);
    }
    EXPECT_EQ(event_type(json::array()), "");
}

}  // namespace
}  // namespace velmora::engine
