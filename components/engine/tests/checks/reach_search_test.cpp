/*
 * Checks how few letters of a word make the store suggest it, with a fake store that starts
 * suggesting at a set length. measure_reach gets two functions, one that returns lists already
 * stored and one that asks the store, and answers with the number of letters and the place in the
 * list, counted from 1. The tests limit the number of requests as well as checking the answer.
 */
#include "velmora/engine/checks/reach_search.hpp"

#include <gtest/gtest.h>

#include <map>

namespace velmora::engine {
namespace {

// A store that suggests `word` (at `place`, 0-based) once `from` characters are typed.
struct FakeHints {
    std::string word;
    // 0 means the word is never suggested. Above 0 it stays suggested for longer starts too, which
    // a search by halves relies on.
    std::int64_t from = 0;
    std::int64_t place = 0;
    std::map<std::string, std::vector<std::string>> stored;
    std::vector<std::string> asked;

    std::vector<std::string> list_for(const std::string& start) const {
        std::vector<std::string> list(static_cast<std::size_t>(place), "other " + start);
        // A prefix of the word in code points: count them.
        std::int64_t cps = 0;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a
        // three-byte character adds 1.
        for (unsigned char c : start)
            cps += (c & 0xC0) != 0x80;
        if (from > 0 && cps >= from)
            list.push_back(word);
        return list;
    }
    SuggestionsFor fetch() {
        return [this](const std::string& s) -> std::expected<std::vector<std::string>, JobError> {
            // Stored lists are returned without being noted, so asked holds only the starts that
            // cost a request.
            if (auto it = stored.find(s); it != stored.end())
                return it->second;
            asked.push_back(s);
            return list_for(s);
        };
    }
    StoredSuggestions cache() {
        return [this](const std::string& s)
                   -> std::expected<std::optional<std::vector<std::string>>, JobError> {
            if (auto it = stored.find(s); it != stored.end())
                return it->second;
            return std::nullopt;
        };
    }
};

TEST(Reach, FindsTheFewestLetters) {
    struct Case {
        std::string word;
        std::int64_t from, place;
        std::optional<std::pair<std::int64_t, std::int64_t>> want;
        std::size_t max_asked;
    };
    const std::string thirty(30, 'q');
    // The 1 in the limits is the request for the whole word. "habit tracker" has 11 usable shorter
    // starts, which four halvings settle; thirty is cut to 25, which take five. A word not
    // suggested even when typed whole ends after that first request.
    const std::vector<Case> cases = {
        {"a", 1, 0, std::pair{1, 1}, 1},
        {"habit tracker", 3, 2, std::pair{3, 3}, 1 + 4},
        {"habit tracker", 13, 0, std::pair{13, 1}, 1 + 4},
        {thirty, 30, 0, std::pair{30, 1}, 1 + 5},
        {"photo editor", 0, 0, std::nullopt, 1},
        {"", 1, 0, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        FakeHints store{c.word, c.from, c.place, {}, {}};
        auto got = measure_reach(c.word, store.fetch(), store.cache());
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want);
        EXPECT_LE(store.asked.size(), c.max_asked);
    }
}

TEST(Reach, PrefixesEndingInABlankAreNeverTried) {
    EXPECT_EQ(reach_prefix_lengths("to do list"), (std::vector<std::int64_t>{1, 2, 4, 5, 7, 8, 9}));
    EXPECT_TRUE(reach_prefix_lengths("").empty());
    EXPECT_TRUE(reach_prefix_lengths("a").empty());
    EXPECT_EQ(reach_prefix_lengths(std::string(40, 'x')).size(), 25u);
    EXPECT_EQ(reach_prefix_lengths("日本語"), (std::vector<std::int64_t>{1, 2}));
    // At six letters the start would be "to do " with its blank, so the length at which the store
    // begins is itself one that is skipped.
    FakeHints store{"to do list", 6, 0, {}, {}};
    auto got = measure_reach("to do list", store.fetch(), store.cache());
    ASSERT_TRUE(got);
    for (const auto& s : store.asked)
        EXPECT_NE(s.back(), ' ') << s;
}

TEST(Reach, StoredListsDecideWithoutAsking) {
    FakeHints store{"habit", 2, 0, {}, {}};
    store.stored["habit"] = store.list_for("habit");
    store.stored["h"] = store.list_for("h");    // not suggested: lo moves past it
    store.stored["ha"] = store.list_for("ha");  // suggested: decides
    auto got = measure_reach("habit", store.fetch(), store.cache());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::pair<std::int64_t, std::int64_t>{2, 1}));
    EXPECT_TRUE(store.asked.empty());
}

TEST(Reach, AFailedRequestEndsTheMeasurement) {
    SuggestionsFor failing =
        [](const std::string&) -> std::expected<std::vector<std::string>, JobError> {
        return std::unexpected(JobError::store(stores::StoreError::timeout()));
    };
    // With nothing stored the failing request has to be made, and its error is passed on rather
    // than read as "not suggested".
    StoredSuggestions none =
        [](const std::string&) -> std::expected<std::optional<std::vector<std::string>>, JobError> {
        return std::nullopt;
    };
    auto got = measure_reach("habit", failing, none);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().store_error()->kind(), stores::StoreErrorKind::timeout);
}

}  // namespace
}  // namespace velmora::engine
