/*
 * Checks the operations behind the connection for AI clients: its status, the last client
 * activity, the setup file of a client and the replacing of the token. Activity is noted through
 * note_ai_seen, read back through the ai operation and kept in the ai_seen setting, so several
 * tests restart the engine to see what was really stored. The token lives both in the keychain and
 * in the engine, and the tests hold the two against the status. HOME and XDG_CONFIG_HOME point
 * into a temporary folder, which keeps the setup test out of the real home.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "../api_fixture.hpp"
#include "velmora/api/ops/ai_seen.hpp"
#include "velmora/db/foundation/settings_table.hpp"
#include "velmora/engine/host/engine_status.hpp"

namespace velmora::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// A keychain that refuses every write.
class RefusingSecrets final : public stores::SecretStore {
  public:
    std::optional<std::string> read_secret(std::string_view) override { return std::nullopt; }
    core::Result<void, std::string> write_secret(std::string_view, std::string_view) override {
        // The last test expects this text, word for word, as the message of the failed operation.
        return std::unexpected(std::string("keychain locked"));
    }
    void delete_secret(std::string_view) override {}
};

class AiOpsTest : public testing::ApiFixture {
  protected:
    // The engine is opened before HOME moves, so ai.setup has to look up the home folder when it
    // is called. The environment belongs to the whole process: two of these tests cannot run at
    // once in one process.
    void SetUp() override {
        ApiFixture::SetUp();
        previous_home = std::getenv("HOME");
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    }
    void TearDown() override {
        ApiFixture::TearDown();
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", previous_home.c_str(), 1);
    }

    // Calls the base SetUp and not the one above, which would take the temporary home for the
    // previous one and put that back at the end. The old engine is let go before the data folder
    // is opened again.
    void reopen() {
        engine_.reset();
        ApiFixture::SetUp();
    }

    // Writes the setting directly, so that text note_ai_seen would not produce can be stored. A
    // failed assertion leaves this helper but not the test that called it.
    void store_seen(std::string_view text) {
        ASSERT_TRUE(db::write_transaction(
            *engine_->db, [&](db::WriteTx& w) { return db::upsert_setting(w, "ai_seen", text); }));
    }

    // A copy, because the pointer from getenv may no longer hold once setenv has run.
    std::string previous_home;
    velmora::testing::TempDir home;
};

TEST_F(AiOpsTest, StatusWithTheConnectionOff) {
    auto status = ok("ai");
    EXPECT_TRUE(status["address"].is_null());
    ASSERT_TRUE(status["token"].is_string());
    EXPECT_EQ(status["token"].get<std::string>().size(), 43u);
    EXPECT_EQ(status["token"], *secrets->read_secret("ai-token")) << "the keychain's token";
    EXPECT_FALSE(status["program"].get<std::string>().empty());
    EXPECT_TRUE(status["last"].is_null()) << "no client has connected yet";

    {
        // The block ends the lock before the status is asked for on the same thread, which may
        // need this mutex.
        std::lock_guard lock(engine_->mcp_address_mutex);
        engine_->mcp_address = "http://127.0.0.1:4321/mcp";
    }
    EXPECT_EQ(ok("ai")["address"], "http://127.0.0.1:4321/mcp");
}

TEST_F(AiOpsTest, ActivityIsShownStoredAndAnnounced) {
    clock.set_now_secs(1'800'000'000);
    // Subscribed before the note, because try_receive looks once and does not wait.
    auto events = engine::subscribe_events(*engine_);
    note_ai_seen(*engine_, "Claude", "connected");
    EXPECT_EQ(ok("ai")["last"],
              (json{{"client", "Claude"}, {"text", "connected"}, {"at", 1'800'000'000}}));
    auto event = events.try_receive();
    ASSERT_TRUE(event.value);
    // The event says only that something changed; who did what is read by asking for the status
    // again.
    EXPECT_EQ(*event.value, (json{{"type", "ai"}}));

    clock.set_now_secs(1'800'000'060);
    note_ai_seen(*engine_, "Claude", "used Research a keyword");
    EXPECT_EQ(ok("ai")["last"]["text"], "used Research a keyword");

    reopen();
    // Read after the restart, since a note may wait for the writer until the engine stops. The
    // stored form is a list of client, text and seconds, and the second note has replaced the
    // first.
    EXPECT_EQ(db::read_setting_text(*engine_->db, "ai_seen").value(),
              R"(["Claude","used Research a keyword",1800000060])");
    EXPECT_EQ(
        ok("ai")["last"],
        (json{{"client", "Claude"}, {"text", "used Research a keyword"}, {"at", 1'800'000'060}}))
        << "the previous run's activity after a restart";
}

// A long write (an import, an undo) holds the database's writer: a note is shown at once without
// waiting for it, only the newest of the notes that came meanwhile is stored, and one still
// waiting when the engine stops is stored by the stop, so the next run shows it.
TEST_F(AiOpsTest, ActivityIsNotedWithoutWaitingForTheWriterAndStoredBeforeTheEngineStops) {
    // The first promise tells the test that the writer is held, the second lets the long write
    // finish.
    std::promise<void> holding;
    std::promise<void> release;
    // The thread takes its own copy of the db pointer, because engine_ is reset while the write
    // still runs.
    std::thread long_write([db = engine_->db, &holding, released = release.get_future()] {
        (void)db::write_transaction(*db, [&](db::WriteTx&) -> db::DbResult<void> {
            holding.set_value();
            released.wait();
            return {};
        });
    });
    // Without this wait the notes could come before the long write, and the test would prove
    // nothing.
    holding.get_future().wait();
    auto noted = std::async(std::launch::async, [&] {
        clock.set_now_secs(1'800'000'000);
        note_ai_seen(*engine_, "Claude", "used List apps");
        clock.set_now_secs(1'800'000'005);
        note_ai_seen(*engine_, "Cursor", "used Check status");
    });
    const bool without_waiting = noted.wait_for(10s) == std::future_status::ready;
    // An ASSERT would return here and destroy long_write while it is still joinable, which ends
    // the program.
    EXPECT_TRUE(without_waiting) << "the note waited for the writer";
    if (without_waiting) {
        EXPECT_EQ(ok("ai")["last"]["client"], "Cursor");
    }
    // The engine stops while the note still waits for the writer.
    auto stopped = std::async(std::launch::async, [&] { engine_.reset(); });
    // Let go only after the stop was launched; earlier, the note could be stored before the stop
    // had anything left to do.
    release.set_value();
    long_write.join();
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    noted.wait();

    open_data_folder();
    // Claude's note from five seconds earlier was overtaken while the writer was held, so Cursor's
    // is the one stored.
    EXPECT_EQ(db::read_setting_text(*engine_->db, "ai_seen").value(),
              R"(["Cursor","used Check status",1800000005])");
    EXPECT_EQ(ok("ai")["last"]["client"], "Cursor") << "the previous run's activity";
}

TEST_F(AiOpsTest, UnreadableStoredActivityIsNoActivity) {
    // Each text breaks the stored form in one way: not a list, not JSON, too short, a number as
    // client, a time given as text, too long. The valid text after the loop shows that the setting
    // is read afresh for each status.
    for (const char* stored : {"{}", "not json", R"(["a","b"])", R"([1,"b",3])", R"(["a","b","3"])",
                               R"(["a","b",3,4])"}) {
        store_seen(stored);
        EXPECT_TRUE(ok("ai")["last"].is_null()) << stored;
    }
    store_seen(R"(["Cursor","connected",5])");
    EXPECT_EQ(ok("ai")["last"]["client"], "Cursor");
}

TEST_F(AiOpsTest, SetupOnlyForClientsSetUpThroughAFile) {
    // CURSOR is refused although cursor is accepted below, so case counts.
    for (const char* client : {"Claude-Desktop", "CURSOR", "zed", ""}) {
        auto error = fails("ai.setup", json{{"client", client}});
        EXPECT_EQ(error.code, "VALIDATION_FAILED") << client;
        EXPECT_EQ(error.message, "This app is set up with a command.") << client;
    }
    EXPECT_FALSE(fs::exists(home / ".cursor"));
    EXPECT_EQ(fails("ai.setup").code, "VALIDATION_FAILED") << "client is required";
    // The missing .cursor folder is what marks the app as absent; once it is created, the same
    // call succeeds.
    EXPECT_EQ(fails("ai.setup", json{{"client", "cursor"}}).message,
              "This app is not on this computer, or it was never opened.");

    fs::create_directories(home / ".cursor");
    auto made = ok("ai.setup", json{{"client", "cursor"}});
    EXPECT_EQ(made["file"], (home / ".cursor" / "mcp.json").string());
    // There was no mcp.json to save yet. The second setup finds one, so it answers with a backup.
    EXPECT_TRUE(made["backup"].is_null());

    {
        // The stream must be closed by the end of this block, or setup could read a file that is
        // not fully written.
        std::ofstream out(home / ".cursor" / "mcp.json");
        out << R"({"mcpServers":{"other":{"command":"x"}}})";
    }
    auto again = ok("ai.setup", json{{"client", "cursor"}});
    EXPECT_TRUE(again["backup"].is_string());
    std::ifstream in(home / ".cursor" / "mcp.json");
    auto written = json::parse(in);
    // Setup adds its own entry beside the servers already listed and does not replace them.
    EXPECT_TRUE(written["mcpServers"].contains("other"));
    EXPECT_EQ(written["mcpServers"]["velmora"]["args"], json::array({"--mcp"}));
}

TEST_F(AiOpsTest, NewTokenReplacesTheOldOne) {
    auto before = ok("ai")["token"].get<std::string>();
    // The answer does not carry the new token; a caller gets it by asking for the status.
    EXPECT_TRUE(ok("ai.newToken").is_null());
    auto after = ok("ai")["token"].get<std::string>();
    EXPECT_EQ(after.size(), 43u);
    EXPECT_NE(after, before);
    EXPECT_EQ(*secrets->read_secret("ai-token"), after);
    std::shared_lock lock(engine_->ai_token_mutex);
    EXPECT_EQ(engine_->ai_token, after) << "the connection server checks against this one";
}

TEST_F(AiOpsTest, NewTokenThatCannotBeStoredKeepsTheOldOne) {
    auto before = ok("ai")["token"].get<std::string>();
    // Swapped after the engine has its token. This keychain reads as empty, so the token in the
    // last check comes from the engine's own copy.
    engine_->secrets = std::make_shared<RefusingSecrets>();
    auto error = fails("ai.newToken");
    EXPECT_EQ(error.code, "INTERNAL");
    EXPECT_EQ(error.message, "keychain locked");
    EXPECT_FALSE(error.detail);
    EXPECT_EQ(ok("ai")["token"], before);
}

}  // namespace
}  // namespace velmora::api
