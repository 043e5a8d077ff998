#pragma once

#include <expected>
#include <string>
#include <variant>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/stores/http/store_error.hpp"

namespace velmora::engine {

// Why one job failed: the store request (StoreFailed) or a storage step (DbFailed).
struct JobError {
    std::variant<stores::StoreError, db::DbError> error;

    static JobError store(stores::StoreError e) { return JobError{std::move(e)}; }
    static JobError storage(db::DbError e) { return JobError{std::move(e)}; }

    const stores::StoreError* store_error() const {
        return std::get_if<stores::StoreError>(&error);
    }
    const db::DbError* db_error() const { return std::get_if<db::DbError>(&error); }
};

using JobResult = std::expected<void, JobError>;

// The error's text for log lines: the store's display text or the storage error's text.
std::string job_error_text(const JobError& error);

}  // namespace velmora::engine
