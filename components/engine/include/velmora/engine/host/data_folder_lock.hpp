#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

// The file in the data folder whose lock says that a program works on the folder.
inline constexpr std::string_view kFolderLockName = "velmora.lock";

// How long a start waits for another program to let go of the data folder (one that is just
// ending, or restarting itself) before it is refused.
inline constexpr std::chrono::milliseconds kFolderLockWait{5000};

// One program at a time works on a data folder: the engine for its whole life, the rescue while
// it puts a backup in place. The lock is an exclusive flock on "velmora.lock" in the folder,
// taken on a descriptor of its own that is closed on exec (a program the process starts, or the
// process itself started again in its place, never holds it); it goes when the holder lets it go
// or ends in any way, a kill included. The file itself stays: removing it would let two programs
// lock two different files of that name.
class DataFolderLock {
  public:
    // Holds nothing.
    DataFolderLock() = default;
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    // Lets the lock go.
    ~DataFolderLock();

    // Whether the lock is held (false where the folder's file system has no locks; see below).
    bool held() const { return fd_ >= 0; }

  private:
    friend ApiResult<DataFolderLock> lock_data_folder(const std::filesystem::path&,
                                                      std::chrono::milliseconds);
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Takes the data folder's lock, trying again for up to `wait` while another holds it (a second
// lock of the same process counts as another), then answers DATA_IN_USE "Velmora is already using
// this data folder in another program." A folder whose lock file cannot be made or opened for
// want of permission, or whose file system does not lock files, is worked on without the lock
// (a warning in the log): the steps after it meet the folder as they find it. Any other failure
// to make the file is that I/O error.
ApiResult<DataFolderLock> lock_data_folder(const std::filesystem::path& data_dir,
                                           std::chrono::milliseconds wait = kFolderLockWait);

}  // namespace velmora::engine
