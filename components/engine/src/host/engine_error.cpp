/*
 * Turns an engine error, a variant of a database or a store error, into debug text or an API
 * error.
 */
#include "velmora/engine/host/engine_error.hpp"

#include <fmt/format.h>

namespace velmora::engine {

std::string engine_error_debug(const EngineError& error) {
    if (const auto* db_error = std::get_if<db::DbError>(&error.error)) {
        return fmt::format("Db({})", db::db_error_debug(*db_error));
    }
    // std::get throws for another alternative, so a new kind of error needs its own branch above
    // this line.
    return fmt::format("Store({})",
                       stores::debug_store_error(std::get<stores::StoreError>(error.error)));
}

ApiError engine_error_to_api(EngineError error) {
    if (auto* db_error = std::get_if<db::DbError>(&error.error)) {
        return db_error_to_api(std::move(*db_error));
    }
    return store_error_to_api(std::get<stores::StoreError>(error.error));
}

}  // namespace velmora::engine
