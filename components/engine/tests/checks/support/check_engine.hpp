/*
 * Gives tests an engine wired by hand around a real database file, with helpers that insert rows,
 * read values back and drain events. SetUp goes in the order of dependence: clock, database,
 * engine, subscription. Callers choose the row ids and pass them on: an app's id goes into product
 * or rival, and a product's id into rival or track. The rows go straight into the tables, so no
 * engine code runs to add them.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "velmora/core/time/clock.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/open.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/testing/fake_source.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::engine::testing {

// An engine over a real database in a temp folder, a manual clock and a scripted store, with a
// subscription to its events. Library rows are written with plain SQL.
class CheckEngineTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t kStart = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

    void SetUp() override {
        clock.set_now_secs(kStart);
        // SetUp, unlike a constructor, calls a derived fixture's override of data_folder. The
        // clock is set first because the database gets a pointer to it and may read the time while
        // opening.
        db = db::open_db((data_folder() / "velmora.db").string(), db::OpenOptions{&clock}).value();
        engine = std::make_shared<Engine>();
        engine->db = db;
        engine->clock = &clock;
        engine->source = source;
        engine->catch_up_source = source;
        engine->settings = default_settings();
        events.emplace(engine->events.subscribe());
    }

    // Where the database is: the temp folder, unless a test keeps it elsewhere.
    virtual std::filesystem::path data_folder() const { return dir.path(); }

    // ASSERT_TRUE returns from exec alone, not from its caller: a failed statement is recorded
    // with its SQL, and the helper or test that called exec runs on.
    void exec(const std::string& sql) {
        ASSERT_TRUE(db::write_transaction(*db, [&](db::WriteTx& w) { return w.execute(sql); }))
            << sql;
    }
    template <class T>
    T value(const std::string& sql) {
        auto reader = db::read_connection(*db);
        return reader->query_one<T>(sql).value();
    }
    std::int64_t count(const std::string& table_and_where) {
        return value<std::int64_t>("SELECT count(*) FROM " + table_and_where);
    }
    void set_settings(const std::function<void(Settings&)>& change) {
        std::unique_lock lock(engine->settings_mutex);
        change(engine->settings);
    }
    // Every event sent since the last call.
    std::vector<nlohmann::json> take_events() {
        std::vector<nlohmann::json> out;
        for (;;) {
            // The first status that is not a value ends the loop, so an event another thread sends
            // after that waits for the next call.
            auto got = events->try_receive();
            if (got.status != decltype(got)::Status::value)
                break;
            out.push_back(*got.value);
        }
        return out;
    }
    static std::vector<std::string> types(const std::vector<nlohmann::json>& list) {
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e.value("type", ""));
        return out;
    }

    // An App Store app row; answers its id.
    std::int64_t app(std::int64_t id, const std::string& key, const std::string& name,
                     const std::string& store = "ios") {
        // Text goes between the quotes as it is, here and in the helpers below, so an apostrophe
        // has to come in doubled.
        exec(
            fmt::format("INSERT INTO apps (id,store,key,name,seen_at) VALUES ({},'{}','{}','{}',1)",
                        id, store, key, name));
        return id;
    }
    // A product with its countries (the first is the main one).
    void product(std::int64_t id, const std::string& kind, const std::string& name,
                 std::optional<std::int64_t> ios, std::vector<std::string> countries,
                 std::optional<std::int64_t> play = std::nullopt, bool paused = false) {
        // A missing store app becomes SQL NULL, not 0. The position is the id, so sorting by
        // position sorts by id.
        exec(fmt::format(
            "INSERT INTO products (id,kind,name,ios_app,play_app,position,paused,created_at) "
            "VALUES ({},'{}','{}',{},{},{},{},1)",
            id, kind, name, ios ? std::to_string(*ios) : "NULL",
            play ? std::to_string(*play) : "NULL", id, paused ? 1 : 0));
        // Countries {us, de} are stored as us at 0 and de at 1. The insert names no columns, so it
        // depends on the table's column order.
        for (std::size_t i = 0; i < countries.size(); ++i) {
            exec(fmt::format("INSERT INTO product_countries VALUES ({},'{}',{})", id, countries[i],
                             i));
        }
    }
    void rival(std::int64_t id, std::int64_t product_id, const std::string& name,
               std::optional<std::int64_t> ios, std::optional<std::int64_t> play = std::nullopt) {
        exec(
            fmt::format("INSERT INTO rivals (id,product_id,name,ios_app,play_app,position,"
                        "created_at) VALUES ({},{},'{}',{},{},{},1)",
                        id, product_id, name, ios ? std::to_string(*ios) : "NULL",
                        play ? std::to_string(*play) : "NULL", id));
    }
    // A query of a keyword (created when missing) tracked by the product.
    std::int64_t track(std::int64_t product_id, std::int64_t query_id, const std::string& text,
                       const std::string& country, const std::string& platform = "iphone") {
        // The text is stored as its own norm and looked up by it below, so pass it already
        // normalised. With OR IGNORE a second product can track the same query: both inserts are
        // skipped and just the tracked row is added.
        exec(fmt::format("INSERT OR IGNORE INTO keywords (text,norm) VALUES ('{0}','{0}')", text));
        exec(
            fmt::format("INSERT OR IGNORE INTO queries (id,keyword_id,country,platform) "
                        "SELECT {},id,'{}','{}' FROM keywords WHERE norm='{}'",
                        query_id, country, platform, text));
        exec(fmt::format("INSERT INTO tracked (product_id,query_id,added_at) VALUES ({},{},1)",
                         product_id, query_id));
        return query_id;
    }

    // Members are destroyed in reverse order, so the engine and the database are released before
    // the clock they point to and the folder that holds the file. Keep dir and clock ahead of
    // them.
    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<db::Db> db;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<Engine> engine;
    std::optional<BroadcastReceiver<EngineEvent>> events;
};

}  // namespace velmora::engine::testing
