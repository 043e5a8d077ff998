/*
 * Checks, removes, syncs, copies and renames files by path, turning each system failure into a
 * DbError. Syncing a file covers its contents, while a new or changed name needs its folder synced
 * as well. The copy therefore makes only the bytes durable, and the rename syncs only the target's
 * folder.
 */
#include "foundation/durable_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "velmora/core/files/sync_to_disk.hpp"

namespace velmora::db {

namespace fs = std::filesystem;

namespace {

DbError errno_failure(int err) {
    return DbError::io_error(std::error_code(err, std::generic_category()));
}

DbResult<void> io_result(core::Result<void, std::error_code> done) {
    if (!done) {
        return std::unexpected(DbError::io_error(done.error()));
    }
    return {};
}

}  // namespace

bool present(const std::string& path) {
    // symlink_status does not follow links, so a dangling symlink still counts as present.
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
    return io_result(core::sync_file(path));
}

DbResult<void> sync_folder_of(const std::string& file) {
    // For "/a/b.db" this syncs "/a".
    return io_result(core::sync_folder(fs::path(file).parent_path()));
}

// A failure part-way leaves a truncated or partial target behind, as nothing here removes it.
DbResult<void> copy_durably(const std::string& from, const std::string& to) {
    // By hand rather than with std::filesystem::copy_file, which reports a full disk as EIO.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return std::unexpected(errno_failure(errno));
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(in);
        return std::unexpected(errno_failure(err));
    }
    std::vector<char> buffer(1 << 20);
    core::Result<void, std::error_code> copied;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read error is recorded here, then leaves through the same break as end of file, where
        // got is 0 and copied still holds success.
        if (got < 0) {
            copied = std::unexpected(std::error_code(errno, std::generic_category()));
        }
        if (got <= 0) {
            break;
        }
        copied =
            core::write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (!copied) {
            break;
        }
    }
    if (copied) {
        copied = core::sync_file(out);
    }
    // Always closes, but a close error is reported only if nothing failed earlier, so the first
    // cause is kept.
    if (::close(out) != 0 && copied) {
        copied = std::unexpected(std::error_code(errno, std::generic_category()));
    }
    ::close(in);
    return io_result(copied);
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
