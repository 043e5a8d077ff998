#include "config/ui_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::desktop {

const UiFile* find_ui_file(std::span<const UiFile> table, std::string_view path) {
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const UiFile& f, std::string_view p) { return f.path < p; });
    if (it == table.end() || it->path != path) {
        return nullptr;
    }
    return &*it;
}

namespace {

struct Slot {
    std::once_flag once;
    std::string bytes;
    bool ok = false;
};

std::vector<Slot>& slots() {
    static std::vector<Slot> all(ui_files().size());
    return all;
}

}  // namespace

std::optional<UiAsset> find_ui_asset(std::string_view path) {
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    auto table = ui_files();
    const UiFile* file = find_ui_file(table, path);
    if (file == nullptr) {
        return std::nullopt;
    }
    Slot& slot = slots()[static_cast<std::size_t>(file - table.data())];
    std::call_once(slot.once, [&] {
        slot.bytes.resize(file->size);
        std::size_t out = file->size;
        auto result = BrotliDecoderDecompress(
            file->compressed.size(), reinterpret_cast<const std::uint8_t*>(file->compressed.data()),
            &out, reinterpret_cast<std::uint8_t*>(slot.bytes.data()));
        slot.ok = result == BROTLI_DECODER_RESULT_SUCCESS && out == file->size;
    });
    if (!slot.ok) {
        return std::nullopt;
    }
    return UiAsset{file->mime, &slot.bytes};
}

}  // namespace velmora::desktop
