#include "velmora/engine/host/backups.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <mutex>

#include "velmora/core/files/whole_file.hpp"
#include "velmora/core/time/schedule.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/engine/host/data_folder.hpp"
#include "velmora/engine/host/data_folder_lock.hpp"
#include "velmora/engine/platform/logging.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;

namespace {

std::mutex& backup_mutex() {
    static std::mutex m;
    return m;
}

std::unexpected<ApiError> io_failure(std::error_code ec) {
    return std::unexpected(io_error_to_api(ec));
}

// Writes `text` as the whole file (the old one stays when that fails).
std::error_code write_text(const fs::path& path, std::string_view text) {
    auto written = core::write_whole_file(path, text);
    return written ? std::error_code() : written.error();
}

// Whether two folder paths name the same folder, component by component.
bool same_folder(const fs::path& a, const fs::path& b) {
    auto parts = [](const fs::path& p) {
        std::vector<std::string> out;
        for (const auto& part : p.lexically_normal()) {
            if (!part.empty() && part != ".")
                out.push_back(part.string());
        }
        return out;
    };
    return parts(a) == parts(b);
}

// The name for a new backup at `path`: `path` itself when neither it nor a further backup of
// the same second ("<stem>-N<ext>") is there, otherwise the number after the largest N found,
// so that a new backup always sorts as the newest of its second, even after older ones of that
// second were pruned.
fs::path newest_backup_name(const fs::path& path) {
    const std::string stem = path.stem().string() + "-";
    const std::string ext = path.extension().string();
    std::error_code ec;
    bool taken = fs::exists(fs::symlink_status(path, ec));
    std::uint64_t largest = 0;
    fs::directory_iterator it(path.parent_path(), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= stem.size() + ext.size() || !name.starts_with(stem) ||
            !name.ends_with(ext)) {
            continue;
        }
        const std::string_view digits =
            std::string_view(name).substr(stem.size(), name.size() - stem.size() - ext.size());
        std::uint64_t n = 0;
        const auto [end_of_number, failed] =
            std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (failed == std::errc() && end_of_number == digits.data() + digits.size()) {
            taken = true;
            largest = std::max(largest, n);
        }
    }
    if (!taken) {
        return path;
    }
    return free_file_name(path.parent_path() / fmt::format("{}{}{}", stem, largest + 1, ext));
}

// Removes what backups cut off earlier left under their temporary names ("<name>.part" and its
// "-journal") when it was last written before `started`; the part of a backup that another
// process is writing at this moment is younger and stays.
void remove_cut_off_parts(const fs::path& folder, fs::file_time_type started) {
    std::vector<fs::path> old;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto parts = db::read_backup_name(name);
        if (!parts || (parts->extension != ".part" && parts->extension != ".part-journal") ||
            (!parts->suffix.empty() && parts->suffix != kBeforeDeleting &&
             parts->suffix != kBeforeRestoring)) {
            continue;
        }
        std::error_code meta;
        if (!fs::is_regular_file(it->symlink_status(meta)) || meta) {
            continue;
        }
        if (const auto when = it->last_write_time(meta); !meta && when < started) {
            old.push_back(it->path());
        }
    }
    for (const fs::path& path : old) {
        std::error_code failed;
        fs::remove(path, failed);
        if (failed) {
            log_target("velmora_engine")
                ->warn("backup: cannot remove the cut-off {}: {}", path.string(), failed.message());
        }
    }
}

// The first "velmora-damaged-{secs}" name, or "velmora-damaged-{secs}-{k}", under which neither a
// copy (".db") nor a log (".wal") is kept yet.
fs::path free_damaged_name(const fs::path& db_path, std::int64_t secs) {
    const fs::path folder = db_path.parent_path();
    const std::string stem = fmt::format("{}-damaged-{}", db_path.stem().string(), secs);
    for (int k = 0;; ++k) {
        const fs::path name = folder / (k == 0 ? stem : fmt::format("{}-{}", stem, k));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(fs::path(name.string() + ".db"), ec)) &&
            !fs::exists(fs::symlink_status(fs::path(name.string() + ".wal"), ec))) {
            return name;
        }
    }
}

// Copies the database the start could not open, and its log when it has one, beside it before a
// backup takes its place: "velmora-damaged-{secs}.db" and "velmora-damaged-{secs}.wal". The log
// may not be the file's own (one left beside a file copied there by hand is read as damage), so
// it keeps a name SQLite does not pair with the copy: the copy alone and the copy with its log
// (renamed to "<copy>-wal") can each still be tried. A copy that fails leaves neither file.
ApiResult<void> keep_damaged_copy(const fs::path& db_path, std::int64_t secs) {
    const fs::path name = free_damaged_name(db_path, secs);
    const fs::path copy = name.string() + ".db";
    const fs::path log = name.string() + ".wal";
    const fs::path wal = db_path.string() + "-wal";
    std::error_code ec;
    fs::copy_file(db_path, copy, fs::copy_options::none, ec);
    std::error_code missing;
    if (!ec && fs::is_regular_file(wal, missing) && fs::file_size(wal, missing) > 0 && !missing) {
        fs::copy_file(wal, log, fs::copy_options::none, ec);
    }
    if (ec) {
        std::error_code ignored;  // the copy's own failure is the one answered
        fs::remove(copy, ignored);
        fs::remove(log, ignored);
        return io_failure(ec);
    }
    return {};
}

}  // namespace

fs::path backup_folder(const Engine& engine) {
    const Settings s = settings_snapshot(engine);
    if (s.backup_folder) {
        return fs::path(*s.backup_folder);
    }
    return engine.data_dir / "backups";
}

std::string backup_file_name(std::int64_t unix_secs, std::string_view suffix) {
    const core::Instant at{std::chrono::seconds{unix_secs}};
    const auto local = core::local_date_time(at);
    const date::local_seconds shown{std::chrono::seconds{unix_secs + local.offset}};
    return fmt::format("Velmora {}{}.db", date::format("%Y-%m-%d %H%M%S", shown), suffix);
}

ApiResult<std::string> make_backup(Engine& engine, std::string_view suffix) {
    std::lock_guard one_at_a_time(backup_mutex());
    const auto started = fs::file_time_type::clock::now();
    const fs::path folder = backup_folder(engine);
    const std::int64_t now = engine.clock->now_secs();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return io_failure(ec);
    }
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec) {
        return io_failure(ec);
    }
    remove_cut_off_parts(canonical, started);
    // A second backup within the same second is kept beside the first, never over it.
    const fs::path final_path = newest_backup_name(canonical / backup_file_name(now, suffix));
    fs::path part_path = final_path;
    part_path.replace_extension("part");
    fs::remove(part_path, ec);
    // A backup that fails leaves no copy behind in the user's folder.
    const auto failed = [&part_path](ApiError error) -> std::unexpected<ApiError> {
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(part_path, ignored))) {
            fs::remove(part_path, ignored);
        }
        return std::unexpected(std::move(error));
    };

    {
        auto reader = db::read_connection(*engine.db);
        if (auto copied = db::vacuum_into(*reader, part_path.string()); !copied) {
            return failed(db_error_to_api(copied.error()));
        }
    }
    if (auto verified = db::verify_backup(part_path.string()); !verified) {
        return failed(db_error_to_api(verified.error()));
    }
    if (auto kept = db::keep_copy_durably(part_path.string(), final_path.string()); !kept) {
        return failed(db_error_to_api(kept.error()));
    }
    // Only a rescue at a start that cannot open the database reads this name; without it that
    // rescue still finds the backups in the data folder, and the next backup writes it again.
    (void)write_text(engine.data_dir / "backup-folder", folder.string());

    // The backup just made is one of those kept, wherever its time puts it in the list (the
    // clock may have been set back behind the others).
    auto listed = db::list_backups(canonical.string());
    std::size_t keep = kKeptBackups;
    const std::string made = final_path.filename().string();
    if (const auto it = std::find_if(
            listed.begin(), listed.end(),
            [&](const db::Backup& b) { return fs::path(b.path).filename().string() == made; });
        it != listed.end()) {
        keep -= db::is_plain_backup(*it) ? 1 : 0;
        listed.erase(it);
    }
    for (const db::Backup& old : db::plain_backups_beyond(listed, keep)) {
        if (!fs::remove(old.path, ec) && ec) {
            log_target("velmora_engine")
                ->warn("prune backups: {}", api_error_text(io_error_to_api(ec)));
            break;
        }
    }
    return final_path.string();
}

ApiResult<void> request_delete_all(Engine& engine) {
    TRY(make_backup(engine, kBeforeDeleting));
    if (auto ec = write_text(engine.data_dir / "delete", "")) {
        return io_failure(ec);
    }
    return {};
}

ApiResult<void> request_restore(Engine& engine, std::string_view path) {
    const fs::path given(path);
    const fs::path name = given.filename();
    const std::string text = name.string();
    if (text.empty() || text == "." || text == "..") {
        return std::unexpected(not_found_error());
    }
    std::optional<db::Backup> match;
    for (const db::Backup& backup : db::list_backups(backup_folder(engine).string())) {
        if (fs::path(backup.path).filename().string() == text) {
            match = backup;
            break;
        }
    }
    if (!match) {
        return std::unexpected(not_found_error());
    }
    // A backup that would fail the open's check is refused now, while the user's own data file
    // is still the one in place.
    if (auto verified = db::verify_backup(match->path); !verified) {
        ApiError refused = verified.error().is(db::DbErrorKind::too_new)
                               ? db_error_to_api(verified.error())
                               : make_api_error(api_code::data_damaged, api_message::data_damaged);
        refused.detail = fmt::format("the backup {} failed its check", match->path);
        return std::unexpected(std::move(refused));
    }
    TRY(make_backup(engine, kBeforeRestoring));
    if (auto ec = write_text(engine.data_dir / "restore", match->path)) {
        return io_failure(ec);
    }
    return {};
}

nlohmann::json backups_json(const std::vector<db::Backup>& backups) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& b : backups) {
        out.push_back({{"path", b.path}, {"at", b.at}, {"size", b.size}});
    }
    return out;
}

fs::path free_file_name(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        return path;
    }
    const fs::path stem = path.parent_path() / path.stem();
    const std::string ext = path.extension().string();
    for (int i = 1;; ++i) {
        fs::path candidate = fs::path(fmt::format("{}-{}{}", stem.string(), i, ext));
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            return candidate;
        }
    }
}

ApiResult<std::vector<db::Backup>> rescue_backups(const fs::path& data_dir,
                                                  const std::optional<std::string>& restore,
                                                  const core::Clock& clock,
                                                  std::chrono::milliseconds folder_wait) {
    const fs::path own = data_dir / "backups";
    std::vector<db::Backup> list = db::list_backups(own.string());
    {
        std::ifstream in(data_dir / "backup-folder", std::ios::binary);
        if (in) {
            std::string text((std::istreambuf_iterator<char>(in)), {});
            const auto first = text.find_first_not_of(" \t\r\n\f\v");
            const auto last = text.find_last_not_of(" \t\r\n\f\v");
            if (first != std::string::npos) {
                const fs::path other = text.substr(first, last - first + 1);
                if (!same_folder(other, own)) {
                    auto more = db::list_backups(other.string());
                    list.insert(list.end(), more.begin(), more.end());
                }
            }
        }
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const db::Backup& a, const db::Backup& b) { return a.at > b.at; });
    if (!restore) {
        return list;
    }
    auto chosen = std::find_if(list.begin(), list.end(),
                               [&](const db::Backup& b) { return b.path == *restore; });
    if (chosen == list.end()) {
        return std::unexpected(not_found_error());
    }
    // The restore moves the database's files: no program may have them open meanwhile.
    const auto lock = TRY(lock_data_folder(data_dir, folder_wait));
    const fs::path db_path = database_path(data_dir);
    std::error_code ec;
    if (fs::exists(db_path, ec)) {
        TRY(keep_damaged_copy(db_path, clock.now_secs()));
    }
    TRY(from_db(db::restore_backup(chosen->path, db_path.string())));
    return list;
}

}  // namespace velmora::engine
