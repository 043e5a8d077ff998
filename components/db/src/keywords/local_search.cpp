#include "velmora/db/keywords/local_search.hpp"

#include <limits>

#include "foundation/like_pattern.hpp"
#include "keywords/rank_numbers.hpp"
#include "library/app_rows.hpp"
#include "reviews/review_sql.hpp"
#include "velmora/core/text/text.hpp"
#include "velmora/db/library/store_apps.hpp"
#include "velmora/db/reviews/review_queries.hpp"

namespace velmora::db {

namespace {

constexpr std::string_view app_columns = app_column_list;

// The LIKE patterns of a search text: its normal form with "%" and "_" taken out, anywhere and
// as a start.
struct LikeTexts {
    std::string contains;
    std::string prefix;
};

LikeTexts like_texts(const std::string& norm) {
    std::string stripped;
    for (const char c : norm) {
        if (c != '%' && c != '_')
            stripped.push_back(c);
    }
    return {"%" + stripped + "%", stripped + "%"};
}

// Adds a hit for each row of `sql`, run with the search's patterns as ?1 (anywhere) and ?2 (as a
// start) and `limit` as ?3: the hit `make` reads from the row, with the app whose columns start
// at column `app_at`.
template <class Make>
DbResult<void> add_hits(Connection& conn, std::string_view sql, const LikeTexts& like,
                        std::int64_t limit, int app_at, std::vector<SearchHit>& hits, Make&& make) {
    auto st = TRY(conn.cached(sql));
    TRY(st->bind_all(like.contains, like.prefix, limit));
    return st->each([&](Statement& row) -> DbResult<void> {
        auto hit = TRY(make(row));
        hit.app = TRY(optional_app_at(row, app_at));
        hits.push_back(std::move(hit));
        return {};
    });
}

// Products and ideas whose name, tagline or note holds the text, name matches first.
DbResult<void> search_products(Connection& conn, const LikeTexts& like, std::int64_t limit,
                               std::vector<SearchHit>& hits) {
    static const std::string products_sql =
        std::string{"SELECT p.id,p.name,p.kind,p.tagline,"} + std::string{app_columns} +
        " FROM products p LEFT JOIN apps a ON a.id=coalesce(p.ios_app,p.play_app) WHERE "
        "lower(p.name||' '||p.tagline||' '||p.note) LIKE ?1 ORDER BY lower(p.name) LIKE ?2 "
        "DESC,p.position LIMIT ?3";
    return add_hits(
        conn, products_sql, like, limit, 4, hits, [](Statement& row) -> DbResult<SearchHit> {
            auto cols = TRY(row.row<std::int64_t, std::string, std::string, std::string>());
            auto& [id, name, kind, tagline] = cols;
            auto hit = new_search_hit(kind == "idea" ? "idea" : "app", name, tagline);
            hit.product_id = id;
            return hit;
        });
}

// Competitors whose name or app name holds the text, name matches first.
DbResult<void> search_rivals(Connection& conn, const LikeTexts& like, std::int64_t limit,
                             std::vector<SearchHit>& hits) {
    static const std::string rivals_sql = std::string{"SELECT r.id,r.name,p.id,p.name,"} +
                                          std::string{app_columns} +
                                          " FROM rivals r JOIN products p ON p.id=r.product_id "
                                          "LEFT JOIN apps a ON a.id=coalesce(r.ios_app,r.play_app) "
                                          "WHERE lower(r.name||' '||coalesce(a.name,'')) LIKE ?1 "
                                          "ORDER BY lower(r.name) LIKE ?2 DESC LIMIT ?3";
    return add_hits(
        conn, rivals_sql, like, limit, 4, hits, [](Statement& row) -> DbResult<SearchHit> {
            auto cols = TRY(row.row<std::int64_t, std::string, std::int64_t, std::string>());
            auto& [id, name, product, product_name] = cols;
            auto hit = new_search_hit("rival", name, "Competitor of " + product_name);
            hit.product_id = product;
            hit.id = id;
            return hit;
        });
}

// Tracked keywords whose text or note holds the text, with the product's rank in the latest
// answer (on the day that answer was stored under; for one kept without it, the newest check).
DbResult<void> search_keywords(Connection& conn, const LikeTexts& like, std::int64_t limit,
                               std::vector<SearchHit>& hits) {
    static const std::string keywords_sql =
        std::string{
            "SELECT k.text,q.country,p.id,q.id,p.name,l.at,l.total,(SELECT rk.rank FROM ranks rk "
            "WHERE "
            "rk.query_id=q.id AND rk.app_id=p.ios_app AND rk.day=coalesce(l.day,(SELECT "
            "max(c.day) FROM checks c WHERE c.query_id=q.id))),"} +
        std::string{app_columns} +
        " FROM keywords k JOIN queries q ON q.keyword_id=k.id JOIN tracked t ON t.query_id=q.id "
        "JOIN products p ON "
        "p.id=t.product_id LEFT JOIN apps a ON a.id=p.ios_app LEFT JOIN latest l ON "
        "l.query_id=q.id LEFT JOIN "
        "product_countries pc ON pc.product_id=p.id AND pc.country=q.country WHERE k.norm LIKE ?1 "
        "OR lower(t.note) "
        "LIKE ?1 ORDER BY k.norm LIKE ?2 DESC,length(k.norm),pc.position LIMIT ?3";
    return add_hits(
        conn, keywords_sql, like, limit, 8, hits, [](Statement& row) -> DbResult<SearchHit> {
            auto cols = TRY(row.row<std::string, std::string, std::int64_t, std::int64_t,
                                    std::string, std::optional<std::int64_t>,
                                    std::optional<std::int64_t>, std::optional<std::int64_t>>());
            auto& [keyword, country, product, query, product_name, at, total, rank] = cols;
            auto hit = new_search_hit("keyword", keyword, product_name);
            hit.product_id = product;
            hit.id = query;
            hit.country = std::move(country);
            auto n = TRY(rank_number(total.value_or(0)));
            if (!at) {
                hit.rank = RankState::never_checked();
            } else if (rank) {
                auto r = TRY(rank_number(*rank));
                hit.rank = RankState::ranked(r, n);
            } else {
                hit.rank = RankState::not_in_results(n);
            }
            return hit;
        });
}

// Notes on the timeline whose text holds the text, newest first.
DbResult<void> search_notes(Connection& conn, const LikeTexts& like, std::int64_t limit,
                            std::vector<SearchHit>& hits) {
    auto st =
        TRY(conn.cached("SELECT a.text,a.day,p.id,p.name FROM annotations a JOIN products p ON "
                        "p.id=a.product_id WHERE "
                        "lower(a.text) LIKE ?1 ORDER BY a.day DESC LIMIT ?2"));
    TRY(st->bind_all(like.contains, limit));
    TRY(st->each([&](Statement& row) -> DbResult<void> {
        auto note = TRY(row.get<std::string>(0));
        auto product = TRY(row.get<std::int64_t>(2));
        auto name = TRY(row.get<std::string>(3));
        auto hit = new_search_hit("note", note, name);
        hit.product_id = product;
        hits.push_back(std::move(hit));
        return {};
    }));
    return {};
}

// Reviews of the library's apps holding every word of the text as a word start, newest first.
DbResult<void> search_reviews(Connection& conn, std::string_view text, std::int64_t limit,
                              std::vector<SearchHit>& hits) {
    // The newest matching reviews are picked first, so that the snippet is only made for the
    // rows that are answered (making it for every match is what costs).
    static const std::string reviews_sql =
        std::string{
            "SELECT r.id,r.title,snippet(review_text,1,'','','…',14),r.country,p.id,r.stars,"} +
        std::string{app_columns} +
        " FROM review_text x JOIN reviews r ON r.id=x.rowid JOIN apps a ON a.id=r.app_id JOIN "
        "products p ON p.ios_app=r.app_id OR p.play_app=r.app_id WHERE review_text MATCH ?1 AND "
        "x.rowid IN (SELECT n.id FROM review_text y JOIN reviews n ON n.id=y.rowid JOIN products "
        "o ON o.ios_app=n.app_id OR o.play_app=n.app_id WHERE review_text MATCH ?1 ORDER BY n.at "
        "DESC LIMIT ?2) ORDER BY r.at DESC LIMIT ?2";
    const std::string match = review_match_query(text);
    if (!match.empty()) {
        auto st = TRY(conn.cached(reviews_sql));
        TRY(st->bind_all(match, limit));
        TRY(st->each([&](Statement& row) -> DbResult<void> {
            auto hit = TRY(read_review_hit(row));
            hits.push_back(std::move(hit));
            return {};
        }));
    }
    return {};
}

}  // namespace

DbResult<std::vector<SearchHit>> search_library(Db& db, std::string_view text, std::int64_t limit) {
    const std::string norm = core::normalize_text(text);
    if (norm.empty())
        return std::vector<SearchHit>{};
    const LikeTexts like = like_texts(norm);
    auto reader = read_connection(db);
    Connection& conn = *reader;
    std::vector<SearchHit> hits;
    if (like_pattern_fits(conn, like.contains.size())) {
        TRY(search_products(conn, like, limit, hits));
        TRY(search_rivals(conn, like, limit, hits));
        TRY(search_keywords(conn, like, limit, hits));
        TRY(search_notes(conn, like, limit, hits));
    }
    TRY(search_reviews(conn, text, limit, hits));
    return hits;
}

}  // namespace velmora::db
