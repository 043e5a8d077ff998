/*
 * Reduces an image address to the part that names the picture, so addresses differing only in size
 * or query compare equal.
 */
#include "velmora/db/page_snapshots.hpp"

namespace velmora::db {

namespace {

// Google Play serves its images from this host family.
constexpr std::string_view play_image_host = "googleusercontent.com";

}  // namespace

std::string image_key(std::string_view url) {
    if (url.find(play_image_host) != std::string_view::npos) {
        // On this host the size follows an equals sign, so a last segment of "AbC=w240" gives
        // "AbC".
        auto slash = url.rfind('/');
        std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
        return std::string(last.substr(0, last.find('=')));
    }
    // Elsewhere the last segment is dropped with the query, and only what follows the last
    // "/thumb/" is kept: "x/thumb/a/b.png/100x100.jpg?v=1" gives "a/b.png". Without a slash the
    // key is empty.
    std::string_view rest = url.substr(0, url.find('?'));
    auto slash = rest.rfind('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    static constexpr std::string_view thumb = "/thumb/";
    auto at = rest.rfind(thumb);
    if (at != std::string_view::npos)
        rest = rest.substr(at + thumb.size());
    return std::string(rest);
}

}  // namespace velmora::db
