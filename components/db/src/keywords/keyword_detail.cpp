#include "velmora/db/keywords/keyword_detail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "keywords/rank_numbers.hpp"
#include "keywords/top_list.hpp"
#include "velmora/core/text.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/keywords/keyword_history.hpp"
#include "velmora/db/results/popularity.hpp"
#include "velmora/db/keywords/queries.hpp"
#include "velmora/db/foundation/undo.hpp"

namespace velmora::db {

namespace {}  // namespace

double ratings_score(std::optional<std::uint64_t> ratings) {
    if (!ratings)
        return 0;
    return std::min(std::log10(static_cast<double>(*ratings) + 1) / 5, 1.0) * 8;
}

DbResult<QueryInfo> keyword_detail(Db& db, std::int64_t query,
                                   std::optional<std::int64_t> product) {
    auto place = query_by_id(db, query);
    if (!place)
        return std::unexpected(place.error());
    auto reader = read_connection(db);
    Connection& conn = *reader;
    const std::string norm = core::normalize_text(place->text);

    QueryInfo info;
    info.query_id = query;
    info.text = place->text;
    info.country = place->country;
    info.platform = place->platform;

    auto latest =
        conn.query_optional<std::int64_t, std::string, std::int64_t, std::optional<std::int64_t>,
                            std::optional<double>, std::optional<double>, std::string>(
            "SELECT at,source,total,difficulty,from_ratings,from_names,top FROM latest WHERE "
            "query_id=?1",
            query);
    if (!latest)
        return std::unexpected(latest.error());
    if (*latest) {
        auto& [at, source, total, difficulty, from_ratings, from_names, top] = **latest;
        info.checked_at = at;
        info.source = source;
        info.total = total;
        if (difficulty && from_ratings && from_names)
            info.difficulty = Difficulty{*difficulty, *from_ratings, *from_names};
        auto entries = read_top_list(top);
        if (!entries)
            return std::unexpected(entries.error());
        std::int64_t rank = 0;
        for (const auto& entry : *entries) {
            auto app = app_by_id(conn, entry.app_id);
            if (!app)
                return std::unexpected(app.error());
            TopApp item;
            item.rank = ++rank;
            item.in_name = core::keyword_in_text(norm, app->name);
            item.app = std::move(*app);
            item.rating = entry.rating;
            item.ratings = entry.ratings;
            item.from_ratings = ratings_score(entry.ratings);
            item.from_name = item.in_name ? 2 : 0;
            info.top.push_back(std::move(item));
        }
    }

    if (product) {
        auto tracked = conn.query_optional<std::int64_t, std::string>(
            "SELECT id,note FROM tracked WHERE product_id=?1 AND query_id=?2", *product, query);
        if (!tracked)
            return std::unexpected(tracked.error());
        if (*tracked) {
            info.tracked_id = std::get<0>(**tracked);
            info.note = std::get<1>(**tracked);
        }
        auto app = product_ios_app(conn, *product);
        if (!app)
            return std::unexpected(app.error());
        auto since = watched_since(conn, *app);
        if (!since)
            return std::unexpected(since.error());
        auto rows =
            conn.query_all<std::string, std::optional<std::int64_t>, std::optional<std::int64_t>,
                           std::optional<std::int64_t>, std::optional<std::int64_t>>(
                "SELECT q.country,l.at,l.total,l.difficulty,(SELECT rank FROM ranks r WHERE "
                "r.query_id=q.id AND "
                "r.app_id=?4 AND r.day=(SELECT max(day) FROM checks c WHERE c.query_id=q.id)) FROM "
                "tracked t JOIN queries "
                "q ON q.id=t.query_id JOIN keywords k ON k.id=q.keyword_id LEFT JOIN latest l ON "
                "l.query_id=q.id LEFT JOIN "
                "product_countries pc ON pc.product_id=t.product_id AND pc.country=q.country WHERE "
                "t.product_id=?1 AND "
                "k.norm=?2 AND q.platform=?3 ORDER BY pc.position",
                *product, norm, core::platform_text(place->platform), *app);
        if (!rows)
            return std::unexpected(rows.error());
        for (auto& [code, at, total, difficulty, rank] : *rows) {
            KeywordCountry row;
            row.rank = RankState::never_checked();
            if (*app && at) {
                auto n = rank_number(total.value_or(0));
                if (!n)
                    return std::unexpected(n.error());
                if (rank) {
                    auto r = rank_number(*rank);
                    if (!r)
                        return std::unexpected(r.error());
                    row.rank = RankState::ranked(*r, *n);
                } else if (day_of(*at) >= *since) {
                    row.rank = RankState::not_in_results(*n);
                }
            }
            auto popularity = read_popularity(conn, code, norm);
            if (!popularity)
                return std::unexpected(popularity.error());
            row.popularity = *popularity;
            row.difficulty = difficulty;
            row.country = std::move(code);
            info.countries.push_back(std::move(row));
        }
    }

    auto popularity = read_popularity(conn, info.country, norm);
    if (!popularity)
        return std::unexpected(popularity.error());
    info.popularity = *popularity;
    return info;
}

DbResult<Popularity> keyword_popularity(Db& db, std::string_view country, std::string_view text) {
    auto reader = read_connection(db);
    return read_popularity(*reader, country, core::normalize_text(text));
}

DbResult<void> set_keyword_note(Db& db, std::int64_t tracked_id, std::string_view note,
                                std::string_view by) {
    return write_transaction(db, [&](Connection& w) -> DbResult<void> {
        if (by != "you") {
            Undo undo;
            if (auto s = snapshot_rows(w, undo, "tracked", "id=?1", tracked_id); !s)
                return std::unexpected(s.error());
            if (auto entry = log_undo(w, undo, "Changed a keyword note", by); !entry)
                return std::unexpected(entry.error());
        }
        auto changed = w.run("UPDATE tracked SET note=?2 WHERE id=?1", tracked_id,
                             core::trim_white_space(note));
        if (!changed)
            return std::unexpected(changed.error());
        if (*changed == 0)
            return std::unexpected(DbError::not_found());
        return {};
    });
}

DbResult<std::uint64_t> set_translation(Db& db,
                                        std::span<const std::pair<std::string, std::string>> items,
                                        std::string_view lang, std::string_view by) {
    return write_transaction(db, [&](Connection& w) -> DbResult<std::uint64_t> {
        std::uint64_t changed = 0;
        for (const auto& [keyword, translation] : items) {
            auto n = w.run(
                "INSERT INTO translations SELECT id,?2,?3,?4 FROM keywords WHERE norm=?1 ON "
                "CONFLICT DO UPDATE SET "
                "text=excluded.text,by=excluded.by",
                core::normalize_text(keyword), lang, core::trim_white_space(translation), by);
            if (!n)
                return std::unexpected(n.error());
            changed += static_cast<std::uint64_t>(*n);
        }
        return changed;
    });
}

}  // namespace velmora::db
