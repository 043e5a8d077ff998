/*
 * Puts the engine and the shell's commands behind HTTP on the loopback address. A request first
 * meets the pre-routing check, which picks the token to demand from the path's prefix; only then
 * does httplib go on to a route or a file. Routes hand their input to DevShell, EventLog or the
 * engine and send the answer through send_json or send_uncompressed. bind() must come before
 * run(), since it registers the routes and sets port_, which the check is given. run() blocks, so
 * stop() has to come from another thread.
 */
#include "dev_server.hpp"

#include <sodium.h>

#include "picture/picture_loader.hpp"
#include "request_guard.hpp"
#include "ui_policy.hpp"

namespace velmora::devbridge {

namespace {

using nlohmann::json;

// nullopt means the header was absent, which keeps it apart from one sent with an empty value.
std::optional<std::string> header(const httplib::Request& req, const char* name) {
    if (!req.has_header(name))
        return std::nullopt;
    return req.get_header_value(name);
}

RequestMarks marks_of(const httplib::Request& req, const char* token_header) {
    return {header(req, "Host"), header(req, "Origin"), header(req, token_header),
            header(req, "Cookie")};
}

// An /engine/ answer goes out as it is, whatever the browser accepts: the server would compress a
// JSON body with Brotli at its slowest quality (seconds for a table of 5,000 keywords), so every
// timing taken through the bridge would depend on the browser's Accept-Encoding. The server
// compresses only a body set in full; an answer given through a provider of known length is sent
// unchanged.
void send_uncompressed(httplib::Response& res, std::string bytes, const char* mime) {
    if (bytes.empty()) {
        res.set_content(std::string(), mime);
        return;
    }
    // httplib calls the provider after the handler has returned, so the bytes need an owner that
    // outlives it. The lambda is kept in a std::function, which must be copyable; a shared_ptr
    // lets the copies share one buffer.
    auto body = std::make_shared<const std::string>(std::move(bytes));
    res.set_content_provider(
        body->size(), mime,
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        });
}

void send_json(httplib::Response& res, int status, const json& value) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    // The replace handler swaps bytes that are not valid UTF-8 for U+FFFD; by default dump() would
    // throw on them, and the request would get no JSON answer.
    send_uncompressed(res, value.dump(-1, ' ', false, json::error_handler_t::replace),
                      "application/json");
}

}  // namespace

std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits a byte plus the closing zero that sodium_bin2hex writes: 32 bytes need 65 chars,
    // and the token is 64 long.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

DevServer::DevServer(DevEngine& engine, DevShell& shell, EventLog& events, ServeOptions options)
    : engine_(engine),
      shell_(shell),
      events_(events),
      options_(std::move(options)),
      page_token_(random_token()),
      control_token_(random_token()) {}

// Call it once: routes() adds its handlers again on each call. port_ is set only after a
// successful bind, so a first bind that fails leaves it 0.
bool DevServer::bind(std::uint16_t port) {
    routes();
    if (port == 0) {
        const int bound = server_.bind_to_any_port("127.0.0.1");
        if (bound <= 0)
            return false;
        port_ = static_cast<std::uint16_t>(bound);
        return true;
    }
    if (!server_.bind_to_port("127.0.0.1", port))
        return false;
    port_ = port;
    return true;
}

void DevServer::run() {
    server_.listen_after_bind();
}

void DevServer::stop() {
    // Closing the log first wakes event requests parked in wait_after(); otherwise one could hold
    // up the shutdown for as long as poll_wait. The log has no way to reopen.
    events_.close();
    server_.stop();
}

void DevServer::routes() {
    // Every request: the Host and Origin check, then the token of its kind of path.
    server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const bool engine_path = req.path.rfind("/engine/", 0) == 0;
        const bool control_path = req.path.rfind("/dev/", 0) == 0;
        // The last arm is a temporary, so the whole expression yields a copy, and the reference
        // keeps that copy alive until the handler returns.
        const std::string& token = engine_path    ? page_token_
                                   : control_path ? control_token_
                                                  : std::string();
        static const std::string none;
        const auto refusal =
            check_request(marks_of(req, control_path ? "x-velmora-control" : "x-velmora-token"),
                          port_, engine_path || control_path ? std::string_view(token) : none,
                          req.path == "/engine/picture");
        if (refusal == Refusal::none)
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = refusal_status(refusal);
        return httplib::Server::HandlerResponse::Handled;
    });

    auto body_json = [](const httplib::Request& req) -> std::optional<json> {
        // An empty body counts as {}, so a command without arguments can be posted bare. Parsing
        // runs with exceptions off and reports bad text as a discarded value.
        if (req.body.empty())
            return json::object();
        auto parsed = json::parse(req.body, nullptr, false);
        if (parsed.is_discarded())
            return std::nullopt;
        return parsed;
    };

    server_.Post("/engine/call",
                 [this, body_json](const httplib::Request& req, httplib::Response& res) {
                     auto body = body_json(req);
                     if (!body)
                         return send_json(res, 400, "the request is not JSON");
                     auto answer = shell_.call(*body);
                     send_json(res, answer.status, answer.body);
                 });
    server_.Post(R"(/engine/shell/([a-z_]+))",
                 [this, body_json](const httplib::Request& req, httplib::Response& res) {
                     auto body = body_json(req);
                     if (!body)
                         return send_json(res, 400, "the request is not JSON");
                     auto answer = shell_.run(req.matches[1].str(), std::move(*body));
                     send_json(res, answer.status, answer.body);
                 });
    server_.Get("/engine/events", [this](const httplib::Request& req, httplib::Response& res) {
        // A first poll sends no after and gets only later events; from then on the caller passes
        // back next. With next 7, after=7 waits for event 8.
        std::optional<std::uint64_t> after;
        if (req.has_param("after")) {
            try {
                after = std::stoull(req.get_param_value("after"));
            } catch (const std::exception&) {
                return send_json(res, 400, "after is not a number");
            }
        }
        auto batch = events_.wait_after(after, options_.poll_wait);
        send_json(res, 200, json{{"events", std::move(batch.events)}, {"next", batch.next}});
    });
    server_.Get("/engine/picture", [this](const httplib::Request& req, httplib::Response& res) {
        // This local holds the shared pointer until the handler ends, so a restart meanwhile
        // cannot destroy the engine that load_picture has by raw pointer.
        auto engine = engine_.engine_or_error();
        // The picture scheme's own reading of the request: the "u" of its query.
        const std::string target = req.target;
        auto answer = desktop::load_picture(engine ? engine->get() : nullptr, target);
        res.status = answer.status;
        if (answer.status == 200) {
            res.set_header("Cache-Control", "no-store");
            send_uncompressed(res, std::move(answer.bytes), answer.mime.c_str());
        }
    });

    server_.Post("/dev/emit",
                 [this, body_json](const httplib::Request& req, httplib::Response& res) {
                     auto body = body_json(req);
                     if (!body || !body->is_object() || !body->contains("type"))
                         return send_json(res, 400, "an event object with a type is needed");
                     events_.push(std::move(*body));
                     send_json(res, 200, nullptr);
                 });
    server_.Post("/dev/dialog",
                 [this, body_json](const httplib::Request& req, httplib::Response& res) {
                     auto body = body_json(req);
                     if (!body || !body->is_array())
                         return send_json(res, 400, "a list of paths (or nulls) is needed");
                     shell_.answer_dialogs(*body);
                     send_json(res, 200, nullptr);
                 });
    server_.Post("/dev/service",
                 [this, body_json](const httplib::Request& req, httplib::Response& res) {
                     auto body = body_json(req);
                     // operator[] adds a missing key as null, which is not a boolean, so {} is
                     // refused too. is_object() has to come first, as indexing a number or text by
                     // key throws.
                     if (!body || !body->is_object() || !(*body)["offline"].is_boolean())
                         return send_json(res, 400, "{\"offline\": true or false} is needed");
                     if (!options_.service_offline)
                         return send_json(res, 404, "this bridge has no online service to change");
                     options_.service_offline((*body)["offline"].get<bool>());
                     send_json(res, 200, nullptr);
                 });
    server_.Get("/dev/state", [this](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200, shell_.state());
    });

    // httplib tries mount points in the order they were set and "/" fits any path, so the extra
    // folders come first.
    for (const auto& [prefix, folder] : options_.mounts)
        server_.set_mount_point(prefix, folder.string());
    server_.set_mount_point("/", options_.dist.string());
    // The UI's files go out under the app's own content policy, so a browser run meets every
    // violation the app's window would refuse; the extra folders are the harness's own pages.
    server_.set_file_request_handler(
        [this, policy = ui_content_policy()](const httplib::Request& req, httplib::Response& res) {
            for (const auto& [prefix, folder] : options_.mounts)
                if (req.path.rfind(prefix + "/", 0) == 0)
                    return;
            res.set_header("Content-Security-Policy", policy);
        });
}

}  // namespace velmora::devbridge
