/*
 * Pins down the small decisions behind the desktop shell: arguments, window place, theme name,
 * text decoding, saved content, addresses, autostart entry, errors and the page to open next.
 * Nearly all are functions of their arguments, checked against tables of inputs and expected
 * results, with near misses beside the accepted forms. PendingPage alone keeps state between
 * calls; it is handed the time by its caller, so its age limit is tested without waiting.
 */
#include "rules/file_rules.hpp"

#include <gmock/gmock.h>

#include <limits>

#include "bridge/command_error.hpp"
#include "rules/arguments.hpp"
#include "rules/light_theme.hpp"
#include "rules/web_rules.hpp"
#include "rules/window_place.hpp"
#include "shell/pending_page.hpp"

namespace velmora::desktop {
namespace {

// Matching is exact and case-sensitive, and the position does not matter. A looser match would
// turn a mistyped or unrelated argument into a different way of starting.
TEST(Arguments, McpAndQuietOnlyAsWholeArguments) {
    EXPECT_TRUE(has_mcp_arg({"velmora", "--quiet", "--mcp"}));
    for (const char* other : {"--MCP", "--mcp=1", "-mcp", "mcp", "--mcp "}) {
        EXPECT_FALSE(has_mcp_arg({"velmora", other})) << other;
    }
    EXPECT_TRUE(has_quiet_arg({"velmora", "x", "--quiet"}));
    EXPECT_FALSE(has_quiet_arg({"velmora", "--Quiet"}));
    EXPECT_EQ(information_text({"velmora", "--quiet", "--version"}, "Velmora", "0.1.12"),
              "Velmora 0.1.12\n");
    // "-h" is the usual short form of "--help": the same text, not a start of the app.
    const auto help = information_text({"velmora", "--help"}, "Velmora", "0.1.12");
    // Without this check the comparisons with `help` below would also hold if both sides were
    // empty.
    ASSERT_TRUE(help);
    EXPECT_EQ(information_text({"velmora", "-h"}, "Velmora", "0.1.12"), help);
    EXPECT_EQ(information_text({"velmora", "-h", "--version"}, "Velmora", "0.1.12"), help);
    for (const char* other : {"--Help", "-H", "-help", "--version=1", "help", "--versions"}) {
        EXPECT_EQ(information_text({"velmora", other}, "Velmora", "0.1.12"), std::nullopt) << other;
    }
}

// A window may stick out of its monitor and still be kept: at x 100 with width 1440 it reaches
// 1540 on a screen 1440 wide. What counts is that enough of its top edge lies on a monitor. At x
// -1400 just 40 pixels show and it is refused; at -1300 it is 140 and it is kept.
TEST(WindowPlace, ASavedPlaceIsKeptOnlyWhereItsTopCanBeReached) {
    const std::vector<ScreenRect> laptop{{0, 0, 1440, 900}};
    // The second monitor starts at y -200, so a negative y is not wrong in itself: a top at -150
    // lies on it, one at -250 lies above it.
    const std::vector<ScreenRect> two{{0, 0, 1440, 900}, {1440, -200, 1920, 1080}};
    const std::vector<ScreenRect> none;
    struct Case {
        const char* name;
        ScreenRect window;
        // A reference, so the lists of monitors have to outlive the table; they are declared
        // before it for that reason.
        const std::vector<ScreenRect>& monitors;
        bool kept;
    };
    // Adding a position and a size of this value overflows an int, which is undefined behaviour,
    // so the sums need a wider type or another form of comparison.
    const int big = std::numeric_limits<int>::max();
    const Case cases[] = {
        {"where it was", {100, 40, 1440, 900}, laptop, true},
        {"on a monitor that is gone", {5000, 3000, 1440, 900}, laptop, false},
        {"on the second monitor", {2000, -150, 1440, 900}, two, true},
        {"above the second monitor", {2000, -250, 1440, 900}, two, false},
        {"only 40 pixels in from the left", {-1400, 10, 1440, 900}, laptop, false},
        {"140 pixels in from the left", {-1300, 10, 1440, 900}, laptop, true},
        {"its top below the bottom edge", {100, 890, 1440, 900}, laptop, false},
        {"no monitor", {0, 0, 1440, 900}, none, false},
        {"numbers at the end of the range", {big, big, big, big}, laptop, false},
        {"negative numbers at the end of the range", {-big, -big, big, big}, laptop, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(place_is_on_a_monitor(c.window, c.monitors), c.kept) << c.name;
    }
}

TEST(LightTheme, DarkVariantsAreTakenOff) {
    // The ending is removed only at the end of the name and together with its separator, so
    // "dark", "Darkness" and "My:dark:theme" stay. "Arc-DARK:dark" loses both endings, first
    // ":dark" and then "-DARK". The hyphen form is matched in any case of letters. A name made of
    // nothing but the ending becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Adwaita:dark", "Adwaita"},
        {"Adwaita-dark", "Adwaita"},
        {"Yaru-Dark", "Yaru"},
        {"Arc-DARK:dark", "Arc"},
        {"Adwaita", "Adwaita"},
        {"Adwaita:light", "Adwaita:light"},
        {"Darkness", "Darkness"},
        {"dark", "dark"},
        {"-dark", ""},
        {"", ""},
        {":dark", ""},
        {"My:dark:theme", "My:dark:theme"},
    };
    for (const auto& [theme, light] : cases) {
        EXPECT_EQ(light_theme(theme), light) << theme;
    }
}

TEST(DecodeTextFile, SameTextFromEveryEncoding) {
    const std::string expected = "caf\u00e9,na\u00efve\r\n\u00c5ngstr\u00f6m";
    // Split after the mark because "c" is a hex digit and would otherwise be taken into the \xFE
    // escape. The length is the mark plus 20 characters of two bytes, 2 + 40 = 42; it has to be
    // given, as the zero bytes would end the string early.
    const std::string utf16le(
        "\xFF\xFE"
        "c\0a\0f\0\xE9\0,\0n\0a\0\xEF\0v\0e\0\r\0\n\0\xC5\0n\0g\0s\0t\0r\0\xF6\0m\0",
        42);
    const std::string utf16be(
        "\xFE\xFF"
        "\0c\0a\0f\0\xE9\0,\0n\0a\0\xEF\0v\0e\0\r\0\n\0\xC5\0n\0g\0s\0t\0r\0\xF6\0m",
        42);
    const std::string utf8bom = "\xEF\xBB\xBF" + expected;
    const std::string latin1 = "caf\xE9,na\xEFve\r\n\xC5ngstr\xF6m";
    // The mark decides first. Without one, bytes that are valid UTF-8 pass unchanged, and bytes
    // that are not, such as the lone E9 in latin1, are read as Latin-1.
    for (const auto& bytes : {utf16le, utf16be, utf8bom, latin1, expected}) {
        EXPECT_EQ(decode_text_file(bytes), expected);
    }
}

TEST(DecodeTextFile, EdgesOfMarksSurrogatesAndInvalidBytes) {
    EXPECT_EQ(decode_text_file(""), "");
    EXPECT_EQ(decode_text_file("\xFF\xFE"), "");
    // One byte after the mark is half a unit, so there is no character to give back.
    EXPECT_EQ(decode_text_file(std::string("\xFF\xFE"
                                           "a",
                                           3)),
              "");
    // A last odd byte is dropped; an unpaired surrogate becomes U+FFFD; a pair is one character.
    EXPECT_EQ(decode_text_file(std::string("\xFF\xFE"
                                           "a\0b",
                                           5)),
              "a");
    // The unit D800 is a high surrogate with no low one after it. It alone is replaced, and the
    // "a" that follows must not be swallowed as its partner.
    EXPECT_EQ(decode_text_file(std::string("\xFF\xFE\x00\xD8"
                                           "a\0",
                                           6)),
              "\uFFFDa");
    // The units are D83D and DE00: 10000 + (3D << 10) + 200, all in hex, gives 1F600.
    EXPECT_EQ(decode_text_file(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\U0001F600");
    // After a UTF-8 mark invalid sequences are replaced; without one the whole file is Latin-1.
    EXPECT_EQ(decode_text_file("\xEF\xBB\xBF"
                               "a\xFF"
                               "b"),
              "a\uFFFDb");
    EXPECT_EQ(decode_text_file("a\xFF"
                               "b"),
              "a\u00FFb");
}

TEST(SavedFiles, NameCleaningAndOneByteOrderMark) {
    EXPECT_EQ(clean_file_name("a/b:c\\d"), "a-b-c-d");
    EXPECT_EQ(saved_file_content(std::string("x,y"), std::nullopt), "\xEF\xBB\xBFx,y");
    // Text that already starts with the mark does not get a second one, which would show up as a
    // stray character in the first cell.
    EXPECT_EQ(saved_file_content(std::string("\xEF\xBB\xBFx"), std::nullopt), "\xEF\xBB\xBFx");
    EXPECT_EQ(saved_file_content(std::nullopt, std::nullopt), "\xEF\xBB\xBF");
    // Bytes win over text when both are given, and they get no mark, since three extra bytes in
    // front would break a binary file such as an image.
    EXPECT_EQ(saved_file_content(std::string("ignored"), std::vector<std::uint8_t>{0x89, 'P', 0}),
              std::string("\x89P\0", 3));
}

TEST(Zoom, ClampsToItsRange) {
    EXPECT_DOUBLE_EQ(clamp_zoom(0.5), 0.8);
    EXPECT_DOUBLE_EQ(clamp_zoom(3), 2.0);
    EXPECT_DOUBLE_EQ(clamp_zoom(1.25), 1.25);
    // Every comparison with NaN is false, so a plain clamp would let it through; it has to end at
    // the lower bound instead.
    EXPECT_DOUBLE_EQ(clamp_zoom(std::nan("")), 0.8);
}

TEST(Navigation, OnlyTheAppsOwnPagesAndTheDevelopmentServer) {
    EXPECT_TRUE(allow_navigation("velmora://app/index.html", false));
    EXPECT_TRUE(allow_navigation("velmora://app/settings?x#y", false));
    // The first two start with the same letters as the app's own address, so the host must be
    // compared up to its end. The development server is refused here because the second argument
    // is false.
    for (const char* refused :
         {"velmora://application/", "velmora://app.evil/", "file:///etc/passwd",
          "https://example.com/", "http://localhost:1420/", "picture://localhost/?u=x",
          "about:blank"}) {
        EXPECT_FALSE(allow_navigation(refused, false)) << refused;
    }
    EXPECT_TRUE(allow_navigation("http://localhost:1420/", true));
    // Port 14200 begins with 1420, so a comparison by prefix without the slash after the port
    // would let it pass.
    EXPECT_FALSE(allow_navigation("http://localhost:14200/", true));
    EXPECT_FALSE(is_app_address("velmora://apps/index.html"));
}

TEST(OpenLink, OnlyHttpsAndMailtoInNormalForm) {
    // The caller gets the normalised address, not its input: scheme and host in lower case, the
    // space as %20.
    EXPECT_EQ(checked_link("HTTPS://Example.COM/a b"), "https://example.com/a%20b");
    EXPECT_EQ(checked_link("mailto:help@velmora.app"), "mailto:help@velmora.app");
    for (const char* refused :
         {"http://example.com/", "file:///etc/passwd", "javascript:alert(1)", "ftp://x/"}) {
        auto r = checked_link(refused);
        ASSERT_FALSE(r) << refused;
        // An address that can be read but has another scheme is told apart from text that is no
        // address at all, which gives unreadable below.
        EXPECT_EQ(r.error().kind, LinkRefusal::forbidden) << refused;
    }
    auto bad = checked_link("not a link");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, LinkRefusal::unreadable);
}

TEST(Autostart, ExecLineQuotedByTheDesktopEntryRules) {
    EXPECT_THAT(autostart_entry("/home/ann/bin/velmora"),
                ::testing::HasSubstr("\nExec=/home/ann/bin/velmora --quiet\n"));
    EXPECT_EQ(quote_exec_argument("/home/ann/My Apps/velmora"), "\"/home/ann/My Apps/velmora\"");
    // Two layers of escaping add up. Inside quotes $, ` and \" each need a backslash, and the
    // desktop entry format then needs every backslash doubled, so $ gets two in front and a single
    // backslash becomes four.
    EXPECT_EQ(quote_exec_argument("/a/$x`y\"z\\w"), "\"/a/\\\\$x\\\\`y\\\\\"z\\\\\\\\w\"");
    // A percent sign starts a field code in an Exec line, so a literal one has to be doubled.
    EXPECT_EQ(quote_exec_argument("/a/100%"), "\"/a/100%%\"");
}

TEST(CommandErrorJson, KeysOnlyWhenPresent) {
    EXPECT_EQ(command_error_json({"NOT_FOUND", "That is not here any more.", {}, {}}).dump(),
              R"({"code":"NOT_FOUND","message":"That is not here any more."})");
    // The keys come out in alphabetical order, not in that of the struct, because the JSON library
    // sorts them; the expected text depends on that.
    EXPECT_EQ(
        command_error_json({"STORE_SLOWED", "The store slowed us down.", "apple", 1700000000})
            .dump(),
        R"({"code":"STORE_SLOWED","detail":"apple","message":"The store slowed us down.","retryAt":1700000000})");
    // A full disk has a code of its own, which the screen can tell from other failures; for EACCES
    // the system's text is kept in the detail.
    EXPECT_EQ(file_error(ENOSPC, "No space").code, "DISK_FULL");
    EXPECT_EQ(file_error(EACCES, "Permission denied").detail, "Permission denied");
}

TEST(PendingPage, HandedOverOnceAndOnlyWhileYoung) {
    using namespace std::chrono_literals;
    PendingPage next;
    // The zero time works because only the distance between storing and taking counts.
    std::chrono::steady_clock::time_point t0{};
    next.store({{"to", "/a"}}, t0);
    next.store({{"to", "/b"}}, t0);
    // There is one slot, so "/b" has replaced "/a". At 599 seconds a page is still handed over; at
    // 600 it is too old.
    EXPECT_EQ(next.take(t0 + 599s), (nlohmann::json{{"to", "/b"}}));
    EXPECT_TRUE(next.take(t0 + 599s).is_null());
    next.store({{"to", "/c"}}, t0);
    EXPECT_TRUE(next.take(t0 + 600s).is_null());
    // At t0 the page would be young again, so this shows that the refused take has emptied the
    // slot and not just passed over it.
    EXPECT_TRUE(next.take(t0).is_null());
}

// A page a loaded UI went to at once is forgotten; one stored after it (a notification's) stays.
TEST(PendingPage, ForgettingDropsOnlyThePageStoredThen) {
    PendingPage next;
    std::chrono::steady_clock::time_point t0{};
    const auto settings = next.store({{"to", "/settings/general"}}, t0);
    next.forget(settings);
    EXPECT_TRUE(next.take(t0).is_null());
    // The value returned by store stands for that one page. The next store makes it stale, so
    // forgetting it must leave the newer page in place.
    const auto charts = next.store({{"to", "/charts"}}, t0);
    next.store({{"to", "/app/7/keywords"}}, t0);
    next.forget(charts);
    EXPECT_EQ(next.take(t0), (nlohmann::json{{"to", "/app/7/keywords"}}));
}

TEST(NotifyPage, OnlyWholeProductIdsInRange) {
    EXPECT_EQ(notify_page({{"productId", 42}}), (nlohmann::json{{"to", "/app/42/keywords"}}));
    EXPECT_EQ(notify_page({{"productId", -3}}), (nlohmann::json{{"to", "/app/-3/keywords"}}));
    // The last number is 2^64 - 1, beyond a signed 64-bit id. Converted without a range check it
    // would become -1 and give "/app/-1/keywords", which looks valid since negative ids are
    // accepted.
    for (const auto& event :
         {nlohmann::json{{"productId", 1.5}}, nlohmann::json{{"productId", "42"}},
          nlohmann::json::object(), nlohmann::json{{"productId", 18446744073709551615ull}}}) {
        EXPECT_EQ(notify_page(event), std::nullopt) << event.dump();
    }
}

}  // namespace
}  // namespace velmora::desktop
