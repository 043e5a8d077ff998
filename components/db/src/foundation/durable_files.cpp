#include "foundation/durable_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace velmora::db {

namespace fs = std::filesystem;

namespace {

DbError errno_failure(int err) {
    return DbError::io_error(std::error_code(err, std::generic_category()));
}

// Opens `path` read-only (with `flags` besides) and syncs it to disk; answers the errno of the
// sync (0 when it succeeded), or the open's failure.
DbResult<int> sync_errno(const char* path, int flags) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return std::unexpected(errno_failure(errno));
    }
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    return synced == 0 ? 0 : err;
}

}  // namespace

bool present(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

DbResult<void> remove_if_present(const std::string& path) {
    if (!present(path)) {
        return {};
    }
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) {
        return std::unexpected(DbError::io_error(ec));
    }
    return {};
}

DbResult<void> sync_file(const std::string& path) {
    if (const int err = TRY(sync_errno(path.c_str(), 0)); err != 0) {
        return std::unexpected(errno_failure(err));
    }
    return {};
}

DbResult<void> sync_folder_of(const std::string& file) {
    const auto folder = fs::path(file).parent_path();
    const int err = TRY(sync_errno(folder.empty() ? "." : folder.c_str(), O_DIRECTORY));
    if (err != 0 && err != EINVAL && err != ENOTSUP) {
        return std::unexpected(errno_failure(err));
    }
    return {};
}

DbResult<void> copy_durably(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return std::unexpected(DbError::io_error(ec));
    }
    return sync_file(to);
}

DbResult<void> rename_durably(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) {
        return std::unexpected(DbError::io_error(ec));
    }
    return sync_folder_of(to);
}

}  // namespace velmora::db
