/*
 * Stores Play search results per query as JSON lists of package names and derives ranks from them.
 * Storing a list compares it with the one stored before, returns the followed apps whose place
 * changed and clears the query's failure row; a failed attempt writes that row instead. Reading
 * ranks parses the two newest lists of a query and adds a failure that is not older than the
 * newest list.
 */
#include "velmora/db/results/play_lists.hpp"

#include <nlohmann/json.hpp>

#include "results/stored_lists.hpp"
#include "velmora/core/app_info.hpp"
#include "velmora/db/foundation/json_text.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

namespace {

// The 1-based place of the first package equal to the key.
std::optional<std::int64_t> place_of(const std::vector<std::string>& list, std::string_view key) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == key) {
            return static_cast<std::int64_t>(i + 1);
        }
    }
    return std::nullopt;
}

// Order is kept, because an app's place is its index in this array. The replace handler turns
// invalid UTF-8 into the replacement character, where the default handler would throw.
std::string package_list_json(std::span<const core::PlaySearchEntry> hits) {
    auto list = nlohmann::json::array();
    for (const auto& hit : hits) {
        list.push_back(hit.package);
    }
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The list is accepted whole or not at all: one element that is not a text fails the call, since
// skipping it would shift the places after it.
DbResult<std::vector<std::string>> parse_string_list(std::string_view text) {
    auto json = TRY(parse_json(text));
    if (!json.is_array()) {
        return std::unexpected(DbError::json("expected a list of texts"));
    }
    std::vector<std::string> out;
    out.reserve(json.size());
    for (auto& element : json) {
        if (!element.is_string()) {
            return std::unexpected(DbError::json("expected a text in the list"));
        }
        out.push_back(std::move(element.get_ref<std::string&>()));
    }
    return out;
}

// The reset comes first because SQLite refuses to bind to a statement that has been stepped and
// not reset.
DbResult<void> query_with_id(Statement& statement, std::int64_t id) {
    statement.reset();
    return statement.bind(1, id);
}

DbResult<std::vector<PlayMove>> store_play_list(Db& db, std::int64_t query_id, std::int64_t at,
                                                std::string_view source,
                                                std::span<const core::PlaySearchEntry> hits) {
    const auto packages = package_list_json(hits);
    return write_transaction(db, [&](WriteTx& w) -> DbResult<std::vector<PlayMove>> {
        if (source != "shared") {
            for (const auto& hit : hits) {
                core::AppInfo app;
                app.store = core::Store::play;
                app.key = hit.package;
                app.name = hit.title;
                app.developer = hit.developer;
                TRY(write_app(w, app, at));
            }
        }

        // Read before the insert below; afterwards the newest row could be the list being stored,
        // and the comparison would find no moves.
        auto prev_text = TRY(w.query_optional<std::string>(
            "SELECT apps FROM play_lists WHERE query_id=?1 ORDER BY at DESC LIMIT 1", query_id));
        std::optional<std::vector<std::string>> previous;
        if (prev_text) {
            auto parsed = parse_string_list(*prev_text);
            // A stored text that does not parse counts as an empty list, not as a missing one, so
            // followed apps found now are still reported, with no earlier place.
            previous = parsed ? std::move(*parsed) : std::vector<std::string>{};
        }

        TRY(w.run("INSERT OR REPLACE INTO play_lists VALUES (?1,?2,?3,?4,?5)", query_id, at, source,
                  static_cast<std::int64_t>(hits.size()), packages));
        TRY(w.run("DELETE FROM play_failures WHERE query_id=?1", query_id));

        auto apps = TRY(w.cached(
            "SELECT a.id,a.key FROM products p JOIN tracked tr ON tr.product_id=p.id JOIN apps a "
            "ON a.id=p.play_app WHERE tr.query_id=?1 UNION SELECT a.id,a.key FROM rivals r JOIN "
            "tracked tr ON tr.product_id=r.product_id JOIN apps a ON a.id=r.play_app WHERE "
            "tr.query_id=?1"));
        // One bind serves both halves of the SQL, which share ?1. UNION drops duplicates, so an
        // app that is both a tracked product's and a rival's comes up once.
        TRY(query_with_id(*apps, query_id));
        auto followed = TRY(apps->all<std::int64_t, std::string>());
        std::vector<PlayMove> moves;
        if (!previous) {
            return moves;
        }
        std::vector<std::string> now_list;
        now_list.reserve(hits.size());
        for (const auto& hit : hits) {
            now_list.push_back(hit.package);
        }
        for (const auto& [app_id, key] : followed) {
            const auto now = place_of(now_list, key);
            const auto before = place_of(*previous, key);
            // Two empty places compare equal, so an app in neither list is skipped. If the list
            // went from a,b,c to b,a then c moves from 3 to none, a from 1 to 2 and b from 2 to 1.
            if (now != before) {
                moves.push_back({app_id, before, now});
            }
        }
        return moves;
    });
}

DbResult<void> store_play_failure(Db& db, std::int64_t query_id, std::string_view reason) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        TRY(
            w.run("INSERT INTO play_failures VALUES (?1,?2,?3) ON CONFLICT DO UPDATE SET "
                  "at=excluded.at,reason=excluded.reason",
                  query_id, w.clock().now_secs(), reason));
        return {};
    });
}

DbResult<std::vector<PlayRank>> read_play_ranks(Db& db, std::int64_t app_id,
                                                std::span<const std::int64_t> query_ids) {
    auto reader = read_connection(db);
    auto found =
        TRY(reader->query_optional<std::string>("SELECT key FROM apps WHERE id=?1", app_id));
    if (!found)
        return std::unexpected(DbError::not_found());
    const auto& key = *found;
    std::vector<PlayRank> out;
    out.reserve(query_ids.size());
    for (const auto query_id : query_ids) {
        auto lists = TRY(reader->query_all<std::int64_t, std::int64_t, std::string>(
            "SELECT at,total,apps FROM play_lists WHERE query_id=?1 ORDER BY at DESC LIMIT 2",
            query_id));
        PlayRank rank;
        rank.query = query_id;
        // A list that does not parse yields no place, the same as an absent package, so one bad
        // row does not fail the whole read.
        auto place_in = [&](const std::string& text) -> std::optional<std::int64_t> {
            auto list = parse_string_list(text);
            return list ? place_of(*list, key) : std::nullopt;
        };
        if (!lists.empty()) {
            const auto& [at, total, apps] = lists.front();
            rank.at = at;
            rank.total = total;
            rank.rank = place_in(apps);
            if (lists.size() > 1) {
                rank.before = place_in(std::get<2>((lists)[1]));
            }
        }
        auto failure = TRY(reader->query_optional<std::int64_t, std::string>(
            "SELECT at,reason FROM play_failures WHERE query_id=?1", query_id));
        // An older failure is hidden once a list with a later time exists; on equal times the
        // failure is shown, as it is when no list is stored.
        if (failure && (!rank.at || std::get<0>(*failure) >= *rank.at)) {
            rank.failure = PlayFailure{std::get<0>(*failure), std::get<1>(*failure)};
        }
        out.push_back(std::move(rank));
    }
    return out;
}

DbResult<std::optional<std::int64_t>> last_play_list_at(Db& db, std::int64_t query_id) {
    auto reader = read_connection(db);
    // max() over no rows still returns one row, holding NULL, so a query without lists reads as an
    // empty time.
    return reader->query_one<std::optional<std::int64_t>>(
        "SELECT max(at) FROM play_lists WHERE query_id=?1", query_id);
}

}  // namespace velmora::db
