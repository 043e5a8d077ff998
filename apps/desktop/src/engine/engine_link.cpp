// The shell's link to the engine. Until the engine host and its dispatcher are in place the link
// opens the database itself (so a damaged or too new file is reported as the engine would) and
// answers every operation with the engine's "no such operation" error.
#include "engine/engine_link.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "config/app_config.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/stores/http/pictures.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::desktop {

namespace {

CommandError from_db_error(const db::DbError& e) {
    switch (e.kind) {
        case db::DbErrorKind::TooNew:
            return {"DATA_TOO_NEW",
                    "This data was made by a newer Velmora. Update the app first.",
                    {},
                    {}};
        case db::DbErrorKind::Damaged:
            return {"DATA_DAMAGED", "The data file is damaged. Restore the last backup.", {}, {}};
        case db::DbErrorKind::NotFound:
            return {"NOT_FOUND", "That is not here any more.", {}, {}};
        case db::DbErrorKind::Invalid:
            return {"VALIDATION_FAILED", e.message, {}, {}};
        default:
            return {"INTERNAL", "Something went wrong here. Nothing was lost.", e.message, {}};
    }
}

// A feed that has nothing to give until the engine stops.
class QuietFeed final : public EventFeed {
  public:
    explicit QuietFeed(std::shared_ptr<std::atomic<bool>> stopping)
        : stopping_(std::move(stopping)) {}
    EventWait next(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, timeout, [&] { return stopping_->load(); });
        return {stopping_->load() ? EventWait::Kind::closed : EventWait::Kind::timeout, nullptr};
    }

  private:
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::mutex mutex_;
    std::condition_variable cv_;
};

class DbEngineLink final : public EngineLink {
  public:
    DbEngineLink(std::filesystem::path folder, std::shared_ptr<db::Db> database,
                 std::shared_ptr<stores::StoreClient> store)
        : folder_(std::move(folder)), db_(std::move(database)), store_(std::move(store)) {}

    const std::filesystem::path& data_folder() const override { return folder_; }

    std::expected<nlohmann::json, CommandError> call(std::string_view method,
                                                     const nlohmann::json&) override {
        return std::unexpected(
            CommandError{"NOT_FOUND", fmt::format("There is no \u201c{}\u201d.", method), {}, {}});
    }
    std::unique_ptr<EventFeed> subscribe() override {
        return std::make_unique<QuietFeed>(stopping_);
    }
    void stop() override { stopping_->store(true); }
    std::expected<EngineStatus, CommandError> status() override {
        return EngineStatus{paused_, true};
    }
    std::vector<RankMove> moves_today() override { return {}; }
    ShellSettings settings() override {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    std::expected<void, CommandError> update_settings(const nlohmann::json& patch) override {
        std::lock_guard lock(mutex_);
        if (auto v = patch.find("keepRunning"); v != patch.end() && v->is_boolean())
            settings_.keep_running = *v;
        if (auto v = patch.find("closeAsked"); v != patch.end() && v->is_boolean())
            settings_.close_asked = *v;
        if (auto v = patch.find("onboarded"); v != patch.end() && v->is_boolean())
            settings_.onboarded = *v;
        if (auto v = patch.find("autoUpdate"); v != patch.end() && v->is_boolean())
            settings_.auto_update = *v;
        return {};
    }
    bool paused() override { return paused_; }
    void set_paused(bool on) override { paused_ = on; }
    void check_all() override {}
    std::filesystem::path backup_folder() override { return folder_ / "backups"; }
    void release_memory() override { db_->release_idle_memory(); }
    std::expected<std::string, std::string> fetch_picture(std::string_view url) override {
        auto bytes = stores::fetch_picture(*store_, url);
        if (!bytes) {
            return std::unexpected(std::string("the picture could not be fetched"));
        }
        return std::string(bytes->begin(), bytes->end());
    }
    std::optional<std::string> read_setting(std::string_view key) override {
        auto reader = db::read_connection(*db_);
        auto row =
            reader->query_optional<std::string>("SELECT value FROM settings WHERE key=?1", key);
        if (!row || !*row)
            return std::nullopt;
        return **row;
    }
    bool write_setting(std::string_view key, std::string_view value) override {
        auto done = db::write_transaction(*db_, [&](db::Connection& w) -> db::DbResult<void> {
            auto stmt = w.query_optional<std::int64_t>(
                "INSERT INTO settings VALUES (?1,?2) ON CONFLICT DO UPDATE SET "
                "value=excluded.value "
                "RETURNING 1",
                key, value);
            if (!stmt)
                return std::unexpected(stmt.error());
            return {};
        });
        return done.has_value();
    }
    std::string service_base() const override {
        const char* base = std::getenv("VELMORA_SERVICE_BASE");
        return base != nullptr && *base != '\0' ? base : "https://api.velmora.app";
    }

  private:
    std::filesystem::path folder_;
    std::shared_ptr<db::Db> db_;
    std::shared_ptr<stores::StoreClient> store_;
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> paused_{false};
    std::mutex mutex_;
    ShellSettings settings_;
};

}  // namespace

std::optional<std::filesystem::path> resolve_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / std::string(app_config.identifier);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / ".local" / "share" / std::string(app_config.identifier);
}

std::expected<std::shared_ptr<EngineLink>, CommandError> boot_engine(
    const std::filesystem::path& data_folder,
    const std::optional<stores::TestTransport>& test_transport) {
    auto database = db::open_db((data_folder / "velmora.db").string());
    if (!database) {
        return std::unexpected(from_db_error(database.error()));
    }
    stores::StoreClientOptions options;
    options.http.test_transport = test_transport;
    auto store = stores::build_store_client(options);
    if (!store) {
        return std::unexpected(CommandError{
            "INTERNAL", "Something went wrong here. Nothing was lost.", store.error().text(), {}});
    }
    return std::make_shared<DbEngineLink>(data_folder, std::move(*database), std::move(*store));
}

std::expected<nlohmann::json, CommandError> rescue_backups(const std::filesystem::path& data_folder,
                                                           const std::optional<std::string>& path) {
    auto list = db::list_backups((data_folder / "backups").string());
    nlohmann::json out = nlohmann::json::array();
    for (const auto& b : list) {
        out.push_back({{"path", b.path}, {"at", b.at}, {"size", b.size}});
    }
    if (path) {
        return std::unexpected(CommandError{"NOT_FOUND", "That is not here any more.", {}, {}});
    }
    return out;
}

void start_mcp_server(const std::shared_ptr<EngineLink>&) {}

void run_stdio_bridge() {}

}  // namespace velmora::desktop
