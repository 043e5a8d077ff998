#include "velmora/db/foundation/open.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "foundation/durable_files.hpp"
#include "foundation/job_ages.hpp"
#include "velmora/core/log_target.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/db/foundation/derived.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/db/foundation/schema.hpp"

namespace velmora::db {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kCheckBelowBytes = 67'108'864;  // 64 MiB

// A non-empty file at `path`; false when it is missing or cannot be measured.
bool non_empty_file(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return !ec && size > 0;
}

template <class T>
DbResult<T> fail(DbResult<T> r) {
    if (!r && r.error().is_damage()) {
        return std::unexpected(DbError::damaged());
    }
    return r;
}

DbResult<void> quick_check(Connection& conn) {
    auto stmt = TRY(conn.prepare("PRAGMA quick_check(1)"));
    auto answer = stmt.one<std::string>();
    if (!answer) {
        return std::unexpected(answer.error().is_damage() || answer.error().code == 0
                                   ? DbError::damaged()
                                   : answer.error());
    }
    if (*answer != "ok") {
        return std::unexpected(DbError::damaged());
    }
    return {};
}

// Removes SQLite's side files of the database at `path` (its rollback journal, log and log
// index) where they are.
DbResult<void> remove_side_files(const std::string& path) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        TRY(remove_if_present(path + suffix));
    }
    return {};
}

// The safety copy at `copy` of the file as it was before the upgrade. A copy left by an earlier
// start that did not finish its upgrade holds the oldest state and is kept when it passes the
// check a backup passes; one that does not (cut off while it was written by an earlier release,
// or damaged since) is made again. A new copy is written under a temporary name beside it,
// checked, synced and only then renamed into place, so a copy that is there is whole.
DbResult<void> keep_safety_copy(Connection& writer, const std::string& copy) {
    const auto log = core::log_target("velmora_engine");
    if (present(copy)) {
        auto checked = verify_backup(copy);
        if (checked) {
            log->warn("open: keeping the earlier safety copy {}", copy);
            return {};
        }
        log->warn("open: the earlier safety copy {} does not pass its check ({}); it is made again",
                  copy, db_error_debug(checked.error()));
        // The copy goes before its journal: a journal alone is never taken for a copy.
        TRY(remove_if_present(copy));
        TRY(remove_side_files(copy));
    }
    const std::string part = replace_extension(copy, "part");
    TRY(remove_if_present(part));
    TRY(remove_side_files(part));
    const auto made = [&]() -> DbResult<void> {
        TRY(vacuum_into(writer, part));
        TRY(verify_backup(part));
        TRY(sync_file(part));
        return {};
    }();
    if (!made) {
        // A copy that could not be made (a full disk) leaves nothing behind; the upgrade does not
        // start.
        (void)remove_if_present(part);  // the copy's own failure is the one answered
        (void)remove_side_files(part);  // likewise
        return made;
    }
    // A journal left beside the name would be rolled back into the new copy.
    TRY(remove_side_files(copy));
    TRY(rename_durably(part, copy));
    return {};
}

// The file's schema version; TooNew for one above the current version or below 0.
DbResult<std::int64_t> known_version(Connection& conn) {
    auto version = TRY(user_version(conn));
    if (version > kSchemaVersion || version < 0) {
        return std::unexpected(DbError::too_new());
    }
    return version;
}

// The version gate and the quick check, on a connection of their own that never copies the log
// into the file: a log that does not belong to the file (a backup copied over the database by
// hand, the old log left beside it) reads as damage, and a connection closing after that would
// fold it in and spoil the file for good. Left apart, both the file alone and the file with its
// log can still be tried. The setting is made before the first read of the file.
DbResult<void> check_file(const std::string& file) {
    const std::string path = resolve_path(file);
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(DbError::statement("the path cannot be passed to SQLite"));
    }
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    Connection conn(handle, path, false);
    if (rc != SQLITE_OK) {
        if (handle == nullptr) {
            return std::unexpected(DbError::sql(rc, sqlite3_errstr(rc)));
        }
        return std::unexpected(conn.last_error());
    }
    sqlite3_extended_result_codes(handle, 1);
    int kept = 0;
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &kept) != SQLITE_OK ||
        kept != 1 || sqlite3_busy_timeout(handle, 10'000) != SQLITE_OK) {
        return std::unexpected(conn.last_error());
    }
    TRY(known_version(conn));
    return quick_check(conn);
}

DbResult<std::shared_ptr<Db>> open_steps(const std::string& path, const OpenOptions& options,
                                         bool check) {
    if (check) {
        TRY(check_file(path));
    }
    auto writer = TRY(open_connection(path, false));
    const auto version = TRY(known_version(writer));
    TRY(set_pragma(writer, "journal_mode", "wal"));
    TRY(set_pragma(writer, "synchronous", "normal"));
    if (version >= 1 && version < kSchemaVersion) {
        TRY(keep_safety_copy(writer, resolve_path(replace_extension(
                                         path, fmt::format("before-v{}.db", kSchemaVersion)))));
    }
    TRY(upgrade_schema(writer, version));
    TRY(ensure_derived(writer));
    TRY(keep_job_ages(writer));
    std::array<Connection, 3> readers;
    for (auto& reader : readers) {
        auto r = TRY(open_connection(path, true));
        reader = std::move(r);
    }
    // The check and the upgrade read the file through the writer; the readers answer the reads
    // from here on, so the pages they left in the writer's cache are given back.
    writer.release_memory();
    auto checkpoints = TRY(open_checkpoint_connection(path));
    std::string resolved = writer.path();  // before the writer is moved away
    auto db = std::make_shared<Db>(std::move(resolved), std::move(writer), std::move(readers),
                                   *options.clock, std::move(checkpoints));
    TRY(reset_jobs(*db));
    return db;
}

}  // namespace

bool integrity_check_due(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size == 0) {
        return false;
    }
    return size < kCheckBelowBytes || non_empty_file(path + "-wal");
}

DbResult<std::shared_ptr<Db>> open_db(std::string_view path, const OpenOptions& options) {
    const std::string file(path);
    const bool check = integrity_check_due(file);
    return fail(open_steps(file, options, check));
}

}  // namespace velmora::db
