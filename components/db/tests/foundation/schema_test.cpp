#include "velmora/db/foundation/schema.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "velmora/db/foundation/derived.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

using velmora::testing::TempDir;

// What PRAGMA table_info, index_list/index_xinfo and foreign_key_list say about one table, in a
// compact form: columns "name TYPE [nn] [=default] [pkN]" joined by "|"; keys "unique(a,b)" or
// "index name(a,b DESC)", a key column's collation named when it is not BINARY; references
// "col>table:ON DELETE"; and "norowid" for WITHOUT ROWID.
struct TableShape {
    std::string columns;
    // Sorted and joined by a space; empty for a table whose only key is its primary key, since
    // that is already told by the pkN marks in columns.
    std::string keys;
    // Each entry names the referenced column as well, as in "folder_id>folders.id:SET NULL";
    // entries are sorted and joined by a space.
    std::string references;
    // The default lets an expected shape with three strings stand for an ordinary rowid table;
    // only a WITHOUT ROWID table has to add true as a fourth value.
    bool without_rowid = false;
    friend bool operator==(const TableShape&, const TableShape&) = default;
};

// GoogleTest uses this operator when EXPECT_EQ on two shapes fails. Each part gets its own line,
// so the long column lists of both sides can be compared by eye.
std::ostream& operator<<(std::ostream& os, const TableShape& s) {
    return os << "\n  columns: " << s.columns << "\n  keys: " << s.keys
              << "\n  references: " << s.references << "\n  without rowid: " << s.without_rowid;
}

// The separator goes in only once out holds something, so an empty list gives an empty string,
// which is how the expected shapes write "no keys" and "no references".
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) {
            out += sep;
        }
        out += p;
    }
    return out;
}

TableShape shape_of(Connection& conn, const std::string& table) {
    TableShape shape;
    std::vector<std::string> columns;
    auto info2 = conn.prepare(fmt::format("SELECT name,type,\"notnull\",dflt_value,pk FROM "
                                          "pragma_table_info('{}')",
                                          table))
                     .value();
    const auto info_rows =
        info2.all<std::string, std::string, int, std::optional<std::string>, int>().value();
    for (const auto& [name, type, notnull, dflt, pk] : info_rows) {
        // Example from folders: "position", then " INTEGER", " nn" and " =0" give "position
        // INTEGER nn =0". A column declared without a type keeps the space after its name, which
        // is why some derived tables are expected to have "last_total " or "total ".
        std::string c = name + " " + type;
        if (notnull) {
            c += " nn";
        }
        // This is the SQL text of the default, not its value, so a text default keeps its quotes:
        // an empty string shows as ='' and a word as ='you'.
        if (dflt) {
            c += " =" + *dflt;
        }
        if (pk) {
            c += " pk" + std::to_string(pk);
        }
        columns.push_back(c);
    }
    shape.columns = join(columns, "|");

    std::vector<std::string> keys;
    auto list = conn.prepare(fmt::format("SELECT name,\"unique\",origin,partial FROM "
                                         "pragma_index_list('{}') ORDER BY name",
                                         table))
                    .value();
    const auto index_rows = list.all<std::string, int, std::string, int>().value();
    for (const auto& [name, unique, origin, partial] : index_rows) {
        // SQLite marks an index made for a PRIMARY KEY with origin "pk", one made for a UNIQUE
        // constraint with "u" and one from CREATE INDEX with "c". The first kind would only repeat
        // the pkN marks.
        if (origin == "pk") {
            continue;
        }
        std::vector<std::string> cols;
        // index_xinfo also lists the columns SQLite appends to an index to find the row; key=1
        // drops them, and seqno keeps the declared key order, which decides what lookups the index
        // can serve.
        auto x = conn.prepare(fmt::format("SELECT name,\"desc\",coll FROM "
                                          "pragma_index_xinfo('{}') WHERE key=1 ORDER BY seqno",
                                          name))
                     .value();
        const auto key_rows = x.all<std::string, int, std::string>().value();
        for (const auto& [col, desc, coll] : key_rows) {
            // The collation comes before DESC. The tags key gives "name NOCASE", while the
            // descending column of popularity_top gives "value DESC" with no collation, as BINARY
            // is left out.
            std::string c = col;
            if (coll != "BINARY") {
                c += " " + coll;
            }
            cols.push_back(desc ? c + " DESC" : c);
        }
        // The mark goes on the last key column, and an index has at least one, so back() has an
        // element. No expected key string contains it, so an index that became partial would fail
        // the comparison.
        if (partial) {
            cols.back() += " WHERE";  // no index of the schema is partial
        }
        // An index behind a UNIQUE constraint has a name SQLite generates, so only its columns are
        // written. An index from CREATE INDEX keeps its name, because the schema chose it and the
        // step lists refer to it.
        if (origin == "u") {
            keys.push_back("unique(" + join(cols, ",") + ")");
        } else {
            keys.push_back(
                fmt::format("{}index {}({})", unique ? "unique " : "", name, join(cols, ",")));
        }
    }
    // Sorting the finished strings makes the result independent of generated index names. In
    // expected_tables() the "index ..." entries therefore have to come before "unique(...)", and
    // several indexes stand in alphabetical order, as for jobs.
    std::sort(keys.begin(), keys.end());
    shape.keys = join(keys, " ");

    std::vector<std::string> refs;
    auto fk = conn.prepare(fmt::format("SELECT \"from\",\"table\",\"to\",on_delete FROM "
                                       "pragma_foreign_key_list('{}')",
                                       table))
                  .value();
    const auto fk_rows =
        fk.all<std::string, std::string, std::optional<std::string>, std::string>().value();
    // The target column is NULL when a REFERENCES clause names only the table; it would then show
    // as "?". The expected strings spell out ".id", so the schema has to name the column
    // explicitly. The ON UPDATE action is not part of the shape.
    for (const auto& [from, to_table, to, on_delete] : fk_rows) {
        refs.push_back(fmt::format("{}>{}.{}:{}", from, to_table, to.value_or("?"), on_delete));
    }
    std::sort(refs.begin(), refs.end());
    shape.references = join(refs, " ");
    // SQLite keeps the text of the CREATE TABLE statement, and this looks at how it ends. The
    // match is exact about case and spacing and allows nothing after the two words, so another
    // table option written behind them would read as false.
    auto sql = conn.query_one<std::string>("SELECT sql FROM sqlite_schema WHERE name=?1", table);
    shape.without_rowid = sql && sql->ends_with("WITHOUT ROWID");
    return shape;
}

// The full set of tables the steps create, apart from the full-text table review_text, which has
// its own test. The map is keyed by name, so walking it gives the names in byte order, the order
// SQLite's ORDER BY name uses for the stored ones. A new table has to be entered here and in
// schema_tables().
const std::map<std::string, TableShape>& expected_tables() {
    // Built once on the first call and shared by later ones; callers get a const reference and
    // must not expect a copy of their own.
    static const std::map<std::string, TableShape> tables = {
        {"apps",
         {"id INTEGER pk1|store TEXT nn|key TEXT nn|name TEXT nn|developer TEXT nn =''|"
          "developer_id TEXT|icon TEXT|category TEXT|seen_at INTEGER nn",
          "unique(store,key)", ""}},
        {"folders", {"id INTEGER pk1|name TEXT nn|position INTEGER nn =0", "", ""}},
        {"products",
         {"id INTEGER pk1|kind TEXT nn|name TEXT nn|tagline TEXT nn =''|note TEXT nn =''|"
          "ios_app INTEGER|play_app INTEGER|folder_id INTEGER|position INTEGER nn =0|"
          "paused INTEGER nn =0|colour INTEGER nn =0|created_at INTEGER nn",
          "",
          "folder_id>folders.id:SET NULL ios_app>apps.id:NO ACTION play_app>apps.id:NO ACTION"}},
        {"product_countries",
         {"product_id INTEGER nn pk1|country TEXT nn pk2|position INTEGER nn =0", "",
          "product_id>products.id:CASCADE", true}},
        {"rivals",
         {"id INTEGER pk1|product_id INTEGER nn|name TEXT nn|ios_app INTEGER|play_app INTEGER|"
          "position INTEGER nn =0|created_at INTEGER nn",
          "unique(product_id,ios_app)",
          "ios_app>apps.id:NO ACTION play_app>apps.id:NO ACTION product_id>products.id:CASCADE"}},
        {"watched", {"app_id INTEGER pk1|since INTEGER nn", "", "app_id>apps.id:NO ACTION"}},
        {"keywords", {"id INTEGER pk1|text TEXT nn|norm TEXT nn", "unique(norm)", ""}},
        {"queries",
         {"id INTEGER pk1|keyword_id INTEGER nn|country TEXT nn|platform TEXT nn",
          "index queries_place(country,platform) unique(keyword_id,country,platform)",
          "keyword_id>keywords.id:NO ACTION"}},
        {"tracked",
         {"id INTEGER pk1|product_id INTEGER nn|query_id INTEGER nn|note TEXT nn =''|"
          "added_at INTEGER nn|added_by TEXT nn ='you'",
          "index tracked_query(query_id) unique(product_id,query_id)",
          "product_id>products.id:CASCADE query_id>queries.id:NO ACTION"}},
        {"tags",
         {"id INTEGER pk1|product_id INTEGER nn|name TEXT nn", "unique(product_id,name NOCASE)",
          "product_id>products.id:CASCADE"}},
        {"keyword_tags",
         {"tag_id INTEGER nn pk1|keyword_id INTEGER nn pk2",
          "index keyword_tags_keyword(keyword_id)",
          "keyword_id>keywords.id:NO ACTION tag_id>tags.id:CASCADE", true}},
        {"translations",
         {"keyword_id INTEGER nn pk1|lang TEXT nn pk2|text TEXT nn|by TEXT nn", "",
          "keyword_id>keywords.id:NO ACTION", true}},
        {"latest",
         {"query_id INTEGER pk1|at INTEGER nn|source TEXT nn ='device'|total INTEGER nn|"
          "apps BLOB nn|top TEXT nn|difficulty INTEGER|from_ratings REAL|from_names REAL|"
          "day INTEGER",
          "", "query_id>queries.id:CASCADE"}},
        {"checks",
         {"query_id INTEGER nn pk1|day INTEGER nn pk2|total INTEGER nn|difficulty INTEGER|"
          "formula INTEGER nn|top BLOB nn",
          "", "query_id>queries.id:CASCADE", true}},
        {"ranks",
         {"query_id INTEGER nn pk1|app_id INTEGER nn pk2|day INTEGER nn pk3|rank INTEGER nn", "",
          "app_id>apps.id:NO ACTION query_id>queries.id:CASCADE", true}},
        {"failures",
         {"query_id INTEGER pk1|at INTEGER nn|reason TEXT nn", "", "query_id>queries.id:CASCADE"}},
        {"popularity",
         {"country TEXT nn pk1|norm TEXT nn pk2|value INTEGER nn",
          "index popularity_top(country,value DESC)", "", true}},
        {"popularity_weeks",
         {"country TEXT pk1|week TEXT|source TEXT nn|covered INTEGER nn|at INTEGER nn", "", ""}},
        {"ratings",
         {"app_id INTEGER nn pk1|country TEXT nn pk2|day INTEGER nn pk3|average REAL|"
          "count INTEGER nn|stars TEXT",
          "", "app_id>apps.id:NO ACTION", true}},
        {"charts",
         {"country TEXT nn pk1|kind TEXT nn pk2|category TEXT nn pk3|at INTEGER nn|apps TEXT nn|"
          "median INTEGER",
          "", "", true}},
        {"chart_checks",
         {"country TEXT nn pk1|kind TEXT nn pk2|category TEXT nn pk3|day INTEGER nn pk4", "", "",
          true}},
        {"chart_ranks",
         {"app_id INTEGER nn pk1|country TEXT nn pk2|kind TEXT nn pk3|category TEXT nn pk4|"
          "day INTEGER nn pk5|rank INTEGER nn",
          "", "app_id>apps.id:NO ACTION", true}},
        {"pages",
         {"app_id INTEGER nn pk1|country TEXT nn pk2|at INTEGER nn|page_at INTEGER|info TEXT nn|"
          "similar TEXT",
          "", "app_id>apps.id:NO ACTION"}},
        {"page_changes",
         {"id INTEGER pk1|app_id INTEGER nn|country TEXT nn|at INTEGER nn|day INTEGER nn|"
          "what TEXT nn|before TEXT|after TEXT",
          "index page_changes_app(app_id,day)", "app_id>apps.id:NO ACTION"}},
        {"reviews",
         {"id INTEGER pk1|app_id INTEGER nn|country TEXT nn|key TEXT nn|stars INTEGER nn|"
          "title TEXT nn|body TEXT nn|version TEXT|at INTEGER nn|votes INTEGER nn =0|"
          "lang TEXT nn|seen_at INTEGER nn",
          "index reviews_at(app_id,at DESC) unique(app_id,key)", "app_id>apps.id:NO ACTION"}},
        {"review_topics",
         {"review_id INTEGER nn pk1|topic TEXT nn pk2", "index review_topics_topic(topic)",
          "review_id>reviews.id:CASCADE", true}},
        {"own_topics", {"id INTEGER pk1|name TEXT nn|words TEXT nn", "unique(name)", ""}},
        {"annotations",
         {"id INTEGER pk1|product_id INTEGER nn|keyword_id INTEGER|day INTEGER nn|text TEXT nn|"
          "by TEXT nn ='you'",
          "", "keyword_id>keywords.id:NO ACTION product_id>products.id:CASCADE"}},
        {"drafts",
         {"id INTEGER pk1|product_id INTEGER nn|store TEXT nn|lang TEXT nn|fields TEXT nn|"
          "saved_at INTEGER nn",
          "unique(product_id,store,lang)", "product_id>products.id:CASCADE"}},
        {"draft_versions",
         {"id INTEGER pk1|product_id INTEGER nn|store TEXT nn|lang TEXT nn|at INTEGER nn|"
          "by TEXT nn ='you'|state TEXT nn ='saved'|reason TEXT nn =''|fields TEXT nn",
          "", "product_id>products.id:CASCADE"}},
        {"suggestions",
         {"country TEXT nn pk1|start TEXT nn pk2|at INTEGER nn|list TEXT nn", "", "", true}},
        {"alert_events",
         {"id INTEGER pk1|key TEXT nn|at INTEGER nn|rule TEXT nn|product_id INTEGER|"
          "event TEXT nn|channels TEXT nn ='[]'|sent_at INTEGER",
          "unique(key)", "product_id>products.id:CASCADE"}},
        {"runs",
         {"id INTEGER pk1|started INTEGER nn|finished INTEGER|manual INTEGER nn =0|"
          "total INTEGER nn =0|done INTEGER nn =0|failed INTEGER nn =0|shared INTEGER nn =0",
          "", ""}},
        {"jobs",
         {"id INTEGER pk1|kind TEXT nn|key TEXT nn|source TEXT nn|payload TEXT nn|"
          "priority INTEGER nn|state TEXT nn ='queued'|attempts INTEGER nn =0|"
          "next_at INTEGER nn =0|created_at INTEGER nn|run_id INTEGER|query_id INTEGER",
          "index jobs_next(source,state,priority,id) index jobs_query(query_id) unique(key)",
          "query_id>queries.id:CASCADE run_id>runs.id:SET NULL"}},
        {"outbox",
         {"id INTEGER pk1|kind TEXT nn|payload TEXT nn|created_at INTEGER nn|"
          "attempts INTEGER nn =0|next_at INTEGER nn =0|idem TEXT nn",
          "unique(idem)", ""}},
        {"undo_log",
         {"id INTEGER pk1|at INTEGER nn|label TEXT nn|by TEXT nn|data TEXT nn|"
          "used INTEGER nn =0",
          "", ""}},
        {"settings", {"key TEXT nn pk1|value TEXT nn", "", "", true}},
        {"chart_days",
         {"country TEXT nn pk1|kind TEXT nn pk2|category TEXT nn pk3|day INTEGER nn pk4|"
          "apps TEXT nn",
          "", "", true}},
        {"developers",
         {"store TEXT nn pk1|id TEXT nn pk2|name TEXT nn|product_id INTEGER|keys TEXT|"
          "at INTEGER nn|checked_at INTEGER",
          "", "product_id>products.id:CASCADE", true}},
        {"result_lists",
         {"query_id INTEGER nn pk1|at INTEGER nn pk2|source TEXT nn|total INTEGER nn|apps BLOB nn",
          "", "query_id>queries.id:CASCADE", true}},
        {"play_lists",
         {"query_id INTEGER nn pk1|at INTEGER nn pk2|source TEXT nn|total INTEGER nn|apps TEXT nn",
          "", "query_id>queries.id:CASCADE", true}},
        {"play_failures",
         {"query_id INTEGER pk1|at INTEGER nn|reason TEXT nn", "", "query_id>queries.id:CASCADE"}},
        {"reach",
         {"country TEXT nn pk1|norm TEXT nn pk2|day INTEGER nn pk3|letters INTEGER|place INTEGER",
          "", "", true}},
        {"suggest_days",
         {"country TEXT nn pk1|start TEXT nn pk2|day INTEGER nn pk3|list TEXT nn", "", "", true}},
    };
    return tables;
}

// GoogleTest makes a new fixture object for each test, so each test starts from its own newly
// created file. The members are destroyed in reverse order: the guard gives up the writer first,
// then the fixture lets go of the database, then dir is destroyed. Declaring them in another order
// would change that.
class SchemaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use db
        // without checking it again.
        auto opened = open_db((dir / "velmora.db").string());
        ASSERT_TRUE(opened) << db_error_debug(opened.error());
        db = *opened;
    }
    // The guard is kept in the fixture so that the returned reference stays valid until the test
    // ends. Call this once per test: lock_writer() is evaluated before emplace() destroys an
    // earlier guard, so a second call would ask for the writer while the first guard still holds
    // it.
    Connection& writer() { return *guard.emplace(db->lock_writer()); }
    TempDir dir;
    std::shared_ptr<Db> db;
    std::optional<ConnectionGuard> guard;
};

TEST_F(SchemaTest, ANewFileHasEveryTableAsSpecified) {
    auto& w = writer();
    // A literal rather than kSchemaVersion, so adding a step makes this fail until the number is
    // changed, along with the 7 in each of the two step tests.
    EXPECT_EQ(user_version(w).value(), 7);
    std::vector<std::string> names;
    // The two patterns leave out SQLite's internal tables and the full-text table with the shadow
    // tables FTS5 makes for it. In LIKE an underscore matches any single character, but
    // review_topics does not fit 'review_text%' and so stays in.
    auto stored = w.query_all<std::string>(
                       "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE "
                       "'sqlite_%' AND name NOT LIKE 'review_text%' ORDER BY name")
                      .value();
    // Derived tables are in the same file but belong to no step, so they are dropped before the
    // comparison; the names left keep their sorted order.
    for (auto& name : stored) {
        if (!is_derived_table(name)) {
            names.push_back(std::move(name));
        }
    }
    std::vector<std::string> expected_names;
    for (const auto& [name, shape] : expected_tables()) {
        expected_names.push_back(name);
    }
    EXPECT_EQ(names, expected_names);
    // schema_tables() has an order of its own, so a copy is sorted first. Together with the check
    // above this ties three things to each other: the file, the program's list and the expected
    // map.
    std::vector<std::string> listed(schema_tables().begin(), schema_tables().end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected_names);
    for (const auto& [name, shape] : expected_tables()) {
        EXPECT_EQ(shape_of(w, name), shape) << name;
    }
    // integrity_check answers a single row "ok" when it finds nothing, while foreign_key_check
    // answers one row per violation, so there the good result is no row at all.
    EXPECT_EQ(w.query_one<std::string>("PRAGMA integrity_check").value(), "ok");
    EXPECT_FALSE(w.query_optional<std::string>("PRAGMA foreign_key_check").value());
}

// The derived tables sit beside the steps' tables, with their own version in the settings
// table; every index and trigger of theirs is in the file and nothing else is.
TEST_F(SchemaTest, DerivedTablesAreListedApartFromTheSteps) {
    auto& w = writer();
    // The third string is empty for every table here: none has a foreign key, so no ON DELETE
    // action of SQLite ever reaches their rows when a product, query or review goes away.
    const std::map<std::string, TableShape> expected{
        {"keyword_trends",
         {"tracked_id INTEGER pk1|product_id INTEGER nn|query_id INTEGER nn|app_id "
          "INTEGER|last_day INTEGER|checks INTEGER|ranked INTEGER|ranks TEXT|last_total "
          "INTEGER|previous_total INTEGER|odd INTEGER|top TEXT|reach_day INTEGER|reach_letters "
          "INTEGER|reach_place INTEGER|reach_before INTEGER|older_totals TEXT|latest_day INTEGER",
          "index keyword_trends_query(query_id,product_id)", "", false}},
        {"product_keyword_uses",
         {"product_id INTEGER nn pk1|keyword_id INTEGER nn pk2|platform TEXT nn pk3|uses INTEGER "
          "nn",
          "", "", true}},
        {"product_figures",
         {"product_id INTEGER pk1|keywords INTEGER nn|iphone INTEGER nn|ipad INTEGER nn|mac "
          "INTEGER nn",
          "", "", false}},
        {"review_figures",
         {"app_id INTEGER nn pk1|country TEXT nn pk2|lang TEXT nn pk3|has_version INTEGER nn "
          "pk4|version TEXT nn pk5|stars INTEGER nn pk6|count INTEGER nn|oldest INTEGER nn|newest "
          "INTEGER nn",
          "", "", true}},
        {"review_topic_figures",
         {"app_id INTEGER nn pk1|country TEXT nn pk2|lang TEXT nn pk3|has_version INTEGER nn "
          "pk4|version TEXT nn pk5|stars INTEGER nn pk6|topic TEXT nn pk7|count INTEGER nn",
          "", "", true}},
        {"job_counts", {"source TEXT nn pk1|search INTEGER nn pk2|count INTEGER nn", "", "", true}},
        {"list_places",
         {"tracked_id INTEGER pk1|product_id INTEGER nn|query_id INTEGER nn|key BLOB|newest "
          "INTEGER|list_at INTEGER|last_at INTEGER|last_total ",
          "index list_places_query(query_id)", "", false}},
        {"keyword_days",
         {"query_id INTEGER nn pk1|app_id INTEGER nn pk2|day INTEGER nn pk3|total |rank ", "", "",
          true}},
    };
    std::vector<std::string> listed(derived_tables().begin(), derived_tables().end());
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> names;
    for (const auto& [name, shape] : expected) {
        names.push_back(name);
        EXPECT_EQ(shape_of(w, name), shape) << name;
        // A name must not be in both lists: the test above sorts the tables of the file into
        // steps' tables and derived ones by is_derived_table() alone.
        EXPECT_FALSE(is_schema_table(name)) << name;
    }
    EXPECT_EQ(listed, names);

    // The query below picks triggers and indexes by the start of their names, which also catches
    // five that belong to the steps. They are added by hand to what derived_objects() lists. A new
    // step object whose name fits one of the patterns has to be added here, and a new derived
    // object whose name fits none needs a new pattern in the query.
    std::vector<std::string> objects(derived_objects().begin(), derived_objects().end());
    objects.push_back("reviews_in");
    objects.push_back("reviews_out");
    for (const char* step_object : {"keyword_tags_keyword", "review_topics_topic", "reviews_at"}) {
        objects.push_back(step_object);
    }
    std::sort(objects.begin(), objects.end());
    auto stored =
        w.query_all<std::string>(
             "SELECT name FROM sqlite_schema WHERE (type='trigger' OR (type='index' AND "
             "sql IS NOT NULL)) AND (name LIKE 'keyword_%' OR name LIKE 'product_%' OR "
             "name LIKE 'review%' OR name LIKE 'job_counts%' OR name LIKE 'list_places%') "
             "ORDER BY name")
            .value();
    EXPECT_EQ(stored, objects);
    EXPECT_EQ(
        w.query_one<std::string>("SELECT value FROM settings WHERE key=?1", kDerivedVersionKey)
            .value(),
        std::to_string(kDerivedVersion));
    EXPECT_EQ(user_version(w).value(), kSchemaVersion);
}

TEST_F(SchemaTest, FullTextIndexAndTriggers) {
    auto& w = writer();
    // The options are looked for in the stored CREATE text, so their quoting and spacing must stay
    // exactly as written here. With content='reviews' the index keeps no copy of the text and
    // refers to rows of reviews by id, so it has to be told of each change to them.
    const auto sql =
        w.query_one<std::string>("SELECT sql FROM sqlite_schema WHERE name='review_text'").value();
    EXPECT_NE(sql.find("fts5"), std::string::npos);
    EXPECT_NE(sql.find("content='reviews'"), std::string::npos);
    EXPECT_NE(sql.find("content_rowid='id'"), std::string::npos);
    EXPECT_NE(sql.find("unicode61 remove_diacritics 2"), std::string::npos);
    EXPECT_EQ(w.query_all<std::string>("SELECT name FROM pragma_table_info('review_text')").value(),
              (std::vector<std::string>{"title", "body"}));
    EXPECT_EQ(w.query_all<std::string>("SELECT name FROM sqlite_schema WHERE type='trigger' "
                                       "AND name LIKE 'reviews_%' ORDER BY name")
                  .value(),
              (std::vector<std::string>{"reviews_in", "reviews_out"}));
    // The app goes in first because reviews.app_id refers to it. The review has id 7 and the app
    // id 1, so a match that answers 7 shows that the full-text rowid is the review's id.
    ASSERT_TRUE(
        w.execute("INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
                  "INSERT INTO reviews (id,app_id,country,key,stars,title,body,at,lang,"
                  "seen_at) VALUES (7,1,'us','r1',5,'Crème','Brûlée works',0,'en',0)"));
    // The search words are plain letters while the stored ones have accents: "creme" has to find
    // "Crème" in the title and "brulee" has to find "Brûlée" in the body, which shows both columns
    // are indexed and the accents are folded.
    const auto match = "SELECT rowid FROM review_text WHERE review_text MATCH ?1";
    EXPECT_EQ(w.query_all<std::int64_t>(match, "creme").value(), std::vector<std::int64_t>{7});
    EXPECT_EQ(w.query_all<std::int64_t>(match, "brulee").value(), std::vector<std::int64_t>{7});
    // The full-text index would go on answering rowid 7 if only the row in reviews were gone, so
    // the empty result shows that a trigger took the words out of the index too.
    ASSERT_TRUE(w.execute("DELETE FROM reviews WHERE id=7"));
    EXPECT_TRUE(w.query_all<std::int64_t>(match, "creme").value().empty());
    EXPECT_EQ(w.query_one<std::string>("PRAGMA integrity_check").value(), "ok");
}

TEST_F(SchemaTest, RulesSqliteEnforces) {
    auto& w = writer();
    // One row for each table the deletes below are meant to reach, all hanging on product 1 or
    // query 1. Parents are inserted before children because the foreign keys are checked as each
    // statement ends. Inserts without a column list depend on the number and order of the table's
    // columns, so adding a column to such a table means changing its line here.
    ASSERT_TRUE(w.execute(
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
        "INSERT INTO folders (id,name) VALUES (1,'F');"
        "INSERT INTO products (id,kind,name,folder_id,created_at) VALUES (1,'app','P',1,0);"
        "INSERT INTO keywords (id,text,norm) VALUES (1,'k','k');"
        "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone');"
        "INSERT INTO product_countries VALUES (1,'us',0);"
        "INSERT INTO rivals (product_id,name,ios_app,created_at) VALUES (1,'R',1,0);"
        "INSERT INTO tracked (product_id,query_id,added_at) VALUES (1,1,0);"
        "INSERT INTO tags (id,product_id,name) VALUES (1,1,'Fitness');"
        "INSERT INTO keyword_tags VALUES (1,1);"
        "INSERT INTO annotations (product_id,day,text) VALUES (1,0,'n');"
        "INSERT INTO drafts (product_id,store,lang,fields,saved_at) VALUES (1,'ios','en','{}',0);"
        "INSERT INTO draft_versions (product_id,store,lang,at,fields) VALUES (1,'ios','en',0,'{}');"
        "INSERT INTO alert_events (key,at,rule,product_id,event) VALUES ('k',0,'r',1,'{}');"
        "INSERT INTO developers (store,id,name,product_id,at) VALUES ('ios','d','D',1,0);"
        "INSERT INTO latest (query_id,at,total,apps,top) VALUES (1,0,0,x'','[]');"
        "INSERT INTO checks VALUES (1,0,0,NULL,1,x'');"
        "INSERT INTO ranks VALUES (1,1,0,1);"
        "INSERT INTO failures VALUES (1,0,'x');"
        "INSERT INTO result_lists VALUES (1,0,'device',0,x'');"
        "INSERT INTO play_lists VALUES (1,0,'device',0,'[]');"
        "INSERT INTO play_failures VALUES (1,0,'x');"
        "INSERT INTO jobs (kind,key,source,payload,priority,created_at,query_id) VALUES "
        "('search','search:1','apple_search','{}',0,0,1);"));
    // Two tags of one product cannot differ only in letter case; CHECK rules hold.
    EXPECT_EQ(w.run("INSERT INTO tags (product_id,name) VALUES (1,'fitness')").error().code,
              SQLITE_CONSTRAINT_UNIQUE);
    EXPECT_EQ(
        w.run("INSERT INTO apps (store,key,name,seen_at) VALUES ('web','2','B',0)").error().code,
        SQLITE_CONSTRAINT_CHECK);
    // This needs the job inserted above: an UPDATE that touches no row evaluates no CHECK and
    // would succeed.
    EXPECT_EQ(w.run("UPDATE jobs SET state='done'").error().code, SQLITE_CONSTRAINT_CHECK);
    // A reference without ON DELETE blocks the delete.
    EXPECT_EQ(w.run("DELETE FROM apps WHERE id=1").error().code, SQLITE_CONSTRAINT_FOREIGNKEY);

    // The table name is put into the SQL text because SQLite cannot bind one as a parameter.
    const auto count = [&](const char* table) {
        return w.query_one<std::int64_t>(fmt::format("SELECT count(*) FROM {}", table)).value();
    };
    // Deleting a query removes its answers and its jobs.
    ASSERT_TRUE(w.run("DELETE FROM tracked"));
    // tracked had to be emptied first: its reference to queries has no ON DELETE action, so a
    // tracked row would block this delete. The tables listed next refer to queries with CASCADE
    // and lose their rows in the same statement.
    ASSERT_TRUE(w.run("DELETE FROM queries WHERE id=1"));
    for (const char* t : {"latest", "checks", "ranks", "failures", "result_lists", "play_lists",
                          "play_failures", "jobs"}) {
        EXPECT_EQ(count(t), 0) << t;
    }
    // Deleting a folder leaves its products without one; deleting a product removes what is
    // its own.
    ASSERT_TRUE(w.run("DELETE FROM folders"));
    EXPECT_EQ(w.query_one<std::optional<std::int64_t>>("SELECT folder_id FROM products").value(),
              std::nullopt);
    // Most of these tables refer to products directly. keyword_tags does not: its row goes in a
    // second step, since deleting the product deletes tag 1 and that deletes the tag's rows. The
    // keyword itself stays.
    ASSERT_TRUE(w.run("DELETE FROM products"));
    for (const char* t :
         {"product_countries", "rivals", "tracked", "tags", "keyword_tags", "annotations", "drafts",
          "draft_versions", "alert_events", "developers"}) {
        EXPECT_EQ(count(t), 0) << t;
    }
}

// What each step adds, in the order it adds it: a file of an earlier version, made by an earlier
// release, has exactly the objects of its steps, so an object moved to another step would be
// missing from such files or be created twice.
TEST(SchemaStepsTest, EachStepAddsItsOwnObjectsInOrder) {
    // The list at index n belongs to step n + 1. A step that only alters a table still needs an
    // entry, an empty one, or the sizes and the indexes below would no longer agree.
    const std::vector<std::vector<std::string>> expected = {
        {"table apps",
         "table folders",
         "table products",
         "table product_countries",
         "table rivals",
         "table watched",
         "table keywords",
         "table queries",
         "index queries_place",
         "table tracked",
         "index tracked_query",
         "table tags",
         "table keyword_tags",
         "index keyword_tags_keyword",
         "table translations",
         "table latest",
         "table checks",
         "table ranks",
         "table failures",
         "table popularity",
         "index popularity_top",
         "table popularity_weeks",
         "table ratings",
         "table charts",
         "table chart_checks",
         "table chart_ranks",
         "table pages",
         "table page_changes",
         "index page_changes_app",
         "table reviews",
         "index reviews_at",
         "table review_topics",
         "index review_topics_topic",
         "table own_topics",
         "table review_text",
         "trigger reviews_in",
         "trigger reviews_out",
         "table annotations",
         "table drafts",
         "table draft_versions",
         "table suggestions",
         "table alert_events",
         "table runs",
         "table jobs",
         "index jobs_next",
         "index jobs_query",
         "table outbox",
         "table undo_log",
         "table settings"},
        {"table chart_days", "table developers"},
        {"table result_lists"},
        {"table play_lists", "table play_failures"},
        {"table reach"},
        {"table suggest_days"},
        {},  // a column of `latest`
    };
    ASSERT_EQ(schema_steps().size(), expected.size());
    ASSERT_EQ(kSchemaVersion, 7);
    TempDir dir;
    // open_db() would leave the file at the newest version, so the test opens a plain connection
    // to an empty file and takes it up one step at a time.
    auto w = open_connection((dir / "steps.db").string(), false);
    ASSERT_TRUE(w);
    std::size_t seen = 0;
    // Each pass asks for exactly one step, from step - 1 to step, and the stored version must
    // follow at once, so that a file left between two steps can be recognised and taken further.
    for (std::int64_t step = 1; step <= kSchemaVersion; ++step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(upgrade_schema(*w, step - 1, step));
        EXPECT_EQ(user_version(*w).value(), step);
        // Objects in the order they were created; SQLite's own automatic indexes and the
        // full-text index's shadow tables left out.
        const auto rows = w->query_all<std::string, std::string>(
                               "SELECT type, name FROM sqlite_schema WHERE name NOT GLOB "
                               "'sqlite_*' AND name NOT GLOB 'review_text_*' ORDER BY rowid")
                              .value();
        // What lies past the first seen rows is what this step made, as new objects are appended.
        // Step 1 leaves 49 objects, so step 2 starts at index 49, finds chart_days and developers,
        // and sets seen to 51. This holds as long as no step drops an object. GLOB takes the
        // underscore literally, so 'review_text_*' hides the shadow tables but keeps review_text
        // itself.
        std::vector<std::string> added;
        for (std::size_t i = seen; i < rows.size(); ++i) {
            added.push_back(std::get<0>(rows[i]) + " " + std::get<1>(rows[i]));
        }
        seen = rows.size();
        EXPECT_EQ(added, expected[static_cast<std::size_t>(step - 1)]);
    }
}

// The step that keeps each latest answer's day gives an answer stored before it the day of its
// own check: the check of its total and first ids on a day its time can fall on in some zone,
// the latest of them; else the newest check, as readers took it before; else none.
TEST(SchemaStepsTest, LatestAnswersOfAnOlderFileGetTheDayOfTheirOwnCheck) {
    // One row of checks for the case's query. The id list is written as hex because it is placed
    // in a blob literal, x'...'.
    struct Check {
        std::int64_t day;
        std::int64_t total;
        const char* top;  // hex of the id list
    };
    // An answer as an older file holds it, the checks stored beside it, and the day the upgrade
    // must give it; std::nullopt means the column must stay NULL.
    struct Case {
        const char* name;
        std::int64_t at;
        std::int64_t total;
        const char* apps;  // hex of the id list
        std::vector<Check> checks;
        std::optional<std::int64_t> day;
    };
    // A day is counted in whole days from the Unix epoch and a time in seconds. Noon UTC of day d
    // is 20,513 * 86,400 + 43,200 = 1,772,366,400. Local clocks run from 12 hours behind UTC to 14
    // ahead, so at that moment the local date is d or d + 1 and nothing else.
    constexpr std::int64_t d = 20'513;
    constexpr std::int64_t noon = d * 86'400 + 43'200;
    // Ids 1 to 12, and another list; a check keeps the first ten.
    const char* twelve = "0102030405060708090A0B0C";
    // The first ten bytes of the list above. An answer with more than ten ids can thus only be
    // matched by its beginning; comparing the whole lists would never pair it with its check.
    const char* ten = "0102030405060708090A";
    // Both the total and the ids must agree. In "its ids but another total" the check of day d has
    // the right ten ids but total 11 instead of 12, so the newest check's day, d + 1, is taken. In
    // "a day its time cannot fall on" the check of d - 3 agrees in both, but noon of d is never d
    // - 3 in any zone, so the newest, d - 1, wins.
    const std::vector<Case> cases{
        {"its own check is the newest", noon, 12, twelve, {{d - 1, 12, "0908"}, {d, 12, ten}}, d},
        // 01:30 UTC of d + 1, stored in Los Angeles under d, after a check stored in Berlin under
        // d + 1.
        {"after a move west, its own check is before the newest",
         (d + 1) * 86'400 + 5'400,
         3,
         "010203",
         {{d, 3, "010203"}, {d + 1, 3, "030201"}},
         d},
        {"no check of its own: the newest",
         noon,
         3,
         "010203",
         {{d - 9, 3, "0102"}, {d - 2, 4, "010203"}},
         d - 2},
        {"its ids but another total", noon, 12, twelve, {{d, 11, ten}, {d + 1, 12, "0A"}}, d + 1},
        {"no check at all", noon, 3, "010203", {}, std::nullopt},
        {"the same answer two days running: the later",
         (d + 1) * 86'400 + 3'600,
         3,
         "010203",
         {{d, 3, "010203"}, {d + 1, 3, "010203"}},
         d + 1},
        {"its own check on a day its time cannot fall on",
         noon,
         3,
         "010203",
         {{d - 3, 3, "010203"}, {d - 1, 5, "05"}},
         d - 1},
        {"an empty answer", noon, 0, "", {{d, 0, ""}, {d + 1, 3, "010203"}}, d},
    };
    TempDir dir;
    auto w = open_connection((dir / "older.db").string(), false);
    ASSERT_TRUE(w);
    // Stops at version 6, where latest has no day column yet, so the rows below are stored just as
    // an older file would hold them.
    ASSERT_TRUE(upgrade_schema(*w, 0, 6));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // Each case gets a keyword and a query of its own, both numbered from 1, so all cases go
        // through a single upgrade without touching each other. The reading loop below uses the
        // same i + 1.
        const auto q = static_cast<std::int64_t>(i + 1);
        ASSERT_TRUE(w->execute(fmt::format(
            "INSERT INTO keywords (id,text,norm) VALUES ({0},'k{0}','k{0}');"
            "INSERT INTO queries (id,keyword_id,country,platform) VALUES ({0},{0},'us','iphone');"
            "INSERT INTO latest (query_id,at,total,apps,top) VALUES ({0},{1},{2},x'{3}','[]');",
            q, c.at, c.total, c.apps)));
        // The values follow the table's column order: query, day, total, difficulty (NULL),
        // formula (1) and the id list. A case without checks inserts nothing here.
        for (const auto& check : c.checks)
            ASSERT_TRUE(w->execute(fmt::format("INSERT INTO checks VALUES ({},{},{},NULL,1,x'{}')",
                                               q, check.day, check.total, check.top)));
    }
    // Called without a target version it goes on to the newest one, as the next line confirms. The
    // rows are already in place, so this step has to fill in the days itself.
    ASSERT_TRUE(upgrade_schema(*w, 6));
    EXPECT_EQ(user_version(*w).value(), 7);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(w->query_one<std::optional<std::int64_t>>("SELECT day FROM latest WHERE "
                                                            "query_id=?1",
                                                            static_cast<std::int64_t>(i + 1))
                      .value(),
                  cases[i].day)
            << cases[i].name;
    }
    // A new answer's row is written with its day by the store; the column takes none unless told.
    ASSERT_TRUE(w->execute(
        "INSERT INTO keywords (id,text,norm) VALUES (99,'n','n');"
        "INSERT INTO queries (id,keyword_id,country,platform) VALUES (99,99,'us','iphone');"
        "INSERT INTO latest (query_id,at,total,apps,top) VALUES (99,0,0,x'','[]')"));
    // Id 99 is clear of the ids 1 to 8 the cases use. The column has no default, so an insert that
    // leaves it out stores NULL, and reading it as optional keeps that apart from day 0.
    EXPECT_EQ(w->query_one<std::optional<std::int64_t>>("SELECT day FROM latest WHERE "
                                                        "query_id=99")
                  .value(),
              std::nullopt);
}

// The CHECK rules accept exactly their listed values.
TEST_F(SchemaTest, CheckRulesAcceptTheListedValuesOnly) {
    // Keyword 1 and product 1 are what the rows below refer to. Without them an insert into
    // queries or draft_versions would fail on its foreign key, even with a value the CHECK rule
    // accepts.
    auto& w = writer();
    ASSERT_TRUE(
        w.execute("INSERT INTO keywords (id,text,norm) VALUES (1,'k','k');"
                  "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','P',0);"));
    // One insert with the tested value as its only parameter, ?1, and whether the table must take
    // it.
    struct Case {
        const char* sql;
        const char* value;
        bool accepted;
    };
    // The cases share one database and accepted rows stay in it, so no two accepted rows may clash
    // on a unique key. "ios" and "play" can share the app key 'a' because the store is part of
    // that key, the queries differ in platform, and each job has its own key. "IOS" is refused
    // because the comparison is case-sensitive.
    const Case cases[] = {
        {"INSERT INTO apps (store,key,name,seen_at) VALUES (?1,'a','A',0)", "ios", true},
        {"INSERT INTO apps (store,key,name,seen_at) VALUES (?1,'a','A',0)", "play", true},
        {"INSERT INTO apps (store,key,name,seen_at) VALUES (?1,'b','A',0)", "IOS", false},
        {"INSERT INTO products (kind,name,created_at) VALUES (?1,'P',0)", "unreleased", true},
        {"INSERT INTO products (kind,name,created_at) VALUES (?1,'P',0)", "idea", true},
        {"INSERT INTO products (kind,name,created_at) VALUES (?1,'P',0)", "game", false},
        {"INSERT INTO queries (keyword_id,country,platform) VALUES (1,'us',?1)", "iphone", true},
        {"INSERT INTO queries (keyword_id,country,platform) VALUES (1,'us',?1)", "ipad", true},
        {"INSERT INTO queries (keyword_id,country,platform) VALUES (1,'us',?1)", "mac", true},
        {"INSERT INTO queries (keyword_id,country,platform) VALUES (1,'us',?1)", "watch", false},
        {"INSERT INTO draft_versions (product_id,store,lang,at,fields,state) VALUES "
         "(1,'ios','en',0,'{}',?1)",
         "saved", true},
        {"INSERT INTO draft_versions (product_id,store,lang,at,fields,state) VALUES "
         "(1,'ios','en',0,'{}',?1)",
         "suggested", true},
        {"INSERT INTO draft_versions (product_id,store,lang,at,fields,state) VALUES "
         "(1,'ios','en',0,'{}',?1)",
         "used", true},
        {"INSERT INTO draft_versions (product_id,store,lang,at,fields,state) VALUES "
         "(1,'ios','en',0,'{}',?1)",
         "dismissed", true},
        {"INSERT INTO draft_versions (product_id,store,lang,at,fields,state) VALUES "
         "(1,'ios','en',0,'{}',?1)",
         "draft", false},
        {"INSERT INTO jobs (kind,key,source,payload,priority,created_at,state) VALUES "
         "('page','page:1','apple_page','{}',0,0,?1)",
         "running", true},
        {"INSERT INTO jobs (kind,key,source,payload,priority,created_at,state) VALUES "
         "('page','page:2','apple_page','{}',0,0,?1)",
         "queued", true},
        {"INSERT INTO jobs (kind,key,source,payload,priority,created_at,state) VALUES "
         "('page','page:3','apple_page','{}',0,0,?1)",
         "done", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} with {}", c.sql, c.value));
        const auto r = w.run(c.sql, std::string(c.value));
        if (c.accepted) {
            // The message after << is only built when the expectation fails, so error() is not
            // called on a result that succeeded.
            EXPECT_TRUE(r) << db_error_debug(r.error());
        } else {
            // ASSERT rather than EXPECT, because the next line reads the error, which exists only
            // if the insert failed.
            ASSERT_FALSE(r);
            // The extended result code tells a broken CHECK rule from a duplicate key or a missing
            // parent row, so a refusal for the wrong reason does not pass.
            EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT_CHECK);
        }
    }
}

}  // namespace
}  // namespace velmora::db
