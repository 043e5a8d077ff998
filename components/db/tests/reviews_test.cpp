/*
 * Checks the review functions that need no database: choosing a language, reading a time and
 * matching the user's own topic words. Each test runs a table of cases through one function and
 * prints the input when a case fails, so a new rule is covered by adding a row.
 */
#include "velmora/db/reviews.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velmora/core/text.hpp"

namespace velmora::db {
namespace {

std::string language_of(std::string_view base, std::string_view text) {
    const auto words = core::text_words(text);
    return review_language(base, words, text);
}

TEST(ReviewLanguage, DecidesByMarkerWords) {
    struct Case {
        const char* base;
        const char* text;
        const char* lang;
    };
    // The order of languages matters on equal counts: "je est und ist" has two French and two
    // German markers and gives "fr".
    const Case cases[] = {
        // Spanish 2, Portuguese 1, English 1.
        {"en", "Muy buena app para todos", "es"},
        {"en", "Great app, I love it", "en"},
        // A single foreign marker is not enough.
        {"en", "muy", "en"},
        {"en", "Das ist nicht gut", "de"},
        {"en", "Je pense que c'est très bien pour moi", "fr"},
        // Portuguese wins a tie with Spanish ("para" counts for both).
        {"en", "muito para", "pt"},
        {"en", "é uma", "pt"},
        // French over German on equal counts, German over Spanish.
        {"en", "je est und ist", "fr"},
        {"en", "und ist que muy", "de"},
        {"en", "アプリがとても良い", "other"},
        {"en", "Отличное приложение", "en"},
        {"de", "This app is great", "en"},
        // 5 x 2 < 11 words: stays in the base language.
        {"fr", "the app est vraiment une application que je trouve pas mal", "fr"},
        {"fr", "the app est", "en"},
        {"ja", "", "ja"},
        {"en", "", "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_of(c.base, c.text), c.lang) << c.base << " / " << c.text;
    }
}

// Zero stands for a time that cannot be read, but also for the first second of 1970, so a caller
// cannot tell the two apart.
TEST(ReviewTime, ReadsRfc3339AndElseGivesZero) {
    struct Case {
        const char* text;
        std::int64_t at;
    };
    // The offset is subtracted to reach UTC: 19:30 at +02:30 is 17:00, and the fraction of a
    // second is dropped. A missing zone, an offset without its colon, a point without digits,
    // trailing text, 30 February and hour 24 all give 0.
    const Case cases[] = {
        {"2024-05-01T10:00:00-07:00", 1714582800},
        {"2024-05-01T17:00:00Z", 1714582800},
        {"2024-05-01t17:00:00z", 1714582800},
        {"2024-05-01 17:00:00+00:00", 1714582800},
        {"2024-05-01T19:30:00.123456+02:30", 1714582800},
        {"1970-01-01T00:00:00Z", 0},
        {"2024-05-01", 0},
        {"yesterday", 0},
        {"", 0},
        {"2024-02-30T00:00:00Z", 0},
        {"2024-05-01T24:00:00Z", 0},
        {"2024-05-01T17:00:00", 0},
        {"2024-05-01T17:00:00.Z", 0},
        {"2024-05-01T17:00:00Zjunk", 0},
        {"2024-05-01T17:00:00+0700", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_review_time(c.text), c.at) << c.text;
    }
}

TEST(OwnTopicMatch, AWordMustStartAReviewWord) {
    const auto haystack = own_topic_haystack(core::text_words("It crashes at login, nocrash here"));
    EXPECT_EQ(haystack, " it crashes at login nocrash here ");
    struct Case {
        std::vector<std::string> words;
        bool matches;
    };
    // Entries are alternatives, while the words inside one entry must follow each other in the
    // review.
    const Case cases[] = {
        {{"crash"}, true},    {{"rash"}, false},  {{"freeze", "log"}, true},
        {{"at login"}, true}, {{"at log"}, true}, {{"crashes login"}, false},
        {{"wi-fi"}, false},   {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(own_topic_matches(haystack, c.words), c.matches)
            << (c.words.empty() ? "" : c.words.front());
    }
}

}  // namespace
}  // namespace velmora::db
