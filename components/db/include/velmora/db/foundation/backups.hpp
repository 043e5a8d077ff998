#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db_error.hpp"

namespace velmora::db {

// Writes a consistent, compacted copy of the connection's database (as of the statement's
// start) to `target` with "VACUUM INTO". Works on a read-only connection. A target that exists
// and is not empty is refused by SQLite (`DbError` Sql).
DbResult<void> vacuum_into(Connection& conn, std::string_view target);

// Checks that the file at `path` is a sound database this program can open: Sql when it cannot
// be opened (a missing file); Damaged when "PRAGMA integrity_check(1)" does not answer "ok" or
// cannot run, or when its schema version is 0 or below; TooNew above the current version.
DbResult<void> verify_backup(std::string_view path);

// Gives the copy written at `part` its name `target` so that it outlives a power cut: the copy is
// synced, renamed (replacing `target`) and the folder synced. Io when a step fails; `part` is then
// left for the caller.
DbResult<void> keep_copy_durably(std::string_view part, std::string_view target);

// Puts the backup at `backup` in the place of the database at `database`; no connection to the
// database may be open. First a restore cut off earlier is finished (`finish_restore`). The backup
// is verified (its error returned unchanged, nothing touched) and copied beside the database as
// "<name>.restoring", synced. Then the user's file is set aside whole as "<db>.set-aside": its
// log folded into it by a checkpoint (a log SQLite cannot fold, of a damaged file, is set aside
// with it as "<db>.set-aside-wal"; a failure to fold for any other reason fails the restore with
// nothing changed), its log index removed; the copy is renamed into its place; `marker`, when
// given, is removed; and the set-aside file takes its kept name, "<name>.before-restore.db" (or
// "<name>.before-restore-N.db" beside earlier ones), with its log when it has one. Each rename is
// synced. A failure before the copy's rename puts the user's file back as it was and removes the
// copy (Io, or the checkpoint's error); the marker is then left for the caller. The backup file
// is left in place.
DbResult<void> restore_backup(std::string_view backup, std::string_view database,
                              std::string_view marker = {});

// Finishes a restore of the database at `database` that was cut off: once the user's file is set
// aside, the copy is renamed into its place (when it is not yet), `marker` is removed and the
// set-aside file gets its kept name; before that nothing was replaced, and a leftover copy is
// removed unless `marker` still asks for the restore. What earlier releases set aside
// ("<db>-wal.set-aside", "<db>-shm.set-aside") is put back when their copy was not yet renamed,
// and removed otherwise. Nothing to do is success; a file step that fails is Io.
DbResult<void> finish_restore(std::string_view database, std::string_view marker = {});

// Removes the safety copies kept beside the database at `database`, each with its journal, log
// and log index: the copies made before a schema upgrade ("<name>.before-vN.db" for an upgrade
// to version N, and a "<name>.before-vN.part" cut off while it was written), those of the files
// restores replaced ("<name>.before-restore.db", "<name>.before-restore-N.db") and the rescue's
// copies of a file that could not be opened ("<name>-damaged-<secs>.db",
// "<name>-damaged-<secs>-<k>.db", each with its log kept as "... .wal"). Backups and any other
// file stay. A folder that cannot be read or a removal that fails is Io.
DbResult<void> remove_safety_copies(std::string_view database);

// One backup file.
struct Backup {
    std::string path;     // the folder joined with the file name (invalid UTF-8 replaced)
    std::int64_t at = 0;  // the local time in its name, or its modification time
    std::uint64_t size = 0;
    friend bool operator==(const Backup&, const Backup&) = default;
};

// The backups in `folder` ("Velmora YYYY-MM-DD HHMMSS<suffix>.db"), newest first. Among equal
// times a name ending in "-N" (the N-th further backup of that second) comes before those with a
// smaller N or none, by the number's value; otherwise the folder's order stays. `at` is the local
// time in the name (the later moment when that time occurs twice), or the file's modification time
// when the name's time does not read or does not exist. Never fails: an unreadable folder gives an
// empty list, unreadable entries are left out.
std::vector<Backup> list_backups(std::string_view folder);

// A backup file name as the engine host writes it: "Velmora ", the local time
// ("%Y-%m-%d %H%M%S", reading as a calendar date and time of day), a suffix, an optional "-N"
// (digits: a further backup of the same second) and the extension from the last ".".
struct BackupName {
    std::string_view suffix;     // "" or, for instance, " (before restoring)"
    std::string_view extension;  // ".db", ".part", ".part-journal"
};

// The parts of `name` when it has that form; none for any other name ("Velmora customer list
// 2025.db").
std::optional<BackupName> read_backup_name(std::string_view name);

// A plain backup is a daily or requested one: its file name (never its folder) is exactly
// "Velmora <time>.db" or "Velmora <time>-N.db". Only plain backups are counted and removed by the
// keep rule; every other listed file (the safety backups, a backup the user renamed, another
// program's file whose name begins "Velmora ") is never removed by it.
bool is_plain_backup(const Backup& backup);

using BackupPosition = std::vector<Backup>::const_iterator;

// Moves `pos` past the next `n` plain backups (and the special ones among them); returns how
// many of the n were missing because the list ended.
std::size_t skip_plain_backups(BackupPosition& pos, BackupPosition end, std::size_t n);

// The next plain backup after `pos`, moving `pos` past it and the special ones before it; none
// at the end of the list.
std::optional<Backup> next_plain_backup(BackupPosition& pos, BackupPosition end);

// The plain backups beyond the `keep` newest ones of a newest-first list: those the keep rule
// removes (special backups are never among them).
std::vector<Backup> plain_backups_beyond(const std::vector<Backup>& newest_first,
                                         std::size_t keep = 14);

}  // namespace velmora::db
