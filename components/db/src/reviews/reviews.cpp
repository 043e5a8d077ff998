#include "velmora/db/reviews/reviews.hpp"

#include <date/date.h>
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reviews/review_sql.hpp"
#include "reviews/review_time.hpp"
#include "velmora/core/country.hpp"
#include "velmora/core/text.hpp"
#include "velmora/core/topics.hpp"
#include "velmora/core/utf8.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/reviews/own_topics.hpp"

namespace velmora::db {

namespace {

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
        const char32_t c = core::next_char(text, i);
        if (c >= 0x2E80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
            return true;
        }
    }
    return false;
}

std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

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
        if (most > en && most >= 2) {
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
    if (en >= 2 && 5 * en >= words.size()) {
        return "en";
    }
    return std::string(base);
}

std::int64_t parse_review_time(std::string_view text) {
    // YYYY-MM-DD, a "T", "t" or blank, hh:mm:ss, an optional fraction, then "Z" or +hh:mm.
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        text[13] != ':' || text[16] != ':') {
        return 0;
    }
    const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                   date::day{static_cast<unsigned>(*day)}};
    if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) {
        return 0;
    }
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
        }
        if (pos == start) {
            return 0;
        }
    }
    std::int64_t offset = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const auto off_hour = digits(text, pos + 1, 2);
        const auto off_minute = digits(text, pos + 4, 2);
        if (!off_hour || !off_minute || text[pos + 3] != ':' || *off_hour > 23 ||
            *off_minute > 59) {
            return 0;
        }
        offset = (*off_hour * 3600 + *off_minute * 60) * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return 0;
    }
    if (pos != text.size()) {
        return 0;
    }
    // A leap second counts as the last second of its minute.
    const int secs = *second == 60 ? 59 : *second;
    const auto days = date::sys_days{ymd}.time_since_epoch().count();
    return static_cast<std::int64_t>(days) * 86400 + *hour * 3600 + *minute * 60 + secs - offset;
}

std::string own_topic_haystack(std::span<const std::string> words) {
    std::string haystack = " ";
    for (const auto& word : words) {
        haystack += word;
        haystack += ' ';
    }
    return haystack;
}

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
    if (topics) {
        out.topics = split_topics(*topics);
    }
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
    const std::string base = found ? found->lang : "en";
    return write_transaction(db, [&](WriteTx& w) -> DbResult<StoredReviews> {
        StoredReviews out;
        auto first = TRY(w.query_one<bool>(
            "SELECT NOT EXISTS(SELECT 1 FROM reviews WHERE app_id=?1 AND country=?2)", app_id,
            country));
        out.first = first;
        auto own = TRY(list_own_topics(w));
        for (const auto& review : batch) {
            std::string text = review.title;
            text += ' ';
            text += review.body;
            const auto words = core::text_words(text);
            const auto lang = review_language(base, words, text);
            const std::int64_t at = parse_review_time(review.time);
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
                TRY(w.run("INSERT INTO review_topics VALUES (?1,?2)", review_id,
                          fmt::format("own:{}", topic.id)));
            }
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
