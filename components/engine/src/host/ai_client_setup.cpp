#include "velmora/engine/host/ai_client_setup.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "velmora/core/files/whole_file.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/engine/platform/system_info.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMistake =
    "Its settings file has a mistake in it, so it was left as it is. Use \u201cAnother app\u201d "
    "instead.";
constexpr std::string_view kDifferent =
    "Its settings file looks different than expected, so it was left as it is.";
// Settings files of AI clients are a few kilobytes; one larger than this is not one.
constexpr std::uint64_t kLargestSettingsFile = 16u << 20;

std::error_code last_error() {
    return std::error_code(errno, std::generic_category());
}

fs::path beside(const fs::path& file, std::string_view extension) {
    fs::path out = file;
    out.replace_extension(extension);
    return out;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The error of a file operation on `file`, naming it.
ApiError file_failure(const fs::path& file, std::error_code ec) {
    return db_error_to_api(
        db::DbError::io_error(ec, fmt::format("{}: {}", file.string(), ec.message())));
}

// A refusal that names the settings file and why it was not read.
ApiError refused(const fs::path& file, std::string_view why) {
    return validation_error(
        fmt::format("Its settings file, {}, {}, so it was left as it is.", file.string(), why));
}

struct SettingsFile {
    bool existed = false;
    std::string content;
};

// The settings file's bytes: none when there is no file; refused when something else than a
// file is in its place or the file is larger than any settings file.
ApiResult<SettingsFile> read_settings_file(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return SettingsFile{};
        }
        return std::unexpected(file_failure(file, last_error()));
    }
    if (S_ISLNK(st.st_mode)) {
        // The path is resolved before it is read, so a link here leads nowhere.
        std::error_code ec;
        const fs::path to = fs::read_symlink(file, ec);
        return std::unexpected(refused(
            file, fmt::format("is a link to {}, which is not there", ec ? "?" : to.string())));
    }
    if (S_ISDIR(st.st_mode)) {
        return std::unexpected(refused(file, "is a folder, not a file"));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(refused(file, "is not a plain file"));
    }
    if (static_cast<std::uint64_t>(st.st_size) > kLargestSettingsFile) {
        return std::unexpected(validation_error(std::string(kDifferent)));
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::unexpected(file_failure(file, last_error()));
    }
    SettingsFile out{.existed = true, .content = {}};
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const auto ec = last_error();
            ::close(fd);
            return std::unexpected(file_failure(file, ec));
        }
        if (n == 0) {
            break;
        }
        out.content.append(buffer, static_cast<std::size_t>(n));
        if (out.content.size() > kLargestSettingsFile) {
            ::close(fd);
            return std::unexpected(validation_error(std::string(kDifferent)));
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<fs::path> ai_client_settings_file(std::string_view client) {
    if (client == "claude-desktop") {
        return config_folder() / "Claude" / "claude_desktop_config.json";
    }
    if (client == "cursor") {
        return home_folder() / ".cursor" / "mcp.json";
    }
    return std::nullopt;
}

ApiResult<nlohmann::json> setup_ai_client(std::string_view client) {
    if (!ai_client_settings_file(client)) {
        return std::unexpected(validation_error("This app is set up with a command."));
    }
    auto executable = executable_path();
    if (!executable) {
        return std::unexpected(io_error_to_api(executable.error()));
    }
    return setup_ai_client(client, *executable);
}

ApiResult<nlohmann::json> setup_ai_client(std::string_view client, const fs::path& executable) {
    const auto file = ai_client_settings_file(client);
    if (!file) {
        return std::unexpected(validation_error("This app is set up with a command."));
    }
    std::error_code ec;
    fs::path target = fs::canonical(*file, ec);
    if (ec) {
        target = *file;
    }
    if (!fs::exists(fs::symlink_status(target.parent_path(), ec))) {
        return std::unexpected(
            validation_error("This app is not on this computer, or it was never opened."));
    }

    auto read = read_settings_file(target);
    if (!read) {
        return std::unexpected(read.error());
    }
    const bool existed = read->existed;
    const std::string& content = read->content;
    nlohmann::json document = nlohmann::json::object();
    if (!blank(content)) {
        // The one reader of outside JSON, with its nesting limit: a file nested deeper is
        // refused before anything of it is built, and never written back.
        auto parsed = core::parse_json_value(content);
        if (!parsed) {
            return std::unexpected(validation_error(std::string(
                parsed.error().message == core::kTooDeepMessage ? kDifferent : kMistake)));
        }
        document = std::move(*parsed);
        if (!document.is_object()) {
            return std::unexpected(validation_error(std::string(kDifferent)));
        }
    }
    auto servers = document.find("mcpServers");
    if (servers == document.end()) {
        document["mcpServers"] = nlohmann::json::object();
    } else if (!servers->is_object()) {
        return std::unexpected(validation_error(std::string(kDifferent)));
    }
    document["mcpServers"]["velmora"] = {{"args", {"--mcp"}}, {"command", executable.string()}};

    nlohmann::json backup_answer = nullptr;
    const fs::path backup = beside(target, "before-velmora.json");
    if (existed && !blank(content)) {
        if (fs::exists(fs::symlink_status(backup, ec))) {
            // The user's original stays: a later set-up never replaces the first copy.
            backup_answer = backup.string();
        } else {
            // The copy takes the settings file's permission bits.
            mode_t mode = 0600;
            if (struct stat st{}; ::stat(target.c_str(), &st) == 0) {
                mode = st.st_mode & 0777;
            }
            if (auto written = core::write_whole_file(backup, content,
                                                      core::WholeFileOptions().with_mode(mode));
                !written) {
                return std::unexpected(file_failure(backup, written.error()));
            }
            backup_answer = backup.string();
        }
    }
    // Written beside the file and renamed over it once whole; it keeps its permission bits.
    if (auto written = core::write_whole_file(
            target, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
            core::WholeFileOptions().with_mode(0600).keeping_mode());
        !written) {
        return std::unexpected(file_failure(target, written.error()));
    }
    return nlohmann::json{{"backup", backup_answer}, {"file", file->string()}};
}

}  // namespace velmora::engine
