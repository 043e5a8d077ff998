// A search or lookup answer is read from simdjson's tape whenever simdjson accepts it, and from
// nlohmann's tree otherwise. The two must give the same apps, or the same refusal, for every text
// the tape takes; these tests hold them to each other on awkward texts, on random ones and on the
// recorded answers. A read for a ranking must give the same apps with only the kept fields, or the
// same refusal, both ways.

#include "apple/itunes_results.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/stores/apple/apple_search.hpp"
#include "velmora/testing/fixtures.hpp"

namespace velmora::stores {
namespace {

// What a ranking keeps of a whole read: the same apps with their other fields empty.
StoreResult<std::vector<core::AppInfo>> kept_for_ranking(
    StoreResult<std::vector<core::AppInfo>> read) {
    // A refusal passes through unchanged, so it can be compared with the refusal of a ranking
    // read.
    if (read) {
        for (auto& app : *read) {
            app = ranking_fields(app);
        }
    }
    return read;
}

// Whether the tape took the text, and when it did, that it read what the tree reads; and that a
// read for a ranking, from either, keeps what it should of the tree's.
::testing::AssertionResult reads_alike(const std::string& body, bool& on_tape) {
    // The result has two layers: the outer optional is empty when the tape did not take the text,
    // and the inner result holds either the apps or a refusal. A refusal such as a missing results
    // member therefore still counts as taken by the tape.
    const auto tape = read_itunes_results_from_tape(body);
    const auto tree = read_itunes_results_from_tree(body);
    // Set before the first return, so the caller knows the route even when the comparison fails.
    on_tape = tape.has_value();
    // Compares whole results, errors included: the same refusal counts as agreement, and apps on
    // one side with a refusal on the other do not.
    if (tape && *tape != tree) {
        return ::testing::AssertionFailure()
               << "the tape read " << (tape->has_value() ? "apps" : tape->error().text())
               << ", the tree " << (tree.has_value() ? "apps" : tree.error().text());
    }
    // Checked for texts the tape turned down as well, which shows that the reader falls back to
    // the tree for them.
    if (read_itunes_results(body) != tree) {
        return ::testing::AssertionFailure() << "the answer is not the tree's";
    }
    // The expected ranking result is derived from the full tree read, so it does not depend on the
    // code that skips fields while reading.
    const auto kept = kept_for_ranking(tree);
    if (read_itunes_results_from_tree(body, AppFields::ranking) != kept) {
        return ::testing::AssertionFailure() << "the tree's ranking read is not what it keeps";
    }
    if (read_itunes_results(body, AppFields::ranking) != kept) {
        return ::testing::AssertionFailure() << "the ranking read is not what the tree keeps";
    }
    return ::testing::AssertionSuccess();
}

// Wraps the entries as they are, without checking them, so a case can pass broken JSON. The
// resultCount stays 1 however many entries there are.
std::string answer(const std::string& entries) {
    return R"({"resultCount":1,"results":[)" + entries + "]}";
}

// A valid app with further members after the fixed ones. The text must not be empty, because a
// comma precedes it; a member repeated in it comes later than the fixed one and so counts.
std::string app(const std::string& members) {
    return R"({"kind":"software","trackId":42,"trackName":"App",)" + members + "}";
}

TEST(ItunesResults, TheTapeReadsWhatTheTreeReads) {
    struct Case {
        const char* what;
        std::string body;
        // States the expected route as well as equal results. Without it, a tape reader that
        // turned everything down would pass, since the tree would answer each time.
        bool on_tape;
    };
    // Wraps the number in 2000 lists, past the 1024 levels simdjson allows by default.
    std::string deep = "1";
    for (int i = 0; i < 2000; ++i) {
        deep = "[" + deep + "]";
    }
    // The numbers sit at the edges of their types. 18446744073709551615 is the largest unsigned
    // 64-bit value, and one more sends the text to the tree. 9223372036854775808 is the first
    // value too big for a signed one. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
    // both readers must round it alike. 1e-320 is below the normal range of a double yet still
    // accepted, while 1e400 is beyond it. Repeated members matter because a tape keeps each one,
    // so the last has to be chosen on purpose.
    const Case cases[] = {
        {"every field",
         answer(app(R"("artistName":"Maker","artistId":7,)"
                    R"("artworkUrl100":"https://is1.mzstatic.com/a/100x100bb.jpg",)"
                    R"("artworkUrl512":"","trackViewUrl":"https://apps.apple.com/x/id42?uo=4",)"
                    R"("price":0.0,"formattedPrice":"Gratis","averageUserRating":4,)"
                    R"("userRatingCount":10,"genreIds":["6014",5,"7001"],)"
                    R"("genres":["Spiele","Action","extra"],"primaryGenreId":7001,)"
                    R"("version":"1.0","currentVersionReleaseDate":"2024-01-01T00:00:00Z",)"
                    R"("releaseDate":"2020-01-01T00:00:00Z","description":"D\u00e9sc\n\"q\"",)"
                    R"("releaseNotes":"","screenshotUrls":["https://x/s/392x696bb.jpg",3],)"
                    R"("ipadScreenshotUrls":"nope","languageCodesISO2A":["EN","De"],)"
                    R"("fileSizeBytes":"123","bundleId":"com.maker","minimumOsVersion":"15",)"
                    R"("contentAdvisoryRating":"12+")")),
         true},
        {"a repeated member: the last one counts",
         answer(R"({"kind":"software","trackId":1,"trackName":"A","trackId":2,"trackName":"B",)"
                R"("kind":"song","kind":"software","price":1,"price":0})"),
         true},
        {"a repeated results member",
         R"({"results":[{"kind":"software","trackId":1,"trackName":"A"}],"results":{}})", true},
        {"the last results member",
         R"({"results":{},"results":[{"kind":"software","trackId":1,"trackName":"A"}]})", true},
        {"minus zero and other integers",
         answer(R"({"trackId":-0,"trackName":"Z","artistId":18446744073709551615},)"
                R"({"trackId":9223372036854775808,"trackName":"Big","userRatingCount":-1},)"
                R"({"trackId":-5,"trackName":"Negative"},{"trackId":1.0,"trackName":"F"},)"
                R"({"trackId":1e2,"trackName":"E"},{"trackId":"42","trackName":"T"})"),
         true},
        {"numbers read as doubles",
         answer(app(R"("price":-0.0,"averageUserRating":9007199254740993)") + "," +
                app(R"("price":"0","formattedPrice":"$1","averageUserRating":4.45e0)") + "," +
                app(R"("price":1e-320,"averageUserRating":18446744073709551615)")),
         true},
        {"escapes and NUL inside texts",
         answer(app(R"("artistName":"a\u0000b","description":"\ud83d\ude00 \/ \\ \t")")), true},
        {"entries that are no apps",
         answer(R"(1,"x",null,[],{},{"kind":"song","trackId":1,"trackName":"S"})"), true},
        {"only entries that are no apps, fewer than six", answer(R"(1,2,3,4,5)"), true},
        {"a top value that is no object", "[]", true},
        {"no results member", R"({"resultCount":0})", true},
        {"results that are no list", R"({"results":"none"})", true},
        {"a byte order mark", "\xEF\xBB\xBF" + answer(app(R"("version":"1")")), false},
        {"a NUL after the answer", answer(app(R"("version":"1")")) + std::string(1, '\0') + "x",
         false},
        {"an integer beyond 64 bits", answer(app(R"("userRatingCount":18446744073709551616)")),
         false},
        {"a number beyond a double", answer(app(R"("averageUserRating":1e400)")), false},
        {"nesting deeper than simdjson goes", answer(app(R"("x":)" + deep)), false},
        {"invalid UTF-8", answer(app("\"artistName\":\"\xC3\x28\"")), false},
        {"a lone surrogate", answer(app(R"("artistName":"\udc00")")), false},
        {"a control character in a text", answer(app("\"artistName\":\"a\x01\"")), false},
        {"a stray comma", "{\n \"results\": [,]}", false},
        {"an empty text", "", false},
        {"blanks only", " \n\t", false},
        {"text after the answer", answer(app("\"a\":1")) + " x", false},
    };
    for (const auto& c : cases) {
        bool on_tape = false;
        // Goes on after a failure, so one run reports each case that differs, by name.
        EXPECT_TRUE(reads_alike(c.body, on_tape)) << c.what;
        EXPECT_EQ(on_tape, c.on_tape) << c.what;
    }
}

TEST(ItunesResults, RandomAnswersReadAlike) {
    // Answers made of random members with awkward values, some of them broken on purpose.
    const std::vector<std::string> keys = {
        "kind",     "trackId",         "trackName",          "artistName",
        "artistId", "price",           "formattedPrice",     "averageUserRating",
        "genreIds", "genres",          "primaryGenreId",     "screenshotUrls",
        "version",  "userRatingCount", "languageCodesISO2A", "artworkUrl60",
        "results",  "fileSizeBytes",   "trackContentRating", "x"};
    // Any value can land under any key, so most members get a value of the wrong type at times.
    // Those that suit a field, such as "software" or 1, are in the list so that some entries still
    // become apps.
    const std::vector<std::string> values = {"\"software\"",
                                             "\"song\"",
                                             "1",
                                             "-0",
                                             "0.0",
                                             "-1",
                                             "2.5",
                                             "1e2",
                                             "18446744073709551615",
                                             "\"\"",
                                             "\"A\\u00e9\"",
                                             "\"\\ud83d\\ude00\"",
                                             "\"6014\"",
                                             "[\"6014\",\"7001\"]",
                                             "[\"A\",1,null]",
                                             "[]",
                                             "{}",
                                             "null",
                                             "true",
                                             "\"https://x/100x100bb.jpg\"",
                                             "[[[[1]]]]",
                                             "{\"trackId\":3}"};
    // Values only the tree takes, or neither.
    const std::vector<std::string> refused = {"18446744073709551616", "1e400", "\"\\ud800\"",
                                              "\"\xff\"", "\"a\x01\""};
    // The fixed seed makes each run of the same build draw the same answers, so a failure can be
    // repeated.
    std::uint32_t seed = 11;
    auto draw = [&](std::size_t n) {
        // Unsigned arithmetic wraps at 2^32, which is the modulus of this generator.
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, so eight of them are dropped
        // before the remainder is taken. n must not be zero.
        return (seed >> 8) % n;
    };
    int on_tape_count = 0;
    // The closing check needs more than a quarter of these, so over 750 answers must be read from
    // the tape.
    constexpr int answers = 3000;
    for (int n = 0; n < answers; ++n) {
        std::string entries;
        // Draws 0 to 8 entries. The count is drawn once, in the loop's first part; an empty list
        // is a case of its own.
        for (std::size_t e = draw(9); e > 0; --e) {
            std::string entry = "{";
            // Up to 11 members from 20 keys, so a key can occur twice in one entry and the rule
            // that the last one counts is tested too.
            for (std::size_t m = draw(12); m > 0; --m) {
                // A size above 1 means that a member already follows the opening brace.
                if (entry.size() > 1)
                    entry += draw(40) == 0 ? "" : ",";  // now and then a missing comma
                entry +=
                    "\"" + keys[draw(keys.size())] + "\":" +
                    (draw(60) == 0 ? refused[draw(refused.size())] : values[draw(values.size())]);
            }
            entries += (entries.empty() ? "" : ",") + entry + "}";
        }
        std::string body = R"({"resultCount":3,"results":[)" + entries + "]}";
        // One answer in twenty loses a single byte. That may break the JSON or merely change a
        // name or a number, and the readers have to agree in both cases. The body always holds its
        // fixed frame, so the draw gets a size above zero.
        if (draw(20) == 0)
            body.erase(draw(body.size()), 1);
        bool on_tape = false;
        // Stops at the first difference and prints the text, which can then be added to the cases
        // above.
        ASSERT_TRUE(reads_alike(body, on_tape)) << body;
        on_tape_count += on_tape ? 1 : 0;
    }
    // Most answers are well formed and so compared; the others were still read from the tree.
    EXPECT_GT(on_tape_count, answers / 4);
}

TEST(ItunesResults, RecordedAnswersAreReadFromTheTape) {
    VELMORA_SKIP_WITHOUT_FIXTURES();
    const auto dir = testing::fixtures_dir() / "stores" / "real";
    int read = 0;
    for (const char* folder : {"itunes-search", "itunes-lookup"}) {
        // Takes every entry of the folder without a list of names, so a recording added later is
        // compared too and must be one the tape accepts.
        for (const auto& file : std::filesystem::directory_iterator(dir / folder)) {
            bool on_tape = false;
            EXPECT_TRUE(reads_alike(testing::read_file(file.path()), on_tape)) << file.path();
            // Agreement alone is not enough here: real answers have to take the tape, not the
            // fallback. This holds for a recorded error answer as well, where both readers refuse
            // the content but the JSON is well formed.
            EXPECT_TRUE(on_tape) << file.path();
            ++read;
        }
    }
    // Without a lower bound, empty folders would let the test pass with nothing compared.
    EXPECT_GE(read, 9);
}

}  // namespace
}  // namespace velmora::stores
