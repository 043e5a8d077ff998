#include "velmora/engine/platform/logging.hpp"

#include <date/date.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// One file per UTC day, written with write(2) so that the crash hook can use the same
// descriptor; the 7 newest files stay.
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
        if (fd_ < 0) {
            return;
        }
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        const char* data = formatted.data();
        std::size_t left = formatted.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, left);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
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
            current_fd.store(fd);
            prune();
        }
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
    int fd_ = -1;
    std::int64_t day_ = 0;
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
