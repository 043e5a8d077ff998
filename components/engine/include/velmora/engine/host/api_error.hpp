#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "velmora/db/foundation/db_error.hpp"
#include "velmora/stores/http/store_error.hpp"

namespace velmora::engine {

// The codes an engine failure carries, upper case with underscores. The online service may
// pass on codes of its own, so a code is text.
namespace api_code {
inline constexpr std::string_view validation_failed = "VALIDATION_FAILED";
inline constexpr std::string_view not_found = "NOT_FOUND";
inline constexpr std::string_view internal = "INTERNAL";
inline constexpr std::string_view disk_full = "DISK_FULL";
inline constexpr std::string_view data_too_new = "DATA_TOO_NEW";
inline constexpr std::string_view data_damaged = "DATA_DAMAGED";
inline constexpr std::string_view data_in_use = "DATA_IN_USE";
inline constexpr std::string_view store_slowed = "STORE_SLOWED";
inline constexpr std::string_view offline = "OFFLINE";
inline constexpr std::string_view store_silent = "STORE_SILENT";
inline constexpr std::string_view store_unreadable = "STORE_UNREADABLE";
inline constexpr std::string_view forbidden = "FORBIDDEN";
inline constexpr std::string_view proxy_down = "PROXY_DOWN";
inline constexpr std::string_view deepl = "DEEPL";
inline constexpr std::string_view server_unavailable = "SERVER_UNAVAILABLE";
inline constexpr std::string_view unauthorized = "UNAUTHORIZED";
}  // namespace api_code

// The fixed sentences the user reads with those codes.
namespace api_message {
inline constexpr std::string_view request_not_right = "Something in that request was not right.";
inline constexpr std::string_view gone = "That is not here any more.";
inline constexpr std::string_view no_such_operation = "There is no \u201c{}\u201d.";  // fmt pattern
inline constexpr std::string_view not_in_store = "It is not in this store.";
inline constexpr std::string_view internal = "Something went wrong here. Nothing was lost.";
inline constexpr std::string_view did_not_work = "That did not work.";
inline constexpr std::string_view disk_full = "The disk is full. Free some space and try again.";
inline constexpr std::string_view data_too_new =
    "This data was made by a newer Velmora. Update the app first.";
inline constexpr std::string_view data_damaged =
    "The data file is damaged. Restore the last backup.";
inline constexpr std::string_view data_not_opened = "The data file could not be opened.";
inline constexpr std::string_view data_in_use =
    "Velmora is already using this data folder in another program.";
inline constexpr std::string_view store_slowed = "The store slowed us down.";
inline constexpr std::string_view offline = "There was no connection.";
inline constexpr std::string_view store_silent = "The store did not answer.";
inline constexpr std::string_view store_unreadable = "The store changed something. We are on it.";
inline constexpr std::string_view forbidden_page = "This page is closed to automated visits.";
inline constexpr std::string_view config_not_signed =
    "The settings from our server were not signed.";
inline constexpr std::string_view link_not_opened = "That link cannot be opened.";
inline constexpr std::string_view proxy_down =
    "Your proxy did not answer, so Play ranks are waiting.";
inline constexpr std::string_view deepl_unreachable = "DeepL could not be reached.";
inline constexpr std::string_view deepl_quota =
    "Your DeepL account has no characters left this month.";
inline constexpr std::string_view deepl_unknown_key = "DeepL does not know this key.";
inline constexpr std::string_view deepl_later = "DeepL could not answer. Try again later.";
inline constexpr std::string_view deepl_unexpected = "DeepL answered something unexpected.";
inline constexpr std::string_view server_unreachable =
    "We could not reach Velmora. Your checks go on as usual.";
inline constexpr std::string_view server_later = "Velmora could not answer. Try again later.";
}  // namespace api_message

// Every failure that leaves the engine: a code programs act on, a sentence the user reads
// unchanged, technical text beside it, and when to try again (Unix seconds).
struct ApiError {
    std::string code;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::int64_t> retry_at;

    friend bool operator==(const ApiError&, const ApiError&) = default;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

ApiError make_api_error(std::string_view code, std::string_view message,
                        std::optional<std::string> detail = std::nullopt);

// The form a failed request answers: `code`, `message`, then `detail` and `retryAt` only when
// they are set.
nlohmann::json api_error_json(const ApiError& error);

// The log form: the code, ": " and the message (never the detail).
std::string api_error_text(const ApiError& error);

// An error of the JSON reader or writer: its message, and where reading stopped (line 0 when it
// has no position, such as a value read from an already parsed document).
struct JsonError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

// The one conversion of storage failures. SQLite's corrupt and not-a-database results answer
// DATA_DAMAGED wherever they are met, as the open's `Damaged` does.
ApiError db_error_to_api(db::DbError error);
// A storage result as an engine result, its failure through db_error_to_api, so that a storage
// failure passes on with TRY: `auto rows = TRY(from_db(db::keyword_table(...)));`. The layers
// above name it with a using-declaration.
template <class T>
ApiResult<T> from_db(db::DbResult<T> result) {
    if (!result)
        return std::unexpected(db_error_to_api(std::move(result.error())));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}
// VALIDATION_FAILED "Something in that request was not right." with the reader's message (and
// " at line L column C" when it knows its line) as detail.
ApiError json_error_to_api(const JsonError& error);
// NOT_FOUND "That is not here any more.", no detail.
ApiError not_found_error();
// VALIDATION_FAILED with the caller's sentence, no detail.
ApiError validation_error(std::string message);
// The fixed table by store error kind; the store error's display text as detail; never a
// retry time.
ApiError store_error_to_api(const stores::StoreError& error);
// An I/O failure of a file step, mapped as storage maps it (DISK_FULL for a full device).
ApiError io_error_to_api(std::error_code code);

}  // namespace velmora::engine
