#include "velmora/db/reviews/review_queries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "library/app_rows.hpp"
#include "reviews/review_sql.hpp"
#include "velmora/core/text.hpp"
#include "velmora/core/topics.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/reviews/own_topics.hpp"

namespace velmora::db {

std::string review_match_query(std::string_view text) {
    std::string query;
    for (const auto& word : core::text_words(text)) {
        if (!query.empty()) {
            query += ' ';
        }
        query += '"';
        query += word;
        query += "\"*";
    }
    return query;
}

ReviewConditions review_conditions(const ReviewFilter& filter, std::int64_t app_id) {
    ReviewConditions out;
    auto add = [&out](std::string_view condition) {
        if (!out.sql.empty()) {
            out.sql += " AND ";
        }
        out.sql += condition;
    };
    add("r.app_id=?");
    out.params.emplace_back(app_id);
    if (filter.country) {
        add("r.country=?");
        out.params.emplace_back(filter.country->str());
    }
    if (!filter.stars.empty() && filter.stars.size() < 5) {
        add(fmt::format("r.stars IN ({})", fmt::join(filter.stars, ",")));
    }
    if (filter.version) {
        add("r.version=?");
        out.params.emplace_back(*filter.version);
    }
    if (filter.lang) {
        add("r.lang=?");
        out.params.emplace_back(*filter.lang);
    }
    if (filter.topic) {
        add("EXISTS (SELECT 1 FROM review_topics t WHERE t.review_id=r.id AND t.topic=?)");
        out.params.emplace_back(*filter.topic);
    }
    if (filter.text) {
        auto query = review_match_query(*filter.text);
        if (!query.empty()) {
            add("r.id IN (SELECT rowid FROM review_text WHERE review_text MATCH ?)");
            out.params.emplace_back(std::move(query));
        }
    }
    if (filter.newest) {
        add(fmt::format(
            "r.id IN (SELECT id FROM reviews WHERE app_id={} ORDER BY at DESC LIMIT {})", app_id,
            *filter.newest));
    }
    return out;
}

std::string_view review_order(const std::optional<std::string>& sort) {
    if (sort == "oldest") {
        return "r.at";
    }
    if (sort == "highest") {
        return "r.stars DESC,r.at DESC";
    }
    if (sort == "lowest") {
        return "r.stars,r.at DESC";
    }
    return "r.at DESC";
}

std::int64_t review_page_size(std::int64_t limit) {
    if (limit < 1) {
        return 50;
    }
    return std::min<std::int64_t>(limit, 5000);
}

std::int64_t review_page_skip(std::int64_t offset) {
    return offset < 1 ? 0 : offset;
}

namespace {

// Prepares a statement and binds the conditions' values to its "?" in order.
DbResult<CachedStatement> prepared(Connection& connection, const std::string& sql,
                                   const ReviewConditions& conditions) {
    auto statement = connection.cached(sql);
    if (!statement) {
        return statement;
    }
    int index = 0;
    for (const auto& param : conditions.params) {
        TRY(std::visit([&](const auto& v) { return (*statement)->bind(++index, v); }, param));
    }
    return statement;
}

DbResult<std::vector<std::pair<std::string, std::int64_t>>> topic_rows(
    Connection& connection, const std::string& sql, const ReviewConditions& conditions) {
    auto statement = TRY(prepared(connection, sql, conditions));
    auto rows = TRY(statement->all<std::string, std::int64_t>());
    std::vector<std::pair<std::string, std::int64_t>> out;
    out.reserve(rows.size());
    for (auto& [topic, count] : rows) {
        out.emplace_back(std::move(topic), count);
    }
    return out;
}

bool is_own_topic(std::string_view id) {
    return id.starts_with("own:");
}

}  // namespace

DbResult<std::vector<CatalogTopic>> topic_catalog(Connection& connection) {
    std::vector<CatalogTopic> out;
    if (const auto* topics = core::topics_for_lang("en")) {
        for (const auto& topic : *topics) {
            out.push_back({topic.id, topic.label});
        }
    }
    auto own = TRY(list_own_topics(connection));
    for (auto& topic : own) {
        out.push_back({fmt::format("own:{}", topic.id), std::move(topic.name)});
    }
    return out;
}

namespace {

// With a text condition the full-text matches are what the statement should walk: they are
// collected once per statement anyway, and looking each of them up by id costs no more than that,
// while walking the app's index visits every review of the app. The unary plus keeps the planner
// off the app index; the condition means the same.
ReviewConditions match_driven(const ReviewConditions& conditions) {
    ReviewConditions out = conditions;
    if (out.sql.find("review_text MATCH") != std::string::npos &&
        out.sql.starts_with("r.app_id=")) {
        out.sql.insert(0, 1, '+');
    }
    return out;
}

// The star counts, total, average, oldest day and versions of the matching reviews, from one
// grouped pass over them.
// With `kept` the conditions are over the kept figures (`figure_conditions`), else over the
// reviews themselves.
DbResult<void> read_page_figures(Connection& connection, const ReviewConditions& conditions,
                                 bool kept, ReviewPage& page) {
    auto statement = TRY(prepared(
        connection,
        kept ? fmt::format("SELECT CASE WHEN f.has_version THEN f.version END,f.stars,sum(f.count),"
                           "max(f.newest),min(f.oldest) FROM review_figures f WHERE {} GROUP BY "
                           "f.has_version,f.version,f.stars",
                           conditions.sql)
             : fmt::format("SELECT r.version,r.stars,count(*),max(r.at),min(r.at) "
                           "FROM reviews r WHERE {} GROUP BY 1,2",
                           conditions.sql),
        conditions));
    auto rows = TRY((statement)
                        ->all<std::optional<std::string>, std::int64_t, std::int64_t, std::int64_t,
                              std::int64_t>());
    struct Version {
        std::string version;
        std::int64_t count = 0;
        std::int64_t star_sum = 0;
        std::int64_t newest = 0;
    };
    std::vector<Version> versions;
    std::map<std::string, std::size_t, std::less<>> version_at;
    std::optional<std::int64_t> oldest;
    for (auto& [version, stars, count, newest, first] : rows) {
        // Below 2 counts as one star, above 5 as five.
        page.stars[static_cast<std::size_t>(5 - std::clamp<std::int64_t>(stars, 1, 5))] += count;
        oldest = oldest ? std::min(*oldest, first) : first;
        if (!version) {
            continue;
        }
        auto [it, added] = version_at.try_emplace(*version, versions.size());
        if (added) {
            versions.push_back({std::move(*version), 0, 0, newest});
        }
        auto& v = versions[it->second];
        v.count += count;
        v.star_sum += stars * count;
        v.newest = std::max(v.newest, newest);
    }

    std::int64_t weighted = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        page.total += page.stars[i];
        weighted += static_cast<std::int64_t>(5 - i) * page.stars[i];
    }
    if (page.total >= 1) {
        page.average = static_cast<double>(weighted) / static_cast<double>(page.total);
    }
    if (oldest) {
        page.since = day_text(day_of(*oldest));
    }

    // The 12 versions with the most recent reviews, most recent first; of equal times the
    // greater version text first, as SQLite's own ordering of the grouped versions gives them.
    std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) {
        return a.newest != b.newest ? a.newest > b.newest : a.version > b.version;
    });
    if (versions.size() > 12) {
        versions.resize(12);
    }
    for (auto& v : versions) {
        page.versions.push_back({std::move(v.version), v.count,
                                 static_cast<double>(v.star_sum) / static_cast<double>(v.count)});
    }
    return {};
}

// The conditions of a filter over the kept figures (alias f), for the filters they serve: the
// app, country, stars, version and language.
ReviewConditions figure_conditions(const ReviewFilter& filter, std::int64_t app_id) {
    ReviewConditions out;
    out.sql = "f.app_id=?";
    out.params.emplace_back(app_id);
    if (filter.country) {
        out.sql += " AND f.country=?";
        out.params.emplace_back(filter.country->str());
    }
    if (!filter.stars.empty() && filter.stars.size() < 5) {
        out.sql += fmt::format(" AND f.stars IN ({})", fmt::join(filter.stars, ","));
    }
    if (filter.version) {
        out.sql += " AND f.has_version=1 AND f.version=?";
        out.params.emplace_back(*filter.version);
    }
    if (filter.lang) {
        out.sql += " AND f.lang=?";
        out.params.emplace_back(*filter.lang);
    }
    return out;
}

// True when the kept figures answer the filter: no topic, no text with a word, no newest N.
bool figures_serve(const ReviewFilter& filter) {
    return !filter.topic && !filter.newest &&
           !(filter.text && !review_match_query(*filter.text).empty());
}

}  // namespace

DbResult<ReviewPage> list_reviews(Db& db, std::int64_t app_id, const ReviewFilter& filter) {
    auto reader = read_connection(db);
    Connection& connection = *reader;
    const auto conditions = review_conditions(filter, app_id);
    const auto by_match = match_driven(conditions);
    ReviewPage page;

    const bool kept = figures_serve(filter);
    const auto figures = kept ? figure_conditions(filter, app_id) : ReviewConditions{};
    TRY(read_page_figures(connection, kept ? figures : by_match, kept, page));

    {
        // Walking the app's reviews newest first finds a page quickly when matches are many;
        // a few matches are found faster through the text index and sorted. Reviews of the same
        // time keep the order of the app's time index (ids ascending, descending when the oldest
        // come first), whichever way they were found, so pages never depend on the plan.
        const auto& row_conditions = page.total <= 5000 ? by_match : conditions;
        auto rows = TRY(
            prepared(connection,
                     fmt::format("{} WHERE {} ORDER BY {},r.id{} LIMIT {} OFFSET {}", kReviewSelect,
                                 row_conditions.sql, review_order(filter.sort),
                                 filter.sort == "oldest" ? " DESC" : "",
                                 review_page_size(filter.limit), review_page_skip(filter.offset)),
                     row_conditions));
        const std::int64_t now = connection.clock().now_secs();
        auto read = TRY(rows->collect([now](Statement& row) { return read_review_row(row, now); }));
        page.rows = std::move(read);
    }

    // The topic counts: from the kept figures when they serve the filter; else the matching
    // reviews joined with their tags. When all tags of all apps are fewer than the matching
    // reviews, walking the tags and looking their reviews up is the shorter way; counting up to
    // that many tags costs less than either walk.
    std::vector<std::pair<std::string, std::int64_t>> counts;
    if (kept) {
        counts = TRY(topic_rows(connection,
                                fmt::format("SELECT f.topic,sum(f.count) FROM review_topic_figures "
                                            "f WHERE {} GROUP BY 1 ORDER BY 2 DESC",
                                            figures.sql),
                                figures));
    } else {
        auto tags =
            TRY(connection.cached("SELECT count(*) FROM (SELECT 1 FROM review_topics LIMIT ?1)"));
        TRY(tags->bind(1, page.total));
        auto tag_count = TRY(tags->one<std::int64_t>());
        const std::string_view join =
            tag_count < page.total ? "review_topics t CROSS JOIN reviews r ON r.id=t.review_id"
                                   : "reviews r JOIN review_topics t ON t.review_id=r.id";
        counts = TRY(topic_rows(
            connection,
            fmt::format("SELECT t.topic,count(*) FROM {} WHERE {} GROUP BY 1 ORDER BY 2 DESC", join,
                        by_match.sql),
            by_match));
    }
    auto catalog = TRY(topic_catalog(connection));
    for (auto& [id, count] : counts) {
        const auto found = std::find_if(catalog.begin(), catalog.end(),
                                        [&](const CatalogTopic& t) { return t.id == id; });
        if (found == catalog.end()) {
            continue;
        }
        page.topics.push_back({id, found->name, count, is_own_topic(id)});
    }
    return page;
}

DbResult<TopicCounts> review_topic_counts(Db& db, std::span<const std::int64_t> app_ids,
                                          const ReviewFilter& filter) {
    auto reader = read_connection(db);
    Connection& connection = *reader;
    TopicCounts out;
    out.lang = filter.lang.value_or("en");
    auto catalog = TRY(topic_catalog(connection));
    ReviewFilter without_topic = filter;
    without_topic.topic.reset();
    ReviewFilter without_stars = without_topic;
    without_stars.stars.clear();

    std::vector<std::int64_t> totals(catalog.size(), 0);
    for (const auto app_id : app_ids) {
        AppTopicCounts app;
        // The kept figures answer every filter without a text or a newest N.
        const bool kept = figures_serve(without_topic);
        const auto read_conditions = kept ? figure_conditions(without_stars, app_id)
                                          : review_conditions(without_stars, app_id);
        const auto low_conditions = kept ? figure_conditions(without_topic, app_id)
                                         : review_conditions(without_topic, app_id);
        const std::string_view count_sql =
            kept ? "SELECT coalesce(sum(f.count),0) FROM review_figures f WHERE {}"
                 : "SELECT count(*) FROM reviews r WHERE {}";
        auto read =
            TRY(prepared(connection, fmt::format(fmt::runtime(count_sql), read_conditions.sql),
                         read_conditions));
        auto read_count = TRY(read->one<std::int64_t>());
        app.read = read_count;
        auto low = TRY(prepared(
            connection, fmt::format(fmt::runtime(count_sql), low_conditions.sql), low_conditions));
        auto low_count = TRY(low->one<std::int64_t>());
        app.low = low_count;
        auto rows = TRY(topic_rows(
            connection,
            fmt::format(
                fmt::runtime(
                    kept ? "SELECT f.topic,sum(f.count) FROM review_topic_figures f WHERE {} "
                           "GROUP BY 1"
                         : "SELECT t.topic,count(*) FROM reviews r JOIN review_topics t ON "
                           "t.review_id=r.id WHERE {} GROUP BY 1"),
                low_conditions.sql),
            low_conditions));
        app.counts.assign(catalog.size(), 0);
        for (const auto& [id, count] : rows) {
            for (std::size_t i = 0; i < catalog.size(); ++i) {
                if ((catalog)[i].id == id) {
                    app.counts[i] = count;
                    totals[i] += count;
                    break;
                }
            }
        }
        auto record = TRY(app_by_id(connection, app_id));
        app.app = std::move(record);
        out.apps.push_back(std::move(app));
    }

    std::vector<std::size_t> order(catalog.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return totals[a] > totals[b]; });
    for (const auto i : order) {
        const auto& topic = (catalog)[i];
        out.topics.push_back({topic.id, topic.name, totals[i], is_own_topic(topic.id)});
    }
    for (auto& app : out.apps) {
        std::vector<std::int64_t> sorted;
        sorted.reserve(order.size());
        for (const auto i : order) {
            sorted.push_back(app.counts[i]);
        }
        app.counts = std::move(sorted);
    }
    out.has_topics = core::topics_for_lang(out.lang) != nullptr;
    return out;
}

DbResult<SearchHit> read_review_hit(Statement& row) {
    auto head = TRY(row.row<std::int64_t, std::string, std::string, std::string, std::int64_t>());
    auto app = TRY(optional_app_at(row, 6));
    auto& [id, title, snippet, country, product_id] = head;
    SearchHit hit = new_search_hit("review", title.empty() ? snippet : title, snippet);
    hit.id = id;
    hit.product_id = product_id;
    hit.country = std::move(country);
    hit.app = std::move(app);
    return hit;
}

}  // namespace velmora::db
