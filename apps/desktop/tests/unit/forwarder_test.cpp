/*
 * Checks how events from the engine's feed reach the page, the notifications, the pending page and
 * the tray. Most cases call forward_events on the test's own thread: a ScriptedFeed hands out
 * prepared steps and a Recorder's sinks note what comes out. Feed and forwarder share one
 * ManualClock, so minutes of pacing pass without waiting. The last case starts the real forwarder
 * thread on a fake engine and counts the process's threads to see that it ends.
 */
#include "shell/forwarder.hpp"

#include <gmock/gmock.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "shell/shell.hpp"
#include "support/fake_engine.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop {
namespace {

using namespace std::chrono_literals;

// A feed that gives its steps in order, moving the clock by each step's wait first; then closes.
class ScriptedFeed final : public EventFeed {
  public:
    struct Step {
        std::chrono::milliseconds after;
        EventWait wait;
    };
    ScriptedFeed(core::ManualClock& clock, std::deque<Step> steps)
        : clock_(clock), steps_(std::move(steps)) {}
    EventWait next(std::chrono::milliseconds) override {
        // The closed answer is what ends forward_events; the tests call it on their own thread, so
        // without it they would not return.
        if (steps_.empty())
            return {EventWait::Kind::closed, nullptr};
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // The clock moves before the step is handed over, so the forwarder handles it at the later
        // time: a 500ms step after one at 10s is seen at 10.5s.
        clock_.advance(step.after);
        return step.wait;
    }

  private:
    core::ManualClock& clock_;
    std::deque<Step> steps_;
};

ScriptedFeed::Step event(std::chrono::milliseconds after, nlohmann::json e) {
    return {after, {EventWait::Kind::event, std::move(e)}};
}

struct Recorder {
    std::vector<nlohmann::json> emitted;
    std::vector<std::pair<std::string, std::string>> notes;
    std::vector<nlohmann::json> pages;
    int rebuilds = 0;
    bool tray = true;
    // The sinks hold `this`, so the Recorder must stay in place and outlive their use. The tray
    // flag is read at each call, not copied here.
    ForwarderSinks sinks() {
        return {[this](const nlohmann::json& e) { emitted.push_back(e); },
                [this](const std::string& t, const std::string& b) { notes.emplace_back(t, b); },
                [this](nlohmann::json p) { pages.push_back(std::move(p)); },
                [this] { return tray; }, [this] { ++rebuilds; }};
    }
};

TEST(Forwarder, NotifyEventsBecomeNotificationsAndPendingPages) {
    core::ManualClock clock;
    // The first event has a whole productId and gives a page; 1.5 and the string "42" are not
    // whole numbers and give none. A missing title, or one that is no string such as 7, reads as
    // empty text, but the notification still comes.
    ScriptedFeed feed(
        clock,
        {event(0ms, {{"type", "notify"}, {"title", "Moved"}, {"body", "up 3"}, {"productId", 42}}),
         event(0ms, {{"type", "notify"}, {"productId", 1.5}}),
         event(0ms, {{"type", "notify"}, {"title", 7}, {"productId", "42"}})});
    Recorder r;
    forward_events(feed, r.sinks(), clock);
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0], (std::pair<std::string, std::string>{"Moved", "up 3"}));
    EXPECT_EQ(r.notes[1], (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(r.notes[2], (std::pair<std::string, std::string>{"", ""}));
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0], (nlohmann::json{{"to", "/app/42/keywords"}}));
    EXPECT_EQ(r.emitted.size(), 3u);  // forwarded to the page too
}

TEST(Forwarder, GapsBecomeOneLibraryEventAndTimeoutsForwardNothing) {
    core::ManualClock clock;
    ScriptedFeed feed(clock, {event(0ms, {{"type", "keyword"}}),
                              {0ms, {EventWait::Kind::missed, nullptr}},
                              {60s, {EventWait::Kind::timeout, nullptr}},
                              event(0ms, {{"type", "progress"}})});
    Recorder r;
    forward_events(feed, r.sinks(), clock);
    ASSERT_EQ(r.emitted.size(), 3u);
    EXPECT_EQ(r.emitted[1], (nlohmann::json{{"type", "library"}}));
    EXPECT_EQ(r.emitted[2], (nlohmann::json{{"type", "progress"}}));
}

TEST(Forwarder, TrayRebuildsArePaced) {
    core::ManualClock clock;
    Recorder r;
    // 10 s in, "finished" rebuilds; 0.5 s later not; 1.2 s after the first it does; "progress"
    // 19 s later not; the minute's timeout 20 s or more after the last rebuild does.
    ScriptedFeed feed(clock, {event(10s, {{"type", "finished"}}),
                              event(500ms, {{"type", "finished"}}),
                              event(700ms, {{"type", "finished"}}),
                              event(19s, {{"type", "progress"}}),
                              {60s, {EventWait::Kind::timeout, nullptr}}});
    auto sinks = r.sinks();
    forward_events(feed, sinks, clock);
    // Rebuilds come at 10s, at 11.2s and at 90.2s, the last one 79s after the one before.
    EXPECT_EQ(r.rebuilds, 3);

    // Without a tray nothing is rebuilt.
    Recorder none;
    none.tray = false;
    ScriptedFeed quiet(clock, {event(10s, {{"type", "library"}})});
    forward_events(quiet, none.sinks(), clock);
    EXPECT_EQ(none.rebuilds, 0);
}

TEST(Forwarder, ABurstCostsOneRebuild) {
    core::ManualClock clock;
    std::deque<ScriptedFeed::Step> steps;
    for (int i = 0; i < 10'000; ++i)
        steps.push_back(event(0ms, {{"type", i % 2 ? "finished" : "keyword"}}));
    // Added last but put in front, so it moves the clock to 2s first; the 10,000 steps behind it
    // have no wait, so the first rebuild among them holds back the rest.
    steps.push_front(event(2s, {{"type", "progress"}}));
    ScriptedFeed feed(clock, std::move(steps));
    Recorder r;
    forward_events(feed, r.sinks(), clock);
    EXPECT_EQ(r.emitted.size(), 10'001u);
    EXPECT_EQ(r.rebuilds, 1);
}

// A feed with nothing to say until it is closed, as the engine's stop closes its feed.
class QuietFeed final : public EventFeed {
  public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool closed = false;
    };
    explicit QuietFeed(std::shared_ptr<State> state) : state_(std::move(state)) {}
    EventWait next(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(state_->mutex);
        // wait_for returns the predicate's value, so a close made before the wait, or just as the
        // time runs out, is still reported as closed.
        if (state_->changed.wait_for(lock, timeout, [&] { return state_->closed; }))
            return {EventWait::Kind::closed, nullptr};
        return {EventWait::Kind::timeout, nullptr};
    }

  private:
    std::shared_ptr<State> state_;
};

// Linux lists each thread of the process as an entry in /proc/self/task.
std::size_t running_threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST(EventForwarder, EndsWithItsFeedAndLeavesNoThreadOfItsOwn) {
    velmora::testing::TempDir dir;
    auto engine = std::make_shared<testing::FakeEngine>(dir.path());
    auto state = std::make_shared<QuietFeed::State>();
    engine->feed = [state] { return std::make_unique<QuietFeed>(state); };
    const std::size_t before = running_threads();

    core::Thread forwarder = spawn_event_forwarder(engine);
    EXPECT_GT(running_threads(), before);
    {
        // The lock must be let go before the join: the feed's wait takes the same mutex again to
        // see `closed`, and would otherwise block the thread being joined.
        std::lock_guard lock(state->mutex);
        state->closed = true;
        state->changed.notify_all();
    }
    forwarder.join();
    // The tray's first menu, due two seconds after the start, ended with the forwarder too.
    EXPECT_EQ(running_threads(), before);
}

}  // namespace
}  // namespace velmora::desktop
