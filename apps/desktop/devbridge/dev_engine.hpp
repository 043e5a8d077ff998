#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_link.hpp"
#include "event_log.hpp"
#include "shell/pending_page.hpp"

namespace velmora::devbridge {

// The engine the bridge serves, as the shell holds it: started, or broken with the error it
// failed to start with. Its events go to the event log through the shell's forwarder, which
// also keeps the page of a "notify" event pending and records the notification.
class DevEngine {
  public:
    DevEngine(std::filesystem::path data_folder, desktop::BootOptions options, EventLog& events);
    ~DevEngine();
    DevEngine(const DevEngine&) = delete;
    DevEngine& operator=(const DevEngine&) = delete;

    // Opens and starts the engine (again, after a restart).
    void boot();
    // The shell's restart: the engine stops and starts anew on the same folder.
    void restart();
    // Stops the engine for good.
    void stop();

    std::expected<std::shared_ptr<desktop::EngineLink>, desktop::CommandError> engine_or_error()
        const;
    const std::filesystem::path& data_folder() const { return data_folder_; }
    desktop::PendingPage& pending_page() { return pending_; }

    // The notifications shown so far, as {title, body}.
    nlohmann::json notifications() const;
    int restarts() const { return restarts_.load(); }

  private:
    std::filesystem::path data_folder_;
    desktop::BootOptions options_;
    EventLog& events_;
    desktop::PendingPage pending_;

    mutable std::mutex mutex_;
    std::shared_ptr<desktop::EngineLink> engine_;
    std::optional<desktop::CommandError> broken_;
    std::thread forwarder_;
    nlohmann::json notifications_ = nlohmann::json::array();
    std::atomic<int> restarts_{0};
};

}  // namespace velmora::devbridge
