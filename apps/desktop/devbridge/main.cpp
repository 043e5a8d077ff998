// velmora-devbridge: a test-only program (never part of the app) that runs the real engine on a
// data folder of its own with a fake store and a fake online service, and serves the built UI
// with the shell's bridge as HTTP on 127.0.0.1, so that a plain browser runs the UI's in-app
// code paths. It prints one JSON line {base, token, control, data} once it serves, and ends when
// its standard input closes (the harness that started it went away) or on SIGTERM/SIGINT.
//
//   velmora-devbridge --dist DIR [--mount /PREFIX/=DIR]... [--scenario NAME] [--data DIR]
//                     [--port N]
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "dev_engine.hpp"
#include "dev_server.hpp"
#include "dev_shell.hpp"
#include "event_log.hpp"
#include "fake_store.hpp"
#include "scenario.hpp"
#include "velmora/engine/testing/fake_online_service.hpp"

namespace {

using namespace velmora;

int usage(const std::string& why) {
    fmt::print(
        stderr,
        "velmora-devbridge: {}\nusage: velmora-devbridge --dist DIR [--mount /PREFIX/=DIR]... "
        "[--scenario fresh|onboarded|existing|damaged] [--data DIR] [--port N]\n",
        why);
    return 2;
}

int stop_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    const char byte = 1;
    // A full pipe already holds a byte that wakes the loop.
    (void)!::write(stop_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return usage("libsodium does not start");
    devbridge::ServeOptions serve;
    std::string scenario = "fresh";
    std::filesystem::path data;
    std::uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (arg == "--dist" && (v = value())) {
            serve.dist = *v;
        } else if (arg == "--mount" && (v = value())) {
            auto eq = v->find('=');
            if (eq == std::string::npos || v->front() != '/' || (*v)[eq - 1] != '/')
                return usage("--mount takes /PREFIX/=DIR");
            serve.mounts.emplace_back(v->substr(0, eq - 1), v->substr(eq + 1));
        } else if (arg == "--scenario" && (v = value())) {
            scenario = *v;
        } else if (arg == "--data" && (v = value())) {
            data = *v;
        } else if (arg == "--port" && (v = value())) {
            port = static_cast<std::uint16_t>(std::atoi(v->c_str()));
        } else {
            return usage("unknown or incomplete argument " + arg);
        }
    }
    if (serve.dist.empty() || !std::filesystem::is_regular_file(serve.dist / "index.html"))
        return usage("--dist must name the built UI (a folder with index.html)");

    bool own_folder = false;
    if (data.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-devbridge-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr)
            return usage("no temp folder");
        data = std::filesystem::path(pattern) / "data";
        own_folder = true;
    }
    if (auto failed = devbridge::prepare_scenario(data, scenario); !failed.empty())
        return usage(failed);

    // The fakes: the scripted store and the online service on a loopback port.
    auto store = std::make_shared<engine::testing::FakeSource>();
    devbridge::script_fake_store(*store);
    engine::testing::FakeOnlineService service;
    desktop::BootOptions boot;
    boot.source = store;
    boot.service_url = service.base();
    stores::HttpOptions service_http;
    service_http.connect_timeout = std::chrono::seconds(2);
    service_http.total_timeout = std::chrono::seconds(5);
    service_http.test_transport = service.http_options().test_transport;
    boot.service_http = service_http;

    // The harness takes the service off the network to show what waits for it.
    serve.service_offline = [&service](bool offline) {
        service.clear_faults();
        if (offline)
            service.inject("", engine::testing::ServiceFault::hang_up(), 1'000'000);
    };

    devbridge::EventLog events;
    devbridge::DevEngine engine(data, boot, events);
    engine.boot();
    devbridge::DevShell shell(engine);
    devbridge::DevServer server(engine, shell, events, serve);
    if (!server.bind(port))
        return usage("the port cannot be bound");

    if (::pipe(stop_pipe) != 0)
        return usage("no pipe");
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread serving([&] { server.run(); });
    std::thread stdin_watch([] {
        char buf[256];
        while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
        }
        on_signal(0);
    });
    // Left detached: it sits in a read of standard input that nothing can interrupt, and it
    // uses only the stop pipe, which lives until the process ends.
    stdin_watch.detach();

    std::cout << nlohmann::json{{"base", fmt::format("http://127.0.0.1:{}", server.port())},
                                {"token", server.page_token()},
                                {"control", server.control_token()},
                                {"data", data.string()}}
                     .dump()
              << std::endl;

    char byte;
    while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    server.stop();
    serving.join();
    engine.stop();
    if (own_folder) {
        std::error_code ec;
        std::filesystem::remove_all(data.parent_path(), ec);
    }
    return 0;
}
