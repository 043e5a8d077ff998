/*
 * Turns a picture request into its source URL, that URL into a cache file path, and picture bytes
 * into a content type, with no state and no disk access of its own.
 */
#include "picture/picture_rules.hpp"

#include <sodium.h>

#include "velmora/stores/http/http_url.hpp"

namespace velmora::desktop {

std::string picture_source(std::string_view request_uri) {
    auto mark = request_uri.find('?');
    if (mark == std::string_view::npos) {
        return {};
    }
    std::string_view query = request_uri.substr(mark + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) {
        query = query.substr(0, hash);
    }
    for (const auto& pair : stores::query_pairs(query)) {
        if (pair.name == "u") {
            return pair.value;
        }
    }
    return {};
}

std::string picture_key(std::string_view source) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    // Only half of the 32-byte digest is used, so a key has 32 hex characters; changing this
    // leaves the pictures already stored unfound under their new names.
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(source.data()),
                       source.size());
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 16; ++i) {
        key += hex[digest[i] >> 4];
        key += hex[digest[i] & 15];
    }
    return key;
}

std::filesystem::path picture_path(const std::filesystem::path& data_folder, std::string_view key) {
    return data_folder / "pictures" / std::string(key.substr(0, 2)) / std::string(key);
}

std::string_view sniff_image_type(std::string_view b) {
    if (b.size() >= 4 && b.starts_with("\x89PNG"))
        return "image/png";
    if (b.size() >= 3 && b.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (b.size() >= 4 && b.starts_with("GIF8"))
        return "image/gif";
    // Bytes 4 to 7 hold the RIFF length, which differs per file and is skipped.
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP")
        return "image/webp";
    // The picture loader takes this type as no picture and does not store the bytes.
    return "application/octet-stream";
}

}  // namespace velmora::desktop
