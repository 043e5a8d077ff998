#include "velmora/db/reviews/review_queries.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "foundation/row_records.hpp"
#include "library/app_rows.hpp"
#include "reviews/review_sql.hpp"
#include "velmora/core/pages/topics.hpp"
#include "velmora/core/text/text.hpp"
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
    return row_records<std::pair<std::string, std::int64_t>>(std::move(rows));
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
// One matching review as the page and the topic counts need it.
struct Match {
    std::int64_t id = 0;
    std::int64_t at = 0;
    std::int64_t stars = 0;
};

using FigureGroups = std::vector<
    std::tuple<std::optional<std::string>, std::int64_t, std::int64_t, std::int64_t, std::int64_t>>;

// The figures of the matching reviews as they are met, grouped by version and stars.
class MatchGroups {
  public:
    explicit MatchGroups(std::vector<Match>* matches) : matches_(matches) {}

    // Adds one review's version, stars, time and id; false (and nothing added) when one of them
    // is of another type than the schema's.
    bool add(sqlite3_value* version_value, sqlite3_value* stars_value, sqlite3_value* at_value,
             sqlite3_value* id_value) {
        const int version_type = sqlite3_value_type(version_value);
        if ((version_type != SQLITE_TEXT && version_type != SQLITE_NULL) ||
            sqlite3_value_type(stars_value) != SQLITE_INTEGER ||
            sqlite3_value_type(at_value) != SQLITE_INTEGER)
            return false;
        const std::int64_t stars = sqlite3_value_int64(stars_value);
        const std::int64_t at = sqlite3_value_int64(at_value);
        if (matches_)
            matches_->push_back({sqlite3_value_int64(id_value), at, stars});
        if (version_type == SQLITE_NULL) {
            unversioned_.add(stars, at);
            return true;
        }
        const std::string_view version(
            reinterpret_cast<const char*>(sqlite3_value_text(version_value)),
            static_cast<std::size_t>(sqlite3_value_bytes(version_value)));
        if (last_ == nullptr || last_->first != version) {
            auto found = version_at_.find(version);
            if (found == version_at_.end()) {
                auto& added = versioned_.emplace_back(std::string(version), ByStars{});
                found = version_at_.emplace(added.first, &added).first;
            }
            last_ = found->second;
        }
        last_->second.add(stars, at);
        return true;
    }

    // By version (none first, then in the byte order of their texts), then stars, as the grouped
    // statement orders its groups.
    FigureGroups groups() && {
        FigureGroups out;
        for (const auto& [stars, f] : unversioned_.groups())
            out.emplace_back(std::nullopt, stars, f.count, f.newest, f.oldest);
        version_at_.clear();
        last_ = nullptr;
        std::sort(versioned_.begin(), versioned_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [version, by_stars] : versioned_)
            for (const auto& [stars, f] : by_stars.groups())
                out.emplace_back(version, stars, f.count, f.newest, f.oldest);
        return out;
    }

  private:
    struct Figures {
        std::int64_t count = 0;
        std::int64_t newest = 0;
        std::int64_t oldest = 0;
    };
    // The groups of one version (or of none) by stars: stars 1 to 5 in place, others aside.
    struct ByStars {
        std::array<Figures, 5> usual{};
        std::map<std::int64_t, Figures> other;
        void add(std::int64_t stars, std::int64_t at) {
            Figures& f = stars >= 1 && stars <= 5
                             ? usual[static_cast<std::size_t>(stars - 1)]
                             : other.try_emplace(stars, Figures{}).first->second;
            if (f.count++ == 0) {
                f.newest = f.oldest = at;
                return;
            }
            f.newest = std::max(f.newest, at);
            f.oldest = std::min(f.oldest, at);
        }
        // In the grouped statement's order of stars.
        std::vector<std::pair<std::int64_t, Figures>> groups() const {
            std::vector<std::pair<std::int64_t, Figures>> out;
            auto o = other.begin();
            for (; o != other.end() && o->first < 1; ++o)
                out.emplace_back(*o);
            for (std::size_t i = 0; i < usual.size(); ++i)
                if (usual[i].count > 0)
                    out.emplace_back(static_cast<std::int64_t>(i + 1), usual[i]);
            out.insert(out.end(), o, other.end());
            return out;
        }
    };

    std::vector<Match>* matches_;
    ByStars unversioned_;
    // The versions met so far, by their text (a deque keeps each in place as it grows); the
    // last one found is tried first, as neighbouring reviews most often share a version.
    std::deque<std::pair<std::string, ByStars>> versioned_;
    std::unordered_map<std::string_view, std::pair<std::string, ByStars>*> version_at_;
    std::pair<std::string, ByStars>* last_ = nullptr;
};

// A walk over rows that hands each row to C++ inside the statement, where the statement would
// otherwise return each row to be read: as the step of an aggregate (`kRowWalk(?1, ...)`, ?1
// bound to the walk), or as a condition that holds for no row (`WHERE kRowFilter(?1, ...)
// LIMIT 1`) and so lets the walk end the statement early: once `step` returns false, the
// condition holds and the limit ends the scan.
class RowWalk {
  public:
    virtual ~RowWalk() = default;
    virtual bool step(int argc, sqlite3_value** argv) = 0;
    bool stopped = false;
};

constexpr const char* kRowWalk = "velmora_row_walk";
constexpr const char* kRowFilter = "velmora_row_filter";
constexpr const char* kRowWalkPointer = "velmora.row_walk";

// The walk bound to the first argument.
RowWalk* walk_of(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* walk =
        argc < 1 ? nullptr : static_cast<RowWalk*>(sqlite3_value_pointer(argv[0], kRowWalkPointer));
    if (walk == nullptr)
        sqlite3_result_error(context, "a row walk needs its walker", -1);
    return walk;
}

// The aggregate keeps the walk in its own context after the first row, the filter as its
// argument's data (which SQLite lets go when the statement is reset or the argument changes),
// as looking the pointer up compares its type's name each time.
void row_walk_step(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto** kept = static_cast<RowWalk**>(sqlite3_aggregate_context(context, sizeof(RowWalk*)));
    if (kept == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (*kept == nullptr)
        *kept = walk_of(context, argc, argv);
    RowWalk* walk = *kept;
    if (walk != nullptr && !walk->stopped && !walk->step(argc - 1, argv + 1))
        walk->stopped = true;
}

void row_walk_final(sqlite3_context* context) {
    sqlite3_result_null(context);
}

void row_filter(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* walk = static_cast<RowWalk*>(sqlite3_get_auxdata(context, 0));
    if (walk == nullptr) {
        walk = walk_of(context, argc, argv);
        if (walk == nullptr)
            return;
        sqlite3_set_auxdata(context, 0, walk, nullptr);
    }
    if (!walk->stopped && !walk->step(argc - 1, argv + 1))
        walk->stopped = true;
    sqlite3_result_int(context, walk->stopped ? 1 : 0);
}

// `sql` (which names `kRowWalk` or `kRowFilter`) prepared on `connection`, the walk function added
// to the connection at its first use there; `walk` bound to ?1 and `params` to ?2 and on.
DbResult<CachedStatement> walk_statement(
    Connection& connection, const std::string& sql, RowWalk& walk,
    const std::vector<std::variant<std::int64_t, std::string>>& params = {}) {
    auto first = connection.cached(sql);
    if (!first) {
        // Only SQL that names the walk is prepared here; the function is added once, and a
        // statement that still fails fails for its own reason.
        if (sqlite3_create_function_v2(connection.handle(), kRowWalk, -1,
                                       SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr,
                                       row_walk_step, row_walk_final, nullptr) != SQLITE_OK ||
            sqlite3_create_function_v2(connection.handle(), kRowFilter, -1,
                                       SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, row_filter,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            return std::unexpected(connection.last_error());
    }
    auto statement = first ? std::move(first) : connection.cached(sql);
    if (!statement)
        return statement;
    if (sqlite3_bind_pointer((*statement)->handle(), 1, &walk, kRowWalkPointer, nullptr) !=
        SQLITE_OK)
        return std::unexpected(connection.last_error());
    int index = 1;
    for (const auto& param : params)
        TRY(std::visit([&](const auto& v) { return (*statement)->bind(++index, v); }, param));
    return statement;
}

// The figures' groups (version, stars, count, newest and oldest time) of the reviews that match
// `conditions`, from one pass over their columns, grouped here: no sorter holds every matching
// review; `matches`, when given, gets each of them. None when a column holds a value of another
// type than the schema's, which the grouped statement then reads.
DbResult<std::optional<FigureGroups>> group_matching(Connection& connection,
                                                     const ReviewConditions& conditions,
                                                     std::vector<Match>* matches) {
    // With a text the full-text matches drive the pass as the first table of a join, which
    // spares the list of their ids that an IN condition builds first; the condition keeps its
    // place among the others, and so the order of the values.
    constexpr std::string_view in_matches =
        "r.id IN (SELECT rowid FROM review_text WHERE review_text MATCH ?)";
    const std::string walked = fmt::format("SELECT {}(?,r.version,r.stars,r.at,r.id)", kRowWalk);
    std::string sql = fmt::format("{} FROM reviews r WHERE {}", walked, conditions.sql);
    if (const auto at = conditions.sql.find(in_matches); at != std::string::npos) {
        std::string where = conditions.sql;
        where.replace(at, in_matches.size(), "x.review_text MATCH ?");
        sql = fmt::format("{} FROM review_text x CROSS JOIN reviews r ON r.id=x.rowid WHERE {}",
                          walked, where);
    }
    struct Walk : RowWalk {
        MatchGroups groups;
        explicit Walk(std::vector<Match>* matches) : groups(matches) {}
        bool step(int argc, sqlite3_value** argv) override {
            return argc == 4 && groups.add(argv[0], argv[1], argv[2], argv[3]);
        }
    } walk(matches);
    auto statement = TRY(walk_statement(connection, sql, walk, conditions.params));
    TRY(statement->step());
    if (walk.stopped)
        return std::optional<FigureGroups>{};
    return std::optional<FigureGroups>{std::move(walk.groups).groups()};
}

// With `kept` the conditions are over the kept figures (`figure_conditions`), else over the
// reviews themselves.
DbResult<void> read_page_figures(Connection& connection, const ReviewConditions& conditions,
                                 bool kept, ReviewPage& page,
                                 std::optional<std::vector<Match>>& matches) {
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
    using Group = std::tuple<std::optional<std::string>, std::int64_t, std::int64_t, std::int64_t,
                             std::int64_t>;
    std::vector<Group> rows;
    if (kept) {
        rows = TRY(statement->all<std::optional<std::string>, std::int64_t, std::int64_t,
                                  std::int64_t, std::int64_t>());
    } else {
        matches.emplace();
        auto grouped = TRY(group_matching(connection, conditions, &*matches));
        if (grouped) {
            rows = std::move(*grouped);
        } else {
            matches.reset();
            rows = TRY(statement->all<std::optional<std::string>, std::int64_t, std::int64_t,
                                      std::int64_t, std::int64_t>());
        }
    }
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

// The page of the matching reviews in the filter's order, as the row statement orders it: the
// newest first (of equal times the smaller id first), the oldest first (the greater id first),
// or by stars either way with the newest first; then the rows of the page by their ids.
DbResult<void> read_page_of(Connection& connection, std::vector<Match>& matches,
                            const ReviewFilter& filter, ReviewPage& page) {
    auto newest = [](const Match& a, const Match& b) {
        return a.at != b.at ? a.at > b.at : a.id < b.id;
    };
    std::function<bool(const Match&, const Match&)> before = newest;
    if (filter.sort == "oldest") {
        before = [](const Match& a, const Match& b) {
            return a.at != b.at ? a.at < b.at : a.id > b.id;
        };
    } else if (filter.sort == "highest") {
        before = [newest](const Match& a, const Match& b) {
            return a.stars != b.stars ? a.stars > b.stars : newest(a, b);
        };
    } else if (filter.sort == "lowest") {
        before = [newest](const Match& a, const Match& b) {
            return a.stars != b.stars ? a.stars < b.stars : newest(a, b);
        };
    }
    const auto skip = static_cast<std::size_t>(std::min<std::int64_t>(
        review_page_skip(filter.offset), static_cast<std::int64_t>(matches.size())));
    const auto end =
        std::min(matches.size(), skip + static_cast<std::size_t>(review_page_size(filter.limit)));
    if (skip >= end)
        return {};
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(end),
                      matches.end(), before);
    nlohmann::json ids = nlohmann::json::array();
    for (std::size_t i = skip; i < end; ++i)
        ids.push_back(matches[i].id);
    auto rows = TRY(connection.cached(
        fmt::format("{} WHERE r.id IN (SELECT value FROM json_each(?1))", kReviewSelect)));
    TRY(rows->bind(1, ids.dump()));
    const std::int64_t now = connection.clock().now_secs();
    auto read = TRY(rows->collect([now](Statement& row) { return read_review_row(row, now); }));
    std::unordered_map<std::int64_t, std::size_t> place;
    for (std::size_t i = 0; i < read.size(); ++i)
        place.emplace(read[i].id, i);
    for (std::size_t i = skip; i < end; ++i) {
        if (auto found = place.find(matches[i].id); found != place.end())
            page.rows.push_back(std::move(read[found->second]));
    }
    return {};
}

// The tag counts of the matching reviews (`ids`, ascending) from one walk over the tags in the
// order of their reviews, beside the matches, largest count first; of equal counts the greater
// topic id first, as the grouped statement gives them. None when there are `most` tags or more:
// then the walk costs more than the join.
DbResult<std::optional<std::vector<std::pair<std::string, std::int64_t>>>> count_tags_of(
    Connection& connection, const std::vector<std::int64_t>& ids, std::int64_t most) {
    using Counts = std::vector<std::pair<std::string, std::int64_t>>;
    struct Walk : RowWalk {
        const std::vector<std::int64_t>& ids;
        const std::int64_t most;
        Walk(const std::vector<std::int64_t>& matching, std::int64_t limit)
            : ids(matching), most(limit) {}
        // The topics met so far; the catalog's are few.
        Counts by_topic;
        std::int64_t walked = 0;
        std::size_t next = 0;
        bool odd = false;
        bool step(int argc, sqlite3_value** argv) override {
            if (++walked >= most)
                return false;
            if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_INTEGER ||
                sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
                odd = true;
                return false;
            }
            const std::int64_t review = sqlite3_value_int64(argv[0]);
            // The tags come in the order of their reviews, as the matches: the next match is
            // found by walking on from the last one (sought again should a tag come early).
            if (next > 0 && ids[next - 1] >= review)
                next = static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), review) -
                                                ids.begin());
            while (next < ids.size() && ids[next] < review)
                ++next;
            if (next == ids.size() || ids[next] != review)
                return true;
            const std::string_view topic(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                                         static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
            auto found = std::find_if(by_topic.begin(), by_topic.end(),
                                      [topic](const auto& t) { return t.first == topic; });
            if (found == by_topic.end()) {
                by_topic.emplace_back(std::string(topic), 0);
                found = by_topic.end() - 1;
            }
            ++found->second;
            return true;
        }
    } walk(ids, most);
    if (most < 1)
        return std::optional<Counts>{};
    auto tags = TRY(walk_statement(
        connection,
        fmt::format("SELECT 1 FROM review_topics WHERE {}(?,review_id,topic) ORDER BY review_id "
                    "LIMIT 1",
                    kRowFilter),
        walk));
    TRY(tags->step());
    if (walk.odd)
        return std::unexpected(DbError::statement("a tag of an unexpected type"));
    if (walk.walked >= most)
        return std::optional<Counts>{};
    auto& by_topic = walk.by_topic;
    std::sort(by_topic.begin(), by_topic.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::stable_sort(by_topic.begin(), by_topic.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return std::optional<Counts>{std::move(by_topic)};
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
    std::optional<std::vector<Match>> matches;
    TRY(read_page_figures(connection, kept ? figures : by_match, kept, page, matches));

    // The matches' ids in order, for the tag counts, taken before the page reorders them:
    // matches found through the text index come in id order already.
    std::vector<std::int64_t> match_ids;
    if (matches) {
        match_ids.reserve(matches->size());
        for (const auto& m : *matches)
            match_ids.push_back(m.id);
        if (!std::is_sorted(match_ids.begin(), match_ids.end()))
            std::sort(match_ids.begin(), match_ids.end());
        TRY(read_page_of(connection, *matches, filter, page));
    } else {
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
    // reviews joined with their tags. With the matches in hand, walking every tag of every app
    // and looking each one up among them is the shorter way while the tags are fewer than
    // `kTagsPerMatchWalked` times the matches: a tag of the walk is one step of an index, where
    // the join finds each match again through the text index, reads its review and seeks its tags.
    // The walk itself stops at that many tags, and the join then counts them.
    constexpr std::int64_t kTagsPerMatchWalked = 4;
    std::vector<std::pair<std::string, std::int64_t>> counts;
    if (kept) {
        counts = TRY(topic_rows(connection,
                                fmt::format("SELECT f.topic,sum(f.count) FROM review_topic_figures "
                                            "f WHERE {} GROUP BY 1 ORDER BY 2 DESC",
                                            figures.sql),
                                figures));
    } else {
        const std::int64_t walked_tags = kTagsPerMatchWalked * page.total;
        std::optional<std::vector<std::pair<std::string, std::int64_t>>> walked;
        if (matches)
            walked = TRY(count_tags_of(connection, match_ids, walked_tags));
        std::int64_t tag_count = walked_tags;
        if (!matches) {
            auto tags = TRY(
                connection.cached("SELECT count(*) FROM (SELECT 1 FROM review_topics LIMIT ?1)"));
            TRY(tags->bind(1, walked_tags));
            tag_count = TRY(tags->one<std::int64_t>());
        }
        if (walked) {
            counts = std::move(*walked);
        } else {
            const std::string_view join =
                tag_count < page.total ? "review_topics t CROSS JOIN reviews r ON r.id=t.review_id"
                                       : "reviews r JOIN review_topics t ON t.review_id=r.id";
            counts = TRY(topic_rows(
                connection,
                fmt::format("SELECT t.topic,count(*) FROM {} WHERE {} GROUP BY 1 ORDER BY 2 DESC",
                            join, by_match.sql),
                by_match));
        }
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
