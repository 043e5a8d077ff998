/*
 * Writes bytes completely to a descriptor and flushes files or folders to disk, reporting failures
 * as errno-based error codes. Both path variants share one open-and-flush helper and differ in
 * which flush errors they accept.
 */
#include "velmora/core/files/sync_to_disk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::core {

namespace {

std::error_code error_of(int err) {
    return {err, std::generic_category()};
}

// Opens `path` read-only (with `flags` besides) and flushes it; answers the errno of the flush
// (0 when it worked), or the open's failure.
Result<int, std::error_code> open_and_sync(const char* path, int flags) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return std::unexpected(error_of(errno));
    }
    const int synced = ::fsync(fd);
    // Saved before `close`, which may overwrite errno.
    const int err = synced == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

}  // namespace

Result<void, std::error_code> write_all(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::unexpected(error_of(errno));
        }
        // Without this exit, a write that makes no progress would loop forever.
        if (n == 0) {
            return std::unexpected(std::make_error_code(std::errc::io_error));
        }
        // A write may be partial: if 4 of 10 bytes go out, the next round starts at byte 4 with 6
        // left.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void, std::error_code> sync_file(int fd) {
    if (::fsync(fd) != 0) {
        return std::unexpected(error_of(errno));
    }
    return {};
}

Result<void, std::error_code> sync_file(const std::filesystem::path& path) {
    const int err = TRY(open_and_sync(path.c_str(), 0));
    if (err != 0) {
        return std::unexpected(error_of(err));
    }
    return {};
}

Result<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
    // The parent path of a bare file name is empty and means the current folder.
    const char* name = folder.empty() ? "." : folder.c_str();
    const int err = TRY(open_and_sync(name, O_DIRECTORY));
    // Some file systems answer these when asked to flush a folder, so they count as success.
    if (err != 0 && err != EINVAL && err != ENOTSUP) {
        return std::unexpected(error_of(err));
    }
    return {};
}

}  // namespace velmora::core
