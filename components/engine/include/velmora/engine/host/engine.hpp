#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/results/search_answers.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/data_folder_lock.hpp"
#include "velmora/engine/host/deepl_options.hpp"
#include "velmora/engine/host/device_key.hpp"
#include "velmora/engine/host/engine_event.hpp"
#include "velmora/engine/host/engine_hooks.hpp"
#include "velmora/engine/host/settings.hpp"
#include "velmora/engine/host/slowed_map.hpp"
#include "velmora/engine/host/unsaved_settle.hpp"
#include "velmora/engine/runtime/broadcast.hpp"
#include "velmora/engine/runtime/fifo_semaphore.hpp"
#include "velmora/engine/runtime/notifier.hpp"
#include "velmora/engine/runtime/task_set.hpp"
#include "velmora/stores/limit/job_source.hpp"

// What the engine only points at is declared here; a file that uses one includes its header.
namespace velmora::db {
class Db;
}
namespace velmora::stores {
class SecretStore;
class Source;
class StoreClient;
}  // namespace velmora::stores

namespace velmora::engine {

class Battery;
class ServiceClient;

// A search as the shared answers are keyed: the keyword after normalize_text, the country code
// and the platform name ("iphone", "ipad", "mac").
struct SharedAnswerKey {
    std::string keyword;
    std::string country;
    std::string platform;
    friend auto operator<=>(const SharedAnswerKey&, const SharedAnswerKey&) = default;
};

// Where the engine's own secrets (the AI token, the device key) are: in the keyring (read from
// it or stored there), still asked of the user (the keyring's prompt waits for an answer), or
// made for this run only (no keyring keeps them: the next start makes new ones).
enum class SecretsKeeping { kept, asking, not_kept };

// The latest thing an AI client did.
struct AiActivity {
    std::string client;
    std::string text;
    std::int64_t at = 0;
    friend bool operator==(const AiActivity&, const AiActivity&) = default;
};

// The one engine of the process: everything the shell, the API, the AI connection and the
// background tasks reach. Made by open_engine, shared by std::shared_ptr, never rebuilt.
// Fields keep the guards noted beside them; the settings are read with settings_snapshot and
// changed only by update_settings.
class Engine {
  public:
    // Made and ended in engine.cpp, where every member's type is whole.
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Stops the engine, joins `side_tasks` and writes the settings values still waiting before
    // anything else of it goes.
    ~Engine();

    // The data folder's lock, held from the start of the open for as long as the engine lives;
    // declared first, so let go last, once the database is closed.
    DataFolderLock folder_lock;

    // The online service's two public keys (the configuration key, then the update key); a
    // built-in text that does not decode leaves its slot empty.
    std::array<std::optional<PublicKey>, 2> server_keys;
    std::string service_url;
    // Set once the secrets are in (`secrets_in`), before anything reads them.
    DeviceKey device_key;
    // URL-safe base64 (no padding) of the device's public key.
    std::string device_id;
    // The online service: base address, HTTP client, device identity and clock offset, through
    // which every service request goes (call_service).
    std::shared_ptr<ServiceClient> service;
    // Ends the online-service sync's wait early; one wake-up is kept while nobody waits.
    PermitNotifier sync_wake;
    std::filesystem::path data_dir;
    std::shared_ptr<stores::StoreClient> store;
    std::shared_ptr<db::Db> db;
    // The store operations without catch-up (workers, daily test, pictures, API) and with
    // catch-up (immediate searches).
    std::shared_ptr<stores::Source> source;
    std::shared_ptr<stores::Source> catch_up_source;
    Broadcast<EngineEvent> events;  // of kEventSlots

    // The settings in force, behind their read-write lock (held only to copy or replace).
    mutable std::shared_mutex settings_mutex;
    Settings settings;
    // Serialises whole settings updates (read, merge, store, put in force).
    std::mutex settings_update_mutex;

    // Wakes every waiting source worker at once.
    Notifier wake;
    // At most three jobs at the same time, first come first served.
    FifoSemaphore job_slots{3};

    mutable std::mutex slowed_mutex;
    SlowedMap slowed;
    // Lock order: job_times_mutex before slowed_mutex.
    mutable std::mutex job_times_mutex;
    std::map<stores::JobSource, std::deque<double>> job_times;  // the latest 20 per source
    mutable std::mutex failures_mutex;
    std::map<stores::JobSource, std::uint32_t> failures;
    // Per source, the settling of a job that its worker could not store on a full disk; the
    // worker stores it again at its next turns (and only its worker touches its entry).
    mutable std::mutex unsaved_mutex;
    std::map<stores::JobSource, UnsavedSettle> unsaved;
    mutable std::mutex shared_answers_mutex;
    std::map<SharedAnswerKey, db::SearchAnswer> shared_answers;
    // The charts whose last reading failed, by their job key: the local day of the failure (a
    // stored reading removes the entry). The chart operation stops waiting for them.
    mutable std::mutex chart_failures_mutex;
    std::map<std::string, std::int64_t, std::less<>> chart_failures;
    mutable std::mutex ai_activity_mutex;
    std::optional<AiActivity> ai_activity;
    mutable std::shared_mutex ai_token_mutex;
    std::string ai_token;
    // Where the AI token and the device key are, and whether they are in: the AI connection and
    // the online service wait for them (engine_secrets).
    mutable std::mutex secrets_mutex;
    std::condition_variable_any secrets_changed;
    SecretsKeeping secrets_keeping = SecretsKeeping::kept;
    bool secrets_in = true;  // an engine made without the open has its secrets as given
    mutable std::mutex mcp_address_mutex;
    std::optional<std::string> mcp_address;
    // Settings-table values waiting to be written off their caller's thread (setting_writer.hpp).
    struct UnstoredSettings {
        std::mutex mutex;
        std::map<std::string, std::string, std::less<>> values;  // the newest per key
        bool writing = false;                                    // a side task writes them
        std::mutex store_mutex;  // held by whoever writes, so the newest commits last
    } unstored_settings;

    // The keyword translation runs once at a time: whether it runs, and whether another start
    // came while it ran (it then runs again from the start).
    std::mutex translation_mutex;
    bool translation_running = false;
    bool translation_again = false;
    // Told when the translation ends (`translation_running` turns false).
    std::condition_variable translation_ended;
    // Where DeepL is reached (its own hosts; a loopback fake in tests).
    DeeplOptions deepl = default_deepl_options();

    // What the start could not do that the user had asked for (a backup that could not be put in
    // place), for the user to be told once: the first boot answer carries it.
    mutable std::mutex start_notice_mutex;
    std::optional<std::string> start_notice;

    std::atomic<bool> stopping{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> online{true};
    std::atomic<bool> on_battery{false};
    std::atomic<bool> run_active{false};
    // One bit per job source (by its number): its worker waits after a job that found no
    // connection (set as that wait begins, cleared as the worker's next turn begins).
    std::atomic<std::uint32_t> offline_waits{0};
    // The checks' results could not be stored because the disk is full (until one is again).
    std::atomic<bool> disk_full{false};
    // Fires with `stopping`: every engine wait that takes a stop token ends at once.
    std::stop_source stop;

    // The outside world.
    core::Clock* clock = &core::system_clock();
    std::shared_ptr<stores::SecretStore> secrets;
    std::shared_ptr<Battery> battery;
    EngineHooks hooks;

    // The threads the engine starts for a caller beside its background tasks (the keyword
    // translation, the shared pool's requests of a keyword search). They hold the engine by
    // reference, never as an owner: the stop (EngineTasks) joins them, and so does the
    // destructor of an engine that was never started. Declared last, so joined first.
    TaskSet side_tasks;
};

// A copy of the settings in force; the lock is held only for the copy.
Settings settings_snapshot(const Engine& engine);

// What the start could not do that the user asked for, once: the first call answers it, later
// ones nothing.
std::optional<std::string> take_start_notice(Engine& engine);

// Sets the stopping flag (once) and fires the engine's stop token.
void stop_engine(Engine& engine);

}  // namespace velmora::engine
