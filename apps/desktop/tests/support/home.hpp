#pragma once
// One user's folders for one run of the shell: HOME and the XDG folders in a temp folder, as the
// desktop suite and the start benchmarks give each program they start.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::desktop::testing {

class Home {
  public:
    Home() {
        for (const char* sub : {"data", "config", "cache", "runtime"})
            std::filesystem::create_directories(dir_ / sub);
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path data() const { return dir_ / "data" / "app.velmora.app"; }
    std::filesystem::path config() const { return dir_ / "config"; }
    // The variables that point a program at these folders (and at the X server, without the
    // accessibility bus).
    std::map<std::string, std::string> environment() const {
        return {{"HOME", dir_.path().string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                {"GDK_BACKEND", "x11"},
                {"NO_AT_BRIDGE", "1"}};
    }
    // The lines of every log file of the data folder.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(data() / "logs", ec)) {
            std::ifstream in(f.path(), std::ios::binary);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        }
        return lines;
    }

  private:
    velmora::testing::TempDir dir_;
};

}  // namespace velmora::desktop::testing
