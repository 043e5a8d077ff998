#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::desktop {

// The source URL of a picture request: the form-decoded value of the first query key "u"; the
// empty text when there is none.
std::string picture_source(std::string_view request_uri);

// The cache name of a source URL: the first 16 bytes of its SHA-256, in lower-case hex.
std::string picture_key(std::string_view source);

// <data folder>/pictures/<first two characters>/<key>
std::filesystem::path picture_path(const std::filesystem::path& data_folder, std::string_view key);

// The content type from the first bytes: PNG, JPEG, GIF, WebP, else application/octet-stream.
std::string_view sniff_image_type(std::string_view bytes);

}  // namespace velmora::desktop
