#pragma once

#include <string>
#include <string_view>

namespace velmora::db {

// The comparison key of a store image URL: what stays the same when only the size, the format or
// the query of the picture changes. For Google Play images the last path segment without its
// "=..." options; otherwise the URL without query and last segment, from after its last
// "/thumb/" when it has one.
std::string image_key(std::string_view url);

}  // namespace velmora::db
