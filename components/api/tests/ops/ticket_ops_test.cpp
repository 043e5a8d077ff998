/*
 * Checks support tickets and crash reports against a fake online service on the loopback, with the
 * engine's clock held at `kNow`. A message first goes into the outbox and is then sent: success or
 * a final refusal removes it, while an unreachable or stopped service leaves it queued. Faults
 * injected into the fake decide which path a call takes and stay in force until `clear_faults` or
 * until used up. Results are read from the answer, the requests the fake recorded, the outbox
 * table and the crash file in the data folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/crash_report.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

using engine::testing::ServiceFault;
using nlohmann::json;

class TicketOpsTest : public testing::ServiceApiFixture {
  protected:
    // Lists the queued items, including those whose next attempt lies ahead: `due_outbox` goes by
    // the clock, so it is moved ten days on for the query and then put back. The failure check is
    // `EXPECT_TRUE` because the fatal `ASSERT` macros cannot be used in a function that returns a
    // value.
    std::vector<db::OutboxItem> outbox() {
        auto clock_later = kNow + 10 * 86'400;  // everything queued is due by then
        clock.set_now_secs(clock_later);
        auto due = db::due_outbox(*engine_->db);
        clock.set_now_secs(kNow);
        EXPECT_TRUE(due);
        return due ? *due : std::vector<db::OutboxItem>{};
    }
    std::filesystem::path crash_file() const { return engine_->data_dir / "crash.json"; }
};

TEST_F(TicketOpsTest, TicketsAnswersTheStoredListAndRefreshesOnlyWhenAsked) {
    EXPECT_EQ(ok("tickets"), (json{{"tickets", json::array()}}));
    EXPECT_EQ(ok("tickets", json{{"fresh", false}}), (json{{"tickets", json::array()}}));
    // Neither a missing `fresh` nor a false one may reach the network; both answer from storage.
    EXPECT_EQ(fake.request_count(), 0u);

    // Offline with nothing stored: the empty list, no event.
    auto events = engine::subscribe_events(*engine_);
    go_offline();
    EXPECT_EQ(ok("tickets", json{{"fresh", true}}), (json{{"tickets", json::array()}}));
    EXPECT_EQ(types(events), std::vector<std::string>{});
    fake.clear_faults();

    // The answer has a field beside the list, `more`, and the comparison below covers the whole
    // object, so it must be stored and returned as it came.
    fake.set_tickets_answer(R"({"tickets":[{"id":"t9","unread":2}],"more":true})");
    const json stored = json::parse(R"({"tickets":[{"id":"t9","unread":2}],"more":true})");
    EXPECT_EQ(ok("tickets", json{{"fresh", true}}), stored);
    EXPECT_EQ(types(events), std::vector<std::string>{"tickets"});

    // A failed refresh falls back to the stored list and does not report the failure.
    go_offline();
    EXPECT_EQ(ok("tickets", json{{"fresh", true}}), stored);
    EXPECT_EQ(fails("tickets", json{{"fresh", "yes"}}).code, "VALIDATION_FAILED");
}

TEST_F(TicketOpsTest, TicketsReadMarksThenRefreshesAndNeverFails) {
    EXPECT_EQ(ok("tickets.read"), json(nullptr));
    // The order matters: fetching the list before marking it read would store unread counts that
    // are already out of date.
    EXPECT_EQ(requests(), (std::vector<std::string>{"POST /v1/tickets/read", "GET /v1/tickets"}));
    EXPECT_EQ(fake.requests_to("/v1/tickets/read").front().json(), json::object());
    go_offline();
    EXPECT_EQ(ok("tickets.read"), json(nullptr));
}

TEST_F(TicketOpsTest, NewTicketGoesOutAtOnceAndTheListFollows) {
    const json ticket{
        {"topic", "bug"}, {"subject", "Ranks"}, {"message", "Hi"}, {"technical", true}};
    auto answer = ok("ticket.new", ticket);
    EXPECT_EQ(answer["sent"], true);
    ASSERT_EQ(answer["tickets"]["tickets"].size(), 1u);
    EXPECT_EQ(answer["tickets"]["tickets"][0]["subject"], "Ranks");
    // The prefix also matches the list request that follows the send, so the list holds both. The
    // post is at the front because it went out first.
    auto posted = fake.requests_to("/v1/tickets");
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front().method, "POST");
    EXPECT_EQ(posted.front().json(), ticket);
    auto idem = posted.front().header("idempotency-key");
    ASSERT_TRUE(idem);
    // Seven characters are the prefix "ticket-", which leaves 24 for the part that tells one
    // message from another.
    EXPECT_EQ(idem->size(), 31u);
    EXPECT_TRUE(idem->starts_with("ticket-"));
    // The queued copy has to be gone after a successful send, or the message would go out a second
    // time.
    EXPECT_TRUE(outbox().empty());

    const auto id = answer["tickets"]["tickets"][0]["id"].get<std::string>();
    answer = ok("ticket.reply", json{{"id", id}, {"message", "More"}});
    EXPECT_EQ(answer["sent"], true);
    EXPECT_EQ(answer["tickets"]["tickets"][0]["messages"].size(), 2u);

    // Whatever else is given, closing sends the empty object.
    answer = ok("ticket.close", json{{"id", id}, {"message", "ignored"}});
    EXPECT_EQ(answer["tickets"]["tickets"][0]["status"], "closed");
    EXPECT_EQ(fake.requests_to("/v1/tickets/" + id + "/close").front().json(), json::object());
}

TEST_F(TicketOpsTest, OfflineMessagesWaitInTheOutbox) {
    go_offline();
    auto answer = ok("ticket.new", json{{"subject", "Offline"}, {"message", "Later"}});
    // `tickets` is null here because no list was ever stored; it is not an empty list.
    EXPECT_EQ(answer, (json{{"sent", false}, {"tickets", nullptr}}));
    auto first = ok("ticket.new", json{{"subject", "Offline"}, {"message", "Later"}});
    EXPECT_EQ(first["sent"], false);
    auto items = outbox();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        EXPECT_EQ(item.kind, "ticket");
        EXPECT_EQ(item.payload["path"], "/v1/tickets");
        EXPECT_EQ(item.payload["body"], (json{{"subject", "Offline"}, {"message", "Later"}}));
    }
    // Two messages with the same text are still two messages. With equal keys they could not be
    // told apart from a repeated send of one.
    EXPECT_NE(items[0].idem, items[1].idem);
    EXPECT_EQ(ok("outbox"), (json{{"waiting", 2}}));

    // With a stored list, the stored list is answered beside `sent` false.
    ASSERT_TRUE(db::save_setting_value(*engine_->db, "tickets", json{{"tickets", {1}}}));
    EXPECT_EQ(ok("ticket.close", json{{"id", "t1"}})["tickets"], (json{{"tickets", {1}}}));
}

TEST_F(TicketOpsTest, TicketIdsThatCannotGoIntoAPathQueueNothing) {
    struct Case {
        std::string id;
        bool queued;
    };
    // An accepted id has 1 to 63 characters. "a-b-" plus 59 letters is exactly 63 and passes with
    // its hyphens, while 64 fails. Underscore, slash, dot and space are refused, so an id cannot
    // lead the request to another path: "../tickets" never becomes part of one.
    const std::vector<Case> cases = {
        {std::string(63, 'a'), true},
        {"a-b-" + std::string(59, 'Z'), true},
        {std::string(64, 'a'), false},
        {"", false},
        {"a_b", false},
        {"a/b", false},
        {"../tickets", false},
        {"a b", false},
    };
    // Being offline keeps each accepted message in the outbox, where it can be counted.
    go_offline();
    std::size_t waiting = 0;
    // `waiting` runs on across both methods. Each has two accepted ids, so it ends at 4, and
    // comparing after each case shows at once which id was queued wrongly.
    for (const auto& method : {"ticket.reply", "ticket.close"}) {
        for (const auto& c : cases) {
            auto answer = call(method, json{{"id", c.id}, {"message", "x"}});
            if (c.queued) {
                ASSERT_TRUE(answer) << method << " " << c.id;
                ++waiting;
            } else {
                ASSERT_FALSE(answer) << method << " " << c.id;
                EXPECT_EQ(answer.error().code, "NOT_FOUND");
                EXPECT_EQ(answer.error().message, "That is not here any more.");
            }
            EXPECT_EQ(outbox().size(), waiting) << method << " " << c.id;
        }
    }
    EXPECT_EQ(outbox().front().payload["path"],
              "/v1/tickets/" + std::string(63, 'a') + "/messages");
    // The id is valid here, so the missing message is what fails. Arguments are checked before
    // anything is queued, which the last size check confirms.
    EXPECT_EQ(fails("ticket.reply", json{{"id", "t1"}}).detail.value_or(""),
              "message: invalid type: null, expected a string");
    EXPECT_EQ(fails("ticket.close").code, "VALIDATION_FAILED");
    EXPECT_EQ(outbox().size(), waiting);
}

TEST_F(TicketOpsTest, ARefusedMessageIsNotReportedAsSent) {
    // A 422 is an answer from the service, not a failure to reach it, so its code and message are
    // passed on to the caller.
    fake.inject("/v1/tickets", ServiceFault::error(422, "VALIDATION_FAILED", "Too short."));
    auto error = fails("ticket.new", json{{"message", "x"}});
    EXPECT_EQ(error.code, "VALIDATION_FAILED");
    EXPECT_EQ(error.message, "Too short.");
    // Refused for good: it does not wait to be sent again.
    EXPECT_TRUE(outbox().empty());
}

TEST_F(TicketOpsTest, CrashReportIsOfferedOnlyWhenReportsAreOn) {
    EXPECT_EQ(ok("crash"), json(nullptr));
    // There is one crash file, and a later note replaces the earlier one: further down, the
    // offered report is the "second".
    EXPECT_EQ(ok("crash.note", json{{"message", "first"}, {"stack", "a"}}), json(nullptr));
    EXPECT_EQ(ok("crash.note", json{{"message", "second"}, {"stack", "b"}}), json(nullptr));
    ASSERT_TRUE(std::filesystem::exists(crash_file()));
    // Off by default: kept but not offered, and answering without sending removes it.
    EXPECT_EQ(ok("crash"), json(nullptr));
    // Even with `send` true nothing leaves the machine while the setting is off; the answer just
    // clears the file.
    EXPECT_EQ(ok("crash.answer", json{{"send", true}}), json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(crash_file()));
    EXPECT_TRUE(fake.crash_reports().empty());

    ok("settings.set", json{{"crashReports", true}});
    ok("crash.note", json{{"message", "first"}, {"stack", "a"}});
    ok("crash.note", json{{"message", "second"}, {"stack", "b"}});
    auto report = ok("crash");
    EXPECT_EQ(report, engine::crash_report("second", "b"));

    go_offline();
    // A failed send keeps the file, so the same report can be answered again once the service is
    // back.
    auto error = fails("crash.answer", json{{"send", true}});
    EXPECT_EQ(error.code, "SERVER_UNAVAILABLE");
    EXPECT_TRUE(std::filesystem::exists(crash_file()));
    fake.clear_faults();
    EXPECT_EQ(ok("crash.answer", json{{"send", true}}), json(nullptr));
    ASSERT_EQ(fake.crash_reports().size(), 1u);
    // What is sent equals what `crash` offered, so the user has seen exactly what leaves the
    // machine.
    EXPECT_EQ(fake.crash_reports()[0], report);
    EXPECT_FALSE(std::filesystem::exists(crash_file()));

    ok("crash.note", json{{"message", "third"}, {"stack", "c"}});
    // Declining deletes the file without a request, which is why the fake still counts one report
    // below.
    EXPECT_EQ(ok("crash.answer", json{{"send", false}}), json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(crash_file()));
    EXPECT_EQ(fake.crash_reports().size(), 1u);
    // Nothing to answer any more is no error.
    EXPECT_EQ(ok("crash.answer", json{{"send", true}}), json(nullptr));

    EXPECT_EQ(fails("crash.answer").detail.value_or(""),
              "send: invalid type: null, expected a boolean");
    // A note without `stack` is refused before anything is written, so no half-filled crash file
    // appears.
    EXPECT_EQ(fails("crash.note", json{{"message", "m"}}).code, "VALIDATION_FAILED");
    EXPECT_FALSE(std::filesystem::exists(crash_file()));
}

// A call that waits on the service ends at that wait when its caller stops it; what it queued
// before stays queued and still due (a stopped send is no failed attempt).
TEST_F(TicketOpsTest, AStoppedServiceCallEndsAtItsWaitAndKeepsWhatItQueued) {
    struct Case {
        const char* method;
        json args;
        const char* path;
        bool queues;
    };
    // `queues` separates messages that survive a stop from calls whose result is needed now. A
    // ticket is kept and sent later; adding or confirming a channel leaves nothing behind and
    // fails.
    const Case cases[] = {
        {"ticket.new", json{{"subject", "Help"}, {"message", "The app does not start."}},
         "/v1/tickets", true},
        {"channel.add", json{{"kind", "email"}, {"address", "me@example.com"}},
         "/v1/alerts/channels", false},
        {"channel.confirm", json{{"id", "c1"}, {"code", "123456"}}, "/v1/alerts/channels/c1/",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Clearing first removes the stall of the previous case, so each round has just its own
        // fault.
        fake.clear_faults();
        fake.inject(c.path, ServiceFault::stall());
        const auto before = fake.request_count();
        std::stop_source stop;
        // The call blocks on the stalled request, so it runs on a second thread while this one
        // triggers the stop through the token.
        auto answer = std::async(std::launch::async, [&] {
            return dispatch_call(engine_, c.method, c.args, stop.get_token());
        });
        // Waits up to 500 times 10 ms, about five seconds, for the request to arrive. Stopping
        // earlier could end the call before its wait on the service, which is the point under
        // test.
        for (int i = 0; i < 500 && fake.request_count() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(fake.request_count(), before) << "the request never reached the service";
        stop.request_stop();
        const auto done = answer.get();
        if (c.queues) {
            ASSERT_TRUE(done) << done.error().message;
            EXPECT_EQ((*done)["sent"], false);
            // This asks at the present time instead of using `outbox()`, which looks ten days
            // ahead. An item pushed back by a failed attempt would be missing here, so finding it
            // proves that it is still due now.
            auto due = db::due_outbox(*engine_->db);
            ASSERT_TRUE(due);
            ASSERT_EQ(due->size(), 1u);
            EXPECT_EQ(due->front().attempts, 0);
        } else {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().code, "SERVER_UNAVAILABLE");
            // The code is the same as for an unreachable service; the detail is what tells a
            // stopped call apart.
            EXPECT_EQ(done.error().detail, "stopped");
        }
    }
}

}  // namespace
}  // namespace velmora::api
