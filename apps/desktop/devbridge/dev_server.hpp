#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dev_shell.hpp"
#include "event_log.hpp"

namespace velmora::devbridge {

// What the server serves: the UI's folder and extra folders under their own prefixes.
struct ServeOptions {
    std::filesystem::path dist;
    // ("/bench/", folder), ...
    std::vector<std::pair<std::string, std::filesystem::path>> mounts;
    // Most time one events request waits for an event.
    std::chrono::milliseconds poll_wait{5000};
    // Takes the fake online service off the network (true) or back (false); none: not offered.
    std::function<void(bool)> service_offline;
};

// The bridge's HTTP server on 127.0.0.1, every request checked for its Host and Origin:
// - the UI's files (no token), under the app's content policy (ui_policy.hpp);
// - behind the page token (header "x-velmora-token"): POST /engine/call, GET /engine/events
//   (?after=N; answers {events, next}), POST /engine/shell/{cmd}, and GET /engine/picture?u=
//   (which also takes the token as the cookie "velmora-token", since an <img> sends no header);
// - behind the harness's control token (header "x-velmora-control"): POST /dev/emit (an event
//   as the shell would send it, such as a menu item), POST /dev/dialog (the answers of the next
//   file dialogs), GET /dev/state (what the commands did), POST /dev/service ({"offline":
//   true} makes the online service hang up on every request until {"offline": false}).
class DevServer {
  public:
    DevServer(DevEngine& engine, DevShell& shell, EventLog& events, ServeOptions options);

    // Binds a free port (or `port`); false when it cannot.
    bool bind(std::uint16_t port = 0);
    std::uint16_t port() const { return port_; }
    const std::string& page_token() const { return page_token_; }
    const std::string& control_token() const { return control_token_; }

    // Serves until stop().
    void run();
    void stop();

  private:
    void routes();

    DevEngine& engine_;
    DevShell& shell_;
    EventLog& events_;
    ServeOptions options_;
    httplib::Server server_;
    std::uint16_t port_ = 0;
    std::string page_token_;
    std::string control_token_;
};

// 32 random bytes in lower-case hex.
std::string random_token();

}  // namespace velmora::devbridge
