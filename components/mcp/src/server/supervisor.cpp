#include "velmora/mcp/server/supervisor.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/core/files/whole_file.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/mcp/server/engine_host.hpp"

namespace velmora::mcp {

namespace {

// Writes the whole text as `path`, a file of mode 0600; a failure leaves the file as it was and
// is logged (the AI connection still answers; the bridge then finds the earlier address or none).
void write_private_file(const std::filesystem::path& path, std::string_view text) {
    if (auto written =
            core::write_whole_file(path, text, core::WholeFileOptions().with_exact_mode(0600));
        !written) {
        engine::log_target("velmora_mcp")
            ->warn("the AI connection's address: {}: {}", path.string(), written.error().message());
    }
}

}  // namespace

std::vector<std::uint16_t> port_range(std::uint16_t first) {
    std::vector<std::uint16_t> out;
    std::uint32_t end = std::min<std::uint32_t>(std::uint32_t{first} + 10, 65535);
    for (std::uint32_t p = first; p < end; ++p) {
        out.push_back(static_cast<std::uint16_t>(p));
    }
    return out;
}

std::string mcp_address(std::uint16_t port) {
    return fmt::format("http://127.0.0.1:{}/mcp", port);
}

void publish_mcp_address(engine::Engine& engine, const std::optional<std::string>& address) {
    // The engine's own copy first: whoever finds the file (flushed to disk, which takes a
    // moment) finds the engine saying the same.
    {
        std::lock_guard lock(engine.mcp_address_mutex);
        engine.mcp_address = address;
    }
    auto file = engine.data_dir / kAddressFile;
    if (address) {
        // Only this user may look into the data folder, where the address sits.
        ::chmod(engine.data_dir.c_str(), 0700);
        write_private_file(file, *address);
    } else {
        ::unlink(file.c_str());
    }
    engine::emit_event(engine, engine::events::ai());
}

McpSupervisor::McpSupervisor(std::shared_ptr<engine::Engine> engine, SupervisorOptions options)
    : engine_(std::move(engine)), options_(options) {
    // Subscribe before the thread starts, so no settings event of the start is missed.
    auto receiver = std::make_shared<engine::BroadcastReceiver<engine::EngineEvent>>(
        engine::subscribe_events(*engine_));
    thread_ = core::Thread(core::kBackgroundStack, [this, receiver](std::stop_token stop) {
        // Ends with this handle or with the engine, whichever stops first.
        std::stop_source either;
        std::stop_callback by_handle(stop, [&] { either.request_stop(); });
        std::stop_callback by_engine(engine_->stop.get_token(), [&] { either.request_stop(); });
        run(*receiver, either.get_token());
    });
}

McpSupervisor::~McpSupervisor() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    server_.reset();
}

std::optional<std::uint16_t> McpSupervisor::port() const {
    std::lock_guard lock(mutex_);
    if (!server_) {
        return std::nullopt;
    }
    return server_->port();
}

void McpSupervisor::run(engine::BroadcastReceiver<engine::EngineEvent>& events,
                        std::stop_token stop) {
    core::Clock& clock = *engine_->clock;
    auto host = engine_tool_host(engine_);
    while (!stop.stop_requested()) {
        engine::Settings settings = engine::settings_snapshot(*engine_);
        if (engine_->stopping) {
            return;
        }
        {
            std::unique_lock lock(mutex_);
            if (server_ &&
                (!settings.ai_on || settings.ai_port != started_with_ || server_->finished())) {
                auto old = std::move(server_);
                lock.unlock();
                old->stop();
                old.reset();
                publish_mcp_address(*engine_, std::nullopt);
            }
        }
        bool none = [&] {
            std::lock_guard lock(mutex_);
            return !server_;
        }();
        if (settings.ai_on && none) {
            for (std::uint16_t port : port_range(settings.ai_port)) {
                McpState state{host, std::make_shared<SessionList>()};
                auto opened = McpHttpServer::open(port, std::move(state), options_.http);
                if (!opened) {
                    continue;
                }
                std::uint16_t bound = (*opened)->port();
                {
                    std::lock_guard lock(mutex_);
                    server_ = std::move(*opened);
                    started_with_ = settings.ai_port;
                }
                publish_mcp_address(*engine_, mcp_address(bound));
                break;
            }
        }
        // Wait for a settings event, a missed event or the end of the wait.
        auto deadline = clock.monotonic() + options_.wait;
        while (!stop.stop_requested() && !engine_->stopping) {
            auto got = events.receive_until(clock, deadline, stop);
            using Status = engine::Received<engine::EngineEvent>::Status;
            if (got.status == Status::timeout || got.status == Status::stopped ||
                got.status == Status::lagged) {
                break;
            }
            if (got.value && got.value->is_object() &&
                engine::event_type(*got.value) == "settings") {
                break;
            }
        }
        if (!clock.sleep_for(options_.pause, stop)) {
            return;
        }
    }
}

std::unique_ptr<McpSupervisor> start_mcp_server(std::shared_ptr<engine::Engine> engine,
                                                SupervisorOptions options) {
    return std::make_unique<McpSupervisor>(std::move(engine), options);
}

}  // namespace velmora::mcp
