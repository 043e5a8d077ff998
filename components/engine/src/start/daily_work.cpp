/*
 * Holds the engine's recurring chores in two entry points. run_daily_check tests once a day that
 * the App Store search still finds a known app, then calls the hooks for shared ranks and for
 * planning a run. run_daily_maintenance makes the backup, trims the picture cache and thins old
 * result lists. Failures are logged or counted and do not stop the chores after them.
 */
#include "velmora/engine/start/daily_work.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/db/results/thin_result_lists.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/engine/host/engine_status.hpp"
#include "velmora/engine/platform/logging.hpp"
#include "velmora/stores/read/source.hpp"

namespace velmora::engine {

namespace fs = std::filesystem;
using stores::JobSource;

void run_daily_check(Engine& engine) {
    const std::int64_t today = db::day_of(engine.clock->now_secs());
    // The day is compared for being different, not later, so a clock set back also brings a new
    // check. Without a source the check is passed over and no day is stored.
    if (db::read_setting_number(*engine.db, "known_app_day").value_or(0) != today &&
        engine.source) {
        auto found = engine.source->app_store_search(
            kKnownAppTerm, kKnownAppCountry, core::Platform::iphone, engine.stop.get_token());
        // Has three states: true when the app was found, false when the search answered wrongly,
        // and empty when nothing can be concluded. An empty result stores no day, so the check is
        // tried again at the next call.
        std::optional<bool> passed;
        if (found) {
            passed = false;
            const std::size_t places = std::min(found->size(), kKnownAppPlaces);
            for (std::size_t i = 0; i < places; ++i) {
                if ((*found)[i].key == kKnownAppId) {
                    passed = true;
                    break;
                }
            }
        } else if (found.error().kind() == stores::StoreErrorKind::unreadable) {
            passed = false;
        }
        if (passed) {
            // A day that cannot be stored only makes the check run again at the next pass.
            (void)db::write_setting_number(*engine.db, "known_app_day", today);
            if (*passed) {
                clear_source_failures(engine, JobSource::apple_search);
            } else {
                log_target("velmora_engine::runner")
                    ->error("the known app is missing from the search");
                // One failed check is entered as three source failures, as it will not be repeated
                // today.
                for (int i = 0; i < 3; ++i) {
                    count_source_failure(engine, JobSource::apple_search);
                }
            }
        }
    }
    // Both hooks are called whenever this function runs, also when the search check was already
    // made today. An unset hook is skipped.
    if (engine.hooks.lookup_shared_ranks) {
        engine.hooks.lookup_shared_ranks(engine);
    }
    if (engine.hooks.plan_run) {
        if (auto planned = engine.hooks.plan_run(engine, false, std::nullopt); !planned) {
            log_target("velmora_engine")->error("plan: {}", api_error_text(planned.error()));
        }
    }
}

// Deletes the oldest pictures once the cache is over its limit and returns the bytes still
// counted. Only entries exactly one folder below `pictures` are looked at. A folder that cannot be
// opened gives 0.
std::uint64_t trim_picture_cache(const fs::path& pictures) {
    struct Entry {
        std::optional<std::int64_t> mtime_ns;
        std::uint64_t size;
        fs::path path;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator top(pictures, ec);
    if (ec) {
        return 0;
    }
    for (; top != fs::directory_iterator(); top.increment(ec)) {
        if (ec)
            break;
        std::error_code sub_ec;
        fs::directory_iterator inner(top->path(), sub_ec);
        if (sub_ec)
            continue;  // a plain file, or no access: nothing of it counts
        for (; inner != fs::directory_iterator(); inner.increment(sub_ec)) {
            if (sub_ec)
                break;
            struct stat st {};
            // lstat does not follow links, so a link counts with its own size, which is also what
            // its removal frees. An entry that vanished since the listing is passed over.
            if (::lstat(inner->path().c_str(), &st) != 0)
                continue;
            entries.push_back(Entry{
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                static_cast<std::uint64_t>(st.st_size), inner->path()});
        }
    }
    std::uint64_t total = 0;
    for (const auto& e : entries)
        total += e.size;
    // Two bounds are in play: nothing is deleted up to kPictureCacheLimit, but once above it,
    // deletion goes on until kPictureCacheTarget is reached.
    if (total <= kPictureCacheLimit) {
        return total;
    }
    // Oldest first. Equal times are decided by size and then by path, so that the order does not
    // depend on how the folder was listed.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.mtime_ns.has_value() != b.mtime_ns.has_value())
            return !a.mtime_ns.has_value();
        if (a.mtime_ns != b.mtime_ns)
            return *a.mtime_ns < *b.mtime_ns;
        if (a.size != b.size)
            return a.size < b.size;
        return a.path < b.path;
    });
    for (const auto& e : entries) {
        if (total <= kPictureCacheTarget)
            break;
        std::error_code remove_ec;
        // The total drops only for an entry that was really removed. A failed removal leaves it
        // unchanged, and the loop goes on to the next oldest entry to reach the target.
        if (fs::remove(e.path, remove_ec) && !remove_ec) {
            total -= e.size;
        }
    }
    return total;
}

// The three jobs are independent: a failed backup is logged and shown to the user, and the
// trimming and thinning still run.
void run_daily_maintenance(Engine& engine) {
    if (settings_snapshot(engine).backup_daily) {
        if (auto backup = make_backup(engine, ""); !backup) {
            log_target("velmora_engine")->error("backup: {}", api_error_text(backup.error()));
            emit_event(engine, events::toast("error", "The daily backup did not work",
                                             backup.error().message));
        }
    }
    trim_picture_cache(engine.data_dir / "pictures");
    // A failure here only goes to the log as a warning; unlike the backup, it shows the user
    // nothing.
    if (auto thinned = db::thin_result_lists(*engine.db, engine.clock->now_secs()); !thinned) {
        log_target("velmora_engine")
            ->warn("thin result lists: {}", db::db_error_text(thinned.error()));
    }
}

}  // namespace velmora::engine
