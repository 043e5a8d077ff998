#pragma once

#include <memory>

#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/runtime/task_set.hpp"

namespace velmora::engine {

// The engine's running background work. Destroying it stops the engine (the stopping flag and
// its stop token), waits for every task and every side task (`Engine::side_tasks`) and writes
// the settings values that still wait (setting_writer.hpp); the shell keeps it for the life of
// the process.
class EngineTasks {
  public:
    explicit EngineTasks(std::shared_ptr<Engine> engine);
    EngineTasks(const EngineTasks&) = delete;
    EngineTasks& operator=(const EngineTasks&) = delete;
    ~EngineTasks();

    TaskSet& tasks() { return *tasks_; }
    Engine& engine() { return *engine_; }

  private:
    std::shared_ptr<Engine> engine_;
    std::unique_ptr<TaskSet> tasks_;
};

// Starts the engine's background work, in this order: the Google Play route, one source worker
// per job source (apple_search, apple_page, apple_feeds, apple_hints, play, play_search), the
// ticker (its first tick at once), the online-service sync (once the engine's secrets are in).
// `hooks` are kept in the engine.
std::unique_ptr<EngineTasks> start_engine(std::shared_ptr<Engine> engine, EngineHooks hooks);

}  // namespace velmora::engine
