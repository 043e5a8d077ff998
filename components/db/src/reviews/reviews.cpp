/*
 * Guesses the language of store reviews, files them in the database with their topics and reads
 * them back as rows. store_reviews does the writing in one write transaction: for a review it
 * joins title and body, splits the text into words, picks a language, inserts the row and then
 * tags it with built-in and own topics. The same word list feeds the language guess and the
 * own-topic search. Reviews under three stars are read back through review_by_id inside that
 * transaction, so the caller gets them in the form any later read gives.
 */
#include "velmora/db/reviews/reviews.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reviews/review_sql.hpp"
#include "velmora/core/pages/topics.hpp"
#include "velmora/core/stores/country.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/core/text/utf8.hpp"
#include "velmora/core/time/rfc3339.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/reviews/own_topics.hpp"

namespace velmora::db {

namespace {

// The marker words review_language counts. A word may stand in more than one list: "para" adds one
// to both Spanish and Portuguese, so the other words of the review have to decide between them.
constexpr std::array<std::string_view, 16> kEnglish = {"i",    "is",   "it",   "to",   "my",  "of",
                                                       "the",  "and",  "app",  "for",  "but", "you",
                                                       "this", "love", "good", "great"};
constexpr std::array<std::string_view, 9> kSpanish = {"para", "que", "muy", "una", "los",
                                                      "con",  "el",  "la",  "es"};
constexpr std::array<std::string_view, 7> kGerman = {"nicht", "sehr", "und", "ist",
                                                     "ich",   "die",  "der"};
constexpr std::array<std::string_view, 7> kFrench = {"je",  "est",  "les", "une",
                                                     "pas", "très", "pour"};
constexpr std::array<std::string_view, 5> kPortuguese = {"é", "uma", "não", "para", "muito"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& markers, std::string_view word) {
    for (auto marker : markers) {
        if (marker == word) {
            return true;
        }
    }
    return false;
}

// True when the text holds an alphabetic character from U+2E80 up (CJK, kana, hangul, ...).
bool has_far_east_letter(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // next_char moves i past the character it returns, which is what carries the loop to the
        // end of the text.
        const char32_t c = core::next_char(text, i);
        if (c >= 0x2E80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Starts from the store's language and leaves it only on evidence from marker words, counted once
// per occurrence. From "en" it can move to pt, fr, es, de or "other"; from another base it can
// move to "en" and nowhere else, so a German review in a French store is still reported as "fr".
std::string review_language(std::string_view base, std::span<const std::string> words,
                            std::string_view text) {
    std::size_t en = 0, es = 0, de = 0, fr = 0, pt = 0;
    for (const auto& word : words) {
        en += among(kEnglish, word);
        es += among(kSpanish, word);
        de += among(kGerman, word);
        fr += among(kFrench, word);
        pt += among(kPortuguese, word);
    }
    if (base == "en") {
        const std::size_t most = std::max({es, de, fr, pt});
        // One foreign marker is not enough, and a tie with English keeps English. With en 1 and es
        // 2 the review leaves "en"; with en 2 and es 2 it stays.
        if (most > en && most >= 2) {
            // Ties are settled by this order: Portuguese wins an equal count, then French, and an
            // equal Spanish and German count gives "de". For "para que" es is 2 and pt is 1, so
            // both tests fail and the result is "es".
            if (pt >= es && pt >= de && pt >= fr) {
                return "pt";
            }
            if (fr >= es && fr >= de) {
                return "fr";
            }
            return es > de ? "es" : "de";
        }
        return has_far_east_letter(text) ? "other" : "en";
    }
    // English needs two markers and at least a fifth of the words: 2 of 10 pass (10 >= 10), 2 of
    // 11 do not (10 < 11).
    if (en >= 2 && 5 * en >= words.size()) {
        return "en";
    }
    return std::string(base);
}

// Puts a space before and after the words, so that own_topic_matches can find the start of a word
// by its leading space. No words give a single space.
std::string own_topic_haystack(std::span<const std::string> words) {
    std::string haystack = " ";
    for (const auto& word : words) {
        haystack += word;
        haystack += ' ';
    }
    return haystack;
}

// True when some topic word begins a word of the haystack. Only the leading space is part of the
// needle, so "ad" matches "ads" but not "bad". A topic without words matches nothing.
bool own_topic_matches(std::string_view haystack, std::span<const std::string> topic_words) {
    std::string needle;
    for (const auto& word : topic_words) {
        needle.clear();
        needle.push_back(' ');
        needle += word;
        if (haystack.find(needle) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

namespace {

// A review written in the last three days.
constexpr std::int64_t kNewReviewSecs = 259200;

std::vector<std::string> split_topics(std::string_view joined) {
    std::vector<std::string> topics;
    std::size_t start = 0;
    for (;;) {
        const auto comma = joined.find(',', start);
        // Without a further comma the length is npos - start, which substr cuts to what is left.
        // "a,b" gives "a" and "b"; an empty text gives one empty topic, not an empty list.
        topics.emplace_back(joined.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return topics;
        }
        start = comma + 1;
    }
}

}  // namespace

DbResult<ReviewRow> read_review_row(Statement& row, std::int64_t now) {
    auto head = TRY(row.row<std::int64_t, std::int64_t, std::string, std::int64_t, std::string,
                            std::string, std::optional<std::string>, std::int64_t, std::string>());
    // Fetched by its own index, apart from the columns above, so a change to the column order of
    // kReviewSelect has to be matched here.
    auto topics = TRY(row.get<std::optional<std::string>>(10));
    auto& [id, app_id, country, stars, title, body, version, at, lang] = head;
    ReviewRow out{id,
                  app_id,
                  std::move(country),
                  stars,
                  std::move(title),
                  std::move(body),
                  std::move(version),
                  at,
                  std::move(lang),
                  {},
                  false};
    // A NULL leaves the list empty; split_topics could not give that, as it returns at least one
    // entry.
    if (topics) {
        out.topics = split_topics(*topics);
    }
    // New means recent and under three stars. With now at 1,000,000 the time must be 740,801 or
    // later; a time stored as 0 does not count as new under a present-day clock.
    out.is_new = out.at > now - kNewReviewSecs && out.stars < 3;
    return out;
}

DbResult<ReviewRow> review_by_id(Connection& connection, std::int64_t review_id) {
    auto row = TRY(connection.cached(std::string(kReviewSelect) + " WHERE r.id=?1"));
    TRY((row)->bind(1, review_id));
    auto has = TRY((row)->step());
    if (!has) {
        return std::unexpected(DbError::no_row());
    }
    return read_review_row(*row, connection.clock().now_secs());
}

DbResult<StoredReviews> store_reviews(Db& db, std::int64_t app_id, core::CountryCode country,
                                      std::span<const StoreReview> batch) {
    const auto* found = core::country_by_code(country);
    // A country that is not in the table is treated as an English-language store.
    const std::string base = found ? found->lang : "en";
    return write_transaction(db, [&](WriteTx& w) -> DbResult<StoredReviews> {
        StoredReviews out;
        // Asked before the inserts below, which would make the answer false as soon as one review
        // went in.
        auto first = TRY(w.query_one<bool>(
            "SELECT NOT EXISTS(SELECT 1 FROM reviews WHERE app_id=?1 AND country=?2)", app_id,
            country));
        out.first = first;
        auto own = TRY(list_own_topics(w));
        for (const auto& review : batch) {
            std::string text = review.title;
            // The space keeps the last word of the title from running into the first word of the
            // body.
            text += ' ';
            text += review.body;
            const auto words = core::text_words(text);
            const auto lang = review_language(base, words, text);
            // A time that does not read is stored as 0.
            const std::int64_t at = core::parse_rfc3339(review.time).value_or(0);
            // A review that conflicts with a stored one is ignored, and RETURNING then yields no
            // row. That is how a repeated review is told from a new one: it gets no topics, is not
            // counted and keeps its stored text.
            auto id = TRY(w.query_optional<std::int64_t>(
                "INSERT OR IGNORE INTO reviews (app_id,country,key,stars,title,body,version,at,"
                "votes,lang,seen_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11) RETURNING id",
                app_id, country, review.key, static_cast<std::int64_t>(review.stars), review.title,
                review.body, review.version, at, static_cast<std::int64_t>(review.votes), lang,
                w.clock().now_secs()));
            if (!id) {
                continue;
            }
            const std::int64_t review_id = *id;
            for (const auto topic : core::classify_review(lang, review.title, review.body)) {
                TRY(w.run("INSERT INTO review_topics VALUES (?1,?2)", review_id, topic));
            }
            const auto haystack = own_topic_haystack(words);
            for (const auto& topic : own) {
                if (!own_topic_matches(haystack, topic.words)) {
                    continue;
                }
                // The prefix keeps own topics apart from the built-in ones in the same table; the
                // topic with id 7 is stored as "own:7".
                TRY(w.run("INSERT INTO review_topics VALUES (?1,?2)", review_id,
                          fmt::format("own:{}", topic.id)));
            }
            // ids receives the id of each inserted review, rows only those with one or two stars
            // or fewer. The read comes after the topic inserts on the same connection, so it sees
            // them.
            if (review.stars < 3) {
                auto row = TRY(review_by_id(w, review_id));
                out.rows.push_back(std::move(row));
            }
            ++out.inserted;
            out.ids.push_back(review_id);
        }
        return out;
    });
}

DbResult<std::int64_t> count_reviews(Db& db, std::int64_t app_id, core::CountryCode country) {
    auto reader = read_connection(db);
    return reader->query_one<std::int64_t>(
        "SELECT count(*) FROM reviews WHERE app_id=?1 AND country=?2", app_id, country);
}

}  // namespace velmora::db
