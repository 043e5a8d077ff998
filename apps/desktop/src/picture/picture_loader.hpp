#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_link.hpp"

namespace velmora::desktop {

// The answer of one picture request: 200 with the image, or 404 with nothing.
struct PictureAnswer {
    int status = 404;
    std::string mime;
    std::string bytes;
};

// Serves `request_uri` from the disk cache in the engine's data folder, or fetches it once
// through the engine and caches it (written to a temporary file, then renamed into place).
// Without an engine every request is 404.
PictureAnswer load_picture(EngineLink* engine, std::string_view request_uri);

// The answer without the network: the cached picture (or the 404 without an engine); none when
// the picture must be fetched.
std::optional<PictureAnswer> cached_picture(EngineLink* engine, std::string_view request_uri);

}  // namespace velmora::desktop
