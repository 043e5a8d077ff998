#pragma once

// Files written whole: the new content goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the old file, so the file is always either the old one or the new
// one, whole, whatever happens while it is written (a full disk, a kill, a power cut). Every file
// the app writes whole goes through here: saved files, settings files of AI clients, markers and
// state in the data folder, the window's state, the login item, the tray icon, pictures of the
// cache, crash reports, the installed program.

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "velmora/core/result.hpp"

namespace velmora::core {

// How a file is written whole, named as it is made: `WholeFileOptions().with_mode(0600)`.
struct WholeFileOptions {
    // The permission bits of a new file (the process's file-creation mask applies).
    mode_t mode = 0666;
    // `mode` exactly, not under the file-creation mask.
    bool exact_mode = false;
    // The file replaced keeps its permission bits, whatever `mode` says (a symbolic link's: those
    // of the file it points at).
    bool keep_mode = false;
    // The folder is made, with every missing parent, when it is not there.
    bool make_folder = false;

    WholeFileOptions with_mode(mode_t bits) const {
        WholeFileOptions out = *this;
        out.mode = bits;
        return out;
    }
    WholeFileOptions with_exact_mode(mode_t bits) const {
        WholeFileOptions out = with_mode(bits);
        out.exact_mode = true;
        return out;
    }
    WholeFileOptions keeping_mode() const {
        WholeFileOptions out = *this;
        out.keep_mode = true;
        return out;
    }
    WholeFileOptions making_folder() const {
        WholeFileOptions out = *this;
        out.make_folder = true;
        return out;
    }
};

// Writes `bytes` as the whole of `file`: every byte written to a new file in its folder that has
// no name yet (O_TMPFILE; where the file system has no such files, one made under its temporary
// name), locked, flushed to disk, given its temporary name (`whole_file_temp_path`), closed,
// renamed over `file`, and the folder flushed. On any failure the temporary file is removed and
// `file` is left as it was (or not there); the error is the system's (ENOSPC for a full disk).
// Temporary files of `file` that an earlier write left behind when it was cut off are removed
// first; those still being written by another writer, which holds their lock from before they
// have a name, are not, so writers of one file at once each succeed. A symbolic link at `file` is
// replaced, not written through; with `keep_mode` the new file takes the bits of the file the
// link points at (never the link's own 0777).
Result<void, std::error_code> write_whole_file(const std::filesystem::path& file,
                                               std::string_view bytes,
                                               const WholeFileOptions& options = {});

// A new temporary name for `file` in its folder: "." + its name + "." + 16 random hex digits +
// ".part" (a long name shortened), the naming the removal of leftovers recognises.
std::filesystem::path whole_file_temp_path(const std::filesystem::path& file);

// Whether `name` (a file name without folder) is a temporary name of the file named `of`.
bool is_whole_file_temp(std::string_view name, std::string_view of);

}  // namespace velmora::core
