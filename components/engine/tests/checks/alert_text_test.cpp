/*
 * Checks how an alert event, held as JSON, becomes the title and body a person reads. The type
 * picks the template, and the other keys fill it in, with country codes turned into names and gaps
 * given words of their own. Nothing is stored or sent: alert_text works from the event alone, so a
 * table of events and expected texts covers it. The sample event goes through the same function,
 * which shows that it is a complete event and not a separate text.
 */
#include "velmora/engine/checks/alert_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::engine {
namespace {

using nlohmann::json;

TEST(AlertText, EveryTemplate) {
    // The json library turns a braced list into an object when each item is a pair that starts
    // with a string, which is how the rows below are written. The array and the bare string at the
    // end are built explicitly, so that they stay what they are.
    struct Case {
        // Which keys matter depends on the type. Rows with a key left out or set to null pin down
        // what is put in its place.
        json event;
        // Both are empty when no template fits: the type is matched by exact case, so Moved is
        // unknown, and an array or a bare string has no type at all.
        std::string title, body;
    };
    // A null or absent rank reads as outside the results, while an absent rating prints null. A
    // rank that is not a whole number in range, such as 1.5 or 18446744073709551615, counts as
    // absent. A lower rank is better, so 12 to 4 is up and 3 to 9 is down. A country without a
    // known name, xx, keeps its code. An empty or null review title becomes No title. In
    // rival_changed, a value without wording of its own, such as price, falls back to the
    // description text, as does an absent one.
    const std::vector<Case> cases = {
        {{{"type", "moved"},
          {"app", "Notes Pro"},
          {"keyword", "todo list"},
          {"country", "us"},
          {"from", 12},
          {"to", 4}},
         "Notes Pro moved up",
         "todo list in United States, 12 to 4"},
        {{{"type", "moved"},
          {"app", "A"},
          {"keyword", "k"},
          {"country", "us"},
          {"from", 3},
          {"to", 9}},
         "A moved down",
         "k in United States, 3 to 9"},
        {{{"type", "moved"}, {"app", "A"}, {"keyword", "k"}, {"country", "us"}, {"to", 9}},
         "A moved down",
         "k in United States, outside the results to 9"},
        {{{"type", "moved"}, {"app", "A"}, {"keyword", "k"}, {"country", "us"}, {"from", 3}},
         "A moved up",
         "k in United States, 3 to outside the results"},
        {{{"type", "left_top"},
          {"app", "Notes Pro"},
          {"keyword", "todo list"},
          {"country", "us"},
          {"from", 8},
          {"to", nullptr},
          {"top", 10}},
         "Notes Pro left the top 10",
         "todo list in United States, 8 to outside the results"},
        {{{"type", "entered_top"},
          {"app", "A"},
          {"keyword", "k"},
          {"country", "de"},
          {"to", 7},
          {"top", 10}},
         "A entered the top 10",
         "k in Germany, outside the results to 7"},
        {{{"type", "left_results"}, {"app", "A"}, {"keyword", "k"}, {"country", "xx"}, {"from", 4}},
         "A left the results",
         "k in xx, it was 4"},
        {{{"type", "rival_passed"},
          {"app", "A"},
          {"rival", "B"},
          {"keyword", "k"},
          {"country", "us"},
          {"mine", 6},
          {"theirs", 4}},
         "B passed A",
         "k in United States, 4 and 6"},
        {{{"type", "low_review"},
          {"app", "Notes Pro"},
          {"country", "us"},
          {"stars", 1},
          {"title", ""}},
         "A new 1 star review for Notes Pro",
         "No title, United States"},
        {{{"type", "low_review"},
          {"app", "A"},
          {"country", "us"},
          {"stars", 2},
          {"title", nullptr}},
         "A new 2 star review for A",
         "No title, United States"},
        {{{"type", "low_review"},
          {"app", "A"},
          {"country", "us"},
          {"stars", 2},
          {"title", "Crashes"}},
         "A new 2 star review for A",
         "Crashes, United States"},
        {{{"type", "entered_chart"},
          {"app", "A"},
          {"chart", "top free"},
          {"country", "us"},
          {"to", 31}},
         "A entered top free",
         "Number 31 in United States"},
        {{{"type", "rating_drop"}, {"app", "A"}, {"country", "us"}, {"from", 4.5}, {"to", 4.3}},
         "A: the average went down",
         "4.5 to 4.3 in United States"},
        {{{"type", "rating_drop"}, {"app", "A"}, {"country", "us"}, {"from", 4.5}},
         "A: the average went down",
         "4.5 to null in United States"},
        {{{"type", "rival_changed"}, {"rival", "B"}, {"what", "name"}},
         "B changed its page",
         "A new name"},
        {{{"type", "rival_changed"}, {"rival", "B"}, {"what", "icon"}},
         "B changed its page",
         "A new icon"},
        {{{"type", "rival_changed"}, {"rival", "B"}, {"what", "version"}},
         "B changed its page",
         "A new version"},
        {{{"type", "rival_changed"}, {"rival", "B"}, {"what", "subtitle"}},
         "B changed its page",
         "A new subtitle"},
        {{{"type", "rival_changed"}, {"rival", "B"}, {"what", "screenshots"}},
         "B changed its page",
         "New screenshots"},
        {{{"type", "rival_changed"}, {"rival", "B"}, {"what", "price"}},
         "B changed its page",
         "A new description"},
        {{{"type", "rival_changed"}, {"rival", "B"}}, "B changed its page", "A new description"},
        {{{"type", "developer_new_app"}, {"developer", "Acme"}, {"app", "Rocket"}},
         "Acme put out a new app",
         "Rocket"},
        {{{"type", "developer_gone_app"}, {"developer", "Acme"}, {"app", "Rocket"}},
         "Acme has an app less",
         "Rocket is no longer on the App Store"},
        {{{"type", "suggest_started"},
          {"keyword", "habit"},
          {"country", "us"},
          {"from", nullptr},
          {"to", 3}},
         "Apple now suggests habit",
         "After 3 letters in United States"},
        {{{"type", "suggest_sooner"},
          {"keyword", "habit"},
          {"country", "us"},
          {"from", 5},
          {"to", 3}},
         "Apple suggests habit sooner",
         "After 3 letters instead of 5 in United States"},
        {{{"type", "suggest_gone"},
          {"keyword", "habit"},
          {"country", "us"},
          {"from", 3},
          {"to", nullptr}},
         "Apple no longer suggests habit",
         "In United States; it came after 3 letters"},
        {{{"type", "moved"},
          {"app", "A"},
          {"keyword", "k"},
          {"country", "us"},
          {"from", 1.5},
          {"to", 18446744073709551615u}},
         "A moved down",
         "k in United States, outside the results to outside the results"},
        {{{"type", "Moved"}}, "", ""},
        {json::array({1, 2}), "", ""},
        {json("moved"), "", ""},
    };
    for (const auto& c : cases) {
        // The rows have no names, so a failure prints the event itself. The checks are EXPECT, so
        // one bad row does not hide the ones after it.
        SCOPED_TRACE(c.event.dump());
        const auto t = alert_text(c.event);
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.body, c.body);
    }
}

TEST(AlertText, SampleEvent) {
    // The numbers have to agree with the type: 11 to 7 crosses the top of 10, so this is what a
    // real entered_top event could hold.
    const auto event = sample_alert_event();
    EXPECT_EQ(event["app"], "Your app");
    const auto t = alert_text(event);
    // The 10 in the title is read from the event, so changing the sample's top changes this text
    // too.
    EXPECT_EQ(t.title, "Your app entered the top 10");
    EXPECT_EQ(t.body, "habit tracker in Germany, 11 to 7");
}

}  // namespace
}  // namespace velmora::engine
