#pragma once

#include <string>
#include <variant>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/stores/http/store_error.hpp"

namespace velmora::engine {

// The failure of an engine operation that uses both the database and the store client.
struct EngineError {
    std::variant<db::DbError, stores::StoreError> error;

    static EngineError from(db::DbError e) { return EngineError{std::move(e)}; }
    static EngineError from(stores::StoreError e) { return EngineError{std::move(e)}; }

    bool is_db() const { return std::holds_alternative<db::DbError>(error); }
    bool is_store() const { return std::holds_alternative<stores::StoreError>(error); }
};

template <class T>
using EngineResult = std::expected<T, EngineError>;

// "Db(...)" or "Store(...)" around the inner error's debug text, for logs.
std::string engine_error_debug(const EngineError& error);

// `Db` through db_error_to_api, `Store` through store_error_to_api.
ApiError engine_error_to_api(EngineError error);

}  // namespace velmora::engine
