/*
 * Gathers a product's tracked queries in one country with the apps that lead their results, and
 * works out which apps turn up across those queries. Each stored top list gives its row a median
 * of ratings and up to five apps, and adds its first ten entries to a tally shared by all rows.
 * After the last row the tally is filtered, sorted and cut, and only the apps that remain are
 * loaded.
 */
#include "velmora/db/keywords/idea_keywords.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "keywords/top_list.hpp"
#include "velmora/db/results/popularity.hpp"

namespace velmora::db {

// Takes its argument by value because it sorts it. An even number of counts gives the mean of the
// middle two without its fraction: 3 and 8 give 1 + 4 + 0 = 5, while 3 and 5 give 1 + 2 + 1 = 4,
// where the last term puts back the two lost halves.
std::optional<std::int64_t> median_ratings(std::vector<std::int64_t> counts) {
    if (counts.empty())
        return std::nullopt;
    std::ranges::sort(counts);
    const std::size_t n = counts.size();
    if (n % 2 == 1)
        return counts[n / 2];
    // Halves of each, so that two large counts cannot overflow.
    const std::int64_t a = counts[n / 2 - 1];
    const std::int64_t b = counts[n / 2];
    return a / 2 + b / 2 + (a % 2 + b % 2) / 2;
}

DbResult<Idea> idea_keywords(Db& db, std::int64_t product, core::CountryCode country,
                             std::size_t meet) {
    auto found = TRY(get_product(db, product));
    Idea idea{std::move(found), {}, {}};

    auto reader = read_connection(db);
    Connection& conn = *reader;
    struct Tally {
        std::int64_t count = 0;
        std::optional<std::int64_t> ratings;
    };
    std::unordered_map<std::int64_t, Tally> tally;

    auto rows = TRY(conn.query_all<std::int64_t, std::int64_t, std::string, std::string,
                                   std::optional<std::int64_t>, std::optional<std::int64_t>,
                                   std::optional<std::string>, bool>(
        "SELECT t.id,q.id,k.text,k.norm,l.difficulty,l.total,l.top,EXISTS (SELECT 1 FROM jobs j "
        "WHERE "
        "j.query_id=q.id) FROM tracked t JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
        "k.id=q.keyword_id LEFT "
        "JOIN latest l ON l.query_id=q.id WHERE t.product_id=?1 AND q.country=?2 ORDER BY t.id",
        product, country));
    for (auto& [tracked, query, text, norm, difficulty, total, top, checking] : rows) {
        IdeaRow row;
        row.tracked_id = tracked;
        row.query_id = query;
        row.text = std::move(text);
        row.difficulty = difficulty;
        row.total = total;
        row.checking = checking;
        if (top) {
            auto entries = TRY(read_top_list(*top));
            const std::size_t n = std::min<std::size_t>(entries.size(), 10);
            std::vector<std::int64_t> counts;
            for (std::size_t i = 0; i < n; ++i) {
                const auto& entry = (entries)[i];
                // The stored count is unsigned and is capped before the cast, so that a huge one
                // cannot turn negative.
                const auto ratings = entry.ratings
                                         ? std::optional<std::int64_t>(static_cast<std::int64_t>(
                                               std::min<std::uint64_t>(*entry.ratings, INT64_MAX)))
                                         : std::nullopt;
                // An unknown count weighs as 0 in the median, but it does not replace a known one
                // in the tally.
                counts.push_back(ratings.value_or(0));
                auto& met = tally[entry.app_id];
                ++met.count;
                if (ratings)
                    met.ratings = ratings;
            }
            row.median = median_ratings(std::move(counts));
            for (std::size_t i = 0; i < entries.size() && i < 5; ++i) {
                auto app = TRY(app_by_id(conn, (entries)[i].app_id));
                row.top.push_back(std::move(app));
            }
        }
        auto popularity = TRY(read_popularity(conn, country, norm));
        row.popularity = popularity;
        idea.rows.push_back(std::move(row));
    }

    // With one or two rows an app found in a single list is kept; from three rows on it has to
    // turn up at least twice.
    const bool few = idea.rows.size() <= 2;
    std::vector<std::pair<std::int64_t, Tally>> kept;
    for (const auto& [id, met] : tally) {
        if (few || met.count >= 2)
            kept.emplace_back(id, met);
    }
    std::ranges::sort(kept, [](const auto& a, const auto& b) {
        if (a.second.count != b.second.count)
            return a.second.count > b.second.count;
        const auto ra = a.second.ratings.value_or(0);
        const auto rb = b.second.ratings.value_or(0);
        if (ra != rb)
            return ra > rb;
        // The id settles ties. Without it, equal apps would follow the order of the unordered map,
        // which is not defined.
        return a.first < b.first;
    });
    if (kept.size() > meet)
        kept.resize(meet);
    for (const auto& [id, met] : kept) {
        auto app = TRY(app_by_id(conn, id));
        idea.meet.push_back(MetApp{std::move(app), met.ratings, met.count});
    }
    return idea;
}

}  // namespace velmora::db
