#pragma once

// Bytes written out and flushed to disk, the one way every layer does it: the whole-file writer
// and storage's safety copies and restores. Failures are the system's error codes (ENOSPC for a
// full disk).

#include <filesystem>
#include <string_view>
#include <system_error>

#include "velmora/core/result.hpp"

namespace velmora::core {

// Writes every byte of `bytes` to the open file `fd`, going on after a short write or an
// interrupted one. A write that takes nothing is EIO.
Result<void, std::error_code> write_all(int fd, std::string_view bytes);

// Flushes the open file `fd` to disk (its data and what is needed to read it back).
Result<void, std::error_code> sync_file(int fd);

// Opens the file at `path` and flushes it to disk.
Result<void, std::error_code> sync_file(const std::filesystem::path& path);

// Flushes the entries of `folder` to disk, so that a rename, a new name or a removal inside it
// outlives a power cut. A file system that cannot flush a folder (EINVAL, ENOTSUP) is not a
// failure; every other error is.
Result<void, std::error_code> sync_folder(const std::filesystem::path& folder);

}  // namespace velmora::core
