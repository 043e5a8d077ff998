#include "velmora/engine/host/update_settings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/engine_fixture.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/backups.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;
using testing::EngineFixture;

TEST(MergeJsonTest, DeepMergeNotMergePatch) {
    struct Case {
        const char* target;
        const char* patch;
        const char* result;
    };
    const std::vector<Case> cases = {
        {R"({"a":1,"b":{"c":1,"d":2}})", R"({"b":{"c":5}})", R"({"a":1,"b":{"c":5,"d":2}})"},
        {R"({"a":1})", R"({"a":null})", R"({"a":null})"},
        {R"({"a":null})", R"({"a":{"x":1,"y":null}})", R"({"a":{"x":1,"y":null}})"},
        {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
        {R"({"a":1})", R"({"z":{"q":1}})", R"({"a":1,"z":{"q":1}})"},
        {R"({"a":1})", R"("text")", R"("text")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        auto target = nlohmann::ordered_json::parse(c.target);
        merge_json(target, json::parse(c.patch));
        EXPECT_EQ(target.dump(), c.result);
    }
}

class UpdateSettingsTest : public EngineFixture {
  protected:
    void SetUp() override {
        engine = open_ok();
        ASSERT_TRUE(engine);
    }
    std::string stored() { return db::read_setting_text(*engine->db, "settings")->value_or(""); }
    std::size_t events_seen(BroadcastReceiver<EngineEvent>& r) {
        std::size_t n = 0;
        while (r.try_receive().status == Received<EngineEvent>::Status::value)
            ++n;
        return n;
    }
    std::shared_ptr<Engine> engine;
};

TEST_F(UpdateSettingsTest, AChangeIsNormalisedStoredPutInForceAndAnnounced) {
    auto events = subscribe_events(*engine);
    auto ticket = engine->wake.arm();
    auto got = update_settings(*engine, json::parse(R"({"checkAt":"7:05","aiPort":1023,"x":1})"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->check_at, "07:05");
    EXPECT_EQ(got->ai_port, 4790);
    EXPECT_EQ(settings_snapshot(*engine), *got);
    EXPECT_EQ(stored(), stored_settings_text(*got));
    EXPECT_EQ(stored().find("\"x\""), std::string::npos);
    EXPECT_EQ(events_seen(events), 1u);
    EXPECT_TRUE(engine->wake.wait_for(ticket, clock, std::chrono::seconds(1)));
    // The empty patch still stores and announces.
    ASSERT_TRUE(update_settings(*engine, json::object()));
    EXPECT_EQ(events_seen(events), 1u);
}

TEST_F(UpdateSettingsTest, ADeepMergeKeepsTheRuleChannels) {
    ASSERT_TRUE(
        update_settings(*engine, json::parse(R"({"alerts":{"rules":{"top":{"email":true}}}})")));
    auto got = update_settings(*engine, json::parse(R"({"alerts":{"rules":{"top":{"value":3}}}})"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->alerts.rules.at("top"), (Rule{3, true, true, false}));
    EXPECT_EQ(got->alerts.rules.at("move"), default_alerts().rules.at("move"));
    EXPECT_EQ(got->alerts.when, "now");
    // A new rule name is dropped by the normalisation.
    auto extra = update_settings(*engine, json::parse(R"({"alerts":{"rules":{"new":{}}}})"));
    EXPECT_EQ(extra->alerts.rules.size(), 9u);
}

TEST_F(UpdateSettingsTest, PatchesThatDoNotReadChangeNothing) {
    auto events = subscribe_events(*engine);
    const std::string before = stored();
    const Settings in_force = settings_snapshot(*engine);
    for (const char* patch : {R"({"rivalsEvery":2.5})", R"({"aiPort":70000})", R"({"aiPort":-1})",
                              R"({"checkAt":null})", R"({"alerts":null})", R"("text")", R"(5)",
                              R"([])", R"([5,6])", R"(null)", R"(true)", R"({"backupFolder":"b"})",
                              R"({"playConsent":{"kind":"own","version":1}})"}) {
        SCOPED_TRACE(patch);
        auto got = update_settings(*engine, json::parse(patch));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, "VALIDATION_FAILED");
        EXPECT_EQ(got.error().message, "Something in that request was not right.");
        ASSERT_TRUE(got.error().detail);
        EXPECT_EQ(got.error().detail->find(" at line "), std::string::npos);
    }
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(settings_snapshot(*engine), in_force);
    EXPECT_EQ(events_seen(events), 0u);
}

TEST(MergeJsonTest, DeepAndWidePatchesMergeWithoutRecursion) {
    // Both sides nested 100,000 levels: each level is an object merge.
    std::string deep;
    for (int k = 0; k < 100'000; ++k)
        deep += "{\"a\":";
    std::string tail(100'000, '}');
    auto target = nlohmann::ordered_json::parse(deep + "1" + tail);
    merge_json(target, json::parse(deep + "2" + tail));
    const nlohmann::ordered_json* inner = &target;
    while (inner->is_object())
        inner = &(*inner)["a"];
    EXPECT_EQ(*inner, 2);

    // 100,000 members, half of them new: each is found or added once, in order. (The target is
    // filled through its vector: the library's own insert looks each name up among all members.)
    using Members = nlohmann::ordered_json::object_t;
    nlohmann::ordered_json wide = nlohmann::ordered_json::object();
    auto& filled = static_cast<Members::Container&>(wide.get_ref<Members&>());
    std::string patch_text = "{";
    for (int k = 0; k < 100'000; ++k) {
        filled.emplace_back("t" + std::to_string(k), k);
        patch_text +=
            fmt::format("{}\"{}{}\":{}", k == 0 ? "" : ",", k % 2 == 0 ? "t" : "p", k, -k);
    }
    merge_json(wide, json::parse(patch_text + "}"));
    ASSERT_EQ(wide.size(), 150'000u);
    const auto& members = static_cast<const Members::Container&>(wide.get_ref<const Members&>());
    EXPECT_EQ(members.front().first, "t0");
    EXPECT_EQ(members[2].second, -2);
    EXPECT_EQ(members[3].second, 3);
    EXPECT_EQ(members.back().second, -99'999);
    EXPECT_EQ(members[100'000].first, "p1");
}

TEST_F(UpdateSettingsTest, ARefusalNamesTheMemberThatDidNotRead) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"appsEvery":null})", "appsEvery: invalid type: null, expected i64"},
        {R"({"aiPort":70000})", "aiPort: invalid value: integer `70000`, expected u16"},
        {R"({"onBattery":"yes"})", "onBattery: invalid type: string \"yes\", expected a boolean"},
        {R"({"alerts":{"rules":{"top":{"value":"x"}}}})",
         "alerts.rules.top.value: invalid type: string \"x\", expected f64"},
        {R"({"alerts":{"when":1}})", "alerts.when: invalid type: integer `1`, expected a string"},
        {R"({"playConsent":{"kind":"own","version":1}})", "playConsent: missing field `at`"},
        {R"([])", "invalid type: sequence, expected struct Settings"},
        {R"(["07:00",3])", "invalid type: sequence, expected struct Settings"},
        {R"(5)", "invalid type: integer `5`, expected struct Settings"},
        {R"({"backupFolder":"backups"})",
         "backupFolder: the backup folder must be a full path, starting with /"},
    };
    for (const auto& [patch, detail] : cases) {
        SCOPED_TRACE(patch);
        auto got = update_settings(*engine, json::parse(patch));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, detail);
    }
}

TEST_F(UpdateSettingsTest, AFileWhereTheBackupFolderWouldBeIsRefusedByName) {
    const auto file = engine->data_dir / "a-file";
    std::ofstream(file) << "not a folder";
    ASSERT_TRUE(update_settings(*engine, json{{"backupFolder", "/tmp/kept"}}));
    const std::string before = stored();
    struct Case {
        std::string folder;
        std::string named;  // the file the message names
    };
    const std::vector<Case> cases{
        {file.string(), file.string()},
        {(file / "deeper").string(), file.string()},
        {"/proc/version", "/proc/version"},
        {"/dev/null", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto got = update_settings(*engine, json{{"backupFolder", c.folder}});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, "VALIDATION_FAILED");
        EXPECT_EQ(got.error().message,
                  c.named + " is a file, not a folder. Choose a folder for the backups.");
    }
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(settings_snapshot(*engine).backup_folder, "/tmp/kept");

    // A folder that is not there yet, parents and all, is taken: the first backup makes it.
    const auto fresh = engine->data_dir / "not" / "there" / "yet";
    auto taken = update_settings(*engine, json{{"backupFolder", fresh.string()}});
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_EQ(taken->backup_folder, fresh.string());
    auto made = make_backup(*engine, "");
    ASSERT_TRUE(made) << made.error().detail.value_or("");
    EXPECT_EQ(std::filesystem::path(*made).parent_path(), fresh);

    // One stored before the rule still reads, and other settings still change beside it.
    {
        std::unique_lock lock(engine->settings_mutex);
        engine->settings.backup_folder = file.string();
    }
    auto other = update_settings(*engine, json{{"appsEvery", 4}});
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(other->backup_folder, file.string());
}

TEST_F(UpdateSettingsTest, AnEmptyBackupFolderIsNoFolderAndARelativeOneIsRefused) {
    ASSERT_TRUE(update_settings(*engine, json::parse(R"({"backupFolder":"/tmp/b"})")));
    auto emptied = update_settings(*engine, json::parse(R"({"backupFolder":""})"));
    ASSERT_TRUE(emptied);
    EXPECT_FALSE(emptied->backup_folder);
    EXPECT_NE(stored().find(R"("backupFolder":null)"), std::string::npos) << stored();
    // Backups then go to the data folder's own "backups".
    auto made = make_backup(*engine, "");
    ASSERT_TRUE(made) << made.error().detail.value_or("");
    EXPECT_EQ(std::filesystem::path(*made).parent_path(), engine->data_dir / "backups");
    for (const char* folder : {"backups", "./b", "../b", "~/b", " /b"}) {
        SCOPED_TRACE(folder);
        auto got = update_settings(*engine, json{{"backupFolder", folder}});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, "VALIDATION_FAILED");
        EXPECT_FALSE(settings_snapshot(*engine).backup_folder);
    }
    // A relative folder stored before does not block changing other settings.
    {
        std::unique_lock lock(engine->settings_mutex);
        engine->settings.backup_folder = "old/relative";
    }
    auto other = update_settings(*engine, json{{"appsEvery", 4}});
    ASSERT_TRUE(other) << other.error().detail.value_or("");
    EXPECT_EQ(other->apps_every, 4);
}

TEST_F(UpdateSettingsTest, NullClearsOptionalFieldsAndConsentsMerge) {
    ASSERT_TRUE(update_settings(*engine, json::parse(R"({"backupFolder":"/tmp/b"})")));
    EXPECT_FALSE(update_settings(*engine, json::parse(R"({"backupFolder":null})"))->backup_folder);
    ASSERT_TRUE(update_settings(
        *engine, json::parse(R"({"playConsent":{"kind":"own","version":1,"at":"t"}})")));
    auto merged = update_settings(*engine, json::parse(R"({"playConsent":{"kind":"notice"}})"));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->play_consent, (PlayConsent{"notice", 1, "t"}));
}

TEST_F(UpdateSettingsTest, AFailedStoreChangesNothing) {
    auto events = subscribe_events(*engine);
    {
        auto writer = engine->db->lock_writer();
        ASSERT_TRUE(writer->execute(
            "CREATE TRIGGER no_settings BEFORE INSERT ON settings WHEN NEW.key='settings' "
            "BEGIN SELECT RAISE(ABORT,'refused'); END"));
    }
    auto got = update_settings(
        *engine, json::parse(R"({"appsEvery":3,"playProxy":"http://ann:pw@proxy.example:8080"})"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "INTERNAL");
    EXPECT_EQ(settings_snapshot(*engine), default_settings());
    EXPECT_EQ(events_seen(events), 0u);
    EXPECT_FALSE(secrets->read_secret("play-proxy"));
}

TEST_F(UpdateSettingsTest, AProxyPasswordGoesToTheSecretsNotTheTable) {
    secrets->put("play-proxy", "old");
    auto got = update_settings(
        *engine, json::parse(R"({"playProxy":"http://ann:s3cret@proxy.example:8080"})"));
    ASSERT_TRUE(got);
    EXPECT_EQ(secrets->read_secret("play-proxy"), "s3cret");
    ASSERT_TRUE(got->play_proxy);
    EXPECT_EQ(got->play_proxy->find("s3cret"), std::string::npos);
    EXPECT_NE(got->play_proxy->find("ann"), std::string::npos);
    EXPECT_EQ(stored().find("s3cret"), std::string::npos);

    // The address is kept as it was given, only without the password.
    auto plain =
        update_settings(*engine, json::parse(R"({"playProxy":"http://u:pw@proxy.example:8080"})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->play_proxy, "http://u@proxy.example:8080");
    EXPECT_EQ(secrets->read_secret("play-proxy"), "pw");
}

TEST_F(UpdateSettingsTest, ConcurrentUpdatesBothSurviveInStoredOrder) {
    std::jthread a([&] {
        for (int i = 0; i < 20; ++i)
            update_settings(*engine, json::parse(R"({"appsEvery":3})"));
    });
    std::jthread b([&] {
        for (int i = 0; i < 20; ++i)
            update_settings(*engine, json::parse(R"({"ideasEvery":9})"));
    });
    a.join();
    b.join();
    const Settings s = settings_snapshot(*engine);
    EXPECT_EQ(s.apps_every, 3);
    EXPECT_EQ(s.ideas_every, 9);
    EXPECT_EQ(stored(), stored_settings_text(s));
}

}  // namespace
}  // namespace velmora::engine
