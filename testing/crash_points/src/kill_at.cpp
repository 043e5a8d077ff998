// The step counter preloaded into a crash child (see crash_points.hpp): it stands in front of
// the C library's calls that change files, counts those on files below VELMORA_KILL_UNDER, writes
// each to VELMORA_KILL_LOG as "<number> <step>" and kills the process with SIGKILL just before
// the VELMORA_KILL_AT-th. It is built without the sanitizers and uses nothing of the C++ library,
// so that it may run before anything else in the process is ready.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Descriptors from this number on are never tracked, so calls on them go through uncounted.
constexpr int kFds = 1024;
constexpr int kPathBytes = 512;
// Bits of g_fd_state. kWatched marks a descriptor opened below the folder; kWritten makes its
// close a step.
constexpr unsigned char kWatched = 1;
constexpr unsigned char kWritten = 2;

// Both tables are indexed by descriptor. They are plain static storage, all zero (nothing watched)
// from the start, so a call that comes before any constructor finds them usable.
unsigned char g_fd_state[kFds];
char g_fd_path[kFds][kPathBytes];

// Steps are numbered from 1, so 0 never matches and the process runs to its end.
long g_kill_at = 0;
bool g_writes = false;
char g_under[4096];
size_t g_under_length = 0;
int g_log = -1;
long g_count = 0;
// Until this is set, every wrapper passes its call on without counting it.
bool g_ready = false;

// Priority 101 is the first one not reserved for the implementation, so the settings are read
// before ordinary constructors open files.
__attribute__((constructor(101))) void start() {
    if (const char* at = getenv("VELMORA_KILL_AT")) {
        g_kill_at = strtol(at, nullptr, 10);
    }
    if (const char* writes = getenv("VELMORA_KILL_WRITES")) {
        g_writes = writes[0] == '1';
    }
    if (const char* under = getenv("VELMORA_KILL_UNDER")) {
        g_under_length = strlen(under);
        // A folder name too long for the buffer leaves the length at 0, and then g_ready stays
        // false and nothing is counted.
        if (g_under_length >= sizeof g_under) {
            g_under_length = 0;
        }
        memcpy(g_under, under, g_under_length);
        // "/tmp/d/" is kept as "/tmp/d", because `below` looks for the slash right after the
        // prefix. A lone "/" stays.
        while (g_under_length > 1 && g_under[g_under_length - 1] == '/') {
            --g_under_length;
        }
        g_under[g_under_length] = '\0';
    }
    if (const char* log = getenv("VELMORA_KILL_LOG")) {
        // A raw system call keeps the log out of the `open` wrapper here. O_APPEND puts each line
        // at the end, whichever thread writes it.
        g_log = static_cast<int>(
            syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    }
    g_ready = g_under_length > 0;
}

// RTLD_NEXT finds the definition that comes after this library, which is the real function; a
// plain lookup could lead back to the wrapper. Threads that race here look up the same address and
// store the same value, so no lock is needed.
void* next_symbol(const char* name, void** slot) {
    void* fn = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (fn == nullptr) {
        fn = dlsym(RTLD_NEXT, name);
        __atomic_store_n(slot, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

// Each use is a lambda of its own with its own slot, so the lookup is done once per place of use.
// The slot starts as a constant null and needs no run-time initialisation.
#define NEXT(name)                                                             \
    ([]() {                                                                    \
        static void* slot = nullptr;                                           \
        return reinterpret_cast<decltype(&::name)>(next_symbol(#name, &slot)); \
    }())

// The absolute form of `path` (relative to `dir`, a descriptor or AT_FDCWD) in `out`; false when
// it cannot be told.
bool absolute(int dir, const char* path, char* out, size_t size) {
    // Works on text alone: "." and ".." stay in the result and links are not followed. With the
    // working folder "/tmp/d", "a.db" becomes "/tmp/d/a.db".
    if (path == nullptr) {
        return false;
    }
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return true;
    }
    char base[4096];
    if (dir == AT_FDCWD) {
        if (syscall(SYS_getcwd, base, sizeof base) < 0) {
            return false;
        }
    } else if (dir >= 0 && dir < kFds && (g_fd_state[dir] & kWatched) != 0) {
        // A path relative to a descriptor can be told only when that folder was itself opened
        // below the watched one, as its name then stands in the table.
        snprintf(base, sizeof base, "%s", g_fd_path[dir]);
    } else {
        return false;
    }
    snprintf(out, size, "%s/%s", base, path);
    return true;
}

// Whether `path` is below the folder watched; `out` gets its absolute form (or the path as
// given when that cannot be told).
bool below(int dir, const char* path, char* out, size_t size) {
    if (!g_ready || !absolute(dir, path, out, size)) {
        snprintf(out, size, "%s", path != nullptr ? path : "");
        return false;
    }
    // The character after the prefix decides: with "/tmp/d" watched, "/tmp/d" and "/tmp/d/a" match
    // but "/tmp/dx" does not.
    return strncmp(out, g_under, g_under_length) == 0 &&
           (out[g_under_length] == '/' || out[g_under_length] == '\0');
}

// The range is tested before the table is read, so any number, -1 included, may be passed.
bool watched(int fd) {
    return g_ready && fd >= 0 && fd < kFds && (g_fd_state[fd] & kWatched) != 0;
}

// Must be called before the real function, since the kill has to leave the file as it was before
// this step. The order inside matters too: number, log, kill, so that the step it died at is in
// the log.
void step(const char* what, const char* a, const char* b = nullptr) {
    // The atomic increment gives every step a number of its own, so exactly one thread can reach
    // g_kill_at.
    const long n = __atomic_add_fetch(&g_count, 1, __ATOMIC_SEQ_CST);
    if (g_log >= 0) {
        char line[2 * kPathBytes + 64];
        const int length = b != nullptr
                               ? snprintf(line, sizeof line, "%ld %s %s -> %s\n", n, what, a, b)
                               : snprintf(line, sizeof line, "%ld %s %s\n", n, what, a);
        if (length > 0) {
            const size_t bytes = static_cast<size_t>(length) < sizeof line
                                     ? static_cast<size_t>(length)
                                     : sizeof line;
            syscall(SYS_write, g_log, line, bytes);
        }
    }
    if (n == g_kill_at) {
        syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
        // Never returns: the caller must not go on to the real call while the signal is still on
        // its way.
        for (;;) {
            pause();
        }
    }
}

// For watched descriptors only: it reads the table without a range check.
void step_fd(const char* what, int fd) {
    step(what, g_fd_path[fd]);
}

// Overwrites the whole entry, so a descriptor number used again keeps nothing of its last file.
// `written` is true for a truncating open, which has changed the file even if no write follows.
void opened(int fd, const char* path, bool written) {
    if (fd >= 0 && fd < kFds) {
        snprintf(g_fd_path[fd], kPathBytes, "%s", path);
        g_fd_state[fd] = static_cast<unsigned char>(kWatched | (written ? kWritten : 0));
    }
}

void forget(int fd) {
    if (fd >= 0 && fd < kFds) {
        g_fd_state[fd] = 0;
    }
}

// Before a write to `fd`: a step of its own when writes count; the close after it is one.
void writing(int fd) {
    // The mark is set whether or not writes count. An open with O_TRUNC, three writes and a close
    // make two steps (truncate, close), or five with g_writes.
    if (watched(fd)) {
        if (g_writes) {
            step_fd("write", fd);
        }
        g_fd_state[fd] |= kWritten;
    }
}

// The caller passes a mode only with these flags, and reading an argument that was not passed is
// undefined. O_TMPFILE is made of several bits, one shared with O_DIRECTORY, so all of them are
// compared.
int mode_argument(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

template <class Open>
int open_at(int dir, const char* path, int flags, int mode, Open real) {
    char full[kPathBytes];
    const bool mine = below(dir, path, full, sizeof full);
    // Counted before the real open, as the truncation happens inside it. An open that only creates
    // makes no step, but its descriptor is still watched below.
    if (mine && (flags & O_TRUNC) != 0) {
        step("truncate", full);
    }
    const int fd = real(path, flags, mode);
    if (mine && fd >= 0) {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            // A file without a name, in the folder named: so it shows until it is linked.
            char unnamed[kPathBytes + 16];
            snprintf(unnamed, sizeof unnamed, "%s/(unnamed)", full);
            opened(fd, unnamed, false);
        } else {
            opened(fd, full, (flags & O_TRUNC) != 0);
        }
    }
    return fd;
}

// The descriptor a link names as its source: "/proc/self/fd/N", or AT_EMPTY_PATH with the empty
// path; -1 for a path.
int linked_descriptor(int dir, const char* path, int flags) {
    if (path == nullptr) {
        return -1;
    }
    if ((flags & AT_EMPTY_PATH) != 0 && path[0] == '\0') {
        return dir;
    }
    static const char kSelf[] = "/proc/self/fd/";
    if (strncmp(path, kSelf, sizeof kSelf - 1) != 0) {
        return -1;
    }
    char* end = nullptr;
    // "/proc/self/fd/7" gives 7; "/proc/self/fd/" and "/proc/self/fd/7x" give -1 and are treated
    // as ordinary paths.
    const long fd = strtol(path + sizeof kSelf - 1, &end, 10);
    return end != path + sizeof kSelf - 1 && *end == '\0' && fd >= 0 && fd < kFds
               ? static_cast<int>(fd)
               : -1;
}

// A new name for a file: a step when either end is watched; a watched descriptor that was linked
// is known by its new name from then on.
template <class Link>
int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags, Link real) {
    char a[kPathBytes];
    char b[kPathBytes];
    const int fd = linked_descriptor(from_dir, from, flags);
    bool mine = false;
    // A source named by descriptor is shown by its recorded path, such as "/d/(unnamed)", since
    // the text in `from` says nothing about the folder.
    if (watched(fd)) {
        snprintf(a, sizeof a, "%s", g_fd_path[fd]);
        mine = true;
    } else {
        mine = below(from_dir, from, a, sizeof a);
    }
    const bool theirs = below(to_dir, to, b, sizeof b);
    if (mine || theirs) {
        step("link", a, b);
    }
    const int done = real();
    // Only after success: the same descriptor's fsync is then logged as "/d/a.db" where it was
    // "/d/(unnamed)" before.
    if (done == 0 && watched(fd)) {
        snprintf(g_fd_path[fd], kPathBytes, "%s", b);
    }
    return done;
}

}  // namespace

extern "C" {

// The mode is always handed on; it is 0 when the caller gave none, and the real open ignores it
// then.
int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_argument(flags, args);
    va_end(args);
    return open_at(AT_FDCWD, path, flags, mode,
                   [](const char* p, int f, int m) { return NEXT(open)(p, f, m); });
}

// The 64-bit names are symbols of their own, which programs built for large files call, so each
// needs its wrapper.
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_argument(flags, args);
    va_end(args);
    return open_at(AT_FDCWD, path, flags, mode,
                   [](const char* p, int f, int m) { return NEXT(open64)(p, f, m); });
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_argument(flags, args);
    va_end(args);
    return open_at(dir, path, flags, mode,
                   [dir](const char* p, int f, int m) { return NEXT(openat)(dir, p, f, m); });
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int mode = mode_argument(flags, args);
    va_end(args);
    return open_at(dir, path, flags, mode,
                   [dir](const char* p, int f, int m) { return NEXT(openat64)(dir, p, f, m); });
}

int creat(const char* path, mode_t mode) {
    // Goes through the `open` wrapper, which counts the truncation; a step here as well would
    // count it twice.
    return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode) {
    return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

FILE* fopen(const char* path, const char* mode) {
    char full[kPathBytes];
    const bool mine = below(AT_FDCWD, path, full, sizeof full);
    // Modes such as "a" and "r+" keep the contents, so they make no step, but the stream's
    // descriptor is still watched.
    const bool truncates = mode != nullptr && strchr(mode, 'w') != nullptr;
    if (mine && truncates) {
        step("truncate", full);
    }
    FILE* f = NEXT(fopen)(path, mode);
    if (mine && f != nullptr) {
        opened(fileno(f), full, truncates);
    }
    return f;
}

FILE* fopen64(const char* path, const char* mode) {
    char full[kPathBytes];
    const bool mine = below(AT_FDCWD, path, full, sizeof full);
    const bool truncates = mode != nullptr && strchr(mode, 'w') != nullptr;
    if (mine && truncates) {
        step("truncate", full);
    }
    FILE* f = NEXT(fopen64)(path, mode);
    if (mine && f != nullptr) {
        opened(fileno(f), full, truncates);
    }
    return f;
}

int close(int fd) {
    if (watched(fd) && (g_fd_state[fd] & kWritten) != 0) {
        step_fd("close", fd);
    }
    // Forgotten before the real close: once that frees the number, another thread may open a file
    // under it, and clearing the entry afterwards would wipe the new one.
    forget(fd);
    return NEXT(close)(fd);
}

int fclose(FILE* f) {
    // The descriptor must be read first, as the stream is gone after the real fclose. A kill at
    // this step comes before the C library writes out what the stream still buffers.
    const int fd = fileno(f);
    if (watched(fd) && (g_fd_state[fd] & kWritten) != 0) {
        step_fd("close", fd);
    }
    forget(fd);
    return NEXT(fclose)(f);
}

ssize_t write(int fd, const void* data, size_t n) {
    writing(fd);
    return NEXT(write)(fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
    writing(fd);
    return NEXT(pwrite)(fd, data, n, at);
}

ssize_t pwrite64(int fd, const void* data, size_t n, off64_t at) {
    writing(fd);
    return NEXT(pwrite64)(fd, data, n, at);
}

// One call is one step, however many parts it has.
ssize_t writev(int fd, const struct iovec* parts, int count) {
    writing(fd);
    return NEXT(writev)(fd, parts, count);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t at) {
    writing(fd);
    return NEXT(pwritev)(fd, parts, count, at);
}

size_t fwrite(const void* data, size_t size, size_t n, FILE* f) {
    // Counted per call, though the data may stay in the stream's buffer until later.
    writing(fileno(f));
    return NEXT(fwrite)(data, size, n, f);
}

ssize_t sendfile(int to, int from, off_t* at, size_t n) {
    // Only the target changes; `from` is merely read, so it makes no step. copy_file_range does
    // the same.
    writing(to);
    return NEXT(sendfile)(to, from, at, n);
}

ssize_t sendfile64(int to, int from, off64_t* at, size_t n) {
    writing(to);
    return NEXT(sendfile64)(to, from, at, n);
}

ssize_t copy_file_range(int from, off64_t* from_at, int to, off64_t* to_at, size_t n,
                        unsigned int flags) {
    writing(to);
    return NEXT(copy_file_range)(from, from_at, to, to_at, n, flags);
}

int fsync(int fd) {
    if (watched(fd)) {
        step_fd("fsync", fd);
    }
    return NEXT(fsync)(fd);
}

int fdatasync(int fd) {
    if (watched(fd)) {
        // Logged under the same name as fsync, so the steps do not tell the two apart.
        step_fd("fsync", fd);
    }
    return NEXT(fdatasync)(fd);
}

int ftruncate(int fd, off_t length) {
    if (watched(fd)) {
        step_fd("ftruncate", fd);
        // Changing the length changes the file, so the close that follows is a step even without a
        // write.
        g_fd_state[fd] |= kWritten;
    }
    return NEXT(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    if (watched(fd)) {
        step_fd("ftruncate", fd);
        g_fd_state[fd] |= kWritten;
    }
    return NEXT(ftruncate64)(fd, length);
}

int truncate(const char* path, off_t length) {
    char full[kPathBytes];
    // Works by path, so there is no descriptor to mark and no close to count; the step has the
    // same name as a truncating open.
    if (below(AT_FDCWD, path, full, sizeof full)) {
        step("truncate", full);
    }
    return NEXT(truncate)(path, length);
}

int truncate64(const char* path, off64_t length) {
    char full[kPathBytes];
    if (below(AT_FDCWD, path, full, sizeof full)) {
        step("truncate", full);
    }
    return NEXT(truncate64)(path, length);
}

int rename(const char* from, const char* to) {
    char a[kPathBytes];
    char b[kPathBytes];
    const bool mine = below(AT_FDCWD, from, a, sizeof a);
    // The target is tested first so that `b` is always filled: with `mine` in front, the short
    // circuit would skip the call and the step would print an unset buffer.
    if (below(AT_FDCWD, to, b, sizeof b) || mine) {
        step("rename", a, b);
    }
    return NEXT(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    char a[kPathBytes];
    char b[kPathBytes];
    const bool mine = below(from_dir, from, a, sizeof a);
    if (below(to_dir, to, b, sizeof b) || mine) {
        step("rename", a, b);
    }
    return NEXT(renameat)(from_dir, from, to_dir, to);
}

// The flags do not alter the step: an exchange of two files is logged as a plain "a -> b" too.
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    char a[kPathBytes];
    char b[kPathBytes];
    const bool mine = below(from_dir, from, a, sizeof a);
    if (below(to_dir, to, b, sizeof b) || mine) {
        step("rename", a, b);
    }
    return NEXT(renameat2)(from_dir, from, to_dir, to, flags);
}

int link(const char* from, const char* to) {
    // Plain link has no flags, so an empty path never stands for a descriptor here.
    return link_at(AT_FDCWD, from, AT_FDCWD, to, 0, [&] { return NEXT(link)(from, to); });
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return link_at(from_dir, from, to_dir, to, flags,
                   [&] { return NEXT(linkat)(from_dir, from, to_dir, to, flags); });
}

int unlink(const char* path) {
    char full[kPathBytes];
    if (below(AT_FDCWD, path, full, sizeof full)) {
        step("unlink", full);
    }
    return NEXT(unlink)(path);
}

int unlinkat(int dir, const char* path, int flags) {
    char full[kPathBytes];
    if (below(dir, path, full, sizeof full)) {
        // With AT_REMOVEDIR this call removes a folder, so it is logged by the name the rmdir
        // wrapper uses.
        step((flags & AT_REMOVEDIR) != 0 ? "rmdir" : "unlink", full);
    }
    return NEXT(unlinkat)(dir, path, flags);
}

int rmdir(const char* path) {
    char full[kPathBytes];
    if (below(AT_FDCWD, path, full, sizeof full)) {
        step("rmdir", full);
    }
    return NEXT(rmdir)(path);
}

int remove(const char* path) {
    char full[kPathBytes];
    if (below(AT_FDCWD, path, full, sizeof full)) {
        // Logged as "unlink" even when the path is a folder.
        step("unlink", full);
    }
    return NEXT(remove)(path);
}

}  // extern "C"
