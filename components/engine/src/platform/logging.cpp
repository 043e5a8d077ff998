#include "velmora/engine/platform/logging.hpp"

#include <date/date.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::engine {

namespace {

constexpr std::size_t kKeptFiles = 7;

std::atomic<int> current_fd{-1};

std::int64_t day_of(std::chrono::system_clock::time_point at) {
    return std::chrono::floor<date::days>(at).time_since_epoch().count();
}

// Writes all of `text` to `fd`; answers 0, or the errno of the write that failed (`written` then
// says how much got through).
int write_all(int fd, std::string_view text, std::size_t& written) {
    written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// One file per UTC day, written with write(2) so that the crash hook can use the same
// descriptor; the 7 newest files stay. While the day's file cannot be opened or written (a
// read-only data folder, a full disk), the lines go to standard error instead, after one line
// that says which file and why; once the file takes lines again, they go there. A line a full
// disk cut off is taken back out of the file.
class DailyLogSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit DailyLogSink(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~DailyLogSink() override {
        if (fd_ >= 0) {
            current_fd.compare_exchange_strong(fd_, -1);
            ::close(fd_);
        }
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::int64_t day = day_of(msg.time);
        if (fd_ < 0 || day != day_) {
            open_day(day);
        }
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        const std::string_view line(formatted.data(), formatted.size());
        std::size_t written = 0;
        if (fd_ >= 0) {
            if (cut_) {
                // The line a failed write cut off ends here.
                int failed = write_all(fd_, "\n", written);
                if (failed == 0) {
                    cut_ = false;
                } else {
                    return to_standard_error(line, failed);
                }
            }
            if (const int failed = write_all(fd_, line, written); failed != 0) {
                // What got through of the line is taken back, so the file holds whole lines;
                // the line goes to standard error whole.
                struct stat st {};
                if (written > 0 &&
                    (::fstat(fd_, &st) != 0 ||
                     ::ftruncate(fd_, st.st_size - static_cast<off_t>(written)) != 0)) {
                    cut_ = true;
                }
                return to_standard_error(line, failed);
            }
            told_ = false;
            return;
        }
        to_standard_error(line, open_errno_);
    }
    void flush_() override {}

  private:
    void open_day(std::int64_t day) {
        const auto path = log_file_for_day(dir_, day * 86'400);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = fd;
            day_ = day;
            path_ = path;
            cut_ = false;
            current_fd.store(fd);
            prune();
        } else {
            open_errno_ = errno;
            if (fd_ < 0) {
                path_ = path;
                // The crash hook's line goes where the others go.
                current_fd.store(STDERR_FILENO);
            }
        }
    }

    void to_standard_error(std::string_view line, int error) {
        std::size_t written = 0;
        if (!told_) {
            told_ = true;
            const std::string note =
                fmt::format("velmora: the log file {} cannot be written ({}); the log goes here\n",
                            path_.string(), std::strerror(error));
            (void)write_all(STDERR_FILENO, note, written);  // nowhere else to tell
        }
        (void)write_all(STDERR_FILENO, line, written);  // standard error is the last place left
    }

    void prune() {
        std::error_code ec;
        std::vector<std::filesystem::path> logs;
        for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() == 22 && name.starts_with("velmora.") && name.ends_with(".log")) {
                logs.push_back(it->path());
            }
        }
        std::sort(logs.begin(), logs.end());
        while (logs.size() > kKeptFiles) {
            std::filesystem::remove(logs.front(), ec);
            logs.erase(logs.begin());
        }
    }

    std::filesystem::path dir_;
    std::filesystem::path path_;
    int fd_ = -1;
    std::int64_t day_ = 0;
    int open_errno_ = 0;
    // A line was cut off in the file by a failed write.
    bool cut_ = false;
    // Standard error was told that the file takes no lines.
    bool told_ = false;
};

}  // namespace

std::filesystem::path log_file_for_day(const std::filesystem::path& logs_dir,
                                       std::int64_t unix_secs) {
    const auto day = date::floor<date::days>(date::sys_seconds{std::chrono::seconds{unix_secs}});
    return logs_dir / fmt::format("velmora.{}.log", date::format("%Y-%m-%d", day));
}

void start_logging(const std::filesystem::path& logs_dir) {
    std::error_code ec;
    std::filesystem::create_directories(logs_dir, ec);
    auto sink = std::make_shared<DailyLogSink>(logs_dir);
    sink->set_formatter(core::log_line_format());
    core::log_sinks()->set_sinks({sink});
}

int log_file_descriptor() {
    return current_fd.load();
}

}  // namespace velmora::engine
