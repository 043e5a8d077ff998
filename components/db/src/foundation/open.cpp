#include "velmora/db/foundation/open.hpp"

#include <filesystem>
#include <system_error>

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

DbResult<void> quick_check(Connection& writer) {
    auto stmt = TRY(writer.prepare("PRAGMA quick_check(1)"));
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

DbResult<std::shared_ptr<Db>> open_steps(const std::string& path, const OpenOptions& options,
                                         bool check) {
    auto writer = TRY(open_connection(path, false));
    auto version = TRY(user_version(writer));
    if (version > kSchemaVersion || version < 0) {
        return std::unexpected(DbError::too_new());
    }
    if (check) {
        TRY(quick_check(writer));
    }
    TRY(set_pragma(writer, "journal_mode", "wal"));
    TRY(set_pragma(writer, "synchronous", "normal"));
    if (version >= 1 && version < kSchemaVersion) {
        const std::string copy =
            resolve_path(replace_extension(path, fmt::format("before-v{}.db", kSchemaVersion)));
        if (non_empty_file(copy)) {
            // Left by an earlier upgrade that did not finish: it holds the oldest state, so it
            // is kept as it is.
            core::log_target("velmora_engine")
                ->warn("open: keeping the earlier safety copy {}", copy);
        } else
            TRY(vacuum_into(writer, copy));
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
