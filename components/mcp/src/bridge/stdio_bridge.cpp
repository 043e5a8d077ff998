/*
 * Relays JSON-RPC messages between a line-based stream and the app's local HTTP endpoint: each
 * input line becomes one POST, and each non-empty reply one output line. The endpoint comes from
 * the address file, and is accepted after checks on the file, the loopback address, the owner of
 * the listening socket and a probe request. When no endpoint is found, the app is started and the
 * search repeats. Address and session id are kept from line to line, and an exchange without an
 * answer drops the address so that the next attempt searches again. Failures go back as JSON-RPC
 * errors to messages that carry an id.
 */
#include "velmora/mcp/bridge/stdio_bridge.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "velmora/core/text/utf8.hpp"
#include "velmora/engine/host/secrets.hpp"
#include "velmora/engine/platform/secret_service.hpp"
#include "velmora/engine/platform/system_info.hpp"
#include "velmora/mcp/rpc/json_text.hpp"
#include "velmora/mcp/server/supervisor.hpp"
#include "velmora/mcp/tools/text_rules.hpp"

extern char** environ;

namespace velmora::mcp {

namespace {

// What one HTTP exchange gave.
struct Exchange {
    // Stays false when libcurl reports an error; status, body and session mean something only when
    // this is true.
    bool answered = false;
    // Whether any byte of the request went out (so the peer may have acted on it).
    bool sent = false;
    // A long because curl_easy_getinfo writes the response code through a pointer to long.
    long status = 0;
    std::string body;
    std::optional<std::string> session;
};

// Printable ASCII and tab pass, and so does an empty value. The session id is later copied into a
// request header, where a control character could break the header line.
bool readable_header(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b >= 32 && b <= 126) || b == '\t';
    });
}

// The bridge's one HTTP client: keeps its connection between requests, never uses a proxy.
class BridgeHttp {
  public:
    // The handle may be null here; request() then returns an exchange neither answered nor sent.
    BridgeHttp() : curl_(curl_easy_init()) {}
    ~BridgeHttp() {
        if (curl_)
            curl_easy_cleanup(curl_);
    }
    // The raw handle has one owner; a copy would clean it up twice.
    BridgeHttp(const BridgeHttp&) = delete;
    BridgeHttp& operator=(const BridgeHttp&) = delete;

    // Blocks until the exchange ends or times out. Any HTTP status counts as answered, 4xx and 5xx
    // included, so callers must look at the status themselves.
    Exchange request(bool post, const std::string& url, const std::vector<std::string>& headers,
                     const std::string& body, std::chrono::milliseconds timeout) {
        Exchange out;
        if (!curl_)
            return out;
        // Clears the options of the previous request, such as POST and its body pointer, but keeps
        // open connections for reuse.
        curl_easy_reset(curl_);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // An empty proxy string makes libcurl ignore proxy environment variables too.
        curl_easy_setopt(curl_, CURLOPT_PROXY, "");
        curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http");
        // With redirects off, the bearer token in the headers is not carried on to another
        // address.
        curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &BridgeHttp::on_body);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &out);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &BridgeHttp::on_header);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &out);
        struct curl_slist* list = nullptr;
        for (const auto& h : headers)
            list = curl_slist_append(list, h.c_str());
        // No "Expect: 100-continue" pause before larger bodies.
        list = curl_slist_append(list, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
        if (post) {
            // libcurl does not copy the body, so it must outlive curl_easy_perform. The explicit
            // size spares a search for a terminating zero.
            curl_easy_setopt(curl_, CURLOPT_POST, 1L);
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
        }
        CURLcode code = curl_easy_perform(curl_);
        // Read on failure as well: a refused connection gives 0 bytes, while a timeout waiting for
        // the reply gives more. The retry rule in run_stdio_bridge depends on this difference.
        long sent = 0;
        curl_easy_getinfo(curl_, CURLINFO_REQUEST_SIZE, &sent);
        out.sent = sent > 0;
        if (code == CURLE_OK) {
            out.answered = true;
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &out.status);
        } else {
            // Drops what arrived before the error, so a truncated reply is never passed on.
            out.body.clear();
            out.session.reset();
        }
        curl_slist_free_all(list);
        return out;
    }

  private:
    // Called once per chunk, hence the append. Returning anything but the full byte count makes
    // libcurl abort the transfer.
    static size_t on_body(char* data, size_t size, size_t n, void* user) {
        static_cast<Exchange*>(user)->body.append(data, size * n);
        return size * n;
    }
    // Called for each header line. "Mcp-Session-Id: abc\r\n" becomes the name "mcp-session-id" and
    // the value "abc"; a status line such as "HTTP/1.1 200 OK" has no colon and is skipped.
    static size_t on_header(char* data, size_t size, size_t n, void* user) {
        std::string_view line(data, size * n);
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "mcp-session-id") {
                auto value = line.substr(colon + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                    value.remove_prefix(1);
                while (!value.empty() && (value.back() == '\n' || value.back() == '\r' ||
                                          value.back() == ' ' || value.back() == '\t'))
                    value.remove_suffix(1);
                auto* ex = static_cast<Exchange*>(user);
                if (readable_header(value))
                    ex->session = std::string(value);
            }
        }
        return size * n;
    }

    CURL* curl_;
};

// The address file's text when it is a regular file of this user that others cannot write.
std::optional<std::string> read_private_file(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    // The checks use the open descriptor, not the path, so they concern the very file that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size < 4096) {
        std::string text(static_cast<std::size_t>(st.st_size), '\0');
        auto n = ::read(fd, text.data(), text.size());
        if (n >= 0) {
            text.resize(static_cast<std::size_t>(n));
            out = std::move(text);
        }
    }
    ::close(fd);
    return out;
}

// The port of "http://127.0.0.1[:port][/path]"; none for any other address.
std::optional<std::uint16_t> loopback_http_port(const std::string& address) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK || !text)
            return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    // The host is compared as text: "localhost" is refused, as is an https address.
    if (scheme != "http" || host != "127.0.0.1" || !port)
        return std::nullopt;
    try {
        auto n = std::stoul(*port);
        if (n == 0 || n > 65535)
            return std::nullopt;
        return static_cast<std::uint16_t>(n);
    } catch (...) {
        return std::nullopt;
    }
}

// When the table cannot be opened the text is empty, and listener_owned_by then finds no listener.
std::string read_proc_net_tcp() {
    std::ifstream in("/proc/net/tcp");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True means that the program was executed, not that it listens yet; find_endpoint therefore polls
// afterwards.
bool start_quiet_app() {
    auto exe = engine::executable_path();
    return exe && start_on_its_own(*exe, {"--quiet"});
}

// What the client gets for a line that failed: the error for a message with an `id`, an array of
// errors (one for each element with an `id`, in order) for a batch; none when nothing in it
// waits for an answer or the line is no JSON.
std::optional<nlohmann::json> failure_answer(const std::string& line,
                                             const std::optional<Exchange>& answer) {
    // A non-empty reply body, such as that of a refused request, becomes the error message;
    // otherwise the default text does.
    const std::string text =
        (answer && !answer->body.empty()) ? answer->body : std::string(kBridgeDefaultMessage);
    auto error_for = [&text](const nlohmann::json& message) -> std::optional<nlohmann::json> {
        if (!message.is_object() || !message.contains("id"))
            return std::nullopt;
        return nlohmann::json{{"error", {{"code", -32000}, {"message", text}}},
                              {"id", message["id"]},
                              {"jsonrpc", "2.0"}};
    };
    auto message = parse_json(line);
    if (!message)
        return std::nullopt;
    if (!message->is_array())
        return error_for(*message);
    // A batch with id 1, no id and id 2 gives two errors, for 1 and 2.
    nlohmann::json errors = nlohmann::json::array();
    for (const auto& element : *message) {
        if (auto error = error_for(element))
            errors.push_back(std::move(*error));
    }
    if (errors.empty())
        return std::nullopt;
    return errors;
}

}  // namespace

// Forks twice: the middle process exits at once and is reaped here, so the program is no child of
// the caller and leaves it no zombie.
bool start_on_its_own(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::string path = program.string();
    // Copied because execve takes pointers to non-const characters. The argument array is built
    // before the fork, since allocating memory in the child could deadlock on a lock held by
    // another thread.
    std::vector<std::string> words = args;
    std::vector<char*> argv{path.data()};
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The program's start reports here: nothing (the pipe closes on exec) or its errno.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    // Between fork and exec only calls that are safe in a child of a threaded process.
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            // Close-on-exec, so only the three copies below reach the program.
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            // dup2 clears close-on-exec on the copies. Without this step the program would inherit
            // the bridge's standard output and could write into the message stream.
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(null, fd);
            ::execve(argv[0], argv.data(), environ);
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);  // the parent reads it or nothing
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(report[1]);
    bool started = false;
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        int error = 0;
        ssize_t n;
        // End of file (0 bytes) comes once every write end is closed: the parent's above, the
        // middle process's at its exit, the program's at exec. A failed exec delivers the errno
        // first, so n is positive.
        while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        // The exit status is needed too: when the second fork fails the pipe also closes empty,
        // but the middle process exits with 1.
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
    }
    ::close(report[0]);
    return started;
}

bool listener_owned_by(std::string_view text, std::uint16_t port, unsigned uid) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::istringstream lines{std::string(text)};
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, owner, timeout, inode;
        // The queue pair and the timer pair are each joined by a colon without spaces, so each
        // reads as one word and the inode is the tenth.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
              owner >> timeout >> inode)) {
            continue;
        }
        // "0A" is the listening state; the first matching row decides the answer.
        if (local == wanted && state == "0A" && inode != "0") {
            return owner == std::to_string(uid);
        }
    }
    return false;
}

std::optional<std::string> read_app_address(const std::filesystem::path& data_folder,
                                            const BridgeOptions& options) {
    // Shared by all calls to keep its connection; a libcurl handle must not be used by two threads
    // at once, so calls must not overlap.
    static BridgeHttp probe_client;
    auto text = read_private_file(data_folder / kAddressFile);
    if (!text || !core::is_valid_utf8(*text))
        return std::nullopt;
    std::string address = trimmed(*text);
    auto port = loopback_http_port(address);
    if (!port)
        return std::nullopt;
    // The token goes only to a listener of this user.
    if (!listener_owned_by(read_proc_net_tcp(), *port, ::getuid()))
        return std::nullopt;
    // A plain GET without the token. Any HTTP status will do, even an error, because it proves
    // that something answers there.
    auto probe = probe_client.request(false, address, {}, {}, options.probe_timeout);
    if (!probe.answered)
        return std::nullopt;
    return address;
}

BridgeOptions default_bridge_options() {
    BridgeOptions options;
    options.data_folder = []() -> std::optional<std::filesystem::path> {
        auto folder = engine::data_folder();
        if (folder.empty() || !folder.is_absolute())
            return std::nullopt;
        return folder;
    };
    // Gives an empty token when there is no store or no entry; the request is then still sent.
    options.token = [] {
        auto store = engine::system_secret_store();
        return store ? store->read_secret(engine::secret_entry::ai_token).value_or("")
                     : std::string();
    };
    options.start_app = start_quiet_app;
    return options;
}

// Handles one line at a time, so replies keep the order of the input. Returns 0 at the end of
// input, and 1 on input that is not UTF-8 or on a stream error.
int run_stdio_bridge(std::istream& in, std::ostream& out, const BridgeOptions& options) {
    BridgeHttp http;
    std::optional<std::string> address;
    std::optional<std::string> session;

    // Starts the app at most once per search, then looks up to search_tries times, pausing before
    // each look.
    auto find_endpoint = [&]() -> std::optional<std::string> {
        auto folder = options.data_folder ? options.data_folder() : std::nullopt;
        if (!folder)
            return std::nullopt;
        if (auto found = read_app_address(*folder, options))
            return found;
        if (!options.start_app || !options.start_app())
            return std::nullopt;
        for (int i = 0; i < options.search_tries; ++i) {
            options.clock->sleep_for(options.search_pause);
            if (auto found = read_app_address(*folder, options))
                return found;
        }
        return std::nullopt;
    };

    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!core::is_valid_utf8(line))
            return 1;
        if (trimmed(line).empty())
            continue;

        std::optional<Exchange> answer;
        // The second attempt serves a kept address that has gone stale: the connection is refused,
        // nothing was sent, the address is dropped and find_endpoint runs again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!address)
                address = find_endpoint();
            if (!address)
                break;
            // Fetched for each attempt, so a changed token takes effect without restarting the
            // bridge.
            std::string token = options.token ? options.token() : std::string();
            std::vector<std::string> headers = {"Authorization: Bearer " + token,
                                                "content-type: application/json"};
            if (session)
                headers.push_back("mcp-session-id: " + *session);
            auto exchange = http.request(true, *address, headers, line, options.post_timeout);
            if (!exchange.answered) {
                address.reset();
                // Only a request that never went out may go again: a tool call runs once.
                if (exchange.sent)
                    break;
                continue;
            }
            // A reply without the header leaves the earlier session id in force.
            if (exchange.session)
                session = exchange.session;
            answer = std::move(exchange);
            break;
        }

        if (answer && answer->status >= 200 && answer->status <= 299) {
            // A success with an empty body writes nothing, as for a notification, which expects no
            // reply.
            if (!answer->body.empty()) {
                std::string body = answer->body;
                // A line break would split the reply into two messages. Valid JSON has raw line
                // breaks only between tokens, so a space there changes nothing.
                for (auto& c : body) {
                    if (c == '\n')
                        c = ' ';
                }
                out << body << '\n' << std::flush;
            }
        } else if (auto errors = failure_answer(line, answer)) {
            out << compact(*errors) << '\n' << std::flush;
        }
        if (!out)
            return 1;
    }
    return in.bad() ? 1 : 0;
}

int run_stdio_bridge() {
    // Must run before any input or output on the standard streams. Output may then be buffered,
    // which is why each reply is flushed.
    std::ios::sync_with_stdio(false);
    return run_stdio_bridge(std::cin, std::cout, default_bridge_options());
}

}  // namespace velmora::mcp
