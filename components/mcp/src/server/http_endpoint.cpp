/*
 * Turns one HTTP request, already split into method, headers, token and body, into an HTTP answer,
 * with no socket work of its own. Checks run in a fixed order (host, origin, token, method, JSON,
 * shape) and the first that fails gives the answer. What passes becomes an McpRequest, which holds
 * the parsed message, a cursor and the answers so far. Its caller runs messages in steps until
 * done() and then takes answer(); next_need() tells beforehand how heavy the coming message is, so
 * a server can choose the thread for it.
 */
#include "velmora/mcp/server/http_endpoint.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "velmora/mcp/rpc/dispatch.hpp"
#include "velmora/mcp/rpc/json_text.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

namespace velmora::mcp {

namespace {

constexpr std::string_view kForbidden = "Only from this computer";
constexpr std::string_view kUnauthorized =
    "The access token is missing or wrong. Copy the command again from Velmora, Settings, AI "
    "connection.";
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kJson = "application/json";

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: std::tolower is undefined for negative values, which a plain
               // char above 127 may have.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Printable ASCII and tab only, so one byte of UTF-8 makes the whole value unreadable and
// header_text reports it as absent.
bool readable(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b >= 32 && b <= 126) || b == '\t';
    });
}

HttpAnswer plain(int status, std::string_view text) {
    return HttpAnswer{status, std::string(text), std::string(kPlainText), {}};
}

HttpAnswer json_answer(int status, const nlohmann::json& body) {
    return HttpAnswer{status, compact_answer(body), std::string(kJson), {}};
}

}  // namespace

// None covers three cases the caller cannot tell apart: no such header, an unreadable value, and a
// name given twice, even with equal values. Names match without regard to case.
std::optional<std::string> header_text(const HeaderList& headers, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            if (found) {
                return std::nullopt;
            }
            found = &value;
        }
    }
    if (!found || !readable(*found)) {
        return std::nullopt;
    }
    return *found;
}

std::string_view host_part(std::string_view host) {
    auto colon = host.rfind(':');
    if (colon == std::string_view::npos) {
        return host;
    }
    auto port = host.substr(colon + 1);
    bool digits =
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Only an all-digit tail is a port: "localhost:8080" gives "localhost", while "[::1]" stays
    // whole because its tail is "1]". An empty tail counts as digits, so "localhost:" gives
    // "localhost" too.
    return digits ? host.substr(0, colon) : host;
}

bool is_local_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost";
}

bool is_local_origin(std::string_view origin) {
    auto sep = origin.find("://");
    if (sep == std::string_view::npos) {
        return false;
    }
    return is_local_host(host_part(origin.substr(sep + 3)));
}

// Empty stands for a missing header, another scheme or a blank token alike; header_refusal answers
// 401 to it. The scheme is matched with its exact case.
std::string bearer_token(const std::optional<std::string>& authorization) {
    if (!authorization || authorization->size() < 7 || !authorization->starts_with("Bearer ")) {
        return {};
    }
    return trimmed(std::string_view(*authorization).substr(7));
}

bool tokens_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are gathered over the full length instead of returning at the first one, so the
    // time taken does not show how many leading characters matched.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

std::optional<std::string> client_header_name(const std::optional<std::string>& x_client) {
    if (!x_client) {
        return std::nullopt;
    }
    // Controls go first, so they do not use up the 60 characters.
    return first_chars(without_controls(*x_client), 60);
}

// The header wins even when it is empty: the session is then not asked, and begin_checked_post
// falls back to "Your AI".
std::optional<std::string> session_client_name(const std::optional<std::string>& from_header,
                                               const McpState& state,
                                               const std::optional<std::string>& session_id) {
    if (from_header) {
        return from_header;
    }
    if (!session_id || !state.sessions) {
        return std::nullopt;
    }
    return state.sessions->client_of(*session_id);
}

std::string client_display_name(std::string_view announced) {
    std::string cleaned = first_chars(without_controls(announced), 40);
    std::string lower = lowercased(cleaned);
    // Must come before the loop below, where "claude" would also match "claude-code" and give the
    // shorter name.
    if (lower.find("claude-code") != std::string::npos || lower == "claude code") {
        return "Claude Code";
    }
    // The first word found wins, anywhere in the name: "my-cursor-fork" becomes "Cursor". Only the
    // 40 characters kept above are searched.
    for (auto [word, name] : {std::pair{"claude", "Claude"},
                              {"cursor", "Cursor"},
                              {"codex", "Codex"},
                              {"gemini", "Gemini"}}) {
        if (lower.find(word) != std::string::npos) {
            return name;
        }
    }
    if (trimmed(cleaned).empty()) {
        return "Your AI";
    }
    return cleaned;
}

// The trimmed, lowercased copy serves the test only; an accepted name goes back as it came, outer
// spaces included. " You " is replaced, so that no client is shown as the user.
std::string shown_client_name(std::string name) {
    std::string t = trimmed(name);
    std::string ascii_lower = t;
    std::transform(ascii_lower.begin(), ascii_lower.end(), ascii_lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (t.empty() || ascii_lower == "you") {
        return "Your AI";
    }
    return name;
}

// None means the request may go on. It needs no body, so the HTTP server calls it as soon as the
// header is whole and uses the result to decide whether to keep the body.
std::optional<HttpAnswer> header_refusal(const McpState& state, const HeaderList& headers,
                                         std::string_view token) {
    // 1. Host, by the port rule; two host headers count as unreadable.
    auto host = header_text(headers, "host");
    if (!host || !is_local_host(host_part(*host))) {
        return plain(403, kForbidden);
    }
    // 2. Origin, only when one is given.
    if (auto origin = header_text(headers, "origin"); origin && !is_local_origin(*origin)) {
        return plain(403, kForbidden);
    }
    // 3. Token: an empty one never reaches the engine.
    if (token.empty() || !state.host || !state.host->token_matches(token)) {
        return plain(401, kUnauthorized);
    }
    return std::nullopt;
}

std::variant<HttpAnswer, McpRequest> begin_mcp_post(const McpState& state, std::string_view method,
                                                    const HeaderList& headers,
                                                    std::string_view token, std::string_view body) {
    if (auto refused = header_refusal(state, headers, token)) {
        return std::move(*refused);
    }
    return begin_checked_post(state, method, headers, body);
}

// Expects header_refusal to have passed already: nothing here looks at host, origin or token
// again.
std::variant<HttpAnswer, McpRequest> begin_checked_post(const McpState& state,
                                                        std::string_view method,
                                                        const HeaderList& headers,
                                                        std::string_view body) {
    // 4. Method.
    if (method == "DELETE") {
        return HttpAnswer{204, {}, {}, {}};
    }
    if (method != "POST") {
        return HttpAnswer{405, {}, {}, {{"Allow", "POST, DELETE"}}};
    }
    // 5. JSON.
    auto message = parse_json(body);
    if (!message) {
        return json_answer(400, rpc_error(nullptr, -32700, "That was not JSON."));
    }
    // 6. Client name, once for the whole request.
    auto named = session_client_name(client_header_name(header_text(headers, "x-client")), state,
                                     header_text(headers, "mcp-session-id"));
    std::string client = shown_client_name(named && !named->empty() ? *named : "Your AI");
    // 7. Shape.
    const bool batch = message->is_array();
    // A batch over kMaxBatch is refused whole, before any of its messages runs. The error carries
    // a null id, as no single request can be named.
    if (!(message->is_object() || (batch && message->size() <= kMaxBatch))) {
        return json_answer(200, rpc_error(nullptr, -32600, "That is not a request."));
    }
    return McpRequest(state, std::move(client), std::move(*message));
}

// batch_ has to read the member message_, since the parameter has been moved from by then. Members
// are initialised in the order of their declaration, so message_ must stay declared before batch_.
McpRequest::McpRequest(McpState state, std::string client, nlohmann::json message)
    : state_(std::move(state)),
      client_(std::move(client)),
      message_(std::move(message)),
      batch_(message_.is_array()),
      answers_(nlohmann::json::array()) {}

McpRequest::McpRequest(McpRequest&&) noexcept = default;
McpRequest& McpRequest::operator=(McpRequest&&) noexcept = default;
McpRequest::~McpRequest() = default;

bool McpRequest::done() const {
    // A lone message counts as a batch of one; an empty batch is done from the start.
    return next_ >= (batch_ ? message_.size() : 1);
}

// For a batch, call it only while done() is false, as next_ is used as an index unchecked.
const nlohmann::json& McpRequest::next_message() const {
    return batch_ ? message_[next_] : message_;
}

// Only looks and never runs anything. Malformed messages count as little, and so do unknown
// methods; they still go through run_next() like the others.
McpRequest::Need McpRequest::next_need() const {
    if (done()) {
        return Need::little;
    }
    const auto& message = next_message();
    if (!message.is_object() || !message.contains("id")) {
        return Need::little;  // a notification: nothing runs
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        return Need::little;
    }
    const auto& name = method->get_ref<const std::string&>();
    if (name == "tools/call" || name == "initialize") {
        return Need::engine;
    }
    return name == "tools/list" || name == "prompts/list" ? Need::work : Need::little;
}

bool McpRequest::next_runs_on_workers() const {
    return next_need() != Need::little;
}

void McpRequest::run_next() {
    // 8. Dispatch, one message after the other.
    if (auto answer = dispatch_message(next_message(), state_, client_, new_session_)) {
        answers_.push_back(std::move(*answer));
    }
    // Moves on whether or not there was an answer, so a notification adds nothing to answers_.
    ++next_;
}

// Runs the next message without asking what it needs, so the caller checks next_runs_on_workers()
// first. It then goes on through light messages and stops before one that wants a worker.
void McpRequest::run_until_workers() {
    while (!done()) {
        run_next();
        if (next_need() != Need::little) {
            break;
        }
    }
}

// Like run_until_workers, but lists do not stop it. For a batch of tools/list, tools/call, a
// notification and tools/call, the first run takes the list, the second the call with the
// notification, the third the last call. Each engine call thus starts a run of its own, and the
// workers can serve others in between.
void McpRequest::run_until_engine() {
    while (!done()) {
        run_next();
        if (next_need() == Need::engine) {
            break;
        }
    }
}

HttpAnswer McpRequest::answer() const {
    // 9. Answer.
    HttpAnswer out;
    // Nothing to answer, as when only notifications came: 202 with no body.
    if (answers_.empty()) {
        out.status = 202;
    } else {
        // A batch gets an array back even when it holds one answer; a lone message gets the bare
        // object.
        out = json_answer(200, batch_ ? answers_ : answers_[0]);
    }
    if (new_session_) {
        out.headers.emplace_back("mcp-session-id", *new_session_);
    }
    return out;
}

// Does the whole request on the calling thread, with no regard to next_need().
HttpAnswer handle_mcp_post(const McpState& state, std::string_view method,
                           const HeaderList& headers, std::string_view token,
                           std::string_view body) {
    auto begun = begin_mcp_post(state, method, headers, token, body);
    if (auto* refused = std::get_if<HttpAnswer>(&begun)) {
        return std::move(*refused);
    }
    auto& request = std::get<McpRequest>(begun);
    while (!request.done()) {
        request.run_next();
    }
    return request.answer();
}

}  // namespace velmora::mcp
