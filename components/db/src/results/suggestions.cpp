/*
 * Stores suggestion lists as JSON text by country and start text, and reads them back.
 * store_suggestions writes each list twice, as the current one and as the one of its day. The
 * readers here use the current lists only: one if it is young enough, one with its time whatever
 * its age, or the latest of a country.
 */
#include "velmora/db/results/suggestions.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "results/stored_lists.hpp"
#include "velmora/db/foundation/days.hpp"
#include "velmora/db/results/play_lists.hpp"

namespace velmora::db {

// Joins the items by hand, so an empty list gives []. Bytes that are not valid UTF-8 are replaced,
// where the library's default would throw.
std::string json_string_list(std::span<const std::string> list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // Escapes quotation marks, backslashes and control characters; the rest stays UTF-8.
        out +=
            nlohmann::json(list[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    out += ']';
    return out;
}

}  // namespace velmora::db

namespace velmora::db {

// An empty optional means that no list is young enough, which differs from a stored list without
// items.
DbResult<std::optional<std::vector<std::string>>> fresh_suggestions(Db& db,
                                                                    core::CountryCode country,
                                                                    std::string_view start,
                                                                    std::uint64_t max_age) {
    std::optional<std::string> list;
    {
        auto reader = read_connection(db);
        const std::int64_t now = reader->clock().now_secs();
        // The cap keeps the cast from turning negative and the subtraction below from overflowing,
        // so a caller may pass a huge age to accept nearly anything. With now = 1000 and an age of
        // 300, a list stored at 701 is fresh and one stored at 700 is not.
        const auto age = static_cast<std::int64_t>(
            std::min<std::uint64_t>(max_age, static_cast<std::uint64_t>(INT64_MAX / 2)));
        auto row = TRY(reader->query_optional<std::string>(
            "SELECT list FROM suggestions WHERE country=?1 AND start=?2 AND at>?3", country, start,
            now - age));
        list = std::move(row);
    }
    using Answer = std::optional<std::vector<std::string>>;
    if (!list) {
        return Answer{};
    }
    auto parsed = TRY(parse_string_list(*list));
    return Answer{std::move(parsed)};
}

// Gives at most 400 lists, the newest first. A single list that cannot be parsed fails the call.
DbResult<std::vector<std::pair<std::string, std::vector<std::string>>>> recent_suggestions(
    Db& db, core::CountryCode country) {
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::string, std::string>(
        "SELECT start,list FROM suggestions WHERE country=?1 ORDER BY at DESC LIMIT 400", country));
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    out.reserve(rows.size());
    for (auto& [start, text] : rows) {
        auto list = TRY(parse_string_list(text));
        out.emplace_back(std::move(start), std::move(list));
    }
    return out;
}

DbResult<void> store_suggestions(Db& db, core::CountryCode country, std::string_view start,
                                 std::span<const std::string> list) {
    const auto text = json_string_list(list);
    return write_transaction(db, [&](WriteTx& w) -> DbResult<void> {
        // One reading of the clock serves both writes, so the time of the current list and the day
        // of the kept one agree.
        const std::int64_t now = w.clock().now_secs();
        TRY(
            w.run("INSERT INTO suggestions VALUES (?1,?2,?3,?4) ON CONFLICT DO UPDATE SET "
                  "at=excluded.at,list=excluded.list",
                  country, start, now, text));
        // The current list is overwritten by each later one, while the lists of earlier days stay
        // in this table.
        TRY(w.run("INSERT OR REPLACE INTO suggest_days VALUES (?1,?2,?3,?4)", country, start,
                  day_of(now), text));
        return {};
    });
}

// Does not look at the age, unlike fresh_suggestions, but returns the time of storing so that the
// caller can judge it.
DbResult<std::optional<std::pair<std::int64_t, std::vector<std::string>>>> stored_suggestions(
    Db& db, core::CountryCode country, std::string_view start) {
    std::optional<std::tuple<std::int64_t, std::string>> row;
    {
        auto reader = read_connection(db);
        auto found = TRY(reader->query_optional<std::int64_t, std::string>(
            "SELECT at,list FROM suggestions WHERE country=?1 AND start=?2", country, start));
        row = std::move(found);
    }
    using Answer = std::optional<std::pair<std::int64_t, std::vector<std::string>>>;
    if (!row) {
        return Answer{};
    }
    // The row was moved out of the block above, so the reader is no longer held while the text is
    // parsed.
    auto list = TRY(parse_string_list(std::get<1>(*row)));
    return Answer{std::pair{std::get<0>(*row), std::move(list)}};
}

}  // namespace velmora::db
