/*
 * Takes an exclusive flock on a file in the data folder, so that a second program asking for the
 * same lock waits for a while and is then refused. The descriptor goes into a DataFolderLock as
 * soon as it is open, and the lock lasts as long as that object owns it. Where the file cannot be
 * opened for lack of rights, or cannot be locked, the result is still a success but holds an empty
 * lock, so success alone does not prove that the folder is held exclusively.
 */
#include "velmora/engine/host/data_folder_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

constexpr auto kRetryEvery = std::chrono::milliseconds(20);

// Opens the lock file, making it when missing; -1 with errno set when it cannot be.
int open_lock_file(const fs::path& path) {
    int fd = -1;
    do {
        // O_CLOEXEC matters for the lock too: a descriptor inherited by a started program would
        // keep the lock held after this one is closed.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A folder that cannot be written: a file left there still locks when read.
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // Whatever the second open failed with, such as ENOENT for a file never made, becomes
            // the one errno that the caller answers with an empty lock.
            errno = EACCES;
        }
    }
    return fd;
}

}  // namespace

// The source is left with -1, so one object alone closes the descriptor and ends the lock.
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // the lock goes with the last descriptor of its open file
    }
}

ApiResult<DataFolderLock> lock_data_folder(const fs::path& data_dir,
                                           std::chrono::milliseconds wait) {
    const fs::path path = data_dir / kFolderLockName;
    const int fd = open_lock_file(path);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES) {
            log_target("velmora_engine")
                ->warn("open: {} cannot be made; the data folder is used without its lock",
                       path.string());
            return DataFolderLock();
        }
        return std::unexpected(io_error_to_api(std::error_code(err, std::generic_category())));
    }
    // Owned from here on, so the returns below that give no lock close the descriptor.
    DataFolderLock lock(fd);
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // LOCK_NB leaves the waiting to this loop; a blocking flock could not keep to the
        // deadline.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return lock;
        }
        const int err = errno;
        if (err == EINTR) {
            continue;
        }
        if (err != EWOULDBLOCK) {
            // A file system without locks (some network folders): as without the file.
            log_target("velmora_engine")
                ->warn("open: {} cannot be locked ({}); the data folder is used without its lock",
                       path.string(), std::error_code(err, std::generic_category()).message());
            return DataFolderLock();
        }
        // Tested after a failed try, so a wait of zero still tries once; 50 ms gives tries at
        // about 0, 20, 40 and 60 ms.
        if (std::chrono::steady_clock::now() >= until) {
            return std::unexpected(
                make_api_error(api_code::data_in_use, api_message::data_in_use,
                               fmt::format("another program holds the lock on {}", path.string())));
        }
        std::this_thread::sleep_for(kRetryEvery);
    }
}

}  // namespace velmora::engine
