#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/mcp/server/mcp_state.hpp"

namespace velmora::mcp {

// The largest request body the endpoint reads (2 MiB); a longer one answers 413.
inline constexpr std::size_t kMaxBodyBytes = 2 * 1024 * 1024;
// The most messages of one batch.
inline constexpr std::size_t kMaxBatch = 50;

// Request headers as received, names in any case, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP answer of the endpoint.
struct HttpAnswer {
    int status = 200;
    std::string body;
    // Empty: no content type is sent.
    std::string content_type;
    // Further headers (`Allow`, `mcp-session-id`).
    HeaderList headers;
};

// The value of the only header of that name (any case) when every byte of it is visible ASCII
// or a tab; none when absent, unreadable or given more than once.
std::optional<std::string> header_text(const HeaderList& headers, std::string_view name);

// The host part of a `host` text by the port rule: the text before the last colon when only
// ASCII digits (or nothing) follow it, else the whole text.
std::string_view host_part(std::string_view host);
// Whether a host part names this computer ("127.0.0.1" or "localhost", exactly).
bool is_local_host(std::string_view host);
// Whether an `origin` text names this computer (the part after the first "://").
bool is_local_origin(std::string_view origin);

// The token of an `Authorization` value: the rest after exactly "Bearer ", trimmed; empty in
// every other case.
std::string bearer_token(const std::optional<std::string>& authorization);
// Byte-for-byte comparison whose time depends only on the length.
bool tokens_equal(std::string_view a, std::string_view b);

// The `x-client` header cleaned: control characters removed, the first 60 characters kept.
std::optional<std::string> client_header_name(const std::optional<std::string>& x_client);
// The client name from the header, else from the session named by `session_id`.
std::optional<std::string> session_client_name(const std::optional<std::string>& from_header,
                                               const McpState& state,
                                               const std::optional<std::string>& session_id);
// The display name of the name an AI client announces: "Claude Code", "Claude", "Cursor",
// "Codex", "Gemini", "Your AI" for a blank name, else the cleaned name (at most 40 characters).
std::string client_display_name(std::string_view announced);
// The client name stands for the AI in notes and notices; one that could pass as the user's own
// ("you" in any case, or blank) is shown as "Your AI".
std::string shown_client_name(std::string name);

// One request that has passed the checks: its messages, dispatched one after the other in their
// order, and the answers they gave. The server runs the messages that need the engine on its
// workers and the others where the request was read.
class McpRequest {
  public:
    McpRequest(McpState state, std::string client, nlohmann::json message);
    McpRequest(McpRequest&&) noexcept;
    McpRequest& operator=(McpRequest&&) noexcept;
    ~McpRequest();

    // Whether every message has been dispatched.
    bool done() const;
    // Whether the next message is one the server runs on its workers: it reaches the engine (a
    // tool call, `initialize`) or builds a list (`tools/list`, `prompts/list`), which a batch may
    // ask for fifty times. The others (a ping, a notification, the empty lists) are answered at
    // once from what the server holds.
    bool next_runs_on_workers() const;
    // Dispatches the next message.
    void run_next();
    // Dispatches the next message (if any) and every one after it up to the next that runs on
    // the workers (where the request was read).
    void run_until_workers();
    // Dispatches the next message (if any) and every one after it up to the next that reaches
    // the engine (on the workers): a run of lists is one piece of work, and a batch of tool calls
    // gives way to other connections after each call.
    void run_until_engine();
    // The HTTP answer once every message is done: 202 when none answered, else the answer or
    // the array of answers, with `mcp-session-id` when a message made a session.
    HttpAnswer answer() const;

  private:
    // What the next message needs: little (answered at once), work but not the engine (a list),
    // or the engine.
    enum class Need { little, work, engine };
    Need next_need() const;
    const nlohmann::json& next_message() const;

    McpState state_;
    std::string client_;
    nlohmann::json message_;
    bool batch_ = false;
    std::size_t next_ = 0;
    nlohmann::json answers_;
    std::optional<std::string> new_session_;
};

// The checks of a request that look only at its header (host, origin, token): the refusal (403,
// 401) that ends it, or none. The server runs them as soon as the header is whole, so that a
// body it will refuse is read without being kept; it answers only once the body is read, since
// the body's own refusals (413, 400) come first.
std::optional<HttpAnswer> header_refusal(const McpState& state, const HeaderList& headers,
                                         std::string_view token);
// The checks after those (method, JSON, client name, shape) of a request that passed them: the
// answer that ends it, or the request whose messages are then dispatched.
std::variant<HttpAnswer, McpRequest> begin_checked_post(const McpState& state,
                                                        std::string_view method,
                                                        const HeaderList& headers,
                                                        std::string_view body);
// All the checks of a request in their order (host, origin, token, method, JSON, client name,
// shape).
std::variant<HttpAnswer, McpRequest> begin_mcp_post(const McpState& state, std::string_view method,
                                                    const HeaderList& headers,
                                                    std::string_view token, std::string_view body);

// The whole endpoint behind both routes: the checks, then the dispatch of each message in its
// order, and the answer.
HttpAnswer handle_mcp_post(const McpState& state, std::string_view method,
                           const HeaderList& headers, std::string_view token,
                           std::string_view body);

}  // namespace velmora::mcp
