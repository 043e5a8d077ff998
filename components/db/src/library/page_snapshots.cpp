/*
 * Keeps one merged snapshot of a store page per app and country, and a history of what changed on
 * it. save_page does the writing in one transaction: it merges the new answer over the stored
 * snapshot, compares the two, records the differences, then replaces the snapshot and notes the
 * day's rating. Two times steer this: `at` moves with every save, while page_at moves only with a
 * full read and decides whether subtitles can be compared. The remaining functions read snapshots,
 * times and changes back, and image_key gives image URLs a form that can be compared.
 */
#include "velmora/db/library/page_snapshots.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "library/change_rows.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/foundation/json_text.hpp"
#include "velmora/db/library/app_info.hpp"

namespace velmora::db {

using core::AppInfo;

namespace {

// Google Play serves its images from this host family.
constexpr std::string_view play_image_host = "googleusercontent.com";

DbError read_error(const AppInfoReadError& e) {
    return DbError::json(e.message, e.line, e.column);
}

// Treats a missing value as "not told" rather than "removed": the stored one stays. A present zero
// or empty text counts as told and wins.
template <class T>
void keep_if_absent(std::optional<T>& merged, const std::optional<T>& stored) {
    if (!merged)
        merged = stored;
}

// The list form of the same rule. A list that is filled replaces the stored one whole; entries are
// not combined.
template <class T>
void keep_if_empty(std::vector<T>& merged, const std::vector<T>& stored) {
    if (merged.empty())
        merged = stored;
}

// The new answer over the stored snapshot; the subtitle is decided by the caller.
AppInfo merge_snapshot(const AppInfo& stored, const AppInfo& fresh) {
    // Starting from the new answer means that a field not named below, such as the name, takes the
    // new value even when it is empty. A field added to AppInfo needs its own line here if its
    // stored value is to outlive an answer that lacks it.
    AppInfo m = fresh;
    if (m.developer.empty())
        m.developer = stored.developer;
    keep_if_absent(m.developer_id, stored.developer_id);
    keep_if_absent(m.icon, stored.icon);
    keep_if_absent(m.url, stored.url);
    keep_if_absent(m.price, stored.price);
    keep_if_absent(m.rating, stored.rating);
    keep_if_absent(m.ratings, stored.ratings);
    keep_if_absent(m.stars, stored.stars);
    keep_if_absent(m.version, stored.version);
    keep_if_absent(m.updated, stored.updated);
    keep_if_absent(m.released, stored.released);
    keep_if_absent(m.description, stored.description);
    keep_if_absent(m.whats_new, stored.whats_new);
    keep_if_absent(m.size_bytes, stored.size_bytes);
    keep_if_absent(m.installs, stored.installs);
    keep_if_absent(m.bundle_id, stored.bundle_id);
    keep_if_absent(m.min_os, stored.min_os);
    keep_if_absent(m.age, stored.age);
    keep_if_absent(m.iap, stored.iap);
    keep_if_empty(m.categories, stored.categories);
    keep_if_empty(m.tags, stored.tags);
    keep_if_empty(m.screenshots, stored.screenshots);
    keep_if_empty(m.ipad_screenshots, stored.ipad_screenshots);
    keep_if_empty(m.languages, stored.languages);
    return m;
}

// Reads the `similar` text: a JSON array of exactly two arrays of signed 64-bit integers.
DbResult<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> parse_similar(
    std::string_view text) {
    auto j = TRY(parse_json(text));
    auto bad = [] {
        return std::unexpected(DbError::json("the similar apps are not two lists of app ids"));
    };
    // The size check also makes the indexing below valid. "[[],[]]" passes, while "[]" or a third
    // list is refused.
    if (!j.is_array() || j.size() != 2)
        return bad();
    std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> out;
    for (int part = 0; part < 2; ++part) {
        const auto& list = (j)[part];
        if (!list.is_array())
            return bad();
        auto& ids = part == 0 ? out.first : out.second;
        for (const auto& v : list) {
            // The JSON library reports unsigned numbers as integers too, hence the second test.
            // Parsed text gives -5 as signed and 42 as unsigned, so ordinary ids take the next
            // branch, where 9223372036854775808, one above the signed maximum, is refused instead
            // of wrapping to a negative id.
            if (v.is_number_integer() && !v.is_number_unsigned()) {
                ids.push_back(v.get<std::int64_t>());
            } else if (v.is_number_unsigned() &&
                       v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
                ids.push_back(static_cast<std::int64_t>(v.get<std::uint64_t>()));
            } else {
                return bad();
            }
        }
    }
    return out;
}

}  // namespace

// Reduces an image URL to the part that names the image, so that another size or query does not
// look like another image. For the Play host, a path ending in "/abc=w240" gives "abc"; without
// "=" the whole last segment is kept. Otherwise the query, the last segment and the slashes before
// it go, and what follows the last "/thumb/" remains: "/thumb/a/b.png/300x600.png?x=1" gives
// "a/b.png". Without "/thumb/" the rest of the URL stays, and with no slash at all the key is
// empty.
std::string image_key(std::string_view url) {
    if (url.find(play_image_host) != std::string_view::npos) {
        auto slash = url.rfind('/');
        std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
        return std::string(last.substr(0, last.find('=')));
    }
    std::string_view rest = url.substr(0, url.find('?'));
    auto slash = rest.rfind('/');
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    static constexpr std::string_view thumb = "/thumb/";
    auto at = rest.rfind(thumb);
    if (at != std::string_view::npos)
        rest = rest.substr(at + thumb.size());
    return std::string(rest);
}

// Builds the form in which two snapshots are compared. A missing description becomes empty text,
// so absent and empty count as equal, and screenshots are reduced to keys in page order.
core::PageView page_compare_view(const AppInfo& info) {
    core::PageView v;
    v.name = info.name;
    v.subtitle = info.subtitle;
    v.description = info.description.value_or("");
    v.version = info.version;
    v.screenshot_keys.reserve(info.screenshots.size());
    for (const auto& url : info.screenshots)
        v.screenshot_keys.push_back(image_key(url));
    return v;
}

// Writes the form parse_similar reads: ids 3 and 5 with no developer apps give "[[3,5],[]]".
std::string similar_ids_json(const std::vector<std::int64_t>& similar,
                             const std::vector<std::int64_t>& by_developer) {
    return fmt::format("[[{}],[{}]]", fmt::join(similar, ","), fmt::join(by_developer, ","));
}

// Keeps the order of the ids, with one lookup for each. The first lookup that fails ends the call,
// so the result has either an app for every id or is an error.
DbResult<std::vector<StoreApp>> resolve_similar_apps(Connection& conn,
                                                     const std::vector<std::int64_t>& ids) {
    std::vector<StoreApp> out;
    out.reserve(ids.size());
    for (auto id : ids) {
        auto app = TRY(app_by_id(conn, id));
        out.push_back(std::move(app));
    }
    return out;
}

DbResult<SavedPage> save_page(Db& db, core::CountryCode country, const AppInfo& info,
                              const std::optional<PageLists>& lists, std::int64_t now) {
    return write_transaction(db, [&](WriteTx& w) -> DbResult<SavedPage> {
        auto app_id = TRY(upsert_app(w, info, now));
        const std::int64_t day = day_of(now);

        auto stored_row = TRY(
            w.query_optional<std::string, std::optional<std::int64_t>, std::optional<std::string>>(
                "SELECT info,page_at,similar FROM pages WHERE app_id=?1 AND country=?2", app_id,
                country));

        // An answer counts as a full read when it brings the page lists or comes from Google Play.
        // Only then may its subtitle replace the stored one, even with nothing.
        const bool full_read = lists.has_value() || info.store == core::Store::play;
        std::optional<AppInfo> stored;
        std::optional<std::int64_t> page_at;
        std::optional<std::string> similar;
        AppInfo merged;
        if (stored_row) {
            auto& [text, stored_page_at, stored_similar] = *stored_row;
            // A stored text that cannot be parsed stops the save before the page row is written,
            // so it is not overwritten.
            auto parsed = parse_app_info(text);
            if (!parsed)
                return std::unexpected(read_error(parsed.error()));
            stored = std::move(*parsed);
            page_at = stored_page_at;
            similar = std::move(stored_similar);
            merged = merge_snapshot(*stored, info);
            if (!full_read)
                merged.subtitle = stored->subtitle;
        } else {
            merged = info;
        }

        SavedPage saved{app_id, {}};
        // A first save has nothing to compare with and therefore reports no changes.
        if (stored) {
            core::PageView before = page_compare_view(*stored);
            core::PageView after = page_compare_view(merged);
            // With page_at still null, no full read stands behind the stored subtitle. Both sides
            // are cleared, so a first full read that brings a subtitle does not record it as a
            // change. This must look at the stored page_at, before it is set to now further down.
            if (!page_at) {
                before.subtitle.reset();
                after.subtitle.reset();
            }
            saved.changes = core::diff_pages(before, after);
            for (auto& change : saved.changes) {
                // The comparison ran on keys, from which the URLs cannot be rebuilt, so the
                // recorded values are replaced with the full URL lists.
                if (change.what == "screenshots") {
                    change.before = string_list_json(stored->screenshots);
                    change.after = string_list_json(merged.screenshots);
                }
            }
            // The icon is not part of the compare view. It is compared by key, so a new size alone
            // is no change, and it must be added before the loop that writes the rows.
            if (stored->icon && merged.icon && image_key(*stored->icon) != image_key(*merged.icon))
                saved.changes.push_back(core::PageChange{"icon", stored->icon, merged.icon});
            for (const auto& change : saved.changes) {
                TRY(w.run(
                    "INSERT INTO page_changes (app_id,country,at,day,what,before,after) VALUES "
                    "(?1,?2,?3,?4,?5,?6,?7)",
                    app_id, country, now, day, change.what, change.before, change.after));
            }
        }

        // Each listed app is stored first, because the lists hold database ids. New lists replace
        // the old ones whole, and two empty lists are stored as "[[],[]]". Without lists,
        // `similar` keeps its stored value.
        if (lists) {
            std::vector<std::int64_t> similar_ids, developer_ids;
            for (const auto& other : lists->similar) {
                auto id = TRY(upsert_app(w, other, now));
                similar_ids.push_back(id);
            }
            for (const auto& other : lists->by_developer) {
                auto id = TRY(upsert_app(w, other, now));
                developer_ids.push_back(id);
            }
            similar = similar_ids_json(similar_ids, developer_ids);
            page_at = now;
        } else if (info.store == core::Store::play) {
            page_at = now;
        }

        // The update overwrites every value column, so page_at and similar have to carry the
        // stored values when this answer did not renew them; otherwise a light answer would erase
        // them.
        TRY(w.run(
            "INSERT INTO pages (app_id,country,at,page_at,info,similar) VALUES (?1,?2,?3,?4,?5,?6) "
            "ON CONFLICT (app_id,country) DO UPDATE SET at=excluded.at,page_at=excluded.page_at,"
            "info=excluded.info,similar=excluded.similar",
            app_id, country, now, page_at, app_info_json(merged), similar));

        // Uses the new answer, not the merged snapshot, so an old count is never written as
        // today's. On a conflict the count and average are replaced, the average even by null, but
        // stars stay when the answer has none.
        if (info.ratings) {
            std::optional<double> average;
            if (info.rating && std::isfinite(*info.rating))
                average = info.rating;
            std::optional<std::string> stars;
            if (info.stars)
                stars = stars_json(*info.stars);
            TRY(
                w.run("INSERT INTO ratings (app_id,country,day,average,count,stars) VALUES "
                      "(?1,?2,?3,?4,?5,?6) "
                      "ON CONFLICT DO UPDATE SET average=excluded.average,count=excluded.count,"
                      "stars=coalesce(excluded.stars,stars)",
                      app_id, country, day, average, *info.ratings, stars));
        }
        return saved;
    });
}

// The time returned is that of the last full read, or of the last save if there was none: a full
// read at 100 and a light save at 200 give 100. A page that was never saved is an empty optional,
// not an error, and a null `similar` gives two empty lists.
DbResult<std::optional<StorePage>> read_page(Db& db, std::int64_t app_id,
                                             core::CountryCode country) {
    auto reader = read_connection(db);
    auto row = TRY(reader->query_optional<std::int64_t, std::string, std::optional<std::string>>(
        "SELECT coalesce(page_at,at),info,similar FROM pages WHERE app_id=?1 AND country=?2",
        app_id, country));
    if (!row)
        return std::optional<StorePage>{};
    auto& [at, info_text, similar_text] = *row;
    std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> ids;
    if (similar_text) {
        auto parsed = TRY(parse_similar(*similar_text));
        ids = std::move(parsed);
    }
    auto app = TRY(app_by_id(*reader, app_id));
    auto info = parse_app_info(info_text);
    if (!info)
        return std::unexpected(read_error(info.error()));
    auto similar = TRY(resolve_similar_apps(*reader, ids.first));
    auto by_developer = TRY(resolve_similar_apps(*reader, ids.second));
    return std::optional<StorePage>{StorePage{std::move(app), std::string(country), at,
                                              std::move(*info), std::move(similar),
                                              std::move(by_developer)}};
}

// The map holds at most one entry, under app_id, and is empty when no page is stored for that
// country.
DbResult<std::unordered_map<std::int64_t, AppInfo>> read_page_info(Db& db, std::int64_t app_id,
                                                                   core::CountryCode country) {
    auto reader = read_connection(db);
    auto row = TRY(reader->query_optional<std::string>(
        "SELECT info FROM pages WHERE app_id=?1 AND country=?2", app_id, country));
    std::unordered_map<std::int64_t, AppInfo> out;
    if (row) {
        auto info = parse_app_info(*row);
        if (!info)
            return std::unexpected(read_error(info.error()));
        out.emplace(app_id, std::move(*info));
    }
    return out;
}

// A failed query, a missing row and a null page_at all come back as nullopt, so the caller cannot
// tell them apart. The row type is a nested optional: the test covers the first two cases, and the
// last return passes on the third.
std::optional<std::int64_t> page_read_at(Db& db, std::int64_t app_id, core::CountryCode country) {
    auto reader = read_connection(db);
    auto row = reader->query_optional<std::optional<std::int64_t>>(
        "SELECT page_at FROM pages WHERE app_id=?1 AND country=?2", app_id, country);
    if (!row || !*row)
        return std::nullopt;
    return **row;
}

// Gives the time of the last save of either kind, so it can be later than page_read_at. A failed
// query again looks like a page that was never saved.
std::optional<std::int64_t> page_checked_at(Db& db, std::int64_t app_id,
                                            core::CountryCode country) {
    auto reader = read_connection(db);
    auto row = reader->query_optional<std::int64_t>(
        "SELECT at FROM pages WHERE app_id=?1 AND country=?2", app_id, country);
    if (!row || !*row)
        return std::nullopt;
    return **row;
}

// Expects the column order selected in list_page_changes; the stored day number is turned into
// text here.
DbResult<PageChangeRow> read_page_change_row(const Statement& row) {
    auto cols = TRY(row.row<std::int64_t, std::int64_t, std::string, std::string,
                            std::optional<std::string>, std::optional<std::string>>(0));
    auto& [id, day, country, what, before, after] = cols;
    return PageChangeRow{id,
                         day_text(day),
                         std::move(country),
                         std::move(what),
                         std::move(before),
                         std::move(after)};
}

// Covers all countries of the app, newest first. Changes from one save share the same `at`, so the
// id settles their order and keeps the cut at the limit stable.
DbResult<std::vector<PageChangeRow>> list_page_changes(Db& db, std::int64_t app_id,
                                                       std::int64_t limit) {
    auto reader = read_connection(db);
    auto stmt = TRY(reader->cached(
        "SELECT id,day,country,what,before,after FROM page_changes WHERE app_id=?1 ORDER BY at "
        "DESC,id DESC LIMIT ?2"));
    TRY(stmt->bind_all(app_id, limit));
    return stmt->collect(read_page_change_row);
}

}  // namespace velmora::db
