#include "foundation/durable_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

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
    // By hand rather than with std::filesystem::copy_file, which reports a full disk as EIO.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return std::unexpected(errno_failure(errno));
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return std::unexpected(errno_failure(err));
    }
    std::vector<char> buffer(1 << 20);
    int err = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            err = got < 0 ? errno : 0;
            break;
        }
        for (ssize_t done = 0; done < got && err == 0;) {
            const ssize_t put =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                err = errno;
            } else if (put > 0) {
                done += put;
            }
        }
        if (err != 0) {
            break;
        }
    }
    if (err == 0 && ::fsync(out) != 0) {
        err = errno;
    }
    if (::close(out) != 0 && err == 0) {
        err = errno;
    }
    ::close(in);
    if (err != 0) {
        return std::unexpected(errno_failure(err));
    }
    return {};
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
