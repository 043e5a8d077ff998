/*
 * Pins how failures of the database, of the stores and of JSON parsing turn into an ApiError, and
 * how that error is printed as JSON and as text. The table tests pass each error through its
 * mapping function and compare code, message and detail. Messages are compared word for word, so a
 * change of wording has to be made here as well. The last test covers EngineError, which wraps a
 * database or store error and maps it by the kind it holds.
 */
#include "velmora/engine/host/api_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "velmora/engine/host/engine_error.hpp"

namespace velmora::engine {
namespace {

using db::DbError;

// The name is used just for the trace of a failed case. An empty detail, written {} in the table,
// means that the error must carry none.
struct DbCase {
    const char* name;
    DbError error;
    std::string code;
    std::string message;
    std::optional<std::string> detail;
};

TEST(ApiErrorTest, StorageErrorsMapByTheTable) {
    const std::string internal = "Something went wrong here. Nothing was lost.";
    const std::string full = "The disk is full. Free some space and try again.";
    // Conditions the user can act on get their own message and no detail; the rest become INTERNAL
    // with the raw text as detail. "Disk Is Full" appears twice to show that code 13 decides by
    // itself, while under code 1 that spelling is not enough. SQLite's extended codes keep the
    // primary code in the low byte: 779 is 3 * 256 + 11, and 11 is SQLITE_CORRUPT.
    const std::vector<DbCase> cases = {
        {"full database", DbError::sql(13, "database or disk is full"), "DISK_FULL", full, {}},
        {"constraint", DbError::sql(2067, "UNIQUE constraint failed: tags.name"), "INTERNAL",
         internal, "UNIQUE constraint failed: tags.name"},
        {"case matters", DbError::sql(1, "Disk Is Full"), "INTERNAL", internal, "Disk Is Full"},
        {"full by its code", DbError::sql(13, "Disk Is Full"), "DISK_FULL", full, {}},
        // SQLite's I/O errors by the system error behind them (SQLITE_IOERR_SHMSIZE here).
        {"no space behind an I/O error",
         DbError::sql(4874, "disk I/O error", ENOSPC),
         "DISK_FULL",
         full,
         {}},
        {"another I/O error", DbError::sql(4874, "disk I/O error", EIO), "INTERNAL", internal,
         "disk I/O error"},
        {"json", DbError::json("expected value", 1, 3), "INTERNAL", internal,
         "expected value at line 1 column 3"},
        {"no space",
         DbError::io_error(std::make_error_code(std::errc::no_space_on_device)),
         "DISK_FULL",
         full,
         {}},
        {"io", DbError::io_error(std::make_error_code(std::errc::permission_denied)), "INTERNAL",
         internal, std::make_error_code(std::errc::permission_denied).message()},
        {"not found", DbError::not_found(), "NOT_FOUND", "That is not here any more.", {}},
        {"invalid",
         DbError::invalid("Give it a name."),
         "VALIDATION_FAILED",
         "Give it a name.",
         {}},
        {"too new",
         DbError::too_new(),
         "DATA_TOO_NEW",
         "This data was made by a newer Velmora. Update the app first.",
         {}},
        {"damaged",
         DbError::damaged(),
         "DATA_DAMAGED",
         "The data file is damaged. Restore the last backup.",
         {}},
        // SQLite's own damage results, met by any statement (SQLITE_CORRUPT_INDEX, SQLITE_NOTADB).
        {"corrupt",
         DbError::sql(779, "database disk image is malformed"),
         "DATA_DAMAGED",
         "The data file is damaged. Restore the last backup.",
         {}},
        {"not a database",
         DbError::sql(26, "file is not a database"),
         "DATA_DAMAGED",
         "The data file is damaged. Restore the last backup.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiError got = db_error_to_api(c.error);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.message, c.message);
        // Both sides are optional, so this also fails when a detail is present but empty where
        // none is expected.
        EXPECT_EQ(got.detail, c.detail);
        EXPECT_FALSE(got.retry_at);
    }
}

TEST(ApiErrorTest, StoreErrorsMapByKindWithTheirTextAsDetail) {
    using stores::StoreError;
    struct Case {
        StoreError error;
        std::string code;
        std::string message;
    };
    // A timeout and an HTTP 503 share one code and message, so the detail is what tells them
    // apart. NOT_FOUND is also used for storage errors, but with another message.
    const std::vector<Case> cases = {
        {StoreError::slowed(std::chrono::seconds(120)), "STORE_SLOWED",
         "The store slowed us down."},
        {StoreError::offline(), "OFFLINE", "There was no connection."},
        {StoreError::timeout(), "STORE_SILENT", "The store did not answer."},
        {StoreError::http(503), "STORE_SILENT", "The store did not answer."},
        {StoreError::unreadable("no name"), "STORE_UNREADABLE",
         "The store changed something. We are on it."},
        {StoreError::not_found(), "NOT_FOUND", "It is not in this store."},
        {StoreError::not_allowed(), "FORBIDDEN", "This page is closed to automated visits."},
        {StoreError::proxy_down(), "PROXY_DOWN",
         "Your proxy did not answer, so Play ranks are waiting."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const ApiError got = store_error_to_api(c.error);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.message, c.message);
        // Unlike storage errors, every store error here has a detail, and it is the store error's
        // own display text.
        EXPECT_EQ(got.detail, stores::display_store_error(c.error));
        EXPECT_FALSE(got.retry_at);  // also for Slowed with a wait
    }
}

TEST(ApiErrorTest, JsonErrorsCarryTheirPositionWhenKnown) {
    EXPECT_EQ(json_error_to_api(JsonError{"unexpected end of input", 1, 9}).detail,
              "unexpected end of input at line 1 column 9");
    const ApiError no_line = json_error_to_api(JsonError{"invalid type: string \"3\"", 0, 0});
    EXPECT_EQ(no_line.code, "VALIDATION_FAILED");
    EXPECT_EQ(no_line.message, "Something in that request was not right.");
    EXPECT_EQ(no_line.detail, "invalid type: string \"3\"");
}

TEST(ApiErrorTest, JsonAndTextForms) {
    // A missing detail or retry time is left out of the JSON, not written as null.
    EXPECT_EQ(api_error_json(not_found_error()).dump(),
              R"({"code":"NOT_FOUND","message":"That is not here any more."})");
    ApiError full =
        make_api_error("SERVER_UNAVAILABLE", "Velmora could not answer. Try again later.", "503");
    full.retry_at = 1'700'000'000;
    // The keys come out in alphabetical order, as nlohmann::json sorts them by default, and
    // retry_at is written as retryAt in whole seconds.
    EXPECT_EQ(
        api_error_json(full).dump(),
        R"({"code":"SERVER_UNAVAILABLE","detail":"503","message":"Velmora could not answer. Try again later.","retryAt":1700000000})");
    ApiError offline = store_error_to_api(stores::StoreError::offline());
    // This error does have a detail, as the store test above shows, but the text form prints just
    // code and message.
    EXPECT_EQ(api_error_text(offline), "OFFLINE: There was no connection.");
    EXPECT_EQ(validation_error("Unknown permission."),
              make_api_error("VALIDATION_FAILED", "Unknown permission."));
}

TEST(EngineErrorTest, MapsAndPrintsEachVariant) {
    EngineError db = EngineError::from(DbError::invalid("Keep at least one country."));
    EXPECT_EQ(engine_error_to_api(db).message, "Keep at least one country.");
    // The inner part is built with db_error_debug, so this pins the "Db(...)" wrapper and not the
    // wording inside it. The store form below is pinned in full.
    EXPECT_EQ(engine_error_debug(db),
              "Db(" + db::db_error_debug(std::get<DbError>(db.error)) + ")");
    EngineError store = EngineError::from(stores::StoreError::http(500));
    EXPECT_EQ(engine_error_to_api(store).code, "STORE_SILENT");
    EXPECT_EQ(engine_error_debug(store), "Store(Http(500))");
}

}  // namespace
}  // namespace velmora::engine
