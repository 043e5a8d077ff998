#pragma once

#include <expected>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "command_line.hpp"
#include "velmora/core/threads/thread.hpp"
#include "velmora/core/time/clock.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/start/start_engine.hpp"

namespace velmora::api_tool {

// Why a session did not open: a set-up that does not read (a fake file, ...) as text, or the
// engine's own open failure.
struct OpenFailure {
    OpenFailure(std::string text) : text(std::move(text)) {}
    OpenFailure(engine::ApiError error) : error(std::move(error)) {}
    std::string text;
    std::optional<engine::ApiError> error;
};

// How a wait for the queued work ended: nothing is due and no worker is settling a job; jobs are
// due but nothing can run until the clock moves (a clock that stands still, every worker asleep
// till a later time); jobs are due but every worker that has one sleeps after finding no
// connection (an offline store, on the computer's clock); or none of these within the time limit.
enum class Waited { idle, clock, offline, not_in_time };

// One engine opened as the command line says, with the source workers when asked for and the
// engine events written to standard error when asked for. Closing stops and joins everything.
class Session {
  public:
    static std::expected<std::unique_ptr<Session>, OpenFailure> open(const CommandLine& line);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    engine::Engine& engine() { return *engine_; }

    // One operation through the dispatcher.
    engine::ApiResult<nlohmann::json> call(std::string_view method, nlohmann::json args);
    // The same, answered as the JSON text `dump()` would write (large answers are written
    // straight from their rows).
    engine::ApiResult<std::string> call_text(std::string_view method, nlohmann::json args);

    // Waits until no source has a job that is due (queued work waiting for a later time does
    // not count) and no worker is still settling one, or, under a clock that stands still
    // (`--now`), until every worker sleeps till a later time with jobs still due, or until
    // every worker sleeps and the jobs due are all of sources whose worker found no connection.
    Waited wait_until_idle(std::chrono::seconds limit = std::chrono::seconds(600));

    bool has_workers() const { return tasks_ != nullptr; }

  private:
    Session() = default;

    std::size_t job_slots_ = 0;  // the engine's job slots, all free
    std::size_t workers_ = 0;    // the source workers started
    std::unique_ptr<core::ManualClock> manual_clock_;
    std::unique_ptr<core::ManualClock> pacing_clock_;  // of the unreachable store client
    std::shared_ptr<engine::Engine> engine_;
    std::unique_ptr<engine::EngineTasks> tasks_;
    core::Thread event_writer_;
};

// The error object the command writes: {code, message, detail, retryAt}, null where unset.
nlohmann::json error_object(const engine::ApiError& error);

// `velmora-api ... call`: prints the answer (sorted JSON) and answers 0, or prints the error
// object and answers 1. With workers, waits until the queued work is done before it returns.
int run_call(Session& session, const CommandLine& line, std::istream& in, std::ostream& out);

// `velmora-api ... repl`: one request a line, {"method": ..., "args": ...}, answered by one
// line {"answer": ...} or {"error": {...}}; {"wait": "idle"} waits for the queued work and
// answers {"waited": "idle"} ("clock" or "offline" when that is what holds it up; an INTERNAL
// error after 600 s). Blank lines and lines starting with "#" are passed over.
int run_repl(Session& session, std::istream& in, std::ostream& out);

}  // namespace velmora::api_tool
