#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/time/clock.hpp"

namespace velmora::mcp {

// The message a client reads when no endpoint answers.
inline constexpr std::string_view kBridgeDefaultMessage =
    "Velmora is not open, or its AI connection is off. Open Velmora and look at Settings, AI "
    "connection.";

// What the bridge reaches outside itself; tests replace each part.
struct BridgeOptions {
    std::chrono::milliseconds probe_timeout{2'000};
    std::chrono::milliseconds post_timeout{120'000};
    std::chrono::milliseconds search_pause{500};
    int search_tries = 40;
    core::Clock* clock = &core::system_clock();
    // The data folder (the engine's one resolver); none when there is no home folder.
    std::function<std::optional<std::filesystem::path>()> data_folder;
    // The AI access token from the app's secret store; empty when it cannot be read.
    std::function<std::string()> token;
    // Starts the app quietly; false when it could not be started.
    std::function<bool()> start_app;
};

// The defaults: the engine's data folder, the Secret Service entry "ai-token" and this
// executable started with "--quiet".
BridgeOptions default_bridge_options();

// Starts `program` with `args` in a session of its own, its standard streams on /dev/null, as a
// grandchild: the child that starts it ends at once and is reaped before this returns, so the
// program is never a child of this process and no thread of it waits for the program. False
// when it could not be started.
bool start_on_its_own(const std::filesystem::path& program, const std::vector<std::string>& args);

// Whether /proc/net/tcp text holds a LISTEN row for 127.0.0.1:port whose socket belongs to `uid`.
bool listener_owned_by(std::string_view proc_net_tcp, std::uint16_t port, unsigned uid);

// The endpoint address in the address file of `data_folder` when it passes every check (a file
// of this user, not writable by others, not a link; plain HTTP to 127.0.0.1; a listener of this
// user) and answers a probe; none otherwise.
std::optional<std::string> read_app_address(const std::filesystem::path& data_folder,
                                            const BridgeOptions& options);

// Relays each line of `in` to the app's endpoint as one POST and writes each answer as one line
// to `out`, until `in` ends. A line that fails gets the -32000 error for a message with an `id`,
// or an array of them, one for each element with an `id`, for a batch. Answers 0 at the end of
// input, 1 when the input was not UTF-8 or writing failed.
int run_stdio_bridge(std::istream& in, std::ostream& out, const BridgeOptions& options);

// The bridge on standard input and output with the default options.
int run_stdio_bridge();

}  // namespace velmora::mcp
