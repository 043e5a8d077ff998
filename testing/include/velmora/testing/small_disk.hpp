#pragma once

// A small disk for full-disk tests: a tmpfs of a few bytes mounted on a fresh temp folder, in a
// mount namespace of this test process's own (as `unshare -m` makes one; root only). Each test
// runs in a process of its own under CTest, so the mount is seen by that test alone and goes
// with it. Where mounting is not allowed the test is skipped with the reason:
//
//     velmora::testing::SmallDisk disk(1 << 20);
//     if (!disk.mounted()) {
//         GTEST_SKIP() << disk.skip_reason();
//     }
//     ... write below disk.path() until DISK_FULL ...
//     disk.fill();        // what is left of it taken by a filler file
//     disk.free_filler(); // the space back
//
// Make it before the test starts threads of its own: threads that are already running stay in
// the namespace they had and do not see the mount.

#include <cstddef>
#include <filesystem>
#include <string>

#include "velmora/testing/temp_dir.hpp"

namespace velmora::testing {

class SmallDisk {
  public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted (empty when it was).
    const std::string& skip_reason() const { return reason_; }

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return dir_.path() / name;
    }

    // Takes all the free space but `leave` bytes with the file ".filler" (the disk's block
    // size rounds it).
    void fill(std::size_t leave = 0);
    // Removes the filler file.
    void free_filler();
    // Free bytes on the disk.
    std::size_t free_bytes() const;
    // Mounts it again read-only, so that no write reaches it, not even root's (true when it
    // worked).
    bool make_read_only();

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace velmora::testing
