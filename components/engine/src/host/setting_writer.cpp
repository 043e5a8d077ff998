#include "velmora/engine/host/setting_writer.hpp"

#include <system_error>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/settings_table.hpp"

namespace velmora::engine {

void store_waiting_settings(Engine& engine) {
    auto& waiting = engine.unstored_settings;
    // One writer at a time, each taking the newest values when it begins: the last to commit
    // wrote the newest.
    std::lock_guard storing(waiting.store_mutex);
    std::map<std::string, std::string, std::less<>> values;
    {
        std::lock_guard lock(waiting.mutex);
        values.swap(waiting.values);
    }
    for (const auto& [key, value] : values) {
        (void)db::write_transaction(*engine.db, [&](db::WriteTx& writer) {
            return db::upsert_setting(writer, key, value);
        });
    }
}

void store_setting_later(Engine& engine, std::string_view key, std::string value) {
    auto& waiting = engine.unstored_settings;
    {
        std::lock_guard lock(waiting.mutex);
        if (auto it = waiting.values.find(key); it != waiting.values.end()) {
            it->second = std::move(value);
        } else {
            waiting.values.emplace(std::string(key), std::move(value));
        }
        if (std::exchange(waiting.writing, true)) {
            return;  // the running writer takes it
        }
    }
    try {
        engine.side_tasks.spawn([&engine] {
            auto& waiting = engine.unstored_settings;
            for (;;) {
                store_waiting_settings(engine);
                std::lock_guard lock(waiting.mutex);
                if (waiting.values.empty()) {
                    waiting.writing = false;
                    return;
                }
            }
        });
    } catch (const std::system_error&) {
        // No thread now: the values wait for the next one, or for the stop.
        std::lock_guard lock(waiting.mutex);
        waiting.writing = false;
    }
}

}  // namespace velmora::engine
