#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/backups.hpp"
#include "velmora/engine/host/api_error.hpp"
#include "velmora/engine/host/data_folder_lock.hpp"
#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

// The suffixes of the two safety backups.
inline constexpr std::string_view kBeforeDeleting = " (before deleting everything)";
inline constexpr std::string_view kBeforeRestoring = " (before restoring)";
// How many plain backups stay.
inline constexpr std::size_t kKeptBackups = 14;

// The setting `backupFolder`, or "backups" in the data folder.
std::filesystem::path backup_folder(const Engine& engine);

// The file name of a backup made at `unix_secs` (local time): "Velmora %Y-%m-%d %H%M%S" + suffix
// + ".db".
std::string backup_file_name(std::int64_t unix_secs, std::string_view suffix);

// Writes a verified copy of the database into the backup folder (as ".part" until it passed its
// check), notes the folder in "backup-folder" and keeps the 14 newest plain backups
// (`db::is_plain_backup`: other files of the folder are never removed), the new one always among
// them, even when the clock was set back behind the others. One backup at a time in the process.
// Answers the new file's path, which sorts as the newest of its second; a failed backup removes
// its ".part" file, and each backup first removes the ".part" and ".part-journal" files that
// backups cut off earlier left (those last written before it began); a failed pruning after a
// complete backup is only logged.
ApiResult<std::string> make_backup(Engine& engine, std::string_view suffix);

// A safety backup, then the "delete" marker: all data goes at the next start.
ApiResult<void> request_delete_all(Engine& engine);

// Selects the listed backup whose file name is the last component of `path`, checks it as the
// open would (`verify_backup`), makes a safety backup and leaves the "restore" marker naming it
// for the next start. NOT_FOUND when no listed backup has that name; a backup that fails its
// check is refused with DATA_DAMAGED (DATA_TOO_NEW for one of a newer version), the detail
// naming it, and nothing is written.
ApiResult<void> request_restore(Engine& engine, std::string_view path);

// {"path","at","size"} for each.
nlohmann::json backups_json(const std::vector<db::Backup>& backups);

// After a failed open: the backups of "backups" in the data folder and of the folder named by
// "backup-folder", newest first; with `restore`, the listed backup of exactly that path is put in
// place of the database, holding the data folder's lock meanwhile (DATA_IN_USE, nothing done,
// when another program keeps it past `folder_wait`), after a copy of the damaged file,
// "velmora-damaged-{secs}.db", that never replaces an earlier copy ("-{k}" before ".db" then),
// with its log beside it as "velmora-damaged-{secs}.wal", a name SQLite does not read as its log.
ApiResult<std::vector<db::Backup>> rescue_backups(
    const std::filesystem::path& data_dir, const std::optional<std::string>& restore,
    const core::Clock& clock = core::system_clock(),
    std::chrono::milliseconds folder_wait = kFolderLockWait);

// `path` itself when nothing is there, otherwise the first of "<stem>-1<ext>", "<stem>-2<ext>",
// ... that is free.
std::filesystem::path free_file_name(const std::filesystem::path& path);

}  // namespace velmora::engine
