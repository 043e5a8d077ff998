#include "velmora/core/files/whole_file.hpp"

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
#include <utility>

#include "velmora/core/files/sync_to_disk.hpp"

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

namespace {

// A temporary file being written: its descriptor, a second descriptor that holds its lock until
// it is renamed (so the first one's close can be checked before the rename), and its name once it
// has one. What is left of it goes on any failure.
struct TempFile {
    int fd = -1;
    int lock_fd = -1;
    fs::path name;

    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (!name.empty()) {
            ::unlink(name.c_str());
        }
        if (lock_fd >= 0) {
            ::close(lock_fd);
        }
    }

    // Takes the lock that marks it as being written (see remove_leftovers).
    Result<void, std::error_code> lock() {
        if (::flock(fd, LOCK_EX) != 0) {
            return std::unexpected(last_error());
        }
        lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_fd < 0) {
            return std::unexpected(last_error());
        }
        return {};
    }
};

// Whether a file can be made without a name in this process: the kernel's O_TMPFILE, and
// /proc/self/fd, through which it is given its name (a link by descriptor alone needs a
// privilege).
bool can_name_unnamed_files() {
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    return proc;
}

// A new file in `folder` that has no name yet, locked before anyone can see it; none (and errno
// EOPNOTSUPP) where the file system or the kernel cannot make one.
Result<void, std::error_code> make_unnamed(TempFile& temp, const fs::path& folder, mode_t mode) {
    if (!can_name_unnamed_files()) {
        return std::unexpected(std::make_error_code(std::errc::operation_not_supported));
    }
    temp.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (temp.fd < 0) {
        const int err = errno;
        // Kernels and file systems without O_TMPFILE answer one of these.
        if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
            return std::unexpected(std::make_error_code(std::errc::operation_not_supported));
        }
        return std::unexpected(std::error_code(err, std::generic_category()));
    }
    return temp.lock();
}

// Gives the unnamed file its temporary name, so that it can be renamed over the file.
Result<void, std::error_code> name_unnamed(TempFile& temp, const fs::path& file) {
    const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path name = whole_file_temp_path(file);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp.name = name;
            return {};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return std::unexpected(last_error());
}

// A new named temporary file beside `file`, locked; for file systems without unnamed files. A
// leftover sweep of another writer may remove it between its creation and its lock: then it is
// made again.
Result<void, std::error_code> make_named(TempFile& temp, const fs::path& file, mode_t mode) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path name = whole_file_temp_path(file);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return std::unexpected(last_error());
        }
        temp.fd = fd;
        temp.name = name;
        TRY(temp.lock());
        struct stat st {};
        if (::fstat(temp.fd, &st) != 0) {
            return std::unexpected(last_error());
        }
        if (st.st_nlink > 0) {
            return {};
        }
        // Swept away before it was locked: its descriptors go, and another is made.
        ::close(std::exchange(temp.fd, -1));
        ::close(std::exchange(temp.lock_fd, -1));
        temp.name.clear();
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace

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

    // The new content goes to a file that gets a name only once it is whole and on disk, so that
    // nobody (a cut-off write's leftover sweep among them) meets it before it is locked.
    TempFile temp;
    auto made = make_unnamed(temp, folder, options.mode);
    if (!made && made.error() == std::errc::operation_not_supported) {
        made = make_named(temp, file, options.mode);
    }
    if (!made) {
        return std::unexpected(made.error());
    }
    TRY(write_all(temp.fd, bytes));
    std::optional<mode_t> bits;
    if (options.exact_mode) {
        bits = options.mode;
    }
    // Through a link at `file`: the bits of the file it points at, never the link's own.
    if (struct stat old{}; options.keep_mode && ::stat(file.c_str(), &old) == 0) {
        bits = old.st_mode & 07777;
    }
    if (bits && ::fchmod(temp.fd, *bits) != 0) {
        return std::unexpected(last_error());
    }
    TRY(sync_file(temp.fd));
    if (temp.name.empty()) {
        TRY(name_unnamed(temp, file));
    }
    if (::close(std::exchange(temp.fd, -1)) != 0) {
        return std::unexpected(last_error());
    }
    if (::rename(temp.name.c_str(), file.c_str()) != 0) {
        return std::unexpected(last_error());
    }
    temp.name.clear();  // it is `file` now
    // The new file is in place and whole already; a folder that cannot be flushed only leaves
    // the rename less sure to outlive a power cut, so its failure is not the write's.
    (void)sync_folder(folder);
    return {};
}

}  // namespace velmora::core
