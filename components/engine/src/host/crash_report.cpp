#include "velmora/engine/host/crash_report.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

#include "velmora/engine/platform/logging.hpp"
#include "velmora/engine/platform/system_info.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

// The length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 1;
}

// The code point at `i` and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = sequence_length(lead);
    if (i + n > s.size())
        n = 1;
    if (n == 1)
        return {lead, 1};
    char32_t cp = lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return {cp, n};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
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
        if (is_white_space(cp)) {
            out += shorten_word(std::string_view(first).substr(start, i - start));
            out.append(first, i, n);
            start = i + n;
        }
        i += n;
    }
    out += shorten_word(std::string_view(first).substr(start));
    return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t chars = 0; i < text.size() && chars < count; ++chars) {
        i += code_point_at(text, i).second;
    }
    return std::string(text.substr(0, std::min(i, text.size())));
}

nlohmann::json crash_report(std::string_view message, std::string_view stack) {
    nlohmann::json report = nlohmann::json::object();
    report["appVersion"] = kAppVersion;
    report["message"] = first_chars(shorten_paths(message), kCrashMessageChars);
    report["os"] = "linux " + os_version();
    report["stack"] = first_chars(shorten_paths(stack), kCrashStackChars);
    return report;
}

void write_crash_report(const fs::path& data_dir, std::string_view message,
                        std::string_view stack) {
    const std::string text =
        crash_report(message, stack).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::ofstream out(data_dir / "crash.json", std::ios::binary | std::ios::trunc);
    out << text;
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

// Everything the handlers use, made before any of them can run.
struct HookState {
    fs::path data_dir;
    std::string report_path;
    std::array<std::string, 5> reports;    // the whole crash.json per signal
    std::array<std::string, 5> log_lines;  // the log line per signal
    std::array<struct sigaction, 5> previous{};
    std::terminate_handler previous_terminate = nullptr;
};

HookState* hook = nullptr;
// Set once a report of this crash was written: the abort that ends an uncaught exception then
// raises SIGABRT, whose handler must not replace the better report.
std::atomic<bool> reported{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void write_all(int fd, const std::string& text) {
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

void on_signal(int number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    std::size_t index = 0;
    while (index < kSignals.size() && kSignals[index] != number)
        ++index;
    if (hook != nullptr && index < kSignals.size()) {
        const bool first = !reported.exchange(true);
        const int fd = !first ? -1
                              : ::open(hook->report_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            write_all(fd, hook->reports[index]);
            ::close(fd);
        }
        if (const int log = log_file_descriptor(); first && log >= 0) {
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
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        state->reports[i] = crash_report(kSignalNames[i], "").dump();
        state->log_lines[i] = std::string("crash at signal: ") + kSignalNames[i] + "\n";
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
