#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

// Wakes every source worker waiting on the engine's notifier now; stores nothing for later.
void wake_workers(Engine& engine);

// Sends an event to every current subscriber; never waits, never fails.
void emit_event(Engine& engine, EngineEvent event);

// A receiver of every event sent from now on.
BroadcastReceiver<EngineEvent> subscribe_events(Engine& engine);

// Records whether the store was in reach; a change is announced ({"type":"network"}) and a
// return to online wakes the workers.
void set_online(Engine& engine, bool online);

// A success of the source: its failure count goes.
void clear_source_failures(Engine& engine, stores::JobSource source);

// One more failure of the source; the step from two to three announces it broken once.
void count_source_failure(Engine& engine, stores::JobSource source);

// {"type":"library"}.
void emit_library_changed(Engine& engine);

// {"type":"ai-change","text":"<client> <summary>","undo":id or null}, then library.
void emit_ai_change(Engine& engine, std::string_view client, std::string_view summary,
                    std::optional<std::int64_t> undo);

// The checks could not store what they did because the disk is full: the first time (until
// they store something again) the user is told by a "toast" event, and the status says so
// (`diskFull`) instead of promising progress.
void note_disk_full(Engine& engine);
// The checks stored a result again: the status no longer says the disk is full.
void note_disk_space(Engine& engine);

// Whether the source is slowed down now, and until when (0 without an entry).
struct SourceSlowdown {
    bool slowed = false;
    std::int64_t until = 0;
};
SourceSlowdown source_slowdown(const Engine& engine, stores::JobSource source);

struct SlowedSource {
    std::string source;
    std::string label;
    std::int64_t until = 0;
    friend bool operator==(const SlowedSource&, const SlowedSource&) = default;
};

// The engine's state for the UI, the menu-bar icon and the updater.
struct Status {
    db::RunStatus progress;
    std::int64_t left = 0;
    bool paused = false;
    bool online = true;
    bool on_battery = false;
    std::vector<SlowedSource> slowed;
    std::int64_t next_check = 0;
    std::vector<std::string> broken;
    bool disk_full = false;
};

ApiResult<Status> engine_status(Engine& engine);
// Members in the order progress, left, paused, online, onBattery, slowed, nextCheck, broken,
// diskFull.
nlohmann::ordered_json status_json(const Status& status);

// Seconds of queued work: per source its jobs times max(time per job, 0.9 x pace) plus its
// slow-down wait; the largest of the six, rounded up. 0 when the queue cannot be read.
std::int64_t estimate_time_left(Engine& engine);

// One object per source: source, label, waiting, perMinute (at the current speed), until.
ApiResult<nlohmann::ordered_json> source_queues(Engine& engine);

// The next local time of `checkAt` strictly after `now_secs`, as Unix seconds.
std::int64_t next_check_at(const Settings& settings, std::int64_t now_secs);

// Pauses or resumes checking: stores "paused" first, and only then changes the flag, wakes the
// workers and announces {"type":"progress"}; a failed store changes nothing.
ApiResult<void> set_paused(Engine& engine, bool on);

}  // namespace velmora::engine
