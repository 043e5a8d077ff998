#include "picture/picture_loader.hpp"

#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "picture/picture_rules.hpp"
#include "velmora/core/files/whole_file.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::desktop {

namespace {

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return buf.str();
}

void log_cache_failure(const std::string& text) {
    engine::log_target("velmora_engine::pictures")->warn("picture: {}", text);
}

// Stores a fetched picture whole (a full disk leaves no cut picture that a later request would
// read as cached); a failure is logged and the picture is fetched again next time.
void store_picture(const std::filesystem::path& target, std::string_view bytes) {
    if (auto stored = core::write_whole_file(
            target, bytes, core::WholeFileOptions().with_mode(0644).making_folder());
        !stored) {
        log_cache_failure(stored.error().message());
    }
}

// The cache file of `source`, read whole and served whatever its age.
std::optional<PictureAnswer> read_cached(EngineLink& engine, std::string_view source) {
    auto cached = read_whole(picture_path(engine.data_folder(), picture_key(source)));
    if (!cached)
        return std::nullopt;
    std::string mime(sniff_image_type(*cached));
    return PictureAnswer{200, std::move(mime), std::move(*cached)};
}

// The fetch, and the store of what it brought.
PictureAnswer fetch_and_store(EngineLink& engine, const std::string& source) {
    if (source.empty()) {
        return {};
    }
    auto fetched = engine.fetch_picture(source);
    if (!fetched) {
        return {};
    }
    std::string mime(sniff_image_type(*fetched));
    if (mime != "application/octet-stream") {
        store_picture(picture_path(engine.data_folder(), picture_key(source)), *fetched);
    }
    return {200, std::move(mime), std::move(*fetched)};
}

}  // namespace

std::optional<PictureAnswer> cached_picture(EngineLink* engine, std::string_view request_uri) {
    if (engine == nullptr) {
        return PictureAnswer{};
    }
    return read_cached(*engine, picture_source(request_uri));
}

PictureAnswer load_picture(EngineLink* engine, std::string_view request_uri) {
    if (auto cached = cached_picture(engine, request_uri)) {
        return std::move(*cached);
    }
    return fetch_and_store(*engine, picture_source(request_uri));
}

}  // namespace velmora::desktop
