#pragma once

// The engine as the benchmarks open it: on a data folder of their own, with secrets in memory,
// mains power and an online service that cannot be reached, so nothing leaves the machine.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "support/library_rows.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/derived.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/engine/start/open_engine.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::bench {

inline engine::EngineEnvironment bench_environment() {
    engine::EngineEnvironment env;
    env.secrets = std::make_shared<stores::MemorySecretStore>();
    env.battery = std::make_shared<engine::FixedBattery>(false);
    env.service_url = "https://service.invalid";
    return env;
}

// The engine on `data` (made when missing), its searches answered by `source` (none: no store);
// none when it does not open.
inline std::shared_ptr<engine::Engine> open_bench_engine(
    const std::filesystem::path& data, std::shared_ptr<stores::Source> source = nullptr) {
    auto opened = engine::open_engine(data, source, source, nullptr, bench_environment());
    return opened ? *opened : nullptr;
}

// The engine on `data` over about `mb` megabytes of page changes (see fill_page_changes); none
// when either fails.
inline std::shared_ptr<engine::Engine> open_filled_engine(const std::filesystem::path& data,
                                                          int mb) {
    return fill_page_changes(data, mb) ? open_bench_engine(data) : nullptr;
}

// Runs `sql` (any number of statements) in one write transaction.
inline bool run_sql(db::Db& db, const std::string& sql) {
    return db::write_transaction(db, [&](db::WriteTx& w) { return w.execute(sql); }).has_value();
}

// Drops the derived tables' triggers on `writer`, so that rows go in without one firing for each
// of them; `db::rebuild_derived` makes them again.
inline db::DbResult<void> drop_derived_triggers(db::Connection& writer) {
    auto triggers =
        writer.query_all<std::string>("SELECT name FROM sqlite_schema WHERE type='trigger'");
    if (!triggers)
        return std::unexpected(triggers.error());
    for (const auto& name : *triggers)
        if (std::ranges::find(db::derived_objects(), name) != db::derived_objects().end())
            if (auto dropped = writer.execute("DROP TRIGGER " + name); !dropped)
                return dropped;
    return {};
}

// Runs `sql` (any number of statements) in one write transaction with the derived tables' triggers
// dropped, then rebuilds the derived tables from the base rows once (which makes the triggers
// again): a fill of a million rows goes in without a trigger firing for each of them.
inline bool fill_then_derive(db::Db& db, const std::string& sql) {
    auto w = db.lock_writer();
    if (!drop_derived_triggers(*w))
        return false;
    if (!w->execute("BEGIN;" + sql + "COMMIT;")) {
        db::detail::rollback_if_open(*w);
        return false;
    }
    return db::rebuild_derived(*w).has_value();
}

}  // namespace velmora::bench
