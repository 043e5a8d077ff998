#include "velmora/engine/host/crash_report.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

#include "velmora/core/files/whole_file.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/platform/system_info.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

// The character at `i` and the length of its sequence (of its ill-formed part when it is none).
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
    std::size_t end = i;
    const char32_t c = core::next_char(s, end);
    return {c, end - i};
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

std::string shorten_word(std::string_view word) {
    if (word.find("/Users/") != std::string_view::npos ||
        word.find("\\Users\\") != std::string_view::npos ||
        word.find("/home/") != std::string_view::npos) {
        const auto cut = word.find_last_of("/\\");
        return std::string(kEllipsis) + "/" + std::string(word.substr(cut + 1));
    }
    if (word.find('@') != std::string_view::npos && word.find('.') != std::string_view::npos) {
        return std::string(kEllipsis);
    }
    return std::string(word);
}

}  // namespace

std::string shorten_paths(std::string_view text) {
    // Pass 1: quotes and long digit runs.
    std::string first;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, n] = code_point_at(text, i);
        if (cp >= '0' && cp <= '9') {
            if (++digits <= 5)
                first.push_back(static_cast<char>(cp));
            i += n;
            continue;
        }
        digits = 0;
        first.append(text.substr(i, n));
        i += n;
        char32_t closing = 0;
        if (cp == U'"')
            closing = U'"';
        if (cp == U'`')
            closing = U'`';
        if (cp == U'\u201C')
            closing = U'\u201D';
        if (closing == 0)
            continue;
        // Drop everything up to the closing mark, then "…" and the mark.
        bool closed = false;
        while (i < text.size()) {
            auto [inner, m] = code_point_at(text, i);
            if (inner == closing) {
                first.append(kEllipsis);
                first.append(text.substr(i, m));
                i += m;
                closed = true;
                break;
            }
            i += m;
        }
        if (!closed)
            break;
    }
    // Pass 2: words, each with the one white-space character after it.
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < first.size();) {
        auto [cp, n] = code_point_at(first, i);
        if (core::is_white_space(cp)) {
            out += shorten_word(std::string_view(first).substr(start, i - start));
            out.append(first, i, n);
            start = i + n;
        }
        i += n;
    }
    out += shorten_word(std::string_view(first).substr(start));
    return out;
}

nlohmann::json crash_report(std::string_view message, std::string_view stack) {
    nlohmann::json report = nlohmann::json::object();
    report["appVersion"] = kAppVersion;
    report["message"] = core::first_chars(shorten_paths(message), kCrashMessageChars);
    report["os"] = "linux " + os_version();
    report["stack"] = core::first_chars(shorten_paths(stack), kCrashStackChars);
    return report;
}

void write_crash_report(const fs::path& data_dir, std::string_view message,
                        std::string_view stack) {
    const std::string text =
        crash_report(message, stack).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Nothing more can be done about a report that cannot be written while the process ends;
    // an earlier one stays whole.
    (void)core::write_whole_file(data_dir / "crash.json", text,
                                 core::WholeFileOptions().with_mode(0600));
}

nlohmann::json read_crash_report(const Engine& engine) {
    if (!settings_snapshot(engine).crash_reports) {
        return nullptr;
    }
    std::ifstream in(engine.data_dir / "crash.json", std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        return nullptr;
    }
    return parsed;
}

// --- the hook ---------------------------------------------------------------------------------

namespace {

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::array<const char*, 5> kSignalNames = {"SIGSEGV", "SIGABRT", "SIGBUS", "SIGFPE",
                                                     "SIGILL"};

constexpr int kMaxFrames = 64;

// Everything the handlers use, made before any of them can run.
struct HookState {
    fs::path data_dir;
    std::string report_path;
    // The handler's report is written under this name beside crash.json and renamed over it
    // once whole, as every whole file is (a later write of crash.json removes it when the
    // handler was cut off).
    std::string report_temp;
    // Per signal: crash.json up to the opening quote of the stack, whose text the handler
    // writes, and the log line after its time stamp.
    std::array<std::string, 5> report_heads;
    std::array<std::string, 5> log_lines;
    std::array<struct sigaction, 5> previous{};
    std::terminate_handler previous_terminate = nullptr;
    // The frames' text comes back through this pipe (backtrace_symbols_fd writes to a file
    // descriptor without allocating) into `frames_text`.
    std::array<int, 2> frames_pipe{-1, -1};
    std::array<char, 32 * 1024> frames_text{};
};

HookState* hook = nullptr;
// Set once a report of this crash was written: the abort that ends an uncaught exception then
// raises SIGABRT, whose handler must not replace the better report.
std::atomic<bool> reported{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void write_all(int fd, std::string_view text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Writes `n` as decimal with at least `width` digits into `out`; answers the end.
char* put_number(char* out, long n, int width) {
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < 24);
    while (count < width)
        digits[count++] = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// The log's time stamp for now ("2026-12-19T18:53:10.123456Z "), in `out` (30 bytes), without
// the C library's time zone or locale (the date from the day count, in whole arithmetic).
std::size_t put_time_stamp(char* out) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long days = now.tv_sec / 86400;
    const long second_of_day = now.tv_sec % 86400;
    const long z = days + 719468;
    const long era = z / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char* p = out;
    p = put_number(p, year, 4);
    *p++ = '-';
    p = put_number(p, month, 2);
    *p++ = '-';
    p = put_number(p, day, 2);
    *p++ = 'T';
    p = put_number(p, second_of_day / 3600, 2);
    *p++ = ':';
    p = put_number(p, second_of_day / 60 % 60, 2);
    *p++ = ':';
    p = put_number(p, second_of_day % 60, 2);
    *p++ = '.';
    p = put_number(p, now.tv_nsec / 1000, 6);
    *p++ = 'Z';
    *p++ = ' ';
    return static_cast<std::size_t>(p - out);
}

// The frames of this thread as backtrace_symbols_fd gives them, one a line, each path cut to
// its last component; at most `limit` bytes, never cutting a UTF-8 sequence. Signal-safe.
std::string_view collect_frames(HookState& state, std::size_t limit) {
    if (state.frames_pipe[0] < 0)
        return {};
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    char drain[256];
    while (::read(state.frames_pipe[0], drain, sizeof drain) > 0) {
    }
    ::backtrace_symbols_fd(frames, count, state.frames_pipe[1]);
    auto& text = state.frames_text;
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t n = ::read(state.frames_pipe[0], text.data() + length, text.size() - length);
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    // Cut each line's path ("/a/b/velmora(symbol+0x1) [0x2]") down to "velmora(…".
    std::size_t out = 0;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\n')
            continue;
        std::size_t path_end = line_start;
        while (path_end < i && text[path_end] != '(' && text[path_end] != ' ')
            ++path_end;
        std::size_t from = line_start;
        for (std::size_t k = line_start; k < path_end; ++k) {
            if (text[k] == '/')
                from = k + 1;
        }
        for (std::size_t k = from; k < i && out < limit; ++k)
            text[out++] = text[k];
        if (i < length && out < limit)
            text[out++] = '\n';
        line_start = i + 1;
    }
    if (out == limit)
        out = core::whole_chars_length({text.data(), out});
    return {text.data(), out};
}

// Writes `text` as the inside of a JSON string. Signal-safe.
void write_json_text(int fd, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    char buffer[512];
    std::size_t used = 0;
    for (const char c : text) {
        if (used + 6 > sizeof buffer) {
            write_all(fd, std::string_view(buffer, used));
            used = 0;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            buffer[used++] = '\\';
            buffer[used++] = c;
        } else if (c == '\n') {
            buffer[used++] = '\\';
            buffer[used++] = 'n';
        } else if (byte < 0x20) {
            for (const char e : {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]})
                buffer[used++] = e;
        } else {
            buffer[used++] = c;
        }
    }
    write_all(fd, std::string_view(buffer, used));
}

void on_signal(int number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    std::size_t index = 0;
    while (index < kSignals.size() && kSignals[index] != number)
        ++index;
    if (hook != nullptr && index < kSignals.size()) {
        const bool first = !reported.exchange(true);
        const int fd = !first ? -1
                              : ::open(hook->report_temp.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            write_all(fd, hook->report_heads[index]);
            write_json_text(fd, collect_frames(*hook, kCrashStackChars));
            write_all(fd, std::string_view("\"}"));
            const bool whole = ::fsync(fd) == 0;
            if (::close(fd) == 0 && whole) {
                ::rename(hook->report_temp.c_str(), hook->report_path.c_str());
            } else {
                ::unlink(hook->report_temp.c_str());
            }
        }
        if (const int log = log_file_descriptor(); first && log >= 0) {
            char stamp[32];
            write_all(log, std::string_view(stamp, put_time_stamp(stamp)));
            write_all(log, hook->log_lines[index]);
        }
        // Hand on to what was there before: its function, or its default action.
        const struct sigaction& before = hook->previous[index];
        if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
            errno = saved_errno;
            before.sa_sigaction(number, info, context);
            return;
        }
        if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
            before.sa_handler != nullptr) {
            errno = saved_errno;
            before.sa_handler(number);
            return;
        }
        ::sigaction(number, &before, nullptr);
    } else {
        ::signal(number, SIG_DFL);
    }
    errno = saved_errno;
    ::raise(number);
}

void on_terminate() {
    std::string message;
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            message = error.what();
        } catch (const std::string& text) {
            message = text;
        } catch (const char* text) {
            message = text != nullptr ? text : "";
        } catch (...) {
        }
    }
    const std::string location = "uncaught exception";
    log_target("velmora_engine::crash")->error("crash at {}: {}", location, shorten_paths(message));
    if (hook != nullptr) {
        if (!reported.exchange(true)) {
            write_crash_report(hook->data_dir, message + " (" + location + ")", "");
        }
        if (hook->previous_terminate != nullptr) {
            hook->previous_terminate();
        }
    }
    std::abort();
}

}  // namespace

void install_crash_hook(const fs::path& data_dir) {
    if (hook != nullptr) {
        return;
    }
    auto* state = new HookState();  // lives for the process
    state->data_dir = data_dir;
    state->report_path = (data_dir / "crash.json").string();
    state->report_temp = core::whole_file_temp_path(data_dir / "crash.json").string();
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // The dump ends with the empty stack, `"stack":""}`: the handler writes from its quote.
        std::string head = crash_report(kSignalNames[i], "").dump();
        head.resize(head.size() - 2);
        state->report_heads[i] = std::move(head);
        state->log_lines[i] =
            std::string("error velmora_engine::crash: crash at signal: ") + kSignalNames[i] + "\n";
    }
    // The first backtrace loads the unwinder, which a signal handler must not do.
    void* frames[kMaxFrames];
    ::backtrace(frames, kMaxFrames);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        state->frames_pipe = {fds[0], fds[1]};
    }
    hook = state;
    state->previous_terminate = std::set_terminate(on_terminate);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[i], &action, &state->previous[i]);
    }
}

}  // namespace velmora::engine
