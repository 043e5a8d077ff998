/*
 * Checks that a Play consent is stored in the settings with its kind, version and time, that a
 * later one replaces it, and that an unknown kind is refused.
 */
#include "velmora/engine/checks/play_consent.hpp"

#include <gtest/gtest.h>

#include "checks/support/check_engine.hpp"

namespace velmora::engine {
namespace {

class PlayConsentTest : public testing::CheckEngineTest {};

TEST_F(PlayConsentTest, OnlyTheTwoKindsAreRecorded) {
    // Kinds are compared exactly: a capital letter or a blank at either end is enough to be
    // refused.
    for (const char* bad : {"Own", " own", "", "notice "}) {
        auto r = record_play_consent(*engine, bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().code, "VALIDATION_FAILED");
        EXPECT_EQ(r.error().message, "Unknown permission.");
    }
    EXPECT_FALSE(settings_snapshot(*engine).play_consent.has_value());
    ASSERT_TRUE(record_play_consent(*engine, "notice"));
    // Moves on from 22:13:20, so the stored time shows which of the two consents it belongs to.
    clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(record_play_consent(*engine, "own"));
    const auto consent = settings_snapshot(*engine).play_consent;
    ASSERT_TRUE(consent.has_value());
    EXPECT_EQ(consent->kind, "own");
    EXPECT_EQ(consent->version, 1u);
    EXPECT_EQ(consent->at, "2023-11-14T22:13:25+00:00");
}

}  // namespace
}  // namespace velmora::engine
