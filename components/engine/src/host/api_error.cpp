/*
 * Turns failures of the database, the store, JSON reading and file operations into one ApiError,
 * and renders that error as JSON or as a line of text. The converters pick a code and a message by
 * the kind of failure and build the result through make_api_error. Technical text goes into the
 * optional detail, apart from the message. File errors take the database path, so both share one
 * mapping.
 */
#include "velmora/engine/host/api_error.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace velmora::engine {

ApiError make_api_error(std::string_view code, std::string_view message,
                        std::optional<std::string> detail) {
    // retry_at starts empty, and no converter here sets it; a caller that has a time to offer must
    // fill it in afterwards.
    return ApiError{std::string(code), std::string(message), std::move(detail), std::nullopt};
}

nlohmann::json api_error_json(const ApiError& error) {
    nlohmann::json out = nlohmann::json::object();
    out["code"] = error.code;
    out["message"] = error.message;
    // An absent detail or retry time leaves its key out altogether rather than writing null, so a
    // reader must test for the key.
    if (error.detail) {
        out["detail"] = *error.detail;
    }
    if (error.retry_at) {
        out["retryAt"] = *error.retry_at;
    }
    return out;
}

// Leaves out detail and retry_at: a log line built from this shows an internal error without its
// underlying cause.
std::string api_error_text(const ApiError& error) {
    return fmt::format("{}: {}", error.code, error.message);
}

ApiError db_error_to_api(db::DbError error) {
    using db::DbErrorKind;
    switch (error.kind) {
        case DbErrorKind::sql:
        case DbErrorKind::io:
            // A damaged page can be met by any statement, long after the open (whose check
            // skips large files): the user is offered the backups all the same.
            if (error.is_damage()) {
                return make_api_error(api_code::data_damaged, api_message::data_damaged);
            }
            // Like damage, a full disk gets a code of its own and no detail; only what passes both
            // tests is reported as internal with the database's text.
            if (error.is_disk_full()) {
                return make_api_error(api_code::disk_full, api_message::disk_full);
            }
            return make_api_error(api_code::internal, api_message::internal,
                                  db::db_error_text(error));
        case DbErrorKind::json:
            return make_api_error(api_code::internal, api_message::internal,
                                  db::db_error_text(error));
        case DbErrorKind::not_found:
            return not_found_error();
        case DbErrorKind::invalid:
            // The database's own message becomes the API message here, so whoever raises an
            // invalid error must word it for the reader of the answer.
            return make_api_error(api_code::validation_failed, error.message);
        case DbErrorKind::too_new:
            return make_api_error(api_code::data_too_new, api_message::data_too_new);
        case DbErrorKind::damaged:
            return make_api_error(api_code::data_damaged, api_message::data_damaged);
    }
    // Reached only when kind holds none of the listed values; the switch has no default, so a
    // compiler that checks enum switches can point out a kind added later.
    return make_api_error(api_code::internal, api_message::internal, db::db_error_text(error));
}

ApiError json_error_to_api(const JsonError& error) {
    std::string detail = error.message;
    if (error.line != 0) {
        detail += fmt::format(" at line {} column {}", error.line, error.column);
    }
    return make_api_error(api_code::validation_failed, api_message::request_not_right,
                          std::move(detail));
}

ApiError not_found_error() {
    return make_api_error(api_code::not_found, api_message::gone);
}

ApiError validation_error(std::string message) {
    return make_api_error(api_code::validation_failed, message);
}

ApiError store_error_to_api(const stores::StoreError& error) {
    using stores::StoreErrorKind;
    // The starting values are the answer for timeout and http, whose cases change nothing; the
    // other cases replace code and message together.
    std::string_view code = api_code::store_silent;
    std::string_view message = api_message::store_silent;
    switch (error.kind()) {
        case StoreErrorKind::slowed:
            code = api_code::store_slowed;
            message = api_message::store_slowed;
            break;
        case StoreErrorKind::offline:
            code = api_code::offline;
            message = api_message::offline;
            break;
        case StoreErrorKind::timeout:
        case StoreErrorKind::http:
            break;
        case StoreErrorKind::unreadable:
            code = api_code::store_unreadable;
            message = api_message::store_unreadable;
            break;
        case StoreErrorKind::not_found:
            code = api_code::not_found;
            // Shares its code with not_found_error but not its message, so a client that looks at
            // the code alone cannot tell the two apart.
            message = api_message::not_in_store;
            break;
        case StoreErrorKind::not_allowed:
            code = api_code::forbidden;
            message = api_message::forbidden_page;
            break;
        case StoreErrorKind::proxy_down:
            code = api_code::proxy_down;
            message = api_message::proxy_down;
            break;
    }
    return make_api_error(code, message, stores::display_store_error(error));
}

ApiError io_error_to_api(std::error_code code) {
    return db_error_to_api(db::DbError::io_error(code));
}

}  // namespace velmora::engine
