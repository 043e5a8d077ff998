#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_link.hpp"
#include "update/minisign.hpp"
#include "velmora/stores/http/http_client.hpp"

namespace velmora::desktop {

// A downloaded update, held in memory until it is installed.
struct ReadyUpdate {
    std::string version;
    std::string signature;  // the minisign signature file
    std::string bytes;      // the new executable
};

// The release description the service answers: the version, the https address of the file and
// its minisign signature file. Read with the nesting limit of all outside JSON; a text that does
// not read is refused with "the release description is not JSON: " and the reader's reason.
struct Release {
    std::string version;
    std::string url;
    std::string signature;
};
std::expected<Release, std::string> read_release(std::string_view json_text);

// Whether dotted version `candidate` ("0.1.13") is newer than `current`; an unreadable version
// is never newer.
bool is_newer_version(std::string_view candidate, std::string_view current);

// The version a trusted comment vouches for: its field "version:X" (fields are separated by blanks
// or tabs, as in "timestamp:1700000000\tfile:velmora\tversion:0.1.13"); none without one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// "{base}/v1/update?target={target}&version={version}&id={id}"
std::string update_endpoint(std::string_view base, std::string_view target,
                            std::string_view version, std::string_view id);

// The stored installation id when the stored value is exactly one JSON string, else none.
std::optional<std::string> stored_update_id(const std::optional<std::string>& value);
// A new installation id: 16 base64url characters.
std::string new_update_id();

// Whether a held update may be installed on its own: no main window and no check run going on.
bool may_install_quietly(bool update_held, bool window_exists, bool engine_running,
                         const std::optional<bool>& run_going_on);

struct UpdaterOptions {
    std::string public_key;  // the minisign public key, as configured
    std::string current_version;
    std::string target;
    stores::HttpOptions http;
};

// Looks for, downloads and verifies updates; holds at most one (the state "Ready").
class Updater {
  public:
    explicit Updater(UpdaterOptions options);

    // Looks for an update and downloads a new one (verified before it is held: the signed
    // version must be the one the answer names and newer than the running one); answers the
    // version held afterwards, or why the check failed. `emit` receives {"type":"update"} after
    // a new download. A request under way ends when `stop` is asked (the app quits).
    std::expected<std::optional<std::string>, std::string> check(
        EngineLink* engine, const std::function<void(const nlohmann::json&)>& emit,
        std::stop_token stop = {});

    std::optional<std::string> ready_version() const;
    std::optional<ReadyUpdate> take();
    const MinisignKey* key() const { return key_ ? &*key_ : nullptr; }

  private:
    std::expected<std::string, std::string> get(std::string_view address, std::size_t limit,
                                                std::stop_token stop) const;

    UpdaterOptions options_;
    std::optional<MinisignKey> key_;
    mutable std::mutex mutex_;
    std::optional<ReadyUpdate> ready_;
};

// Whether the running program is a single file the user may replace (not a system package).
bool user_writable_install(const std::filesystem::path& exe);

// Checks the update's signature again and replaces `exe` with it atomically (a new file beside
// it, made executable, synced, renamed over the old one).
std::expected<void, std::string> install_update(const ReadyUpdate& update, const MinisignKey& key,
                                                const std::filesystem::path& exe);

// The running program's path (symbolic links resolved).
std::filesystem::path running_executable();

}  // namespace velmora::desktop
