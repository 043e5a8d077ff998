#include "velmora/db/foundation/backups.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "velmora/core/utf8.hpp"
#include "velmora/db/foundation/days.hpp"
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

DbError io_failure(std::error_code ec) {
    return DbError::io_error(ec);
}

DbError errno_failure(int err) {
    return io_failure(std::error_code(err, std::generic_category()));
}

// Opens `path` read-only (with `flags` besides) and syncs it to disk; answers the errno of the
// sync (0 when it succeeded), or the open's failure.
DbResult<int> sync_errno(const char* path, int flags) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return std::unexpected(errno_failure(errno));
    }
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    return synced == 0 ? 0 : err;
}

// Copies `from` to `to` (replacing it) and makes the copy durable.
DbResult<void> copy_durably(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return std::unexpected(io_failure(ec));
    }
    if (const int err = TRY(sync_errno(to.c_str(), 0)); err != 0) {
        return std::unexpected(errno_failure(err));
    }
    return {};
}

// Makes a rename inside the file's folder durable. A file system that cannot sync a folder
// (EINVAL, ENOTSUP) is not a failure; any other failure to open or sync the folder is.
DbResult<void> sync_folder(const std::string& file) {
    const auto folder = fs::path(file).parent_path();
    const int err = TRY(sync_errno(folder.empty() ? "." : folder.c_str(), O_DIRECTORY));
    if (err != 0 && err != EINVAL && err != ENOTSUP) {
        return std::unexpected(errno_failure(err));
    }
    return {};
}

bool char_boundary(std::string_view s, std::size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Two digits at `pos` of `s`, or -1.
int two_digits(std::string_view s, std::size_t pos) {
    if (pos + 2 > s.size() || s[pos] < '0' || s[pos] > '9' || s[pos + 1] < '0' ||
        s[pos + 1] > '9') {
        return -1;
    }
    return (s[pos] - '0') * 10 + (s[pos + 1] - '0');
}

// "YYYY-MM-DD HHMMSS" as a local date and time, in seconds as if it were UTC; none when it does
// not read.
std::optional<std::int64_t> read_local_time(std::string_view s) {
    if (s.size() != 17 || s[4] != '-' || s[7] != '-' || s[10] != ' ') {
        return std::nullopt;
    }
    const int y1 = two_digits(s, 0);
    const int y2 = two_digits(s, 2);
    const int month = two_digits(s, 5);
    const int day = two_digits(s, 8);
    const int hour = two_digits(s, 11);
    const int minute = two_digits(s, 13);
    const int second = two_digits(s, 15);
    if (y1 < 0 || y2 < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t year = y1 * 100 + y2;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > (month == 2 && leap ? 29 : kDays[month - 1])) {
        return std::nullopt;
    }
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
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

DbResult<void> restore_backup(std::string_view backup, std::string_view database) {
    const std::string from(backup);
    const std::string to(database);
    if (auto ok = verify_backup(from); !ok) {
        return ok;
    }
    const std::string temp = replace_extension(to, "restoring");
    if (auto copied = copy_durably(from, temp); !copied) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return copied;
    }

    // The old WAL files go aside, not away, until the new file is in place.
    struct Aside {
        std::string live;
        std::string aside;
    };
    std::vector<Aside> moved;
    const auto put_back = [&moved] {
        for (const auto& m : moved) {
            std::error_code ignored;
            fs::rename(m.aside, m.live, ignored);
        }
    };
    for (const char* suffix : {"-wal", "-shm"}) {
        Aside a{to + suffix, to + suffix + ".set-aside"};
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(a.live, ec))) {
            continue;
        }
        fs::rename(a.live, a.aside, ec);
        if (ec) {
            put_back();
            std::error_code ignored;
            fs::remove(temp, ignored);
            return std::unexpected(io_failure(ec));
        }
        moved.push_back(std::move(a));
    }

    std::error_code ec;
    fs::rename(temp, to, ec);
    if (ec) {
        put_back();
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(io_failure(ec));
    }
    // The restored file is in place either way; a failed folder sync is still reported, since
    // the swap may not survive a power cut.
    auto synced = sync_folder(to);
    for (const auto& m : moved) {
        std::error_code ignored;
        fs::remove(m.aside, ignored);
    }
    return synced;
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
        if (name.size() < 25 || !char_boundary(name, 8) || !char_boundary(name, 25)) {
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
