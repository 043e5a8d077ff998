/*
 * Mounts a size-limited tmpfs over a temp folder and drives how full it is. The constructor stops
 * at the first step that is refused and keeps the reason, leaving mounted_ false. Filling measures
 * the free space again before each write.
 */
#include "velmora/testing/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmora::testing {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(std::size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0) {
        reason_ = std::string("a small disk needs a mount namespace of its own (root): ") +
                  std::strerror(errno);
        return;
    }
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        reason_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk() {
    // Runs before dir_ is destroyed, so the folder is no longer a mount point when TempDir removes
    // it. Detaching works even while a file on it is open.
    if (mounted_) {
        ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
}

void SmallDisk::fill(std::size_t leave) {
    const fs::path filler = dir_.path() / ".filler";
    // Appending lets a second fill grow the same filler; writing from its start again would take
    // no new space.
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const std::vector<char> block(4096, '\0');
    while (free_bytes() > leave) {
        // With 4096-byte pages, 12288 free and leave 5000, it writes 4096, then 3192, which takes
        // a full page; 4096 stay free and the loop ends.
        const std::size_t n = std::min(block.size(), free_bytes() - leave);
        // A refused write ends the loop even if free space is still reported.
        if (::write(fd, block.data(), n) <= 0) {
            break;
        }
    }
    ::close(fd);
}

void SmallDisk::free_filler() {
    std::error_code ignored;
    fs::remove(dir_.path() / ".filler", ignored);
}

std::size_t SmallDisk::free_bytes() const {
    struct statvfs s {};
    if (::statvfs(dir_.path().c_str(), &s) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(s.f_bavail) * s.f_frsize;
}

bool SmallDisk::make_read_only() {
    // A remount sets the flags anew, so nosuid and nodev are given again.
    return mounted_ && ::mount(nullptr, dir_.path().c_str(), nullptr,
                               MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

}  // namespace velmora::testing
