#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::db {

// A condition "column IN (1,2,3)" over integer ids, for statements that take a list of ids. The
// ids are written as decimal integers, so nothing from outside reaches the statement text.
inline std::string ids_condition(std::string_view column, std::span<const std::int64_t> ids) {
    return fmt::format("{} IN ({})", column, fmt::join(ids, ","));
}

}  // namespace velmora::db
