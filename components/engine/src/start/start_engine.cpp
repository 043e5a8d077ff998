#include "velmora/engine/start/start_engine.hpp"

#include "velmora/engine/host/setting_writer.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/engine/start/engine_secrets.hpp"
#include "velmora/engine/start/ticker.hpp"

namespace velmora::engine {

EngineTasks::EngineTasks(std::shared_ptr<Engine> engine)
    : engine_(std::move(engine)), tasks_(std::make_unique<TaskSet>()) {}

EngineTasks::~EngineTasks() {
    stop_engine(*engine_);
    tasks_->join_all();
    engine_->side_tasks.join_all();
    // What an AI client did last, among others, is there after a restart.
    store_waiting_settings(*engine_);
}

std::unique_ptr<EngineTasks> start_engine(std::shared_ptr<Engine> engine, EngineHooks hooks) {
    engine->hooks = std::move(hooks);
    auto running = std::make_unique<EngineTasks>(engine);
    TaskSet& tasks = running->tasks();
    apply_play_route(*engine);
    const std::stop_token stop = engine->stop.get_token();
    if (engine->hooks.run_source_worker) {
        for (stores::JobSource source : stores::all_job_sources) {
            tasks.spawn(
                [engine, source, stop] { engine->hooks.run_source_worker(engine, source, stop); });
        }
    }
    tasks.spawn([engine, &tasks] { run_ticker(engine, tasks); });
    if (engine->hooks.run_service_sync) {
        // Its requests are signed with the device key, which may still be asked of the user.
        tasks.spawn([engine, stop] {
            if (wait_for_secrets(*engine, stop))
                engine->hooks.run_service_sync(engine, stop);
        });
    }
    return running;
}

}  // namespace velmora::engine
