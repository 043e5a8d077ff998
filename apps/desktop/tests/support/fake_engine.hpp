#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/engine_link.hpp"

namespace velmora::desktop::testing {

// An engine for the shell's tests and benchmarks: a data folder, a settings table in memory and
// pictures answered from a map of source URLs, or with `any_picture` for every other URL when it
// is set (counting every fetch), or by `fetch` when it is set; events from `feed` when it is set.
class FakeEngine final : public EngineLink {
  public:
    explicit FakeEngine(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& data_folder() const override { return folder_; }
    std::expected<nlohmann::json, CommandError> call(std::string_view,
                                                     const nlohmann::json&) override {
        return nullptr;
    }
    std::unique_ptr<EventFeed> subscribe() override { return feed ? feed() : nullptr; }
    void stop() override {}
    std::expected<EngineStatus, CommandError> status() override { return EngineStatus{}; }
    std::vector<RankMove> moves_today() override { return {}; }
    ShellSettings settings() override { return {}; }
    std::expected<void, CommandError> update_settings(const nlohmann::json&) override { return {}; }
    bool paused() override { return false; }
    void set_paused(bool) override {}
    void check_all() override {}
    std::filesystem::path backup_folder() override { return folder_ / "backups"; }
    void release_memory() override {}
    std::expected<std::string, std::string> fetch_picture(std::string_view url) override {
        if (fetch)
            return fetch(url);
        std::lock_guard lock(mutex_);
        ++fetches;
        auto it = pictures.find(std::string(url));
        if (it != pictures.end())
            return it->second;
        if (any_picture)
            return *any_picture;
        return std::unexpected(std::string("not allowed"));
    }
    std::optional<std::string> read_setting(std::string_view key) override {
        std::lock_guard lock(mutex_);
        auto it = settings_table.find(std::string(key));
        if (it == settings_table.end())
            return std::nullopt;
        return it->second;
    }
    bool write_setting(std::string_view key, std::string_view value) override {
        std::lock_guard lock(mutex_);
        settings_table[std::string(key)] = std::string(value);
        return true;
    }
    std::string service_base() const override { return base; }

    std::map<std::string, std::string> pictures;
    std::optional<std::string> any_picture;
    // Set before the engine is used; called on any thread.
    std::function<std::expected<std::string, std::string>(std::string_view url)> fetch;
    std::function<std::unique_ptr<EventFeed>()> feed;
    std::map<std::string, std::string> settings_table;
    std::string base = "https://localhost";
    int fetches = 0;

  private:
    std::filesystem::path folder_;
    std::mutex mutex_;
};

}  // namespace velmora::desktop::testing
