/*
 * Holds the database schema as an ordered list of SQL steps and brings a database up to a wanted
 * version. upgrade_schema runs the steps that lie between the two versions, each in a transaction
 * of its own that also records the new version number, so a failure leaves the database at the
 * last step that was completed. Beside the steps stands a list of table names, kept by hand, from
 * which is_schema_table answers; a step that adds a table needs its name added there too.
 */
#include "velmora/db/foundation/schema.hpp"

#include <algorithm>
#include <array>

namespace velmora::db {

namespace {

// Tables come before those that refer to them. With foreign keys enforced, deleting a product
// takes its countries, rivals, tracked queries, tags, annotations and drafts along, while an app
// or keyword still referred to cannot be deleted. UNIQUE (product_id, ios_app) admits several
// rivals without an iOS app, as SQLite treats NULLs as distinct. review_text keeps only the search
// index and reads its text from reviews, so the triggers have to feed it. The 'delete' row must
// carry exactly the title and body that were indexed, or stale words stay in the index.
constexpr std::string_view kStep1 = R"sql(
CREATE TABLE apps (
    id INTEGER PRIMARY KEY,
    store TEXT NOT NULL CHECK (store IN ('ios','play')),
    key TEXT NOT NULL,
    name TEXT NOT NULL,
    developer TEXT NOT NULL DEFAULT '',
    developer_id TEXT,
    icon TEXT,
    category TEXT,
    seen_at INTEGER NOT NULL,
    UNIQUE (store, key)
);
CREATE TABLE folders (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE products (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('app','unreleased','idea')),
    name TEXT NOT NULL,
    tagline TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    ios_app INTEGER REFERENCES apps(id),
    play_app INTEGER REFERENCES apps(id),
    folder_id INTEGER REFERENCES folders(id) ON DELETE SET NULL,
    position INTEGER NOT NULL DEFAULT 0,
    paused INTEGER NOT NULL DEFAULT 0,
    colour INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL
);
CREATE TABLE product_countries (
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    country TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (product_id, country)
) WITHOUT ROWID;
CREATE TABLE rivals (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    ios_app INTEGER REFERENCES apps(id),
    play_app INTEGER REFERENCES apps(id),
    position INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    UNIQUE (product_id, ios_app)
);
CREATE TABLE watched (
    app_id INTEGER PRIMARY KEY REFERENCES apps(id),
    since INTEGER NOT NULL
);
CREATE TABLE keywords (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL,
    norm TEXT NOT NULL UNIQUE
);
CREATE TABLE queries (
    id INTEGER PRIMARY KEY,
    keyword_id INTEGER NOT NULL REFERENCES keywords(id),
    country TEXT NOT NULL,
    platform TEXT NOT NULL CHECK (platform IN ('iphone','ipad','mac')),
    UNIQUE (keyword_id, country, platform)
);
CREATE INDEX queries_place ON queries (country, platform);
CREATE TABLE tracked (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    query_id INTEGER NOT NULL REFERENCES queries(id),
    note TEXT NOT NULL DEFAULT '',
    added_at INTEGER NOT NULL,
    added_by TEXT NOT NULL DEFAULT 'you',
    UNIQUE (product_id, query_id)
);
CREATE INDEX tracked_query ON tracked (query_id);
CREATE TABLE tags (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE (product_id, name)
);
CREATE TABLE keyword_tags (
    tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    keyword_id INTEGER NOT NULL REFERENCES keywords(id),
    PRIMARY KEY (tag_id, keyword_id)
) WITHOUT ROWID;
CREATE INDEX keyword_tags_keyword ON keyword_tags (keyword_id);
CREATE TABLE translations (
    keyword_id INTEGER NOT NULL REFERENCES keywords(id),
    lang TEXT NOT NULL,
    text TEXT NOT NULL,
    "by" TEXT NOT NULL,
    PRIMARY KEY (keyword_id, lang)
) WITHOUT ROWID;
CREATE TABLE latest (
    query_id INTEGER PRIMARY KEY REFERENCES queries(id) ON DELETE CASCADE,
    at INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'device',
    total INTEGER NOT NULL,
    apps BLOB NOT NULL,
    top TEXT NOT NULL,
    difficulty INTEGER,
    from_ratings REAL,
    from_names REAL
);
CREATE TABLE checks (
    query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
    day INTEGER NOT NULL,
    total INTEGER NOT NULL,
    difficulty INTEGER,
    formula INTEGER NOT NULL,
    top BLOB NOT NULL,
    PRIMARY KEY (query_id, day)
) WITHOUT ROWID;
CREATE TABLE ranks (
    query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
    app_id INTEGER NOT NULL REFERENCES apps(id),
    day INTEGER NOT NULL,
    rank INTEGER NOT NULL,
    PRIMARY KEY (query_id, app_id, day)
) WITHOUT ROWID;
CREATE TABLE failures (
    query_id INTEGER PRIMARY KEY REFERENCES queries(id) ON DELETE CASCADE,
    at INTEGER NOT NULL,
    reason TEXT NOT NULL
);
CREATE TABLE popularity (
    country TEXT NOT NULL,
    norm TEXT NOT NULL,
    value INTEGER NOT NULL,
    PRIMARY KEY (country, norm)
) WITHOUT ROWID;
CREATE INDEX popularity_top ON popularity (country, value DESC);
CREATE TABLE popularity_weeks (
    country TEXT PRIMARY KEY,
    week TEXT,
    source TEXT NOT NULL,
    covered INTEGER NOT NULL,
    at INTEGER NOT NULL
);
CREATE TABLE ratings (
    app_id INTEGER NOT NULL REFERENCES apps(id),
    country TEXT NOT NULL,
    day INTEGER NOT NULL,
    average REAL,
    count INTEGER NOT NULL,
    stars TEXT,
    PRIMARY KEY (app_id, country, day)
) WITHOUT ROWID;
CREATE TABLE charts (
    country TEXT NOT NULL,
    kind TEXT NOT NULL,
    category TEXT NOT NULL,
    at INTEGER NOT NULL,
    apps TEXT NOT NULL,
    median INTEGER,
    PRIMARY KEY (country, kind, category)
) WITHOUT ROWID;
CREATE TABLE chart_checks (
    country TEXT NOT NULL,
    kind TEXT NOT NULL,
    category TEXT NOT NULL,
    day INTEGER NOT NULL,
    PRIMARY KEY (country, kind, category, day)
) WITHOUT ROWID;
CREATE TABLE chart_ranks (
    app_id INTEGER NOT NULL REFERENCES apps(id),
    country TEXT NOT NULL,
    kind TEXT NOT NULL,
    category TEXT NOT NULL,
    day INTEGER NOT NULL,
    rank INTEGER NOT NULL,
    PRIMARY KEY (app_id, country, kind, category, day)
) WITHOUT ROWID;
CREATE TABLE pages (
    app_id INTEGER NOT NULL REFERENCES apps(id),
    country TEXT NOT NULL,
    at INTEGER NOT NULL,
    page_at INTEGER,
    info TEXT NOT NULL,
    similar TEXT,
    PRIMARY KEY (app_id, country)
);
CREATE TABLE page_changes (
    id INTEGER PRIMARY KEY,
    app_id INTEGER NOT NULL REFERENCES apps(id),
    country TEXT NOT NULL,
    at INTEGER NOT NULL,
    day INTEGER NOT NULL,
    what TEXT NOT NULL,
    "before" TEXT,
    "after" TEXT
);
CREATE INDEX page_changes_app ON page_changes (app_id, day);
CREATE TABLE reviews (
    id INTEGER PRIMARY KEY,
    app_id INTEGER NOT NULL REFERENCES apps(id),
    country TEXT NOT NULL,
    key TEXT NOT NULL,
    stars INTEGER NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    version TEXT,
    at INTEGER NOT NULL,
    votes INTEGER NOT NULL DEFAULT 0,
    lang TEXT NOT NULL,
    seen_at INTEGER NOT NULL,
    UNIQUE (app_id, key)
);
CREATE INDEX reviews_at ON reviews (app_id, at DESC);
CREATE TABLE review_topics (
    review_id INTEGER NOT NULL REFERENCES reviews(id) ON DELETE CASCADE,
    topic TEXT NOT NULL,
    PRIMARY KEY (review_id, topic)
) WITHOUT ROWID;
CREATE INDEX review_topics_topic ON review_topics (topic);
CREATE TABLE own_topics (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    words TEXT NOT NULL
);
CREATE VIRTUAL TABLE review_text USING fts5 (
    title, body, content='reviews', content_rowid='id', tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER reviews_in AFTER INSERT ON reviews BEGIN
    INSERT INTO review_text (rowid, title, body) VALUES (new.id, new.title, new.body);
END;
CREATE TRIGGER reviews_out AFTER DELETE ON reviews BEGIN
    INSERT INTO review_text (review_text, rowid, title, body)
        VALUES ('delete', old.id, old.title, old.body);
END;
CREATE TABLE annotations (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    keyword_id INTEGER REFERENCES keywords(id),
    day INTEGER NOT NULL,
    text TEXT NOT NULL,
    "by" TEXT NOT NULL DEFAULT 'you'
);
CREATE TABLE drafts (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    store TEXT NOT NULL,
    lang TEXT NOT NULL,
    fields TEXT NOT NULL,
    saved_at INTEGER NOT NULL,
    UNIQUE (product_id, store, lang)
);
CREATE TABLE draft_versions (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
    store TEXT NOT NULL,
    lang TEXT NOT NULL,
    at INTEGER NOT NULL,
    "by" TEXT NOT NULL DEFAULT 'you',
    state TEXT NOT NULL DEFAULT 'saved' CHECK (state IN ('saved','suggested','used','dismissed')),
    reason TEXT NOT NULL DEFAULT '',
    fields TEXT NOT NULL
);
CREATE TABLE suggestions (
    country TEXT NOT NULL,
    start TEXT NOT NULL,
    at INTEGER NOT NULL,
    list TEXT NOT NULL,
    PRIMARY KEY (country, start)
) WITHOUT ROWID;
CREATE TABLE alert_events (
    id INTEGER PRIMARY KEY,
    key TEXT NOT NULL UNIQUE,
    at INTEGER NOT NULL,
    rule TEXT NOT NULL,
    product_id INTEGER REFERENCES products(id) ON DELETE CASCADE,
    event TEXT NOT NULL,
    channels TEXT NOT NULL DEFAULT '[]',
    sent_at INTEGER
);
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    started INTEGER NOT NULL,
    finished INTEGER,
    manual INTEGER NOT NULL DEFAULT 0,
    total INTEGER NOT NULL DEFAULT 0,
    done INTEGER NOT NULL DEFAULT 0,
    failed INTEGER NOT NULL DEFAULT 0,
    shared INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    key TEXT NOT NULL UNIQUE,
    source TEXT NOT NULL,
    payload TEXT NOT NULL,
    priority INTEGER NOT NULL,
    state TEXT NOT NULL DEFAULT 'queued' CHECK (state IN ('queued','running')),
    attempts INTEGER NOT NULL DEFAULT 0,
    next_at INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    run_id INTEGER REFERENCES runs(id) ON DELETE SET NULL,
    query_id INTEGER REFERENCES queries(id) ON DELETE CASCADE
);
CREATE INDEX jobs_next ON jobs (source, state, priority, id);
CREATE INDEX jobs_query ON jobs (query_id);
CREATE TABLE outbox (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    next_at INTEGER NOT NULL DEFAULT 0,
    idem TEXT NOT NULL UNIQUE
);
CREATE TABLE undo_log (
    id INTEGER PRIMARY KEY,
    at INTEGER NOT NULL,
    label TEXT NOT NULL,
    "by" TEXT NOT NULL,
    data TEXT NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;
)sql";

// chart_days keeps a chart per day, where charts has a single row for each country, kind and
// category; the insert seeds it with the charts already stored. `at` counts seconds, so the
// integer division yields the UTC day: 1700000000 / 86400 gives 19675. The insert names no
// columns, so the SELECT has to follow the column order of the new table. A developers row may
// have no product, but one that has a product is deleted with it.
constexpr std::string_view kStep2 = R"sql(
CREATE TABLE chart_days (
    country TEXT NOT NULL,
    kind TEXT NOT NULL,
    category TEXT NOT NULL,
    day INTEGER NOT NULL,
    apps TEXT NOT NULL,
    PRIMARY KEY (country, kind, category, day)
) WITHOUT ROWID;
INSERT OR IGNORE INTO chart_days SELECT country, kind, category, at / 86400, apps FROM charts;
CREATE TABLE developers (
    store TEXT NOT NULL,
    id TEXT NOT NULL,
    name TEXT NOT NULL,
    product_id INTEGER REFERENCES products(id) ON DELETE CASCADE,
    keys TEXT,
    at INTEGER NOT NULL,
    checked_at INTEGER,
    PRIMARY KEY (store, id)
) WITHOUT ROWID;
)sql";

// latest is keyed by query alone and so holds one answer for each; result_lists adds `at` to the
// key and can hold many answers of the same query. The insert carries over the answer each query
// has at this point, again matching columns by position.
constexpr std::string_view kStep3 = R"sql(
CREATE TABLE result_lists (
    query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
    at INTEGER NOT NULL,
    source TEXT NOT NULL,
    total INTEGER NOT NULL,
    apps BLOB NOT NULL,
    PRIMARY KEY (query_id, at)
) WITHOUT ROWID;
INSERT OR IGNORE INTO result_lists SELECT query_id, at, source, total, apps FROM latest;
)sql";

// These mirror result_lists and failures for the same queries, but apps is TEXT here and a BLOB
// there, so the two lists cannot be read by the same code. Both tables start empty, and their rows
// go when the query is deleted.
constexpr std::string_view kStep4 = R"sql(
CREATE TABLE play_lists (
    query_id INTEGER NOT NULL REFERENCES queries(id) ON DELETE CASCADE,
    at INTEGER NOT NULL,
    source TEXT NOT NULL,
    total INTEGER NOT NULL,
    apps TEXT NOT NULL,
    PRIMARY KEY (query_id, at)
) WITHOUT ROWID;
CREATE TABLE play_failures (
    query_id INTEGER PRIMARY KEY REFERENCES queries(id) ON DELETE CASCADE,
    at INTEGER NOT NULL,
    reason TEXT NOT NULL
);
)sql";

// norm is plain text and not a reference to keywords, so a row can exist for a text that has no
// keyword row and outlives the deletion of one. letters and place may each be NULL, so a day can
// be recorded without them.
constexpr std::string_view kStep5 = R"sql(
CREATE TABLE reach (
    country TEXT NOT NULL,
    norm TEXT NOT NULL,
    day INTEGER NOT NULL,
    letters INTEGER,
    place INTEGER,
    PRIMARY KEY (country, norm, day)
) WITHOUT ROWID;
)sql";

// suggestions holds one list for each country and start; this table holds one for each day as
// well. The lists already stored are copied under the UTC day of their `at`, by the same division
// as in step 2.
constexpr std::string_view kStep6 = R"sql(
CREATE TABLE suggest_days (
    country TEXT NOT NULL,
    start TEXT NOT NULL,
    day INTEGER NOT NULL,
    list TEXT NOT NULL,
    PRIMARY KEY (country, start, day)
) WITHOUT ROWID;
INSERT OR IGNORE INTO suggest_days SELECT country, start, at / 86400, list FROM suggestions;
)sql";

// The day each latest answer was stored under (the local day of the time zone in force then),
// which `at` alone does not give back once the zone has changed. An answer stored before this
// step takes the day of its own check: the check whose total and top ids are those of the
// answer, on one of the days `at` can fall on in some zone (offsets from -12 to +14 hours), the
// latest of them; where no check is its own, the query's newest check, as readers took it before.
constexpr std::string_view kStep7 = R"sql(
ALTER TABLE latest ADD COLUMN day INTEGER;
UPDATE latest SET day = coalesce(
    (SELECT max(c.day) FROM checks c WHERE c.query_id = latest.query_id
        AND c.day BETWEEN (latest.at - 43200) / 86400 AND (latest.at + 50400) / 86400
        AND c.total = latest.total
        AND (length(c.top) = 0 OR substr(latest.apps, 1, length(c.top)) = c.top)),
    (SELECT max(day) FROM checks WHERE query_id = latest.query_id));
)sql";

// The position is the version: kSteps[0] takes a database from version 0 to 1, kSteps[6] from 6 to
// 7. New steps go at the end, and a released step has to stay as it is, because databases already
// past it do not run it again. The loop in upgrade_schema is bounded by kSchemaVersion and not by
// this array, so that constant must not exceed the number of steps.
constexpr std::array<std::string_view, 7> kSteps{kStep1, kStep2, kStep3, kStep4,
                                                 kStep5, kStep6, kStep7};

// The names stand in the order the steps create the tables, so each table comes after the ones it
// refers to: walking forwards meets parents first, backwards children first. The search table
// review_text is left out, so is_schema_table denies it. The count has to match the names: a
// larger one would compile and leave empty names at the end.
constexpr std::array<std::string_view, 44> kTables{
    "apps",         "folders",
    "products",     "product_countries",
    "rivals",       "watched",
    "keywords",     "queries",
    "tracked",      "tags",
    "keyword_tags", "translations",
    "latest",       "checks",
    "ranks",        "failures",
    "popularity",   "popularity_weeks",
    "ratings",      "charts",
    "chart_checks", "chart_ranks",
    "pages",        "page_changes",
    "reviews",      "review_topics",
    "own_topics",   "annotations",
    "drafts",       "draft_versions",
    "suggestions",  "alert_events",
    "runs",         "jobs",
    "outbox",       "undo_log",
    "settings",     "chart_days",
    "developers",   "result_lists",
    "play_lists",   "play_failures",
    "reach",        "suggest_days",
};

}  // namespace

// The span points at a constant of static storage, so callers may keep it for as long as the
// program runs.
std::span<const std::string_view> schema_steps() {
    return kSteps;
}

std::span<const std::string_view> schema_tables() {
    return kTables;
}

// The comparison is exact and respects case, unlike SQLite's own table names: "apps" is found,
// "Apps" is not.
bool is_schema_table(std::string_view table) {
    const auto tables = schema_tables();
    return std::find(tables.begin(), tables.end(), table) != tables.end();
}

// Runs steps from + 1 up to `to`, in order: from 5 to 7 it runs kSteps[5] and then kSteps[6]. When
// `from` has already reached `to`, nothing runs and the result is success. The connection must
// come in without an open transaction, since BEGIN fails inside one and the rollback below would
// then end the caller's transaction.
DbResult<void> upgrade_schema(Connection& writer, std::int64_t from, std::int64_t to) {
    // A negative `from` counts as 0, which keeps the index step - 1 from going below zero; a `to`
    // beyond kSchemaVersion is cut down to it.
    for (std::int64_t step = std::max<std::int64_t>(from, 0) + 1;
         step <= std::min(to, kSchemaVersion); ++step) {
        // The lambda lets each failing statement return early and still reach the rollback check
        // that follows it.
        auto result = [&]() -> DbResult<void> {
            // EXCLUSIVE takes the write lock at once, so no other connection can write between the
            // start of the step and its commit.
            if (auto r = writer.execute("BEGIN EXCLUSIVE"); !r) {
                return r;
            }
            if (auto r = writer.execute(kSteps[static_cast<std::size_t>(step - 1)]); !r) {
                return r;
            }
            // SQLite keeps user_version in the database file and under the same transaction, so
            // the tables and the number that vouches for them are committed or undone together.
            // Set after COMMIT, it could be lost in a crash, and the step would then run again on
            // tables that already exist.
            if (auto r = set_user_version(writer, step); !r) {
                return r;
            }
            return writer.execute("COMMIT");
        }();
        // Autocommit is off just while a transaction is open, so this catches a failed step,
        // version or COMMIT alike. It skips the cases with nothing to undo: success, a BEGIN that
        // failed, and errors on which SQLite has rolled back by itself.
        if (!writer.autocommit()) {
            // The step's own answer is what the caller gets; a rollback that fails as well
            // leaves the connection to SQLite's own rollback when it closes.
            (void)writer.execute("ROLLBACK");
        }
        // Later steps build on earlier ones, so the first failure ends the run. The steps before
        // it stay committed, and a later call can go on from there.
        if (!result) {
            return result;
        }
    }
    return {};
}

}  // namespace velmora::db
