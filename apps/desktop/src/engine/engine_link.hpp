#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_error.hpp"
#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::desktop {

// What the tray's status line reads of the engine status.
struct EngineStatus {
    bool paused = false;
    bool online = true;
    std::int64_t left = 0;
    bool running = false;
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    bool disk_full = false;
};

// One rank move of the day, as the tray lists it.
struct RankMove {
    std::int64_t product_id = 0;
    std::int64_t query_id = 0;
    std::string text;
    std::string country;
    std::optional<std::int64_t> before;
    std::optional<std::int64_t> now;
};

// What one wait on the event feed gave.
struct EventWait {
    enum class Kind { event, missed, closed, timeout } kind = Kind::timeout;
    nlohmann::json event;  // for `event`
};

// A receiver of the engine's event broadcast.
class EventFeed {
  public:
    virtual ~EventFeed() = default;
    virtual EventWait next(std::chrono::milliseconds timeout) = 0;
};

// The settings the shell reads.
struct ShellSettings {
    bool onboarded = false;
    bool close_asked = false;
    bool keep_running = true;
    bool auto_update = true;
};

// The engine as the shell sees it. One implementation wraps the engine host; tests use fakes.
class EngineLink {
  public:
    virtual ~EngineLink() = default;

    virtual const std::filesystem::path& data_folder() const = 0;
    // One engine operation by name: its JSON answer or its error.
    virtual std::expected<nlohmann::json, CommandError> call(std::string_view method,
                                                             const nlohmann::json& args) = 0;
    // The same answer as the JSON text the page is sent: the value's `dump(-1, ' ', false,
    // replace)`, large answers written straight from their rows.
    virtual std::expected<std::string, CommandError> call_text(std::string_view method,
                                                               const nlohmann::json& args) {
        auto answer = call(method, args);
        if (!answer)
            return std::unexpected(std::move(answer.error()));
        return answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    virtual std::unique_ptr<EventFeed> subscribe() = 0;
    // Sets the stopping flag and wakes the engine's waiting tasks.
    virtual void stop() = 0;
    // Once the main loop has ended: stops the engine and waits for its background threads (the
    // AI connection's among them), so none runs on while the process exits.
    virtual void finish() { stop(); }

    virtual std::expected<EngineStatus, CommandError> status() = 0;
    virtual std::vector<RankMove> moves_today() = 0;
    virtual ShellSettings settings() = 0;
    virtual std::expected<void, CommandError> update_settings(const nlohmann::json& patch) = 0;
    virtual bool paused() = 0;
    virtual void set_paused(bool on) = 0;
    virtual void check_all() = 0;
    // The folder for backups (the setting, else "backups" in the data folder).
    virtual std::filesystem::path backup_folder() = 0;
    // Idle database connections give back their spare memory.
    virtual void release_memory() = 0;
    // A picture from the stores' image hosts through the engine's store client.
    virtual std::expected<std::string, std::string> fetch_picture(std::string_view url) = 0;
    // A settings-table text value, and its write in a transaction of its own.
    virtual std::optional<std::string> read_setting(std::string_view key) = 0;
    virtual bool write_setting(std::string_view key, std::string_view value) = 0;
    // The online service's https origin, without a trailing slash.
    virtual std::string service_base() const = 0;
};

// The per-user data folder of the app (the engine's one resolver); none when there is none.
std::optional<std::filesystem::path> resolve_data_folder();

struct BootOptions {
    // The stores and the online service are loopback fakes (the test shell).
    std::optional<stores::TestTransport> test_transport;
    // The online service's base address in place of the shipped one.
    std::optional<std::string> service_url;
    // The stores' answers come from this source (a fake store), pictures included; the store
    // client the engine keeps reaches nothing but a closed loopback port. Secrets stay in memory.
    std::shared_ptr<stores::Source> source;
    // The online service's HTTP settings (a loopback fake) in place of the shipped ones.
    std::optional<stores::HttpOptions> service_http;
};

// Opens and starts the engine on `data_folder`, or gives why it could not.
std::expected<std::shared_ptr<EngineLink>, CommandError> boot_engine(
    const std::filesystem::path& data_folder, const BootOptions& options = {});

// The backups of the data folder for the rescue screen, and the restore of one (needs no engine).
std::expected<nlohmann::json, CommandError> rescue_backups(const std::filesystem::path& data_folder,
                                                           const std::optional<std::string>& path);

// Starts the AI connection's supervisor for the started engine.
void start_mcp_server(const std::shared_ptr<EngineLink>& engine);

// The stdio bridge of the AI connection; returns when it ends.
void run_stdio_bridge();

}  // namespace velmora::desktop
