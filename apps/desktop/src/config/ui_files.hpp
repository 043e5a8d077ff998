#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::desktop {

// One file of the embedded web UI, stored Brotli-compressed.
struct UiFile {
    std::string_view path;  // "/index.html", "/assets/…"
    std::string_view mime;
    std::size_t size;             // bytes once decompressed
    std::string_view compressed;  // Brotli stream
};

// The generated table, sorted by path (byte order).
std::span<const UiFile> ui_files();

// A decompressed file and its type.
struct UiAsset {
    std::string_view mime;
    std::string bytes;
};

// The file at `path` (the path of a velmora://app/ address, "/" meaning "/index.html"),
// decompressed for this request and handed over (the web view keeps what it loaded, so nothing
// is kept here); none for a path not in the table.
std::optional<UiAsset> find_ui_asset(std::string_view path);

// Looks `path` up in a sorted table (binary search); exposed for the tests.
const UiFile* find_ui_file(std::span<const UiFile> table, std::string_view path);

}  // namespace velmora::desktop
