#include "session.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <istream>
#include <iterator>
#include <ostream>

#include "fake_file.hpp"
#include "offline_source.hpp"
#include "velmora/api/dispatch/dispatch.hpp"
#include "velmora/core/json/strict_json_value.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/checks/source_worker.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/service/service_client.hpp"
#include "velmora/engine/service/service_hooks.hpp"
#include "velmora/engine/service/signing.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/engine/translate/deepl_translation.hpp"
#include "velmora/stores/http/secret_store.hpp"
#include "velmora/stores/http/store_client.hpp"

namespace velmora::api_tool {
namespace {

using nlohmann::json;

// A store client whose every connection goes to a loopback port nobody listens on: what the
// engine reaches past its source (Google Play searches, pictures) never leaves the computer. Its
// pacing runs on `pacing`, a clock that moves as it is slept on: nothing it sends reaches a
// store, so nothing waits for a slot.
std::expected<std::shared_ptr<stores::StoreClient>, std::string> unreachable_store_client(
    core::Clock& pacing) {
    stores::StoreClientOptions options;
    options.clock = &pacing;
    options.http.test_transport = stores::TestTransport{{"::127.0.0.1:9"}, ""};
    auto client = stores::build_store_client(options);
    if (!client)
        return std::unexpected(client.error().text());
    return *client;
}

std::expected<std::shared_ptr<stores::Source>, std::string> scripted_source(const Answers& store) {
    if (store.kind == Answers::Kind::offline)
        return std::make_shared<OfflineSource>();
    auto file = load_fake_file(store.file);
    if (!file)
        return std::unexpected(file.error());
    auto fake = make_fake_store(*file);
    if (!fake)
        return std::unexpected(fake.error());
    return *fake;
}

std::expected<void, std::string> set_service(engine::Engine& engine, const Answers& service) {
    if (service.kind == Answers::Kind::live)
        return {};
    if (service.kind == Answers::Kind::offline) {
        // Without a client every request answers as if the service could not be reached.
        engine.service.reset();
        return {};
    }
    auto file = load_fake_file(service.file);
    if (!file)
        return std::unexpected(file.error());
    auto scripted = ScriptedService::from_file(*file);
    if (!scripted)
        return std::unexpected(scripted.error());
    engine.service = std::make_shared<engine::ServiceClient>(
        engine::ServiceClientOptions{engine.service_url, *scripted, engine.clock, std::nullopt});
    const std::string_view seed(reinterpret_cast<const char*>(engine.device_key.seed.data()),
                                engine.device_key.seed.size());
    if (auto key = engine::SigningKey::from_seed(seed))
        engine.service->set_device(std::move(*key));
    return {};
}

void write_line(std::ostream& out, const json& value) {
    out << value.dump() << '\n';
    out.flush();
}

}  // namespace

json error_object(const engine::ApiError& error) {
    return json{{"code", error.code},
                {"message", error.message},
                {"detail", error.detail ? json(*error.detail) : json(nullptr)},
                {"retryAt", error.retry_at ? json(*error.retry_at) : json(nullptr)}};
}

std::expected<std::unique_ptr<Session>, OpenFailure> Session::open(const CommandLine& line) {
    if (line.tz) {
        ::setenv("TZ", line.tz->c_str(), 1);
        ::tzset();
    }
    std::unique_ptr<Session> session(new Session());
    std::error_code ignored;
    std::filesystem::create_directories(line.data, ignored);
    // Log lines go to the data folder, so that standard output holds answers only.
    engine::start_logging(line.data / "logs");

    const bool scripted =
        line.store.kind != Answers::Kind::live || line.service.kind != Answers::Kind::live;
    engine::EngineEnvironment env;
    if (line.now) {
        session->manual_clock_ = std::make_unique<core::ManualClock>(
            std::chrono::system_clock::time_point{std::chrono::seconds{*line.now}});
        env.clock = session->manual_clock_.get();
    }
    if (scripted) {
        // A scripted run never touches the user's keychain or asks the power supply.
        env.secrets = std::make_shared<stores::MemorySecretStore>();
        env.battery = std::make_shared<engine::FixedBattery>(false);
    }

    engine::ApiResult<std::shared_ptr<engine::Engine>> opened = std::unexpected(engine::ApiError{});
    if (line.store.kind == Answers::Kind::live) {
        opened = engine::open_engine_with_store(line.data, env);
    } else {
        auto source = scripted_source(line.store);
        if (!source)
            return std::unexpected(source.error());
        session->pacing_clock_ = std::make_unique<core::ManualClock>();
        auto client = unreachable_store_client(*session->pacing_clock_);
        if (!client)
            return std::unexpected(client.error());
        opened = engine::open_engine(line.data, *source, *source, *client, env);
    }
    if (!opened)
        return std::unexpected(opened.error());
    session->engine_ = *opened;
    if (auto set = set_service(*session->engine_, line.service); !set)
        return std::unexpected(set.error());

    // Planning, alert sending and the check jobs' calls to the online service (sharing answers,
    // asking the shared pool) always, as the app has them; the source workers only when asked
    // for.
    engine::install_check_hooks(*session->engine_);
    engine::install_service_hooks(*session->engine_);
    session->job_slots_ = session->engine_->job_slots.available();
    if (line.workers) {
        session->tasks_ = std::make_unique<engine::EngineTasks>(session->engine_);
        auto engine = session->engine_;
        const std::stop_token stop = engine->stop.get_token();
        for (stores::JobSource source : stores::all_job_sources) {
            session->tasks_->tasks().spawn(
                [engine, source, stop] { engine::run_source_worker(engine, source, stop); });
            ++session->workers_;
        }
    }
    if (line.events) {
        auto receiver = std::make_shared<engine::BroadcastReceiver<engine::EngineEvent>>(
            engine::subscribe_events(*session->engine_));
        session->event_writer_ =
            core::Thread(core::kBackgroundStack, [receiver](std::stop_token stop) {
                auto write = [](const engine::EngineEvent& event) {
                    auto text = event.dump() + "\n";
                    std::fwrite(text.data(), 1, text.size(), stderr);
                    std::fflush(stderr);
                };
                while (!stop.stop_requested()) {
                    auto got = receiver->receive_for(core::system_clock(),
                                                     std::chrono::milliseconds(100), stop);
                    if (got.value)
                        write(*got.value);
                }
                // What was sent before the session closed still goes out.
                for (auto got = receiver->try_receive(); got.value; got = receiver->try_receive())
                    write(*got.value);
            });
    }
    return session;
}

Session::~Session() {
    if (event_writer_.joinable()) {
        event_writer_.request_stop();
        event_writer_.join();
    }
    tasks_.reset();  // stops the engine and joins the workers
    if (engine_) {
        engine::stop_engine(*engine_);
        engine::wait_for_translation(*engine_);
    }
}

engine::ApiResult<json> Session::call(std::string_view method, json args) {
    return api::dispatch_call(engine_, method, std::move(args), engine_->stop.get_token());
}

engine::ApiResult<std::string> Session::call_text(std::string_view method, json args) {
    return api::dispatch_text(engine_, method, std::move(args), engine_->stop.get_token());
}

Waited Session::wait_until_idle(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Read first: a worker that is asleep now was asleep when the queue was read.
        const bool all_asleep = tasks_ && engine_->wake.asleep() == workers_;
        std::uint32_t offline = 0;
        for (stores::JobSource source : stores::all_job_sources) {
            if (engine::waits_after_offline(*engine_, source))
                offline |= 1u << static_cast<unsigned>(source);
        }
        auto queues = db::queue_by_source(*engine_->db);
        if (queues) {
            const std::int64_t now = engine_->clock->now_secs();
            bool due = false;
            // Whether every source with a job due has its worker asleep after finding no
            // connection.
            bool due_offline = true;
            for (const auto& queue : *queues) {
                const bool source_due = queue.jobs > 0 && queue.next_at <= now;
                due = due || source_due;
                if (source_due && (offline & (1u << static_cast<unsigned>(queue.source))) == 0)
                    due_offline = false;
            }
            // A job leaves the queue as its answer is stored; the worker still holds its slot
            // while it raises the answer's alerts and settles the job.
            const bool settled = engine_->job_slots.available() == job_slots_;
            if (!due && settled)
                return Waited::idle;
            // Under a clock that stands still, every worker asleep with no wake-up on its way
            // stays so: what is still due waits for the clock to move (an offline spell, a
            // slowed source), which it never does.
            if (due && settled && all_asleep && manual_clock_)
                return Waited::clock;
            // Offline, each worker with work tries its first job again every 20 s, so a job is
            // always due; once every worker sleeps after finding no connection, nothing gets
            // done until the connection comes back.
            if (due && settled && all_asleep && due_offline)
                return Waited::offline;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return Waited::not_in_time;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int run_call(Session& session, const CommandLine& line, std::istream& in, std::ostream& out) {
    json args = nullptr;
    if (line.args) {
        std::string text = *line.args;
        if (text == "-")
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        auto parsed = core::parse_json_value(text);
        if (!parsed) {
            const bool too_deep = parsed.error().message == core::kTooDeepMessage;
            write_line(out, error_object(engine::make_api_error(
                                engine::api_code::validation_failed,
                                engine::api_message::request_not_right,
                                too_deep ? fmt::format("args: {}", core::kTooDeepMessage)
                                         : std::string("the arguments are not JSON"))));
            return 1;
        }
        args = std::move(*parsed);
    }
    auto answer = session.call_text(line.method, std::move(args));
    if (!answer) {
        write_line(out, error_object(answer.error()));
        return 1;
    }
    out << *answer << '\n';
    out.flush();
    if (session.has_workers() && session.wait_until_idle() == Waited::not_in_time)
        return 1;
    return 0;
}

int run_repl(Session& session, std::istream& in, std::ostream& out) {
    std::string text;
    while (std::getline(in, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos || text.front() == '#')
            continue;
        // Read as every outside text is: a line nested past the limit is refused before it is
        // built, so no copy or walk of it can run out of stack.
        auto parsed = core::parse_json_value(text);
        const bool too_deep = !parsed && parsed.error().message == core::kTooDeepMessage;
        json request = parsed ? std::move(*parsed) : json(json::value_t::discarded);
        if (request.is_object() && request.contains("wait")) {
            const auto waited = session.wait_until_idle();
            if (waited == Waited::idle)
                write_line(out, json{{"waited", "idle"}});
            else if (waited == Waited::clock)
                write_line(out, json{{"waited", "clock"}});
            else if (waited == Waited::offline)
                write_line(out, json{{"waited", "offline"}});
            else
                write_line(out, json{{"error",
                                      error_object(engine::make_api_error(
                                          engine::api_code::internal, engine::api_message::internal,
                                          "the queued work did not end in time"))}});
            continue;
        }
        if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
            std::string why = "a line is {\"method\": text, \"args\": value}";
            if (too_deep)
                why = fmt::format("the line nests deeper than {} levels", core::kMaxJsonDepth);
            else if (request.is_discarded())
                why = "the line is not valid JSON or not UTF-8";
            write_line(out, json{{"error", error_object(engine::make_api_error(
                                               engine::api_code::validation_failed,
                                               engine::api_message::request_not_right, why))}});
            continue;
        }
        json args = nullptr;
        if (auto given = request.find("args"); given != request.end())
            args = std::move(*given);
        auto answer = session.call_text(request["method"].get<std::string>(), std::move(args));
        // `"expect": "ok"` prints only that the call succeeded: for answers that depend on how
        // far the running workers have got, which a script cannot pin.
        const bool only_ok = request.value("expect", json(nullptr)) == json("ok");
        if (answer && only_ok)
            write_line(out, json{{"ok", true}});
        else if (answer) {
            // `{"answer": value}` as its dump writes it, without parsing the text back.
            out << "{\"answer\":" << *answer << "}\n";
            out.flush();
        } else
            write_line(out, json{{"error", error_object(answer.error())}});
    }
    return 0;
}

}  // namespace velmora::api_tool
