#include "velmora/db/foundation/backups.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "foundation/durable_files.hpp"
#include "velmora/core/log_target.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/core/time/date_parse.hpp"
#include "velmora/db/foundation/schema.hpp"

namespace velmora::db {

namespace fs = std::filesystem;

DbResult<void> vacuum_into(Connection& conn, std::string_view target) {
    auto stmt = TRY(conn.prepare("VACUUM INTO ?1"));
    if (auto b = stmt.bind_text(1, target); !b) {
        return b;
    }
    TRY(stmt.run());
    return {};
}

DbResult<void> keep_copy_durably(std::string_view part, std::string_view target) {
    TRY(sync_file(std::string(part)));
    return rename_durably(std::string(part), std::string(target));
}

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is, beside the database whose name without its extension is `stem`, a safety
// copy or one of its side files: "<stem>.before-v<N>.db" (".part" while it is written), the
// rescue's copies "<stem>-damaged-<secs>.db" and "<stem>-damaged-<secs>-<k>.db" with their logs
// ("... .wal"), and "<stem>.before-restore.db" or "<stem>.before-restore-<N>.db".
bool is_safety_copy_name(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem)) {
        return false;
    }
    name.remove_prefix(stem.size());
    for (std::string_view side : {"-journal", "-wal", "-shm"}) {
        if (name.ends_with(side)) {
            name.remove_suffix(side.size());
            break;
        }
    }
    if (name.starts_with("-damaged-")) {
        name.remove_prefix(9);
        for (std::string_view ext : {".db", ".wal"}) {
            if (name.ends_with(ext)) {
                name.remove_suffix(ext.size());
                const auto dash = name.find('-');
                return all_digits(name.substr(0, dash)) &&
                       (dash == std::string_view::npos || all_digits(name.substr(dash + 1)));
            }
        }
        return false;
    }
    if (!name.starts_with('.')) {
        return false;
    }
    name.remove_prefix(1);
    if (name.starts_with("before-v")) {
        name.remove_prefix(8);
        for (std::string_view ext : {".db", ".part"}) {
            if (name.ends_with(ext)) {
                return all_digits(name.substr(0, name.size() - ext.size()));
            }
        }
        return false;
    }
    if (name.starts_with("before-restore") && name.ends_with(".db")) {
        name = name.substr(14, name.size() - 14 - 3);
        return name.empty() || (name.starts_with('-') && all_digits(name.substr(1)));
    }
    return false;
}

}  // namespace

DbResult<void> remove_safety_copies(std::string_view database) {
    const fs::path db_path{std::string(database)};
    const std::string stem = db_path.stem().string();
    fs::path folder = db_path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_safety_copy_name(it->path().filename().string(), stem)) {
            found.push_back(it->path());
        }
    }
    if (ec) {
        return std::unexpected(DbError::io_error(ec));
    }
    for (const fs::path& file : found) {
        TRY(remove_if_present(file.string()));
    }
    if (found.empty()) {
        return {};
    }
    return sync_folder_of(db_path.string());
}

DbResult<void> verify_backup(std::string_view path) {
    const std::string file(path);
    if (file.find('\0') != std::string::npos) {
        return std::unexpected(DbError::statement("the path cannot be passed to SQLite"));
    }
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    Connection conn(handle, file, true);
    if (rc != SQLITE_OK) {
        if (handle == nullptr) {
            return std::unexpected(DbError::sql(rc, sqlite3_errstr(rc)));
        }
        return std::unexpected(conn.last_error());
    }
    sqlite3_extended_result_codes(handle, 1);
    auto check = conn.prepare("PRAGMA integrity_check(1)");
    if (!check) {
        return std::unexpected(DbError::damaged());
    }
    auto answer = check->one<std::string>();
    if (!answer || *answer != "ok") {
        return std::unexpected(DbError::damaged());
    }
    auto version = user_version(conn);
    if (!version || *version <= 0) {
        return std::unexpected(DbError::damaged());
    }
    if (*version > kSchemaVersion) {
        return std::unexpected(DbError::too_new());
    }
    return {};
}

namespace {

// "YYYY-MM-DD HHMMSS" as a local date and time, in seconds as if it were UTC; none when it does
// not read.
std::optional<std::int64_t> read_local_time(std::string_view s) {
    constexpr std::string_view kForm = "dddd-dd-dd dddddd";  // "d": a digit
    if (s.size() != kForm.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (kForm[i] == 'd' ? !digit : s[i] != kForm[i]) {
            return std::nullopt;
        }
    }
    return core::parse_date_time(s, "%Y-%m-%d %H%M%S");
}

std::optional<long> offset_at(std::int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    if (::localtime_r(&tt, &local) == nullptr) {
        return std::nullopt;
    }
    return local.tm_gmtoff;
}

// The instant of a local wall time: none when the time does not exist (clocks set forward);
// the later of the two when it occurs twice (clocks set back).
std::optional<std::int64_t> local_to_instant(std::int64_t wall) {
    std::set<long> offsets;
    for (int k = -4; k <= 4; ++k) {
        if (auto o = offset_at(wall + k * 43200)) {
            offsets.insert(*o);
        }
    }
    std::optional<std::int64_t> best;
    for (const long o : offsets) {
        const std::int64_t t = wall - o;
        if (offset_at(t) == o && (!best || t > *best)) {
            best = t;
        }
    }
    return best;
}

std::int64_t modified_secs(const fs::directory_entry& entry) {
    std::error_code ec;
    const auto when = entry.last_write_time(ec);
    if (ec) {
        return 0;
    }
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::file_clock::to_sys(when).time_since_epoch())
                          .count();
    return std::max<std::int64_t>(secs, 0);
}

// The number N of a name that ends in "-N.db" after its time (a second backup of the same
// second), 0 for none; a number too large to read counts as the largest.
std::uint64_t same_second_number(std::string_view name) {
    if (name.size() < 28) {
        return 0;
    }
    name.remove_suffix(3);   // ".db"
    name.remove_prefix(25);  // "Velmora YYYY-MM-DD HHMMSS"
    const auto dash = name.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == name.size()) {
        return 0;
    }
    const std::string_view digits = name.substr(dash + 1);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (end != digits.data() + digits.size()) {
        return 0;
    }
    return ec == std::errc::result_out_of_range ? UINT64_MAX : n;
}

}  // namespace

namespace {

// The files of a restore beside the database at `database`.
struct RestoreFiles {
    explicit RestoreFiles(std::string database)
        : db(std::move(database)),
          wal(db + "-wal"),
          shm(db + "-shm"),
          copy(replace_extension(db, "restoring")),
          aside(db + ".set-aside"),
          aside_wal(aside + "-wal") {}

    std::string db;         // the database
    std::string wal;        // its log
    std::string shm;        // its log index, rebuilt from the log when missing
    std::string copy;       // the backup's copy while it waits for its rename
    std::string aside;      // the user's file, set aside while the copy takes its place
    std::string aside_wal;  // its log, set aside with it when it could not be folded in
};

std::uintmax_t size_of(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Whether the file at `path` begins as an SQLite database does.
bool looks_like_a_database(const std::string& path) {
    static constexpr char kHeader[] = "SQLite format 3";  // and its NUL
    char head[sizeof kHeader] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, sizeof head) && std::equal(head, head + sizeof head, kHeader);
}

// Folds the log of the database at `path` into its file (a full checkpoint; SQLite removes the
// log as the connection closes), so that the file alone holds every committed row.
DbResult<void> fold_log(const std::string& path) {
    auto conn = TRY(open_connection(path, false));
    auto busy = TRY(conn.query_one<std::int64_t>("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (busy != 0) {
        return std::unexpected(DbError::sql(SQLITE_BUSY, "the database is in use"));
    }
    return {};
}

// The first of "<name>.before-restore.db", "<name>.before-restore-1.db", ... with no file; a
// "-wal" there without its file is the set-aside log of the same copy, cut off between its two
// renames, and the copy joins it.
std::string free_kept_name(const std::string& database) {
    std::string name = replace_extension(database, "before-restore.db");
    for (int n = 1; present(name); ++n) {
        name = replace_extension(database, fmt::format("before-restore-{}.db", n));
    }
    return name;
}

// Gives the user's set-aside file (and its log, when it has one) its kept name.
DbResult<void> keep_set_aside(const RestoreFiles& f) {
    const std::string kept = free_kept_name(f.db);
    if (present(f.aside_wal)) {
        TRY(rename_durably(f.aside_wal, kept + "-wal"));
    }
    if (present(f.aside)) {
        TRY(rename_durably(f.aside, kept));
    }
    return {};
}

// Puts the user's set-aside file back in its place after a restore that failed before its
// rename.
void put_back(const RestoreFiles& f) {
    std::error_code ignored;
    if (present(f.aside) && !present(f.db)) {
        fs::rename(f.aside, f.db, ignored);
    }
    if (present(f.aside_wal) && !present(f.wal)) {
        fs::rename(f.aside_wal, f.wal, ignored);
    }
    (void)sync_folder_of(f.db);  // best effort: the failure that brought us here is the answer
}

// What earlier releases left when their restore was cut off: the log and its index set aside as
// "<name>-wal.set-aside" and "<name>-shm.set-aside". Before the copy's rename (the copy still
// there) the log is the user's and goes back; after it, it belongs to the file the restore
// replaced and cannot be used with any other.
void undo_earlier_set_aside(const RestoreFiles& f) {
    std::error_code ignored;
    fs::remove(f.db + "-shm.set-aside", ignored);
    const std::string old_wal = f.db + "-wal.set-aside";
    if (!present(old_wal)) {
        return;
    }
    if (present(f.copy)) {
        if (!present(f.wal)) {
            fs::rename(old_wal, f.wal, ignored);
        }
    } else {
        fs::remove(old_wal, ignored);
    }
}

}  // namespace

DbResult<void> finish_restore(std::string_view database, std::string_view marker) {
    const RestoreFiles f{std::string(database)};
    undo_earlier_set_aside(f);
    if (!present(f.aside) && !present(f.aside_wal)) {
        // Cut off before the user's file was set aside: nothing was replaced. The copy is made
        // again by the restore its marker asks for; without a marker nothing asks for it.
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(f.copy, ec)) &&
            (marker.empty() || !present(std::string(marker)))) {
            fs::remove(f.copy, ec);
        }
        return {};
    }
    core::log_target("velmora_engine")->warn("restore: finishing the restore that was cut off");
    if (present(f.copy)) {
        if (!present(f.aside) && present(f.db)) {
            // Cut off between the log and the file going aside.
            TRY(rename_durably(f.db, f.aside));
        }
        if (present(f.db)) {
            // Something took the place since; the copy is not needed any more.
            TRY(remove_if_present(f.copy));
        } else {
            TRY(rename_durably(f.copy, f.db));
        }
    } else if (!present(f.db)) {
        // The copy is gone and nothing took the file's place: the user's file goes back.
        put_back(f);
        return {};
    }
    if (!marker.empty()) {
        TRY(remove_if_present(std::string(marker)));
    }
    return keep_set_aside(f);
}

DbResult<void> restore_backup(std::string_view backup, std::string_view database,
                              std::string_view marker) {
    const std::string from(backup);
    const RestoreFiles f{std::string(database)};
    TRY(finish_restore(database, {}));
    TRY(verify_backup(from));
    if (auto copied = copy_durably(from, f.copy); !copied) {
        (void)remove_if_present(f.copy);  // the copy's own failure is the one answered
        return copied;
    }
    const auto undo = [&](DbError error) -> DbResult<void> {
        put_back(f);
        (void)remove_if_present(f.copy);  // `error` is the one answered
        return std::unexpected(std::move(error));
    };

    // The user's file is set aside whole: its log folded into it first, or, when SQLite cannot
    // read it (a damaged file), set aside with it.
    const bool has_db = present(f.db);
    // A file that is not a database at all is kept with its log untouched.
    if (has_db && size_of(f.wal) > 0 && looks_like_a_database(f.db)) {
        if (auto folded = fold_log(f.db); !folded && !folded.error().is_damage()) {
            return undo(folded.error());
        }
    }
    const bool log_aside = has_db && size_of(f.wal) > 0;
    if (auto removed = remove_if_present(f.shm); !removed) {
        return undo(removed.error());
    }
    if (!log_aside) {
        // Empty, or the log of no file.
        if (auto removed = remove_if_present(f.wal); !removed) {
            return undo(removed.error());
        }
    } else {
        if (auto moved = rename_durably(f.wal, f.aside_wal); !moved) {
            return undo(moved.error());
        }
    }
    if (has_db) {
        if (auto moved = rename_durably(f.db, f.aside); !moved) {
            return undo(moved.error());
        }
    }
    // From this rename on the restore is done; a start that finds it cut off finishes it.
    if (auto renamed = rename_durably(f.copy, f.db); !renamed) {
        return undo(renamed.error());
    }
    if (!marker.empty()) {
        TRY(remove_if_present(std::string(marker)));
    }
    if (auto kept = keep_set_aside(f); !kept) {
        // The restore is in place; the next start gives the set-aside file its name.
        core::log_target("velmora_engine")
            ->warn("restore: the earlier file stays as {}: {}", f.aside,
                   db_error_debug(kept.error()));
    }
    return {};
}

std::vector<Backup> list_backups(std::string_view folder) {
    struct Listed {
        Backup backup;
        std::uint64_t number;
    };
    std::vector<Listed> listed;
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec) {
        return {};
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::directory_entry& entry = *it;
        const std::string name = core::utf8_lossy(entry.path().filename().native());
        if (name.size() < 8 || !name.starts_with("Velmora ") || !name.ends_with(".db")) {
            continue;
        }
        std::error_code meta_error;
        const auto status = entry.status(meta_error);
        if (meta_error) {
            continue;
        }
        const auto size = fs::is_regular_file(status) ? entry.file_size(meta_error) : 0;
        if (meta_error) {
            continue;
        }
        if (name.size() < 25 || !core::is_char_start(name, 8) || !core::is_char_start(name, 25)) {
            continue;
        }
        std::int64_t at = 0;
        const auto wall = read_local_time(std::string_view(name).substr(8, 17));
        const auto instant = wall ? local_to_instant(*wall) : std::nullopt;
        at = instant ? *instant : modified_secs(entry);
        listed.push_back({{core::utf8_lossy((fs::path(folder) / entry.path().filename()).native()),
                           at, static_cast<std::uint64_t>(size)},
                          same_second_number(name)});
    }
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.backup.at != b.backup.at) {
            return a.backup.at > b.backup.at;
        }
        return a.number > b.number;
    });
    std::vector<Backup> backups;
    backups.reserve(listed.size());
    for (auto& entry : listed) {
        backups.push_back(std::move(entry.backup));
    }
    return backups;
}

std::optional<BackupName> read_backup_name(std::string_view name) {
    if (name.size() < 25 || !name.starts_with("Velmora ") || !read_local_time(name.substr(8, 17))) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(25);
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view middle = rest.substr(0, dot);
    const auto dash = middle.rfind('-');
    if (dash != std::string_view::npos && dash + 1 < middle.size() &&
        std::all_of(middle.begin() + static_cast<std::ptrdiff_t>(dash) + 1, middle.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        middle = middle.substr(0, dash);
    }
    return BackupName{middle, rest.substr(dot)};
}

bool is_plain_backup(const Backup& backup) {
    const std::string name = fs::path(backup.path).filename().string();
    const auto parts = read_backup_name(name);
    return parts && parts->suffix.empty() && parts->extension == ".db";
}

std::size_t skip_plain_backups(BackupPosition& pos, BackupPosition end, std::size_t n) {
    while (n > 0 && next_plain_backup(pos, end)) {
        --n;
    }
    return n;
}

std::optional<Backup> next_plain_backup(BackupPosition& pos, BackupPosition end) {
    while (pos != end) {
        const Backup& b = *pos++;
        if (is_plain_backup(b)) {
            return b;
        }
    }
    return std::nullopt;
}

std::vector<Backup> plain_backups_beyond(const std::vector<Backup>& newest_first,
                                         std::size_t keep) {
    std::vector<Backup> beyond;
    BackupPosition pos = newest_first.begin();
    skip_plain_backups(pos, newest_first.end(), keep);
    while (auto b = next_plain_backup(pos, newest_first.end())) {
        beyond.push_back(std::move(*b));
    }
    return beyond;
}

}  // namespace velmora::db
