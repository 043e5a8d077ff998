#include "velmora/core/whole_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempEnd = ".part";
constexpr std::string_view kDigits = "0123456789abcdef";
constexpr std::size_t kRandomDigits = 16;
// Room for the dot, the random digits and the ending within a name of at most 255 bytes.
constexpr std::size_t kLongestNamePart = 200;

std::error_code last_error() {
    return {errno, std::generic_category()};
}

// The part of `name` a temporary name holds: the whole name, or its first bytes up to a whole
// UTF-8 character when it is long.
std::string_view name_part(std::string_view name) {
    if (name.size() <= kLongestNamePart) {
        return name;
    }
    std::size_t end = kLongestNamePart;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

fs::path folder_of(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Removes the temporary files of `name` in `folder` that nobody writes any more: a writer holds
// a lock on its temporary file until it is renamed, so one whose lock can be taken was left by a
// write that was cut off.
void remove_leftovers(const fs::path& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_whole_file_temp(entry->d_name, name)) {
            continue;
        }
        const int fd =
            ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Gone already when its writer renamed it meanwhile; either way nothing is left.
            (void)::unlinkat(dir_fd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

// Flushes the folder's entries to disk, so the renamed file is there after a power cut.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // The new file is in place and whole already; a folder that cannot be flushed (some file
    // systems refuse it) only leaves the rename less sure to outlive a power cut.
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

fs::path whole_file_temp_path(const fs::path& file) {
    std::uint8_t random[kRandomDigits / 2] = {};
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the creation refuses a name that is taken; a few tries follow
        }
        got += static_cast<std::size_t>(n);
    }
    std::string name = ".";
    name += name_part(file.filename().string());
    name += '.';
    for (const std::uint8_t byte : random) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0x0F];
    }
    name += kTempEnd;
    return folder_of(file) / name;
}

bool is_whole_file_temp(std::string_view name, std::string_view of) {
    const std::string_view part = name_part(of);
    const std::size_t size = 1 + part.size() + 1 + kRandomDigits + kTempEnd.size();
    if (name.size() != size || name[0] != '.' || !name.substr(1).starts_with(part) ||
        name[1 + part.size()] != '.' || !name.ends_with(kTempEnd)) {
        return false;
    }
    for (const char c : name.substr(2 + part.size(), kRandomDigits)) {
        if (kDigits.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

Result<void, std::error_code> write_whole_file(const fs::path& file, std::string_view bytes,
                                               const WholeFileOptions& options) {
    const fs::path folder = folder_of(file);
    if (options.make_folder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            return std::unexpected(ec);
        }
    }
    remove_leftovers(folder, file.filename().string());

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = whole_file_temp_path(file);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return std::unexpected(last_error());
    }
    // The lock marks the temporary file as being written until it is renamed (see
    // remove_leftovers); it is held by a second descriptor, so the first one's close can be
    // checked before the rename.
    (void)::flock(fd, LOCK_EX);  // a new file nobody else has open: it cannot be held
    const int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    auto fail = [&](std::error_code ec, bool open) -> Result<void, std::error_code> {
        if (open) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        if (lock_fd >= 0) {
            ::close(lock_fd);
        }
        return std::unexpected(ec);
    };

    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail(last_error(), true);
        }
        if (n == 0) {
            return fail(std::make_error_code(std::errc::io_error), true);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    std::optional<mode_t> bits;
    if (options.exact_mode) {
        bits = options.mode;
    }
    if (struct stat old{}; options.keep_mode && ::stat(file.c_str(), &old) == 0) {
        bits = old.st_mode & 07777;
    }
    if (bits && ::fchmod(fd, *bits) != 0) {
        return fail(last_error(), true);
    }
    if (::fsync(fd) != 0) {
        return fail(last_error(), true);
    }
    if (::close(fd) != 0) {
        return fail(last_error(), false);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        return fail(last_error(), false);
    }
    if (lock_fd >= 0) {
        ::close(lock_fd);
    }
    sync_folder(folder);
    return {};
}

}  // namespace velmora::core
