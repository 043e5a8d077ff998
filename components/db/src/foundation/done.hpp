#pragma once

#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// The outcome of a call whose value is not needed (the count of rows a `run` changed, say): its
// failure, or success.
template <class T>
DbResult<void> done(const DbResult<T>& r) {
    if (!r)
        return std::unexpected(r.error());
    return {};
}

}  // namespace velmora::db
