/*
 * Pins the two texts of each StoreError kind, the one for display and the one for debugging, along
 * with the kinds' numeric order, their fields and equality.
 */
#include "velmora/stores/http/store_error.hpp"

#include <gtest/gtest.h>

namespace velmora::stores {
namespace {

using namespace std::chrono_literals;

// One row of the table: an error with the exact text expected from display_store_error and from
// debug_store_error.
struct ErrorTexts {
    StoreError error;
    const char* display;
    const char* debug;
};

TEST(StoreError, DisplayAndDebugTextsOfEveryKind) {
    // The delay of slowed shows up in the debug text alone. An empty unreadable text still leaves
    // the colon and space at the end, and quotes, backslashes and newlines are escaped for
    // debugging but displayed as they are.
    const ErrorTexts cases[] = {
        {StoreError::slowed(), "the store slowed us down", "Slowed { retry_after: none }"},
        {StoreError::slowed(120s), "the store slowed us down", "Slowed { retry_after: 120 }"},
        {StoreError::offline(), "no connection", "Offline"},
        {StoreError::timeout(), "the store took too long to answer", "Timeout"},
        {StoreError::http(503), "the store answered 503", "Http(503)"},
        {StoreError::http(404), "the store answered 404", "Http(404)"},
        {StoreError::unreadable("no name"), "the store page could not be read: no name",
         "Unreadable(\"no name\")"},
        {StoreError::unreadable(""), "the store page could not be read: ", "Unreadable(\"\")"},
        {StoreError::unreadable("say \"hi\"\\\n"),
         "the store page could not be read: say \"hi\"\\\n",
         "Unreadable(\"say \\\"hi\\\"\\\\\\n\")"},
        {StoreError::not_found(), "not in this store", "NotFound"},
        {StoreError::not_allowed(), "this address is closed to automated visits", "NotAllowed"},
        {StoreError::proxy_down(), "the proxy did not answer", "ProxyDown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_store_error(c.error), c.display) << c.debug;
        EXPECT_EQ(debug_store_error(c.error), c.debug);
    }
}

TEST(StoreError, KindsKeepTheirOrderAndFields) {
    // With 0 for the first and 7 for the last of eight kinds, adding one in between or moving
    // either end fails here.
    EXPECT_EQ(static_cast<int>(StoreError::slowed().kind()), 0);
    EXPECT_EQ(static_cast<int>(StoreError::proxy_down().kind()), 7);
    const auto slowed = StoreError::slowed(5s);
    EXPECT_EQ(slowed.retry_after(), 5s);
    EXPECT_EQ(StoreError::http(302).status(), 302);
    EXPECT_EQ(StoreError::unreadable("x").text(), "x");
    // Copies compare equal; different fields do not.
    const auto copy = slowed;
    EXPECT_EQ(copy, slowed);
    // A missing delay differs from one of 5 s, so equality covers the fields as well as the kind.
    EXPECT_NE(StoreError::slowed(), slowed);
    EXPECT_NE(StoreError::http(500), StoreError::http(503));
}

}  // namespace
}  // namespace velmora::stores
