/*
 * Finds embedded UI files by binary search, then decompresses the match into a buffer of its
 * recorded size.
 */
#include "config/ui_files.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace velmora::desktop {

const UiFile* find_ui_file(std::span<const UiFile> table, std::string_view path) {
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const UiFile& f, std::string_view p) { return f.path < p; });
    // The search stops at the first path not below the wanted one: "/b" among "/a" and "/c" lands
    // on "/c".
    if (it == table.end() || it->path != path) {
        return nullptr;
    }
    return &*it;
}

std::optional<UiAsset> find_ui_asset(std::string_view path) {
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    const UiFile* file = find_ui_file(ui_files(), path);
    if (file == nullptr) {
        return std::nullopt;
    }
    UiAsset asset{file->mime, std::string(file->size, '\0')};
    // Holds the buffer's capacity going in and the bytes written coming out, so a stream shorter
    // than recorded fails too.
    std::size_t out = file->size;
    auto result = BrotliDecoderDecompress(
        file->compressed.size(), reinterpret_cast<const std::uint8_t*>(file->compressed.data()),
        &out, reinterpret_cast<std::uint8_t*>(asset.bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out != file->size) {
        return std::nullopt;
    }
    return asset;
}

}  // namespace velmora::desktop
