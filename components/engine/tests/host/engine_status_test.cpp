#include "velmora/engine/host/engine_status.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/settings_table.hpp"

namespace velmora::engine {
namespace {

using stores::JobSource;
using testing::EngineFixture;
using Status_ = Received<EngineEvent>::Status;

std::vector<EngineEvent> drain(BroadcastReceiver<EngineEvent>& receiver) {
    std::vector<EngineEvent> out;
    for (;;) {
        auto got = receiver.try_receive();
        if (got.status != Status_::value)
            break;
        out.push_back(*got.value);
    }
    return out;
}

void queue_jobs(db::Db& db, std::string_view source, int n) {
    std::vector<db::NewJob> jobs;
    for (int i = 0; i < n; ++i) {
        jobs.push_back(db::NewJob{"page",
                                  fmt::format("page:{}:{}", source, i),
                                  *core::parse_job_source(source),
                                  nlohmann::json::object(),
                                  0,
                                  {}});
    }
    ASSERT_TRUE(db::enqueue_jobs(db, jobs, db::RunChoice::none));
}

class EngineStatusTest : public EngineFixture {
  protected:
    void SetUp() override {
        engine = open_ok();
        ASSERT_TRUE(engine);
    }
    std::shared_ptr<Engine> engine;
};

TEST_F(EngineStatusTest, OnlineChangesAreAnnouncedOnceAndAReturnWakesTheWorkers) {
    auto events = subscribe_events(*engine);
    set_online(*engine, false);
    set_online(*engine, false);
    auto ticket = engine->wake.arm();
    set_online(*engine, true);
    set_online(*engine, true);
    const auto got = drain(events);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].dump(), R"({"online":false,"type":"network"})");
    EXPECT_EQ(got[1].dump(), R"({"online":true,"type":"network"})");
    EXPECT_TRUE(engine->wake.wait_for(ticket, clock, std::chrono::seconds(30)));
}

TEST_F(EngineStatusTest, ThreeFailuresInARowAnnounceABrokenSourceOnce) {
    auto events = subscribe_events(*engine);
    for (int i = 0; i < 4; ++i)
        count_source_failure(*engine, JobSource::apple_search);
    auto got = drain(events);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].dump(), R"({"label":"App Store search","type":"broken"})");
    EXPECT_EQ(engine_status(*engine)->broken, std::vector<std::string>{"App Store search"});
    clear_source_failures(*engine, JobSource::apple_search);
    EXPECT_TRUE(engine_status(*engine)->broken.empty());
    for (int i = 0; i < 3; ++i)
        count_source_failure(*engine, JobSource::apple_search);
    EXPECT_EQ(drain(events).size(), 1u);
}

TEST_F(EngineStatusTest, AiChangeIsFollowedByALibraryEvent) {
    auto events = subscribe_events(*engine);
    emit_ai_change(*engine, "Claude", "added 3 keywords", 12);
    emit_ai_change(*engine, "Cursor", "renamed", std::nullopt);
    auto got = drain(events);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].dump(), R"({"text":"Claude added 3 keywords","type":"ai-change","undo":12})");
    EXPECT_EQ(got[1].dump(), R"({"type":"library"})");
    EXPECT_TRUE(got[2]["undo"].is_null());
}

TEST_F(EngineStatusTest, TimeLeft) {
    EXPECT_EQ(estimate_time_left(*engine), 0);
    // Slowed sources without queued jobs add nothing.
    engine->slowed["apple_search"] = SlowedEntry{clock.now_secs() + 500, 1};
    EXPECT_EQ(estimate_time_left(*engine), 0);
    engine->slowed.clear();

    queue_jobs(*engine->db, "apple_search", 10);
    EXPECT_EQ(estimate_time_left(*engine), 60);  // 10 x 6 s

    // Four known durations: the pace still holds; five: their mean, but never under 0.9 x pace.
    engine->job_times[JobSource::apple_search] = {1, 1, 1, 1};
    EXPECT_EQ(estimate_time_left(*engine), 60);
    engine->job_times[JobSource::apple_search] = {1, 1, 1, 1, 1};
    EXPECT_EQ(estimate_time_left(*engine), 54);
    engine->job_times[JobSource::apple_search] = {10, 10, 10, 10, 10};
    EXPECT_EQ(estimate_time_left(*engine), 100);

    // A slowed source waits first.
    engine->slowed["apple_search"] = SlowedEntry{clock.now_secs() + 500, 1};
    EXPECT_EQ(estimate_time_left(*engine), 600);

    // The largest source wins.
    queue_jobs(*engine->db, "apple_page", 100);  // 100 x 12 s
    EXPECT_EQ(estimate_time_left(*engine), 1200);
}

TEST_F(EngineStatusTest, StatusShape) {
    engine->slowed["play"] = SlowedEntry{clock.now_secs() + 100, 1};
    engine->slowed["apple_page"] = SlowedEntry{clock.now_secs() - 1, 1};  // passed
    engine->paused = true;
    auto status = engine_status(*engine);
    ASSERT_TRUE(status);
    const auto json = status_json(*status);
    EXPECT_EQ(
        json.dump(),
        fmt::format(
            R"({{"progress":{{"running":false,"total":0,"done":0,"failed":0,"shared":0,"waitingPages":0,"started":null,"finished":null}},"left":0,"paused":true,"online":true,"onBattery":false,"slowed":[{{"source":"play","label":"Google Play","until":{}}}],"nextCheck":{},"broken":[],"diskFull":false}})",
            clock.now_secs() + 100, status->next_check));
}

TEST_F(EngineStatusTest, NextCheckIsStrictlyLater) {
    Settings s = default_settings();
    const std::int64_t day = 1'700'006'400;  // 2023-11-15 00:00:00 UTC
    EXPECT_EQ(next_check_at(s, day + 5 * 3600 + 59 * 60), day + 6 * 3600);
    EXPECT_EQ(next_check_at(s, day + 6 * 3600), day + 86'400 + 6 * 3600);
    s.check_at = "7 am";
    EXPECT_EQ(next_check_at(s, day), day + 6 * 3600);
}

TEST_F(EngineStatusTest, SourceQueuesAtTheCurrentSpeed) {
    queue_jobs(*engine->db, "play", 3);
    auto queues = source_queues(*engine);
    ASSERT_TRUE(queues);
    ASSERT_EQ(queues->size(), 6u);
    EXPECT_EQ(
        (*queues)[4].dump(),
        R"({"source":"play","label":"Google Play","waiting":3,"perMinute":8.0,"until":null})");
}

TEST_F(EngineStatusTest, PausingStoresFirstThenAnnounces) {
    auto events = subscribe_events(*engine);
    auto ticket = engine->wake.arm();
    ASSERT_TRUE(set_paused(*engine, true));
    EXPECT_TRUE(engine->paused);
    EXPECT_EQ(db::read_setting_text(*engine->db, "paused")->value(), "true");
    EXPECT_TRUE(engine->wake.wait_for(ticket, clock, std::chrono::seconds(1)));
    ASSERT_TRUE(set_paused(*engine, true));  // again: stored, woken and announced again
    EXPECT_EQ(drain(events).size(), 2u);

    // A store that fails changes nothing.
    {
        auto writer = engine->db->lock_writer();
        ASSERT_TRUE(writer->execute(
            "CREATE TRIGGER no_pause BEFORE UPDATE ON settings WHEN NEW.key='paused' "
            "BEGIN SELECT RAISE(ABORT,'refused'); END"));
    }
    auto failed = set_paused(*engine, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "INTERNAL");
    EXPECT_TRUE(engine->paused);
    EXPECT_TRUE(drain(events).empty());
}

}  // namespace
}  // namespace velmora::engine
