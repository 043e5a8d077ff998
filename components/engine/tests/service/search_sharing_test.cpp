/*
 * Follows a search answer from recording to delivery. record_search_results stores the answer
 * first, then queues it for sharing and raises the event; a failure to store stops the rest, while
 * a failure to queue is only logged. share_search_results and share_play_results do the queueing
 * alone, and only while the sharing setting is on. The queued rows are later sent by
 * deliver_outbox.
 */
#include "velmora/engine/service/search_sharing.hpp"

#include <gtest/gtest.h>

#include "service/support/service_engine.hpp"
#include "velmora/db/foundation/outbox.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/keywords/tracked.hpp"
#include "velmora/db/library/product_edits.hpp"
#include "velmora/engine/service/outbox_delivery.hpp"
#include "velmora/engine/service/signing.hpp"
#include "velmora/engine/testing/found_app.hpp"

namespace velmora::engine {
namespace {

using nlohmann::json;

using testing::found_app;

class SearchSharingTest : public testing::ServiceEngineTest {
  protected:
    // Reads the due rows without removing them, so a test can call it repeatedly and still deliver
    // them afterwards.
    std::vector<db::OutboxItem> queued() { return db::due_outbox(*engine->db).value(); }
    // A tracked search of an idea; answers its query id.
    std::int64_t tracked_query(const std::string& text) {
        // A query exists only once a product tracks its keyword, so the product comes first.
        // Taking the first query to check relies on the database being empty before this call.
        db::NewProduct p;
        p.kind = "idea";
        p.name = "Idea";
        p.countries = {"us"};
        const auto id = db::add_product(*engine->db, p).value();
        const std::vector<std::string> keywords = {text};
        const std::vector<core::CountryCode> countries = {"us"};
        EXPECT_TRUE(db::track_keywords(*engine->db, id, keywords, countries, core::Platform::iphone,
                                       "you"));
        return db::queries_to_check(*engine->db).value().at(0).query_id;
    }
    std::optional<std::string> stored_source(std::int64_t query_id) {
        auto reader = db::read_connection(*engine->db);
        auto got =
            reader->query_one<std::string>("SELECT source FROM latest WHERE query_id=?1", query_id);
        return got ? std::optional(*got) : std::nullopt;
    }
};

TEST_F(SearchSharingTest, ARecordedAnswerIsStoredSharedAndAnnounced) {
    const auto query = tracked_query("Photo Editor");
    // The run without sharing must come first: queued rows stay in the outbox, so a row from the
    // sharing run would break the expected count of 0.
    for (const bool sharing : {false, true}) {
        SCOPED_TRACE(sharing);
        engine->settings.shared_results = sharing;
        ASSERT_TRUE(record_search_results(*engine, query, "Photo Editor", "us",
                                          core::Platform::iphone,
                                          {found_app("101"), found_app("102")}));
        // The answer is stored and announced in both runs; the setting decides only about the
        // outbox.
        EXPECT_EQ(stored_source(query), "device");
        EXPECT_EQ(event_types(), (std::vector<std::string>{"keyword"}));
        const auto items = queued();
        ASSERT_EQ(items.size(), sharing ? 1u : 0u);
        if (sharing) {
            EXPECT_EQ(items[0].payload["keyword"], "photo editor");
            EXPECT_EQ(items[0].payload["at"], "2026-03-01T10:00:00+00:00");
            EXPECT_EQ(items[0].payload["apps"], json({101, 102}));
        }
    }
}

TEST_F(SearchSharingTest, ARecordingFailureSharesAndAnnouncesNothing) {
    // No such query: the answer cannot be stored.
    const auto r = record_search_results(*engine, 4242, "maps", "us", core::Platform::iphone,
                                         {found_app("1")}, std::nullopt);
    EXPECT_FALSE(r);
    // The event must not be raised for an answer that was not stored, as listeners would find
    // nothing new.
    EXPECT_TRUE(event_types().empty());
    EXPECT_TRUE(queued().empty());
}

TEST_F(SearchSharingTest, AQueueingFailureStillRecordsAndAnnounces) {
    const auto query = tracked_query("maps");
    // The byte 0xff is not valid UTF-8, so the payload cannot be written as JSON text and queueing
    // fails. The answer is still stored under its query id.
    ASSERT_TRUE(record_search_results(*engine, query, "maps", std::string("\xff"),
                                      core::Platform::iphone, {found_app("1")}));
    EXPECT_EQ(stored_source(query), "device");
    EXPECT_EQ(event_types(), (std::vector<std::string>{"keyword"}));
    EXPECT_TRUE(queued().empty());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning outbox: ")) << lines[0];
}

TEST_F(SearchSharingTest, AnAnswerIsQueuedOncePerSecondAndDeliveredSigned) {
    const std::vector<core::AppInfo> apps = {found_app("101"), found_app("+102"), found_app("1a")};
    share_search_results(*engine, " Photo   Editor", "us", core::Platform::iphone, kNow, apps);
    // The same answer in the same second gives the same payload text and so the same key, and the
    // outbox keeps one row per key.
    share_search_results(*engine, " Photo   Editor", "us", core::Platform::iphone, kNow, apps);
    auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, "pool");
    const std::string text = items[0].payload.dump();
    EXPECT_EQ(text, R"({"apps":[101,102],"at":"2026-03-01T10:00:00+00:00","country":"us",)"
                    R"("keyword":"photo editor","platform":"iphone","total":2})");
    // The key is made from the payload's text, so the form checked above also decides what counts
    // as a repeat.
    EXPECT_EQ(items[0].idem, "pool-" + sha256_hex(text).substr(0, 32));
    // One second later the "at" field differs, which changes the hash and makes this a new row.
    share_search_results(*engine, " Photo   Editor", "us", core::Platform::iphone, kNow + 1, apps);
    EXPECT_EQ(queued().size(), 2u);

    ASSERT_TRUE(deliver_outbox(*engine).ok());
    const auto sent = fake.requests_to("/v1/pool/results");
    // Both rows travel in one signed request, which the fake counts as two results.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].verified);
    EXPECT_EQ(fake.pool_results().size(), 2u);
}

TEST_F(SearchSharingTest, PlayAnswersAreSharedAsPackageNames) {
    share_play_results(*engine, "Maps", "de", 1'772'344'805, {"com.a", "com.b"});
    const auto items = queued();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, "playpool");
    EXPECT_EQ(items[0].payload["at"], "2026-03-01T06:00:05+00:00");
    // Nine characters of "playpool-" and 32 of the hash.
    EXPECT_EQ(items[0].idem.size(), 41u);
}

TEST_F(SearchSharingTest, NothingIsQueuedWhileSharingIsOff) {
    // The setting is read at each call, so switching it off takes effect at once for both kinds.
    engine->settings.shared_results = false;
    share_search_results(*engine, "maps", "us", core::Platform::iphone, kNow, {found_app("1")});
    share_play_results(*engine, "maps", "us", kNow, {"com.a"});
    EXPECT_TRUE(queued().empty());
}

TEST_F(SearchSharingTest, AQueueingFailureIsOnlyLogged) {
    // The country again cannot be written as JSON text. Sharing must not disturb the search it
    // follows, so one warning line is the only trace.
    share_search_results(*engine, "maps", std::string("\xff"), core::Platform::iphone, kNow,
                         {found_app("1")});
    EXPECT_TRUE(queued().empty());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning outbox: ")) << lines[0];
}

}  // namespace
}  // namespace velmora::engine
