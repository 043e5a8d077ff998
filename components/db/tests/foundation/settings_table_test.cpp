/*
 * Checks the settings store against a real database file: JSON values go in through the save
 * functions and are read back as raw text, as JSON or as an integer. Each test gets its own
 * temporary directory and database, so keys never carry over between tests.
 */
#include "velmora/db/foundation/settings_table.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "velmora/db/foundation/open.hpp"
#include "velmora/testing/temp_dir.hpp"

namespace velmora::db {
namespace {

using nlohmann::json;

class SettingsTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db = open_db((dir / "velmora.db").string(), OpenOptions{&clock}).value();
    }
    // Stores the text as given, skipping JSON serialization, so a test can plant rows such as "not
    // json" for the readers.
    void put_raw(const std::string& key, const std::string& text) {
        ASSERT_TRUE(
            write_transaction(*db, [&](WriteTx& w) { return upsert_setting(w, key, text); }));
    }
    // Members are destroyed in reverse order, so this handle to the database is released before
    // the clock and directory it was opened with.
    velmora::testing::TempDir dir;
    core::ManualClock clock;
    std::shared_ptr<Db> db;
};

TEST_F(SettingsTableTest, ValuesAreStoredAsCompactSortedJsonAndReplaced) {
    EXPECT_EQ(read_setting_text(*db, "tickets").value(), std::nullopt);
    ASSERT_TRUE(save_setting_value(*db, "tickets", json{{"z", 1}, {"a", json::array({1, 2})}}));
    EXPECT_EQ(read_setting_text(*db, "tickets").value(), R"({"a":[1,2],"z":1})");
    // A stored JSON null is the text "null", distinct from the nullopt of an absent key.
    ASSERT_TRUE(save_setting_value(*db, "tickets", nullptr));
    EXPECT_EQ(read_setting_text(*db, "tickets").value(), "null");
    EXPECT_EQ(read_setting_json(*db, "tickets"), json(nullptr));
}

TEST_F(SettingsTableTest, AValueThatCannotBeWrittenChangesNothing) {
    ASSERT_TRUE(save_setting_value(*db, "k", "before"));
    // The bytes 0xff 0xfe are not valid UTF-8, so serialization fails and the earlier value stays.
    const auto r = save_setting_value(*db, "k", std::string("\xff\xfe"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DbErrorKind::json);
    EXPECT_EQ(read_setting_text(*db, "k").value(), R"("before")");
}

TEST_F(SettingsTableTest, NumbersReadOnlyFromWholeJsonIntegers) {
    ASSERT_TRUE(write_setting_number(*db, "config_at", -42));
    EXPECT_EQ(read_setting_number(*db, "config_at"), -42);
    // One past INT64_MAX gives nullopt rather than a wrapped number, and 3.0 is refused although
    // its value is whole.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1700000000", 1'700'000'000},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"3.0", std::nullopt},
        {"\"3\"", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        put_raw("n", text);
        EXPECT_EQ(read_setting_number(*db, "n"), expected) << text;
    }
    EXPECT_EQ(read_setting_number(*db, "absent"), std::nullopt);
}

}  // namespace
}  // namespace velmora::db
