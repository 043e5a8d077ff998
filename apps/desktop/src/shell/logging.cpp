/*
 * Writes log lines to one file per UTC day and prunes old files. start_logging puts a single sink
 * behind several named spdlog loggers; the sink derives a file name from each message's own time
 * and switches files when it differs from the open one's.
 */
#include "shell/logging.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>

namespace velmora::desktop {

// 86399 gives velmora.1970-01-01.log and 86400 gives velmora.1970-01-02.log, whatever the local
// time zone.
std::string log_file_name(long long unix_secs) {
    std::time_t t = static_cast<std::time_t>(unix_secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("velmora.{:04}-{:02}-{:02}.log", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday);
}

std::vector<std::filesystem::path> log_files_to_remove(const std::filesystem::path& folder,
                                                       std::size_t keep) {
    std::vector<std::pair<long long, std::filesystem::path>> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("velmora") || !name.ends_with("log"))
            continue;
        struct statx sx {};
        // Stays 0 when statx fails, which sorts the file among the first to go.
        long long born = 0;
        if (::statx(AT_FDCWD, entry.path().c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
            // Not every file system records a creation time; without one the last modification
            // counts.
            born = (sx.stx_mask & STATX_BTIME)
                       ? sx.stx_btime.tv_sec * 1'000'000'000LL + sx.stx_btime.tv_nsec
                       : sx.stx_mtime.tv_sec * 1'000'000'000LL + sx.stx_mtime.tv_nsec;
        }
        files.emplace_back(born, entry.path());
    }
    std::ranges::sort(files);
    std::vector<std::filesystem::path> out;
    // Adding `keep` to the index avoids unsigned underflow when there are fewer files. With 8
    // files and keep 6, indexes 0 and 1 are listed.
    for (std::size_t i = 0; i + keep < files.size(); ++i)
        out.push_back(files[i].second);
    return out;
}

namespace {

// One file per UTC day, appended synchronously; a new day's file prunes the old ones first.
class UtcDailySink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    explicit UtcDailySink(std::filesystem::path folder) : folder_(std::move(folder)) {
        open(std::time(nullptr));
    }
    bool ok() const { return ok_; }

  protected:
    // base_sink calls this with its mutex held, so the name and the stream need no lock of their
    // own.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto secs =
            std::chrono::duration_cast<std::chrono::seconds>(msg.time.time_since_epoch()).count();
        if (log_file_name(secs) != name_)
            open(secs);
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        file_.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
        file_.flush();
    }
    void flush_() override { file_.flush(); }

  private:
    void open(long long secs) {
        name_ = log_file_name(secs);
        // A restart on the same day finds its file, prunes nothing and appends.
        if (!std::filesystem::exists(folder_ / name_)) {
            std::error_code ec;
            for (const auto& old : log_files_to_remove(folder_))
                std::filesystem::remove(old, ec);
        }
        // An open stream cannot be opened again. On the first call close() sets the fail bit,
        // which a successful open clears.
        file_.close();
        file_.open(folder_ / name_, std::ios::app | std::ios::binary);
        ok_ = static_cast<bool>(file_);
    }

    std::filesystem::path folder_;
    std::string name_;
    std::ofstream file_;
    bool ok_ = false;
};

}  // namespace

// False when today's file cannot be opened; no logger is registered then. The check for an
// existing logger matters because register_logger throws on a name already taken.
bool start_logging(const std::filesystem::path& data_folder) {
    if (spdlog::get("velmora_app"))
        return true;  // a logger is already installed
    auto sink = std::make_shared<UtcDailySink>(data_folder / "logs");
    if (!sink->ok())
        return false;
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%fZ %l %n: %v", spdlog::pattern_time_type::utc, "\n"));
    for (const char* name :
         {"velmora_app", "velmora_app::update", "velmora_engine::pictures", "velmora"}) {
        auto logger = std::make_shared<spdlog::logger>(name, sink);
        logger->set_level(spdlog::level::info);
        spdlog::register_logger(logger);
        // Calls that name no logger, such as spdlog::info, go to this one.
        if (std::string_view(name) == "velmora")
            spdlog::set_default_logger(logger);
    }
    return true;
}

}  // namespace velmora::desktop
