#pragma once

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dev_engine.hpp"

namespace velmora::devbridge {

// What a command answered: 200 with its value, or 400 with the error payload object (a failed
// command) or a text (a refused one), as the shell's bridge rejects.
struct CommandAnswer {
    int status = 200;
    nlohmann::json body;
};

// The shell's commands as the bridge serves them: `call` goes to the engine API's dispatcher and
// the rest do what the shell does where that needs no desktop: the CSV file and saved-file work,
// the rescue list and restore, the pending page, the link check, zoom clamping, the close
// choice. File dialogs answer what the harness set with `answer_dialogs` (none: cancelled);
// links, folders and notifications are recorded instead of shown.
class DevShell {
  public:
    explicit DevShell(DevEngine& engine) : engine_(engine) {}

    CommandAnswer call(const nlohmann::json& body);
    CommandAnswer run(std::string_view name, nlohmann::json args);

    // The answers of the next file dialogs, in order: a path, or null for a cancelled one.
    void answer_dialogs(const nlohmann::json& paths);

    // What the commands did: {calls, commands, zoom, links, folders, notifications, restarts}.
    nlohmann::json state() const;

  private:
    std::optional<std::string> next_dialog();
    void note(std::string_view key, nlohmann::json value);

    DevEngine& engine_;
    mutable std::mutex mutex_;
    std::deque<std::optional<std::string>> dialogs_;
    nlohmann::json state_ = {{"calls", nlohmann::json::array()},
                             {"commands", nlohmann::json::array()},
                             {"links", nlohmann::json::array()},
                             {"folders", nlohmann::json::array()},
                             {"loginItem", nullptr},
                             {"zoom", 1.0}};
};

}  // namespace velmora::devbridge
