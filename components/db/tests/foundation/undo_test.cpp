#include "velmora/db/foundation/undo.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <nlohmann/json.hpp>

#include "pinned_db_fixture.hpp"

namespace velmora::db {
namespace {

using nlohmann::json;

DbResult<void> ok_or(DbResult<std::int64_t> r) {
    if (!r) {
        return std::unexpected(r.error());
    }
    return {};
}

class UndoTest : public testing_support::PinnedDbTest {
  protected:
    void SetUp() override {
        PinnedDbTest::SetUp();
        exec(
            "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);"
            "INSERT INTO products (id,kind,name,created_at) VALUES (1,'app','P',0),"
            "  (2,'app','Q',0);"
            "INSERT INTO keywords (id,text,norm) VALUES (1,'fit','fit');"
            "INSERT INTO queries (id,keyword_id,country,platform) VALUES (1,1,'us','iphone');");
    }

    template <class T>
    T one(const std::string& sql) {
        auto r = read_connection(*db);
        auto v = r->query_one<T>(sql);
        EXPECT_TRUE(v) << sql << ": " << db_error_debug(v.error());
        return v.value_or(T{});
    }

    // Logs, as `label` by `by`, the entry that `change(w, undo)` fills in while it changes rows
    // in the same transaction; returns its id (0 when the transaction failed, which fails the
    // test).
    template <class F>
    std::int64_t logged(std::string_view label, std::string_view by, F&& change) {
        auto id = write_transaction(*db, [&](WriteTx& w) -> DbResult<std::int64_t> {
            Undo undo;
            TRY(change(w, undo));
            return log_undo(w, undo, label, by);
        });
        EXPECT_TRUE(id) << db_error_debug(id.error());
        return id.value_or(0);
    }

    // Deletes the rows matching `condition` after taking them into an entry; returns its id.
    std::int64_t delete_logged(const std::string& table, const std::string& condition,
                               std::int64_t bound) {
        return logged("Deleted", "you", [&](WriteTx& w, Undo& undo) -> DbResult<void> {
            TRY(snapshot_rows(w, undo, table, condition, bound));
            auto d = TRY(w.prepare("DELETE FROM " + table + " WHERE " + condition));
            TRY(d.bind_int64(1, bound));
            TRY(d.run());
            return {};
        });
    }

    // Adds a note of product 1 as "Claude" would, logged; expects it to take id `expected_id`.
    std::int64_t add_note_logged(std::int64_t expected_id) {
        return logged("Added a note", "Claude", [&](WriteTx& w, Undo& undo) -> DbResult<void> {
            auto id = TRY(w.query_one<std::int64_t>(
                "INSERT INTO annotations (product_id,day,text) VALUES (1,0,'new') RETURNING id"));
            EXPECT_EQ(id, expected_id);
            undo_remove_ids(undo, "annotations", {id});
            return {};
        });
    }

    std::int64_t log_raw(const std::string& data) {
        auto id = write_transaction(*db, [&](WriteTx& w) {
            return w.query_one<std::int64_t>(
                "INSERT INTO undo_log (at,label,by,data) VALUES (?1,'raw','you',?2) RETURNING id",
                clock.now_secs(), data);
        });
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    bool offered(std::int64_t id) {
        return one<std::int64_t>("SELECT used FROM undo_log WHERE id=" + std::to_string(id)) == 0;
    }
};

TEST_F(UndoTest, DeletedNoteRoundTripsInTheExactForm) {
    exec(
        "INSERT INTO annotations (id,product_id,keyword_id,day,text,by) VALUES "
        "(4,1,NULL,19000,'Launch \"v2\"','Claude')");
    const auto entry = delete_logged("annotations", "id=?1", 4);
    EXPECT_EQ(one<std::string>("SELECT data FROM undo_log WHERE id=" + std::to_string(entry)),
              R"({"restore":[["annotations",[{"by":"Claude","day":19000,"id":4,)"
              R"("keyword_id":null,"product_id":1,"text":"Launch \"v2\""}]]],"remove":[]})");
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM annotations"), 0);
    ASSERT_TRUE(apply_undo(*db, entry));
    EXPECT_EQ(one<std::string>("SELECT text||'/'||by||'/'||typeof(keyword_id) FROM annotations "
                               "WHERE id=4"),
              "Launch \"v2\"/Claude/null");
    // Applied once only; an unknown id is NotFound too.
    EXPECT_EQ(apply_undo(*db, entry).error().kind, DbErrorKind::not_found);
    EXPECT_EQ(apply_undo(*db, 999).error().kind, DbErrorKind::not_found);
}

TEST_F(UndoTest, ValueKindsSurviveASnapshotAndAnApply) {
    exec(
        "INSERT INTO latest (query_id,at,total,apps,top,difficulty,from_ratings,from_names) "
        "VALUES (1,5,10,x'0102','[]',NULL,3.0,1e308*10)");
    const auto entry = delete_logged("latest", "query_id=?1", 1);
    const auto data =
        one<std::string>("SELECT data FROM undo_log WHERE id=" + std::to_string(entry));
    EXPECT_NE(data.find(R"("from_ratings":3.0)"), std::string::npos) << data;
    EXPECT_NE(data.find(R"("apps":null)"), std::string::npos) << data;
    EXPECT_NE(data.find(R"("from_names":null)"), std::string::npos) << data;
    // BLOB comes back as NULL, which this NOT NULL column refuses: the whole undo fails as Sql
    // and stays offered.
    auto r = apply_undo(*db, entry);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::sql);
    EXPECT_TRUE(offered(entry));
    // In a table that allows it, the kinds come back as they were.
    exec("INSERT INTO ratings VALUES (1,'us',3,4.0,7,NULL)");
    const auto rating = delete_logged("ratings", "app_id=?1", 1);
    ASSERT_TRUE(apply_undo(*db, rating));
    EXPECT_EQ(one<std::string>("SELECT typeof(app_id)||typeof(average)||typeof(count)||"
                               "typeof(stars) FROM ratings"),
              "integerrealintegernull");
}

TEST_F(UndoTest, JsonKindsThatSnapshotsNeverWriteStillBind) {
    const auto entry = log_raw(
        R"({"restore":[["alert_events",[{"id":1,"key":"k","at":18446744073709551615,"rule":"r",)"
        R"("event":{"type":"moved"},"channels":["mail"],"sent_at":true}]]],"remove":[],"extra":1})");
    ASSERT_TRUE(apply_undo(*db, entry));
    EXPECT_EQ(one<std::string>("SELECT typeof(at)||event||channels||typeof(sent_at)||sent_at "
                               "FROM alert_events"),
              "real{\"type\":\"moved\"}[\"mail\"]integer1");
}

TEST_F(UndoTest, ParseRefusesWhatIsNotTheForm) {
    const char* bad[] = {
        "",
        "[]",
        R"({"restore":[]})",
        R"({"restore":[],"remove":[],"restore":[]})",
        R"({"restore":[],"remove":[]} x)",
        R"({"restore":{},"remove":[]})",
        R"({"restore":[["t"]],"remove":[]})",
        R"({"restore":[["t",[1]]],"remove":[]})",
        R"({"restore":[],"remove":[["t","id",[1.5]]]})",
        R"({"restore":[],"remove":[["t","id"]]})",
    };
    for (const char* text : bad) {
        auto r = parse_undo(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind, DbErrorKind::json) << text;
    }
    auto ok = parse_undo(" {\"x\":1,\"remove\":[[\"t\",\"tag_id\",[3,-4]]],\"restore\":[]}\n ");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->remove, (std::vector<UndoRemove>{{"t", "tag_id", {3, -4}}}));
    // A stored text that does not read fails apply with Json and the entry stays offered.
    const auto entry = log_raw("{\"restore\":[");
    EXPECT_EQ(apply_undo(*db, entry).error().kind, DbErrorKind::json);
    EXPECT_TRUE(offered(entry));
}

TEST_F(UndoTest, BuiltFormRoundTrips) {
    Undo undo;
    undo.restore.push_back({"tags", {json{{"name", "Fit"}, {"id", 3}, {"product_id", 1}}}});
    undo_remove_ids(undo, "tags", {});
    undo_remove_ids(undo, "tracked", {5, 6});
    undo.remove.push_back({"keyword_tags", "tag_id", {3}});
    const auto text = undo_json(undo).value();
    EXPECT_EQ(text, R"({"restore":[["tags",[{"id":3,"name":"Fit","product_id":1}]]],)"
                    R"("remove":[["tracked","id",[5,6]],["keyword_tags","tag_id",[3]]]})");
    EXPECT_EQ(parse_undo(text).value(), undo);
    EXPECT_EQ(undo_json(Undo{}).value(), R"({"restore":[],"remove":[]})");
}

TEST_F(UndoTest, SnapshotTakesOnlyOurTablesAndBindsItsValues) {
    exec(
        "INSERT INTO annotations (id,product_id,day,text) VALUES (1,1,0,'a'),(2,2,0,'b'),"
        "(3,1,1,'c')");
    auto r = write_transaction(*db, [&](WriteTx& w) -> DbResult<Undo> {
        Undo undo;
        TRY(snapshot_rows(w, undo, "annotations", "product_id=?1 AND day=?2", 1, 0));
        TRY(snapshot_rows(w, undo, "annotations", "id=?1", 99));
        return undo;
    });
    ASSERT_TRUE(r);
    ASSERT_EQ(r->restore.size(), 1u);
    EXPECT_EQ(r->restore[0].rows.size(), 1u);
    EXPECT_EQ(r->restore[0].rows[0]["text"], "a");
    // A value that would change the statement stays a value.
    auto quoted = write_transaction(*db, [&](WriteTx& w) -> DbResult<std::size_t> {
        Undo undo;
        TRY(snapshot_rows(w, undo, "annotations", "text=?1", "a' OR '1'='1"));
        return undo.restore.size();
    });
    EXPECT_EQ(quoted.value(), 0u);
    for (const char* table : {"sqlite_schema", "annotations WHERE 1; --", "review_text", ""}) {
        auto refused = write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
            Undo undo;
            return snapshot_rows(w, undo, table, "1");
        });
        ASSERT_FALSE(refused) << table;
        EXPECT_EQ(refused.error().kind, DbErrorKind::sql) << table;
    }
}

TEST_F(UndoTest, EntriesNamingAnythingElseAreRefusedBeforeAnyStatementRuns) {
    exec("INSERT INTO annotations (id,product_id,day,text) VALUES (1,1,0,'keep')");
    const std::string remove_note = R"(["annotations","id",[1]])";
    const std::string cases[] = {
        R"({"restore":[],"remove":[)" + remove_note + R"(,["sqlite_schema","name",[1]]]})",
        R"({"restore":[],"remove":[)" + remove_note + R"(,["annotations","id\"=1 OR \"id",[1]]]})",
        R"({"restore":[],"remove":[)" + remove_note + R"(,["products","nope",[1]]]})",
        R"({"restore":[["annotations; DROP TABLE products",[{"id":1}]]],"remove":[)" + remove_note +
            "]}",
        R"({"restore":[["annotations",[{"id":2,"text) VALUES (1); --":"x"}]]],"remove":[)" +
            remove_note + "]}",
    };
    for (const auto& data : cases) {
        const auto entry = log_raw(data);
        auto r = apply_undo(*db, entry);
        ASSERT_FALSE(r) << data;
        EXPECT_EQ(r.error().kind, DbErrorKind::sql) << data;
        EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM annotations"), 1) << data;
        EXPECT_TRUE(offered(entry));
    }
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM products"), 2);
}

TEST_F(UndoTest, RemovalsRunBeforeRestoresAndMissingRowsAreNoError) {
    exec(
        "INSERT INTO tags (id,product_id,name) VALUES (1,1,'Fit');"
        "INSERT INTO keyword_tags VALUES (1,1)");
    // Remove every link of tag 1, then restore the links it had (none of them is there twice).
    Undo undo;
    undo.remove.push_back({"keyword_tags", "tag_id", {1}});
    undo_remove_ids(undo, "annotations", {77});
    undo.restore.push_back({"keyword_tags", {json{{"tag_id", 1}, {"keyword_id", 1}}}});
    auto entry =
        write_transaction(*db, [&](WriteTx& w) { return log_undo(w, undo, "Tagged", "you"); });
    ASSERT_TRUE(entry);
    ASSERT_TRUE(apply_undo(*db, *entry));
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM keyword_tags"), 1);
}

// SQLite asks the authorizer while it compiles a statement, once per table the statement (not a
// trigger of it) inserts into, once per column it updates, once per select: what it counts is how
// often each statement was prepared.
struct CompileCounts {
    std::map<std::string, int> inserts;  // per table
    std::map<std::string, int> updates;  // per table.column
    int selects = 0;

    static int count(void* self, int action, const char* a, const char* b, const char*,
                     const char* trigger) {
        auto& counts = *static_cast<CompileCounts*>(self);
        if (trigger == nullptr) {
            if (action == SQLITE_INSERT) {
                ++counts.inserts[a];
            } else if (action == SQLITE_UPDATE) {
                ++counts.updates[std::string(a) + "." + b];
            } else if (action == SQLITE_SELECT) {
                ++counts.selects;
            }
        }
        return SQLITE_OK;
    }
};

TEST_F(UndoTest, AnUndoPreparesEachStatementOnceWhateverItsNumberOfRows) {
    std::string notes = "INSERT INTO annotations (id,product_id,day,text) VALUES (1,1,0,'n1')";
    for (int k = 2; k <= 60; ++k) {
        notes += fmt::format(",({},1,0,'n{}')", k, k);
    }
    exec(notes);
    const auto entry = delete_logged("annotations", "product_id=?1", 1);
    // Half of them come back as partial rows, each an update of a row that is still there.
    exec("INSERT INTO annotations (id,product_id,day,text) VALUES (61,1,0,'kept')");
    Undo partial;
    for (int k = 0; k < 30; ++k) {
        partial.restore.push_back(
            {"annotations", {json{{"id", 61}, {"text", fmt::format("t{}", k)}}}});
    }
    const auto partial_entry =
        write_transaction(*db, [&](WriteTx& w) { return log_undo(w, partial, "Edited", "you"); });
    ASSERT_TRUE(partial_entry);

    CompileCounts counts;
    const auto hook = [&](bool on) {
        ASSERT_TRUE(write_transaction(*db, [&](WriteTx& w) -> DbResult<void> {
            sqlite3_set_authorizer(w.handle(), on ? &CompileCounts::count : nullptr, &counts);
            return {};
        }));
    };
    hook(true);
    const auto applied = apply_undo(*db, entry);
    const auto applied_partial = apply_undo(*db, *partial_entry);
    hook(false);
    ASSERT_TRUE(applied) << db_error_debug(applied.error());
    ASSERT_TRUE(applied_partial) << db_error_debug(applied_partial.error());
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM annotations"), 61);
    EXPECT_EQ(one<std::string>("SELECT text FROM annotations WHERE id=61"), "t29");
    // One upsert for the 60 rows, one update for the 30 partial ones (both set the text); the
    // look-up of the rows by their ids and the other reads of each apply a handful of times,
    // not once per row.
    EXPECT_EQ(counts.inserts["annotations"], 1);
    EXPECT_EQ(counts.updates["annotations.text"], 2);
    EXPECT_LT(counts.selects, 20);
}

TEST_F(UndoTest, ARestoredRowTakesOverTheNewerRowOnAUniqueKey) {
    exec("INSERT INTO tags (id,product_id,name) VALUES (5,1,'Fit')");
    const auto entry = delete_logged("tags", "id=?1", 5);
    exec("INSERT INTO tags (id,product_id,name) VALUES (9,1,'fit')");
    ASSERT_TRUE(apply_undo(*db, entry));
    EXPECT_EQ(one<std::string>("SELECT group_concat(id||name) FROM tags"), "5Fit");
}

TEST_F(UndoTest, AMissingParentFailsTheWholeUndo) {
    exec(
        "INSERT INTO products (id,kind,name,created_at) VALUES (3,'app','R',0);"
        "INSERT INTO annotations (id,product_id,day,text) VALUES (1,3,0,'n')");
    const auto entry =
        logged("Deleted a note", "you", [](WriteTx& w, Undo& undo) -> DbResult<void> {
            TRY(snapshot_rows(w, undo, "annotations", "product_id=?1", 3));
            undo_remove_ids(undo, "folders", {1});
            return {};
        });
    exec("INSERT INTO folders (id,name) VALUES (1,'F'); DELETE FROM products WHERE id=3");
    auto r = apply_undo(*db, entry);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().primary_code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM folders"), 1);  // the removal was undone
    EXPECT_TRUE(offered(entry));
}

TEST_F(UndoTest, TheLogKeepsThirtyDaysAndListsFiftyOfferedEntries) {
    auto first =
        write_transaction(*db, [](WriteTx& w) { return log_undo(w, Undo{}, "Old", "you"); });
    ASSERT_TRUE(first);
    clock.advance(std::chrono::days(31));
    // Still listed and applicable (as a no-op that only marks it) until the next log_undo.
    auto listed = undo_list(*db).value();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (UndoEntry{*first, 1'700'000'000, "Old", "you"}));
    ASSERT_TRUE(apply_undo(*db, *first));
    EXPECT_TRUE(undo_list(*db).value().empty());
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(write_transaction(*db, [&](WriteTx& w) {
            return ok_or(log_undo(w, Undo{}, "Change " + std::to_string(i), "Claude"));
        }));
    }
    EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM undo_log WHERE label='Old'"), 0);
    listed = undo_list(*db).value();
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_EQ(listed.front().label, "Change 59");
    EXPECT_EQ(listed.back().label, "Change 10");
    EXPECT_EQ(listed.front().by, "Claude");
    ASSERT_TRUE(apply_undo(*db, listed.front().id));
    EXPECT_EQ(undo_list(*db).value().front().label, "Change 58");
}

// A deleted row's id handed out again to an unrelated row must not be overwritten.
TEST_F(UndoTest, AReusedRowIdIsRefusedAndNothingChanges) {
    struct Case {
        const char* name;
        std::int64_t id;
        std::string before;  // the row that is deleted (highest id of its table)
        std::string table;
        std::string after;  // an unrelated row that gets the same id
        std::string check;  // what must still be true afterwards
    };
    const Case cases[] = {
        {"another owner", 7,
         "INSERT INTO annotations (id,product_id,day,text) VALUES (6,1,0,'x'),(7,1,0,'old')",
         "annotations", "INSERT INTO annotations (product_id,day,text) VALUES (2,0,'new')",
         "SELECT text FROM annotations WHERE id=7"},
        {"another creation time", 3,
         "INSERT INTO rivals (id,product_id,name,ios_app,created_at) VALUES (2,2,'X',1,5),"
         "(3,1,'Old',1,10)",
         "rivals",
         "INSERT INTO rivals (product_id,name,ios_app,created_at) VALUES (1,'New',NULL,20)",
         "SELECT name FROM rivals WHERE id=3"},
        // The same product tracks the same keyword again later: the same owner, and only the
        // time it was added tells the rows apart.
        {"another addition time", 5,
         "INSERT INTO tracked (id,product_id,query_id,note,added_at) VALUES (4,2,1,'x',5),"
         "(5,1,1,'old',10)",
         "tracked", "INSERT INTO tracked (product_id,query_id,note,added_at) VALUES (1,1,'new',20)",
         "SELECT note||added_at FROM tracked WHERE id=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(c.before);
        const auto entry = delete_logged(c.table, "id=?1", c.id);
        exec(c.after);
        const auto kept = one<std::string>(c.check);
        auto r = apply_undo(*db, entry);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, DbErrorKind::not_found);
        EXPECT_EQ(one<std::string>(c.check), kept);
        EXPECT_TRUE(offered(entry));
    }
}

TEST_F(UndoTest, AReusedIdThatALaterEntryAddedIsRefused) {
    exec("INSERT INTO annotations (id,product_id,day,text) VALUES (6,1,0,'x'),(7,1,0,'old')");
    const auto entry = delete_logged("annotations", "id=?1", 7);
    // The same owner adds a note, which takes id 7 again and logs its own entry.
    add_note_logged(7);
    EXPECT_EQ(apply_undo(*db, entry).error().kind, DbErrorKind::not_found);
    EXPECT_EQ(one<std::string>("SELECT text FROM annotations WHERE id=7"), "new");
}

TEST_F(UndoTest, AnAppliedLaterEntryDoesNotBlockTheRowItGaveBack) {
    exec("INSERT INTO annotations (id,product_id,day,text) VALUES (6,1,0,'x'),(7,1,0,'first')");
    // Edit note 7, delete it, add a note that takes id 7, then undo the add and the delete.
    const auto edit =
        logged("Changed a note", "Claude", [](WriteTx& w, Undo& undo) -> DbResult<void> {
            TRY(snapshot_rows(w, undo, "annotations", "id=?1", 7));
            return w.execute("UPDATE annotations SET text='edited' WHERE id=7");
        });
    const auto deleted = delete_logged("annotations", "id=?1", 7);
    const auto added = add_note_logged(7);
    ASSERT_TRUE(apply_undo(*db, added));
    ASSERT_TRUE(apply_undo(*db, deleted));
    ASSERT_TRUE(apply_undo(*db, edit));
    EXPECT_EQ(one<std::string>("SELECT text FROM annotations WHERE id=7"), "first");
}

TEST_F(UndoTest, UndoingAnEditStillOverwritesTheSameRow) {
    exec(
        "INSERT INTO tracked (id,product_id,query_id,note,added_at) VALUES (4,1,1,'before',50);"
        "INSERT INTO tags (id,product_id,name) VALUES (2,1,'Fit')");
    const auto entry =
        logged("Changed a keyword note", "Claude", [](WriteTx& w, Undo& undo) -> DbResult<void> {
            TRY(snapshot_rows(w, undo, "tracked", "id=?1", 4));
            TRY(snapshot_rows(w, undo, "tags", "id=?1", 2));
            return w.execute("UPDATE tracked SET note='after'; UPDATE tags SET name='Run'");
        });
    ASSERT_TRUE(apply_undo(*db, entry));
    EXPECT_EQ(one<std::string>("SELECT note FROM tracked WHERE id=4"), "before");
    EXPECT_EQ(one<std::string>("SELECT name FROM tags WHERE id=2"), "Fit");
}

// A row lacking a column an insert needs updates the row with its id; whole rows, as older
// entries hold them, are still inserted or overwrite every column they carry.
TEST_F(UndoTest, APartialRowUpdatesOnlyItsColumnsOfARowThatStillExists) {
    exec("INSERT INTO folders (id,name) VALUES (1,'F')");
    const std::string products =
        "SELECT group_concat(id||'/'||name||'/'||kind||'/'||ifnull(folder_id,'-'),' ') FROM "
        "(SELECT * FROM products ORDER BY id)";
    struct Case {
        const char* name;
        std::string rows;  // the restore rows of table products
        std::string after;
    };
    const Case cases[] = {
        {"into the row with its id", R"([{"folder_id":1,"id":1}])", "1/P/app/1 2/Q/app/-"},
        {"a row that is gone", R"([{"folder_id":1,"id":9},{"folder_id":1,"id":2}])",
         "1/P/app/- 2/Q/app/1"},
        {"nothing but an id", R"([{"id":2}])", "1/P/app/- 2/Q/app/-"},
        {"a value stays a value", R"([{"id":1,"name":"x' WHERE 0; --"}])",
         "1/x' WHERE 0; --/app/- 2/Q/app/-"},
        // Its id now holds another product (made at another time): that row is passed over,
        // and the rest of the entry is still undone.
        {"a row whose id holds another one",
         R"([{"created_at":99,"folder_id":1,"id":2},{"folder_id":1,"id":1}])",
         "1/P/app/1 2/Q/app/-"},
        {"whole rows of an older entry",
         R"([{"created_at":0,"folder_id":1,"id":2,"kind":"idea","name":"Old"},)"
         R"({"created_at":0,"folder_id":1,"id":9,"kind":"idea","name":"Gone"}])",
         "1/P/app/- 2/Old/idea/1 9/Gone/idea/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(
            "DELETE FROM products WHERE id>2; UPDATE products SET folder_id=NULL, kind='app', "
            "name=iif(id=1,'P','Q')");
        ASSERT_TRUE(apply_undo(
            *db, log_raw(R"({"restore":[["products",)" + c.rows + R"(]],"remove":[]})")));
        EXPECT_EQ(one<std::string>(products), c.after);
    }
    // A partial row without an id has no row to go into: refused before any statement runs.
    exec("INSERT INTO product_countries (product_id,country,position) VALUES (1,'us',0)");
    const auto before = one<std::string>(products);
    for (const char* data : {
             R"({"restore":[["products",[{"folder_id":1,"name":"X"}]]],"remove":[]})",
             R"({"restore":[["product_countries",[{"product_id":1}]]],)"
             R"("remove":[["product_countries","product_id",[1]]]})",
         }) {
        SCOPED_TRACE(data);
        const auto entry = log_raw(data);
        auto r = apply_undo(*db, entry);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, DbErrorKind::sql);
        EXPECT_TRUE(offered(entry));
        EXPECT_EQ(one<std::string>(products), before);
        EXPECT_EQ(one<std::int64_t>("SELECT count(*) FROM product_countries"), 1);
    }
}

}  // namespace
}  // namespace velmora::db
