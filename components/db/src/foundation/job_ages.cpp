#include "foundation/job_ages.hpp"

#include "foundation/done.hpp"

namespace velmora::db {

namespace {

// The count per creation time is keyed by the value as stored, whatever its type, so that its
// smallest key is the table's min(created_at) and no job the table takes is refused by the
// triggers; one row of `job_ages_read` holds the data version the count was read at.
constexpr std::string_view kKeepAges = R"sql(
CREATE TEMP TABLE IF NOT EXISTS job_ages (created_at PRIMARY KEY, jobs INTEGER NOT NULL)
    WITHOUT ROWID;
CREATE TEMP TABLE IF NOT EXISTS job_ages_read (version INTEGER NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS job_ages_added AFTER INSERT ON main.jobs
    WHEN NEW.created_at IS NOT NULL BEGIN
    INSERT INTO job_ages (created_at, jobs) VALUES (NEW.created_at, 1)
        ON CONFLICT (created_at) DO UPDATE SET jobs=jobs+1;
END;
CREATE TEMP TRIGGER IF NOT EXISTS job_ages_removed AFTER DELETE ON main.jobs
    WHEN OLD.created_at IS NOT NULL BEGIN
    UPDATE job_ages SET jobs=jobs-1 WHERE created_at=OLD.created_at;
    DELETE FROM job_ages WHERE created_at=OLD.created_at AND jobs<=0;
END;
CREATE TEMP TRIGGER IF NOT EXISTS job_ages_redated AFTER UPDATE OF created_at ON main.jobs
    WHEN OLD.created_at IS NOT NEW.created_at BEGIN
    UPDATE job_ages SET jobs=jobs-1 WHERE created_at=OLD.created_at;
    DELETE FROM job_ages WHERE created_at=OLD.created_at AND jobs<=0;
    INSERT INTO job_ages (created_at, jobs) SELECT NEW.created_at, 1
        WHERE NEW.created_at IS NOT NULL
        ON CONFLICT (created_at) DO UPDATE SET jobs=jobs+1;
END;
)sql";

constexpr std::string_view kAgesKept =
    "SELECT count(*) FROM temp.sqlite_master WHERE (type='table' AND name IN "
    "('job_ages','job_ages_read')) OR (type='trigger' AND name IN "
    "('job_ages_added','job_ages_removed','job_ages_redated'))";

DbResult<void> read_ages_again(Connection& conn, std::int64_t version) {
    TRY(conn.run("DELETE FROM temp.job_ages"));
    TRY(conn.run(
        "INSERT INTO temp.job_ages (created_at, jobs) SELECT created_at, count(*) FROM main.jobs "
        "WHERE created_at IS NOT NULL GROUP BY created_at"));
    TRY(conn.run("DELETE FROM temp.job_ages_read"));
    return done(conn.run("INSERT INTO temp.job_ages_read (version) VALUES (?1)", version));
}

}  // namespace

DbResult<void> keep_job_ages(Connection& writer) {
    // The count itself is read by the first `oldest_job_time`.
    return writer.execute(kKeepAges);
}

DbResult<std::optional<std::int64_t>> oldest_job_time(Connection& conn) {
    // Read before the count, so that a commit landing in between makes the next call read again.
    const auto version = TRY(conn.query_one<std::int64_t>("PRAGMA data_version"));
    const auto kept = TRY(conn.query_one<std::int64_t>(kAgesKept));
    if (kept != 5) {
        return conn.query_one<std::optional<std::int64_t>>("SELECT min(created_at) FROM main.jobs");
    }
    const auto read_at =
        TRY(conn.query_optional<std::int64_t>("SELECT version FROM temp.job_ages_read"));
    if (read_at != version) {
        TRY(read_ages_again(conn, version));
    }
    return conn.query_one<std::optional<std::int64_t>>("SELECT min(created_at) FROM temp.job_ages");
}

}  // namespace velmora::db
