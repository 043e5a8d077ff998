/*
 * Picks keywords that still need an English translation: tracked in some market outside the
 * English list, tracked in none inside it, and without an 'en' translation. The lowest ids come
 * first, up to the limit, so once a batch has its translations stored the next call moves on.
 */
#include "velmora/db/keywords/translation_batch.hpp"

#include <fmt/format.h>

namespace velmora::db {
namespace {

// 'us','gb',... as one list text, built from the fixed table (never from outside input).
std::string market_list() {
    std::string out;
    for (const char* code : english_markets) {
        if (!out.empty())
            out += ',';
        out += fmt::format("'{}'", code);
    }
    return out;
}

}  // namespace

DbResult<std::vector<std::string>> keywords_to_translate(Db& db, std::int64_t limit) {
    // Built on the first call and reused; `{0}` puts the same market list into both conditions.
    static const std::string sql = fmt::format(
        "SELECT k.text FROM keywords k WHERE EXISTS (SELECT 1 FROM queries q JOIN tracked t ON "
        "t.query_id=q.id WHERE q.keyword_id=k.id AND q.country NOT IN ({0})) AND NOT EXISTS "
        "(SELECT 1 FROM queries q JOIN tracked t ON t.query_id=q.id WHERE q.keyword_id=k.id AND "
        "q.country IN ({0})) AND NOT EXISTS (SELECT 1 FROM translations x WHERE "
        "x.keyword_id=k.id AND x.lang='en') ORDER BY k.id LIMIT ?1",
        market_list());
    auto reader = read_connection(db);
    auto rows = TRY(reader->query_all<std::string>(sql, limit));
    return std::vector<std::string>(rows.begin(), rows.end());
}

}  // namespace velmora::db
