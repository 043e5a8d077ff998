/*
 * Looks up the OS version, the user's folders and the running program's path on Linux. The data
 * and config folders come from an XDG variable when it holds an absolute path, and otherwise sit
 * under the home folder, which is taken from HOME first and the password database second. A
 * missing version or home folder comes back as an empty value, while a failed read of the program
 * path returns the system error.
 */
#include "velmora/engine/platform/system_info.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace velmora::engine {

namespace fs = std::filesystem;

std::string os_version(const fs::path& os_release) {
    std::ifstream in(os_release);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("VERSION_ID=")) {
            continue;
        }
        std::string kept;
        // Keeps digits and dots alone, at most 40 of them, so VERSION_ID="24.04" gives 24.04. The
        // 11 is the length of VERSION_ID=.
        for (char c : line.substr(11)) {
            if ((c >= '0' && c <= '9') || c == '.') {
                kept.push_back(c);
                if (kept.size() == 40)
                    break;
            }
        }
        const auto first = kept.find_first_not_of('.');
        if (first == std::string::npos) {
            return {};
        }
        const auto last = kept.find_last_not_of('.');
        return kept.substr(first, last - first + 1);
    }
    return {};
}

fs::path home_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    // Without HOME, the password database knows the user's home folder.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A zero return with found still null means the user has no entry, so both are checked. The
    // entry's strings live in buffer, so the path copies the folder before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return fs::path();
}

namespace {
fs::path xdg(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0' && fs::path(value).is_absolute()) {
        return fs::path(value);
    }
    return home_folder() / fallback;
}
}  // namespace

fs::path data_folder() {
    return xdg("XDG_DATA_HOME", ".local/share") / kAppId;
}

fs::path config_folder() {
    return xdg("XDG_CONFIG_HOME", ".config");
}

std::expected<fs::path, std::error_code> executable_path() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::unexpected(ec);
    }
    return path;
}

}  // namespace velmora::engine
