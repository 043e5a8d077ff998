#pragma once

// Storage results as engine results, so that library operations can pass storage failures on
// with TRY: `auto rows = TRY(from_db(db::keyword_table(...)));`.

#include <expected>
#include <type_traits>
#include <utility>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/engine/host/api_error.hpp"

namespace velmora::engine {

template <class T>
ApiResult<T> from_db(db::DbResult<T> result) {
    if (!result)
        return std::unexpected(db_error_to_api(std::move(result.error())));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace velmora::engine
