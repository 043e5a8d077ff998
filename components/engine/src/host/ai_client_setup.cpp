#include "velmora/engine/host/ai_client_setup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "velmora/engine/platform/system_info.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMistake =
    "Its settings file has a mistake in it, so it was left as it is. Use \u201cAnother app\u201d "
    "instead.";
constexpr std::string_view kDifferent =
    "Its settings file looks different than expected, so it was left as it is.";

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

std::error_code write_new_file(const fs::path& destination, std::string_view bytes,
                               const fs::path& mode_source) {
    ::unlink(destination.c_str());
    mode_t mode = 0600;
    struct stat st {};
    if (::stat(mode_source.c_str(), &st) == 0) {
        mode = st.st_mode & 0777;
    }
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return last_error();
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const auto ec = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
            ::close(fd);
            return ec;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const auto ec = last_error();
        ::close(fd);
        return ec;
    }
    if (::close(fd) != 0) {
        return last_error();
    }
    return {};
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

    bool existed = false;
    std::string content;
    {
        std::ifstream in(target, std::ios::binary);
        if (in) {
            existed = true;
            content.assign(std::istreambuf_iterator<char>(in), {});
            if (in.bad()) {
                return std::unexpected(io_error_to_api(std::make_error_code(std::errc::io_error)));
            }
        } else if (fs::exists(fs::symlink_status(target, ec))) {
            return std::unexpected(
                io_error_to_api(std::make_error_code(std::errc::permission_denied)));
        }
    }
    nlohmann::json document = nlohmann::json::object();
    if (!blank(content)) {
        document = nlohmann::json::parse(content, nullptr, false);
        if (document.is_discarded()) {
            return std::unexpected(validation_error(std::string(kMistake)));
        }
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
            if (auto failed = write_new_file(backup, content, target)) {
                return std::unexpected(io_error_to_api(failed));
            }
            backup_answer = backup.string();
        }
    }
    const fs::path part = beside(target, "velmora-part");
    if (auto failed = write_new_file(
            part, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace), target)) {
        return std::unexpected(io_error_to_api(failed));
    }
    fs::rename(part, target, ec);
    if (ec) {
        return std::unexpected(io_error_to_api(ec));
    }
    return nlohmann::json{{"backup", backup_answer}, {"file", file->string()}};
}

}  // namespace velmora::engine
