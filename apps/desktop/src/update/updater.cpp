/*
 * Finds, downloads, verifies and installs new versions of the program. A check asks the service
 * for a release description, compares versions, fetches the file over https, and holds it in
 * memory only after its minisign signature and its signed version have passed. The held update is
 * then taken out by `take`, and `install_update` verifies it once more before it replaces the
 * executable. The mutex guards the held update alone; the options and the key are set in the
 * constructor and only read afterwards.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "velmora/core/files/whole_file.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/stores/http/http_url.hpp"

namespace velmora::desktop {

namespace {

// The largest update file taken: 256 MiB.
constexpr std::size_t kMaxUpdateBytes = 256u * 1024 * 1024;
// The largest release description.
constexpr std::size_t kMaxReleaseBytes = 1024 * 1024;

// Splits a version into its numbers: "0.1.13" gives {0, 1, 13}. Text that is not purely dotted
// numbers gives none, such as "", "1.", "1..2" or "1.2-beta", and so does a number too large for a
// long.
std::optional<std::vector<long>> version_parts(std::string_view v) {
    std::vector<long> parts;
    while (true) {
        long n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end == v.data() || n < 0)
            return std::nullopt;
        parts.push_back(n);
        v.remove_prefix(static_cast<std::size_t>(end - v.data()));
        if (v.empty())
            return parts;
        if (v.front() != '.')
            return std::nullopt;
        v.remove_prefix(1);
    }
}

}  // namespace

std::expected<Release, std::string> read_release(std::string_view json_text) {
    // Read as every outside text is, with the nesting limit.
    auto read = core::parse_json_value(json_text);
    if (!read) {
        return std::unexpected(
            fmt::format("the release description is not JSON: {}", read.error().text()));
    }
    const nlohmann::json doc = std::move(*read);
    if (!doc.is_object()) {
        return std::unexpected(std::string("the release description is not a JSON object"));
    }
    Release r;
    // The first member that is absent or not a string ends the reading and is named in the error.
    for (auto [key, field] : {std::pair{"version", &r.version}, std::pair{"url", &r.url},
                              std::pair{"signature", &r.signature}}) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) {
            return std::unexpected(fmt::format("the release description has no {}", key));
        }
        *field = it->get<std::string>();
    }
    return r;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    auto a = version_parts(candidate);
    auto b = version_parts(current);
    if (!a || !b)
        return false;
    // Zeros fill the shorter version, as comparing vectors would otherwise rank {1, 0} above {1}.
    // With them "1.0" equals "1", and "0.2" as {0, 2, 0} is newer than "0.1.13", since 2 beats 1
    // before the last part counts.
    a->resize(std::max(a->size(), b->size()), 0);
    b->resize(a->size(), 0);
    return *a > *b;
}

// Goes through the fields from the left and answers the first "version:" that has a value; a bare
// "version:" is passed over.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kField = "version:";
    std::string_view rest = trusted_comment;
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // The last field has no separator after it; find_first_of then answers npos, which min
        // turns into the remaining length.
        const auto end = std::min(rest.find_first_of(" \t"), rest.size());
        const std::string_view field = rest.substr(0, end);
        if (field.starts_with(kField) && field.size() > kField.size())
            return std::string(field.substr(kField.size()));
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

std::string update_endpoint(std::string_view base, std::string_view target,
                            std::string_view version, std::string_view id) {
    return fmt::format("{}/v1/update?target={}&version={}&id={}", base, target, version, id);
}

std::optional<std::string> stored_update_id(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    // With `false` a text that does not parse gives a discarded value instead of an exception.
    auto doc = nlohmann::json::parse(*value, nullptr, false);
    if (doc.is_discarded() || !doc.is_string())
        return std::nullopt;
    return doc.get<std::string>();
}

std::string new_update_id() {
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // 32 bytes make 43 characters without padding, and the length macro adds one for the closing
    // zero. The id keeps the first 16 characters, which carry 96 random bits.
    char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof text, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return std::string(text).substr(0, 16);
}

// An empty `run_going_on` means the answer is not known, and that refuses the install just as a
// run under way does.
bool may_install_quietly(bool update_held, bool window_exists, bool engine_running,
                         const std::optional<bool>& run_going_on) {
    return update_held && !window_exists && engine_running && run_going_on.has_value() &&
           !*run_going_on;
}

// A key that cannot be read does not fail here: `key_` stays empty, and `check` reports it once
// there is a newer version to fetch.
Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
    if (auto key = read_minisign_key(options_.public_key)) {
        key_ = *key;
    }
}

// Fetches one https address with a body of at most `limit` bytes. Status 204 gives an empty
// string, which `check` takes as "no update"; every other status but 200 is an error.
std::expected<std::string, std::string> Updater::get(std::string_view address, std::size_t limit,
                                                     std::stop_token stop) const {
    auto url = stores::Url::parse(address);
    if (!url)
        return std::unexpected(url.error());
    if (url->scheme() != "https")
        return std::unexpected(std::string("the address is not https"));
    auto client = stores::HttpClient::create(options_.http);
    if (!client)
        return std::unexpected(client.error());
    stores::HttpRequest request{*url, {}, limit, {}, {}, std::move(stop), false};
    request.body_limit = limit;
    request.read_body_for = [](std::uint16_t status) { return status == 200; };
    // The scheme check above sees only the first address, so each redirect has to pass it too.
    request.allow_redirect = [](const stores::Url& next) { return next.scheme() == "https"; };
    auto answer = (*client)->get(request);
    if (!answer)
        return std::unexpected(answer.error().text);
    if (answer->status == 204)
        return std::string();
    if (answer->status != 200)
        return std::unexpected(fmt::format("status {}", answer->status));
    return std::move(answer->body);
}

std::expected<std::optional<std::string>, std::string> Updater::check(
    EngineLink* engine, const std::function<void(const nlohmann::json&)>& emit,
    std::stop_token stop) {
    if (engine == nullptr) {
        return std::unexpected(std::string("DATA_DAMAGED: The data file could not be opened."));
    }
    // The id is stored as a JSON string, quotes included, because `stored_update_id` takes nothing
    // else. A missing or unreadable one is replaced and written back before the request.
    auto id = stored_update_id(engine->read_setting("update_id"));
    if (!id) {
        id = new_update_id();
        engine->write_setting("update_id", nlohmann::json(*id).dump());
    }
    std::string endpoint =
        update_endpoint(engine->service_base(), options_.target, options_.current_version, *id);
    auto answer = get(endpoint, kMaxReleaseBytes, stop);
    if (!answer)
        return std::unexpected(answer.error());
    if (!answer->empty()) {
        auto release = read_release(*answer);
        if (!release)
            return std::unexpected(release.error());
        // A version that is already held is not downloaded again. When nothing is held,
        // `ready_version` is empty and differs from any version.
        if (is_newer_version(release->version, options_.current_version) &&
            ready_version() != release->version) {
            // Tested before the download, since without a key a file of up to 256 MiB would be
            // fetched for nothing.
            if (!key_)
                return std::unexpected(std::string("there is no update key"));
            auto file = get(release->url, kMaxUpdateBytes, stop);
            if (!file)
                return std::unexpected(file.error());
            auto trusted = verify_minisign(*key_, release->signature, *file);
            if (!trusted)
                return std::unexpected(trusted.error());
            // The answer's version is not signed: only the signed one may decide, so it must be
            // the one that was found newer above.
            const auto vouched = signed_version(*trusted);
            // A trusted comment without a version gives none, which equals no string, so it is
            // refused here as well.
            if (vouched != release->version)
                return std::unexpected(fmt::format("the signed version ({}) is not the offered {}",
                                                   vouched.value_or("none"), release->version));
            engine::log_target("velmora_app::update")->info("version {} is ready", *vouched);
            {
                // The lock covers only the assignment, so `ready_version` and `take` never wait
                // for a download. It is released before `emit`, which may therefore call them: the
                // mutex is not recursive.
                std::lock_guard lock(mutex_);
                ready_ = ReadyUpdate{release->version, release->signature, std::move(*file)};
            }
            if (emit)
                emit({{"type", "update"}, {"version", release->version}});
        }
    }
    return ready_version();
}

std::optional<std::string> Updater::ready_version() const {
    std::lock_guard lock(mutex_);
    if (!ready_)
        return std::nullopt;
    return ready_->version;
}

// Moves the update out and leaves nothing held, so a later check that finds the same version newer
// downloads it again.
std::optional<ReadyUpdate> Updater::take() {
    std::lock_guard lock(mutex_);
    std::optional<ReadyUpdate> out;
    out.swap(ready_);
    return out;
}

bool user_writable_install(const std::filesystem::path& exe) {
    std::string text = exe.string();
    if (text.starts_with("/usr/") || text.starts_with("/opt/") || text.starts_with("/snap/")) {
        return false;
    }
    // The folder must be writable as well as the file, because replacing the program creates a new
    // file beside it and renames that.
    return ::access(exe.c_str(), W_OK) == 0 && ::access(exe.parent_path().c_str(), W_OK) == 0;
}

std::expected<void, std::string> install_update(const ReadyUpdate& update, const MinisignKey& key,
                                                const std::filesystem::path& exe) {
    // Both checks come before the write, so a refused update leaves the program as it was.
    if (auto ok = verify_minisign(key, update.signature, update.bytes); !ok) {
        return std::unexpected(ok.error());
    }
    if (!user_writable_install(exe)) {
        return std::unexpected(std::string("the program is installed by the system"));
    }
    // Written beside the program and renamed over it once whole.
    if (auto written = core::write_whole_file(exe, update.bytes,
                                              core::WholeFileOptions().with_exact_mode(0755));
        !written) {
        return std::unexpected(written.error().message());
    }
    return {};
}

std::filesystem::path running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, its own path is the answer, which still leads to the running
    // program.
    return ec ? std::filesystem::path("/proc/self/exe") : path;
}

}  // namespace velmora::desktop
