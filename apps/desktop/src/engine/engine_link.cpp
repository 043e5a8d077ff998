// The shell's link to the engine host: open and start, the event feed, status and settings, and
// the engine operations through the engine API's one dispatcher.
#include "engine/engine_link.hpp"

#include <mutex>

#include "rules/tray_menu.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/checks/source_worker.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/host/update_settings.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/platform/system_info.hpp"
#include "velmora/engine/service/service_hooks.hpp"
#include "velmora/engine/start/engine_secrets.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/engine/start/start_engine.hpp"
#include "velmora/mcp/bridge/stdio_bridge.hpp"
#include "velmora/mcp/server/supervisor.hpp"
#include "velmora/stores/http/http_url.hpp"
#include "velmora/stores/http/pictures.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/stores/http/store_client.hpp"
#include "velmora/stores/read/store_source.hpp"

namespace velmora::desktop {

namespace {

CommandError from_api(const engine::ApiError& e) {
    return {e.code, e.message, e.detail, e.retry_at};
}

class HostFeed final : public EventFeed {
  public:
    HostFeed(std::shared_ptr<engine::Engine> engine)
        : engine_(std::move(engine)), receiver_(engine::subscribe_events(*engine_)) {}
    EventWait next(std::chrono::milliseconds timeout) override {
        auto got = receiver_.receive_for(*engine_->clock, timeout, engine_->stop.get_token());
        using S = engine::Received<engine::EngineEvent>::Status;
        switch (got.status) {
            case S::value:
                return {EventWait::Kind::event, std::move(*got.value)};
            case S::lagged:
                return {EventWait::Kind::missed, nullptr};
            case S::stopped:
                return {EventWait::Kind::closed, nullptr};
            case S::timeout:
                break;
        }
        return {EventWait::Kind::timeout, nullptr};
    }

  private:
    std::shared_ptr<engine::Engine> engine_;
    engine::BroadcastReceiver<engine::EngineEvent> receiver_;
};

class HostEngineLink final : public EngineLink {
  public:
    HostEngineLink(std::shared_ptr<engine::Engine> engine,
                   std::unique_ptr<engine::EngineTasks> tasks,
                   std::shared_ptr<stores::StoreClient> picture_client,
                   std::shared_ptr<stores::Source> picture_source = nullptr)
        : engine_(std::move(engine)),
          tasks_(std::move(tasks)),
          pictures_(std::move(picture_client)),
          picture_source_(std::move(picture_source)) {}
    ~HostEngineLink() override {
        // The database closes with the engine's last reference; one held elsewhere keeps it open.
        if (engine_.use_count() > 1) {
            engine::log_target("velmora_app")
                ->warn("quit: the engine is still held elsewhere; its database stays open");
        }
    }

    const std::filesystem::path& data_folder() const override { return engine_->data_dir; }

    // The AI connection's supervisor runs as long as this link. It starts once the engine has its
    // AI token: while the keyring still asks the user, no client is given a token that the
    // keyring's answer would replace.
    void start_ai_connection() {
        std::lock_guard lock(finish_mutex_);
        if (mcp_ || ai_waiting_.joinable() || finished_)
            return;
        if (engine::secrets_are_in(*engine_)) {
            mcp_ = mcp::start_mcp_server(engine_);
            return;
        }
        ai_waiting_ = core::Thread(core::kBackgroundStack, [this](std::stop_token) {
            if (!engine::wait_for_secrets(*engine_, engine_->stop.get_token()))
                return;
            std::lock_guard lock(finish_mutex_);
            if (!finished_)
                mcp_ = mcp::start_mcp_server(engine_);
        });
    }

    std::expected<nlohmann::json, CommandError> call(std::string_view method,
                                                     const nlohmann::json& args) override {
        auto answer = api::dispatch_call(engine_, method, args, engine_->stop.get_token());
        if (!answer)
            return std::unexpected(from_api(answer.error()));
        return std::move(*answer);
    }
    std::expected<std::string, CommandError> call_text(std::string_view method,
                                                       const nlohmann::json& args) override {
        auto answer =
            api::dispatch_text(engine_, method, args, engine_->stop.get_token(), api::Caller::shell,
                               nlohmann::json::error_handler_t::replace);
        if (!answer)
            return std::unexpected(from_api(answer.error()));
        return std::move(*answer);
    }
    std::unique_ptr<EventFeed> subscribe() override { return std::make_unique<HostFeed>(engine_); }
    void stop() override {
        engine::stop_engine(*engine_);
        engine::wake_workers(*engine_);
    }
    void finish() override {
        stop();  // also ends the wait for the secrets
        if (ai_waiting_.joinable())
            ai_waiting_.join();
        std::lock_guard lock(finish_mutex_);
        finished_ = true;
        mcp_.reset();
        tasks_.reset();
    }
    std::expected<EngineStatus, CommandError> status() override {
        auto s = engine::engine_status(*engine_);
        if (!s)
            return std::unexpected(from_api(s.error()));
        return EngineStatus{s->paused,           s->online,         s->left,
                            s->progress.running, s->progress.total, s->progress.done,
                            s->progress.failed,  s->disk_full};
    }
    std::vector<RankMove> moves_today() override {
        // What moved over the last day across all products, as the overview tells it (its text,
        // as the window reads it); the tray shows no moves when the overview cannot be read.
        auto overview = api::dispatch_text(engine_, "overview", {{"product", nullptr}, {"days", 1}},
                                           engine_->stop.get_token(), api::Caller::shell,
                                           nlohmann::json::error_handler_t::replace);
        return overview ? moves_from_overview(*overview) : std::vector<RankMove>{};
    }
    ShellSettings settings() override {
        engine::Settings s = engine::settings_snapshot(*engine_);
        return {s.onboarded, s.close_asked, s.keep_running, s.auto_update};
    }
    std::expected<void, CommandError> update_settings(const nlohmann::json& patch) override {
        auto done = engine::update_settings(*engine_, patch);
        if (!done)
            return std::unexpected(from_api(done.error()));
        return {};
    }
    bool paused() override { return engine_->paused.load(); }
    // A tray item's failure changes nothing: a pause that cannot be stored leaves the menu's
    // "Pause" as it was, a plan that cannot be stored queues no checks (the window's status
    // shows none).
    void set_paused(bool on) override { (void)engine::set_paused(*engine_, on); }
    void check_all() override {
        if (engine_->hooks.plan_run)
            (void)engine_->hooks.plan_run(*engine_, true, std::nullopt);
    }
    std::filesystem::path backup_folder() override { return engine::backup_folder(*engine_); }
    void release_memory() override { engine_->db->release_idle_memory(); }
    std::expected<std::string, std::string> fetch_picture(std::string_view url) override {
        if (picture_source_) {
            // The same host rule as the store client's: https on the stores' image hosts.
            auto parsed = stores::Url::parse(url);
            if (!parsed || parsed->scheme() != "https" || !stores::is_picture_host(parsed->host()))
                return std::unexpected("not a store picture");
            auto bytes = picture_source_->fetch_picture(url, engine_->stop.get_token());
            if (!bytes)
                return std::unexpected(bytes.error().text());
            return std::string(bytes->begin(), bytes->end());
        }
        auto bytes = stores::fetch_picture(pictures_ ? *pictures_ : *engine_->store, url,
                                           engine_->stop.get_token());
        if (!bytes)
            return std::unexpected(bytes.error().text());
        return std::string(bytes->begin(), bytes->end());
    }
    std::optional<std::string> read_setting(std::string_view key) override {
        auto value = db::read_setting_text(*engine_->db, key);
        if (!value)
            return std::nullopt;
        return *value;
    }
    bool write_setting(std::string_view key, std::string_view value) override {
        auto done = db::write_transaction(
            *engine_->db, [&](db::WriteTx& w) { return db::upsert_setting(w, key, value); });
        return done.has_value();
    }
    std::string service_base() const override { return engine_->service_url; }

  private:
    std::shared_ptr<engine::Engine> engine_;
    std::unique_ptr<engine::EngineTasks> tasks_;
    std::shared_ptr<stores::StoreClient> pictures_;
    std::shared_ptr<stores::Source> picture_source_;
    std::unique_ptr<mcp::McpSupervisor> mcp_;
    std::mutex finish_mutex_;
    bool finished_ = false;
    // Starts the AI connection once the secrets are in, when they were not at the start.
    core::Thread ai_waiting_;
};

}  // namespace

std::optional<std::filesystem::path> resolve_data_folder() {
    auto folder = engine::data_folder();
    if (folder.empty() || !folder.is_absolute())
        return std::nullopt;
    return folder;
}

std::expected<std::shared_ptr<EngineLink>, CommandError> boot_engine(
    const std::filesystem::path& data_folder, const BootOptions& options) {
    engine::EngineEnvironment env;
    if (options.service_url)
        env.service_url = *options.service_url;
    std::shared_ptr<stores::StoreClient> test_store;
    engine::ApiResult<std::shared_ptr<engine::Engine>> opened = std::unexpected(engine::ApiError{});
    if (options.source) {
        // A fake store: its answers stand in for every store request. The engine's own store
        // client (Google Play searches read through it) is sent to a closed loopback port.
        env.secrets = std::make_shared<stores::MemorySecretStore>();
        if (options.service_http)
            env.service_http = *options.service_http;
        stores::StoreClientOptions store_options;
        store_options.http = stores::store_http_options();
        store_options.http.test_transport = stores::TestTransport{{"::127.0.0.1:1"}, {}};
        auto client = stores::build_store_client(store_options);
        if (!client) {
            return std::unexpected(CommandError{"INTERNAL",
                                                "Something went wrong here. Nothing was lost.",
                                                client.error().text(),
                                                {}});
        }
        opened = engine::open_engine(data_folder, options.source, options.source, *client, env);
        if (!opened)
            return std::unexpected(from_api(opened.error()));
        engine::install_check_hooks(**opened);
        engine::install_service_hooks(**opened);
        auto tasks = engine::start_engine(*opened, (*opened)->hooks);
        return std::make_shared<HostEngineLink>(*opened, std::move(tasks), nullptr, options.source);
    }
    if (options.test_transport) {
        // The suite's loopback fakes stand in for the stores and the online service.
        // Secrets stay in memory: the suite's session has no secret service to ask.
        env.secrets = std::make_shared<stores::MemorySecretStore>();
        stores::HttpOptions http = stores::store_http_options();
        http.test_transport = options.test_transport;
        env.service_http = http;
        stores::StoreClientOptions store_options;
        store_options.http = http;
        auto client = stores::build_store_client(store_options);
        if (!client) {
            return std::unexpected(CommandError{"INTERNAL",
                                                "Something went wrong here. Nothing was lost.",
                                                client.error().text(),
                                                {}});
        }
        test_store = *client;
        opened = engine::open_engine(
            data_folder, std::make_shared<stores::StoreSource>(test_store, false),
            std::make_shared<stores::StoreSource>(test_store, true), test_store, env);
    } else {
        opened = engine::open_engine_with_store(data_folder, env);
    }
    if (!opened)
        return std::unexpected(from_api(opened.error()));
    // The checks (workers, planning, alert sending) always; the online service only outside the
    // test shell, whose store answers come from loopback fakes.
    engine::install_check_hooks(**opened);
    if (!test_store)
        engine::install_service_hooks(**opened);
    auto tasks = engine::start_engine(*opened, (*opened)->hooks);
    return std::make_shared<HostEngineLink>(*opened, std::move(tasks), test_store);
}

std::expected<nlohmann::json, CommandError> rescue_backups(const std::filesystem::path& data_folder,
                                                           const std::optional<std::string>& path) {
    auto list = engine::rescue_backups(data_folder, path);
    if (!list)
        return std::unexpected(from_api(list.error()));
    nlohmann::json out = nlohmann::json::array();
    for (const auto& b : *list)
        out.push_back({{"path", b.path}, {"at", b.at}, {"size", b.size}});
    return out;
}

void start_mcp_server(const std::shared_ptr<EngineLink>& engine) {
    if (auto* host = dynamic_cast<HostEngineLink*>(engine.get())) {
        host->start_ai_connection();
    }
}

void run_stdio_bridge() {
    // The exit status after a failed bridge is not part of its contract; the entry exits 0.
    (void)mcp::run_stdio_bridge();
}

}  // namespace velmora::desktop
