#pragma once

#include <string>

namespace velmora::stores {

// The bytes read as UTF-8 with every invalid sequence replaced by U+FFFD (each maximal
// ill-formed part gives one replacement, as the Unicode standard recommends).
std::string utf8_lossy(std::string bytes);

}  // namespace velmora::stores
