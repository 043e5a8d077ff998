#pragma once

// A database of its own for one benchmark, in a temp folder that goes with it, and the set-up
// calls that stop the program on a failure (a benchmark on half-made rows would measure nothing).
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::bench {

[[noreturn]] inline void die(const db::DbError& error) {
    fmt::print(stderr, "bench setup failed: {}\n", db::db_error_text(error));
    std::abort();
}

template <class T>
T must(db::DbResult<T> value) {
    if (!value)
        die(value.error());
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Runs `sql` (any number of statements, their own BEGIN and COMMIT if they like) on the writer
// of `db`.
inline void exec(db::Db& db, std::string_view sql) {
    auto writer = db.lock_writer();
    must(writer->execute(sql));
}

// The database "velmora.db" in a fresh temp folder, every connection reading "now" from `clock`
// (the system's when none). With VELMORA_BENCH_KEEP set, the file is kept when the object goes,
// as velmora-bench-<name>.db in the temp folder, to look at it with the sqlite3 shell.
class BenchDb {
  public:
    explicit BenchDb(std::string_view name = "db", const core::Clock* clock = nullptr)
        : name_(name),
          db_(must(db::open_db((dir_ / "velmora.db").string(),
                               db::OpenOptions{clock ? clock : &core::system_clock()}))) {}
    ~BenchDb() {
        db_.reset();
        if (std::getenv("VELMORA_BENCH_KEEP") != nullptr) {
            const auto kept =
                std::filesystem::temp_directory_path() / fmt::format("velmora-bench-{}.db", name_);
            std::error_code ec;
            std::filesystem::rename(dir_ / "velmora.db", kept, ec);
            fmt::print(stderr, "kept {}\n", ec ? ec.message() : kept.string());
        }
    }
    BenchDb(const BenchDb&) = delete;
    BenchDb& operator=(const BenchDb&) = delete;

    db::Db& db() { return *db_; }
    const std::shared_ptr<db::Db>& shared() const { return db_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

    void exec(std::string_view sql) { bench::exec(*db_, sql); }
    // Runs `body(WriteTx&) -> DbResult<T>` as one write transaction (its value is dropped).
    template <class F>
    void write(F&& body) {
        (void)must(db::write_transaction(*db_, std::forward<F>(body)));
    }

  private:
    testing::TempDir dir_;
    std::string name_;
    std::shared_ptr<db::Db> db_;
};

}  // namespace velmora::bench
