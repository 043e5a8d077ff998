#include "velmora/db/foundation/derived.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::db {

namespace {

// ---- keyword trends ----------------------------------------------------------------------------

// The first five app ids of the latest answer's top list, joined by ",", when every entry of the
// list has the form [app id, rating count or null, rating or null]; NULL otherwise (and without
// an answer), which leaves the list to the reader of the stored text. The form is checked in one
// walk over the list's nodes: the entries (path "$") must be arrays of three, and each member of
// an entry must hold what its place asks. Deeper nodes need no rule of their own: they only hang
// below a member that is an array or an object, which fails. Only arrays are given to
// json_array_length, as SQLite may call it even where the type has already failed.
constexpr std::string_view kTopIds =
    "CASE WHEN json_valid(l.top) AND json_type(l.top)='array' AND NOT EXISTS (SELECT 1 FROM "
    "json_tree(l.top) n WHERE n.parent IS NOT NULL AND CASE WHEN n.path='$' THEN "
    "n.type<>'array' OR json_array_length(CASE WHEN n.type='array' THEN n.value END)<>3 ELSE "
    "CASE n.key WHEN 0 THEN n.type<>'integer' OR typeof(n.atom)<>'integer' OR n.atom<0 WHEN 1 "
    "THEN n.type NOT IN ('integer','null') OR typeof(n.atom) NOT IN ('integer','null') OR "
    "n.atom<0 WHEN 2 THEN n.type NOT IN ('integer','real','null') ELSE 1 END END) "
    "THEN coalesce((SELECT group_concat(json_extract(e.value,'$[0]'),',') FROM (SELECT value FROM "
    "json_each(l.top) ORDER BY key LIMIT 5) e),'') END";

// The tracked rows that `where` picks (on `t`, tracked, and `p`, products) as `x`, with their
// product's App Store app and, for such an app, the newest day with a check or a rank of it
// (`last_day`), the country and text of their search and, `with_latest`, `top` for the first ids
// of its latest top list and `latest_day` for the day that answer was stored under (both NULL
// otherwise, where a statement has no use for them, and the latest answer is not read).
std::string tracked_rows_table(std::string_view where, bool with_latest) {
    return fmt::format(
        "(SELECT t.id AS id,t.product_id AS product_id,t.query_id AS query_id,q.country AS "
        "country,k.norm AS norm,{1} AS top,{2} AS latest_day,p.ios_app AS "
        "app_id,CASE WHEN p.ios_app IS NOT NULL THEN (SELECT max(d) FROM (SELECT max(day) AS d "
        "FROM checks WHERE query_id=t.query_id UNION ALL SELECT max(day) FROM ranks WHERE "
        "query_id=t.query_id AND app_id=p.ios_app)) END AS last_day FROM tracked t JOIN products "
        "p ON p.id=t.product_id JOIN queries q ON q.id=t.query_id JOIN keywords k ON "
        "k.id=q.keyword_id LEFT JOIN latest l ON l.query_id=t.query_id WHERE {0})",
        where, with_latest ? kTopIds : "NULL", with_latest ? "l.day" : "NULL");
}

std::string tracked_rows(std::string_view where, bool with_latest) {
    return tracked_rows_table(where, with_latest) + " x";
}

// What a trend row's column holds, as SQL on `x` (`tracked_rows`), with `{0}` for the span of
// `kTrendDays` days that ends on `x.last_day`, and what it follows.
enum class Follows { tracked, days, top, reach };

struct TrendColumn {
    std::string_view name;
    Follows follows;
    std::string_view sql;
};

// In the order of the table's columns. For the span: bit i of `checks` and `ranked` for the day
// `last_day`-i having a check and a rank row, the ranks of the set `ranked` bits from the newest
// day on joined by ",", the totals of the newest two checks of the span and the number of its
// totals and ranks that are not integers (`odd`, which readers leave to the rows); then, with or
// without an app, the first five ids of the latest top list (`kTopIds`) and the newest reach row
// (day, letters, place) with the letters of the one before, and last the totals of the span's
// checks after its newest two, newest first joined by "," (NULL when there are none), and the day
// the latest answer was stored under (NULL without one, or when it is not known). Without an App
// Store app the day columns are NULL: nothing reads them.
constexpr std::array<TrendColumn, 18> kTrendColumns{{
    {"tracked_id", Follows::tracked, "x.id"},
    {"product_id", Follows::tracked, "x.product_id"},
    {"query_id", Follows::tracked, "x.query_id"},
    {"app_id", Follows::tracked, "x.app_id"},
    {"last_day", Follows::days, "x.last_day"},
    {"checks", Follows::days, "(SELECT sum(1<<(x.last_day-day)) FROM checks WHERE {0})"},
    {"ranked", Follows::days,
     "(SELECT sum(1<<(x.last_day-day)) FROM ranks WHERE app_id=x.app_id AND {0})"},
    {"ranks", Follows::days,
     "(SELECT group_concat(rank,',') FROM (SELECT rank FROM ranks WHERE app_id=x.app_id AND {0} "
     "ORDER BY day DESC))"},
    {"last_total", Follows::days, "(SELECT total FROM checks WHERE {0} ORDER BY day DESC LIMIT 1)"},
    {"previous_total", Follows::days,
     "(SELECT total FROM checks WHERE {0} ORDER BY day DESC LIMIT 1 OFFSET 1)"},
    {"odd", Follows::days,
     "(SELECT count(*) FROM checks WHERE {0} AND typeof(total)<>'integer')+(SELECT count(*) "
     "FROM ranks WHERE app_id=x.app_id AND {0} AND typeof(rank)<>'integer')"},
    {"top", Follows::top, "x.top"},
    {"reach_day", Follows::reach,
     "(SELECT day FROM reach WHERE country=x.country AND norm=x.norm ORDER BY day DESC LIMIT 1)"},
    {"reach_letters", Follows::reach,
     "(SELECT letters FROM reach WHERE country=x.country AND norm=x.norm ORDER BY day DESC "
     "LIMIT 1)"},
    {"reach_place", Follows::reach,
     "(SELECT place FROM reach WHERE country=x.country AND norm=x.norm ORDER BY day DESC LIMIT "
     "1)"},
    {"reach_before", Follows::reach,
     "(SELECT letters FROM reach WHERE country=x.country AND norm=x.norm ORDER BY day DESC "
     "LIMIT 1 OFFSET 1)"},
    {"older_totals", Follows::days,
     "(SELECT group_concat(total,',') FROM (SELECT total FROM checks WHERE {0} ORDER BY day "
     "DESC LIMIT -1 OFFSET 2))"},
    {"latest_day", Follows::top, "x.latest_day"},
}};

std::string trend_column_sql(const TrendColumn& c) {
    constexpr std::string_view span =
        "query_id=x.query_id AND day>x.last_day-{0} AND day<=x.last_day";
    return fmt::format(fmt::runtime(c.sql), fmt::format(fmt::runtime(span), kTrendDays));
}

// A trend row's columns, on `x`.
std::string trend_columns_sql() {
    std::string columns;
    for (const auto& c : kTrendColumns)
        columns += fmt::format("{}{}", columns.empty() ? "" : ",", trend_column_sql(c));
    return columns;
}

// The trend rows of the tracked rows that `where` picks, all their columns.
std::string trend_rows_sql(std::string_view where) {
    return fmt::format("SELECT {} FROM {}", trend_columns_sql(), tracked_rows(where, true));
}

// The trend rows of every tracked row, as `trend_rows_sql` gives them, for a rebuild: each
// row's newest day is found once, in a table of its own (nested, SQLite finds it again in
// every column that uses it).
std::string all_trend_rows_sql() {
    return fmt::format("WITH x AS MATERIALIZED {} SELECT {} FROM x", tracked_rows_table("1", true),
                       trend_columns_sql());
}

// Trigger bodies use no OR clause and no upsert: the statement that fires a trigger imposes
// its own conflict handling on the statements inside it. Rows are deleted and inserted again.
std::string refresh_trends(std::string_view where) {
    return fmt::format(
        "DELETE FROM keyword_trends WHERE tracked_id IN (SELECT t.id FROM tracked t JOIN products "
        "p ON p.id=t.product_id WHERE {1});"
        "INSERT INTO keyword_trends {0};",
        trend_rows_sql(where), where);
}

// Brings the columns that follow `what` up to date in the trend rows of the tracked rows that
// `where` picks, which are there already: every tracked row has its row from the moment it
// comes, so a check, a rank, a top list or a reach row only changes some of a row's columns.
// Only a top list costs much to read again (the checks of each of its entries), and an answer
// writes its list, its check and its ranks: each is read once.
std::string refresh_trend_columns(std::string_view where, Follows what) {
    std::string set;
    std::string columns;
    for (const auto& c : kTrendColumns) {
        if (c.follows != what)
            continue;
        set += fmt::format("{}{}=r.{}", set.empty() ? "" : ",", c.name, c.name);
        columns += fmt::format(",{} AS {}", trend_column_sql(c), c.name);
    }
    return fmt::format(
        "UPDATE keyword_trends SET {0} FROM (SELECT x.id AS id{1} FROM {2}) r WHERE "
        "keyword_trends.tracked_id=r.id;",
        set, columns, tracked_rows(where, what == Follows::top));
}

// ---- places in the result lists ----------------------------------------------------------------

// Whether a stored result list (the row `r`, new, old or an alias) holds a list in full: an
// empty or absent one stands for the list stored in full before it.
std::string full_list(std::string_view r) {
    return fmt::format("typeof({0}.apps)='blob' AND length({0}.apps)>0", r);
}

// Every byte value as a blob, for building the bytes of an id in SQL.
const std::string& byte_table() {
    static const std::string table = [] {
        std::string hex = "X'";
        for (int b = 0; b < 256; ++b)
            hex += fmt::format("{:02X}", b);
        return hex + "'";
    }();
    return table;
}

// The bytes of a store key (SQL) in the form of the stored id lists (an unsigned LEB128 varint)
// when the key is 1 to 18 decimal digits, else NULL: the number fits SQLite's integers, and the
// key reads as the same number as the list readers read it.
std::string list_key_sql(std::string_view key) {
    const std::string v = fmt::format("CAST({} AS INTEGER)", key);
    std::string bytes;
    for (int i = 0; i < 9; ++i) {
        const std::string byte = fmt::format(
            "substr({0},1+((({1}>>{2})&127)|CASE WHEN ({1}>>{3})>0 THEN 128 ELSE 0 END),1)",
            byte_table(), v, 7 * i, 7 * (i + 1));
        bytes += i == 0
                     ? byte
                     : fmt::format("||CASE WHEN ({}>>{})>0 THEN {} ELSE X'' END", v, 7 * i, byte);
    }
    return fmt::format(
        "CASE WHEN {0} GLOB '[0-9]*' AND {0} NOT GLOB '*[^0-9]*' AND length({0})<=18 THEN "
        "CAST({1} AS BLOB) END",
        key, bytes);
}

// The parts of the place rows' query (see `place_rows_sql`).
struct PlaceQuery {
    // The tracked rows that a condition picks with their key and newest row (read as `x`).
    std::string rows;
    // The newest list in full that holds the key, from the list in force where the span starts
    // (on `x`).
    std::string list;
    // The last row of its run: the row before the next list in full, or the newest (on `y`, `x`
    // with the list as `l`).
    std::string last;
};

PlaceQuery place_query(std::string_view where) {
    const std::string span = std::to_string(kListPlaceSpanSecs);
    return {
        fmt::format(
            "SELECT t.id AS tracked_id,t.product_id AS product_id,t.query_id AS query_id,{0} AS "
            "key,(SELECT at FROM result_lists WHERE query_id=t.query_id ORDER BY at DESC LIMIT 1) "
            "AS newest FROM tracked t JOIN products p ON p.id=t.product_id LEFT JOIN apps a ON "
            "a.id=p.ios_app WHERE {1}",
            list_key_sql("a.key"), where),
        fmt::format(
            "(SELECT r.at FROM result_lists r WHERE r.query_id=x.query_id AND x.key IS NOT NULL "
            "AND r.at>=coalesce((SELECT at FROM result_lists WHERE query_id=x.query_id AND "
            "at<=x.newest-{0} AND {1} ORDER BY at DESC LIMIT 1),x.newest-{0}) AND {2} AND "
            "instr(r.apps,x.key)>0 ORDER BY r.at DESC LIMIT 1)",
            span, full_list("result_lists"), full_list("r")),
        fmt::format(
            "(SELECT at FROM result_lists WHERE query_id=y.query_id AND at>=y.l AND "
            "at<coalesce((SELECT at FROM result_lists WHERE query_id=y.query_id AND at>y.l AND {} "
            "ORDER BY at LIMIT 1),y.newest+1) ORDER BY at DESC LIMIT 1)",
            full_list("result_lists")),
    };
}

// The place rows' columns (see `list_places` in the header) of the rows `z`: `y` with the last
// row of the run as `e`.
std::string place_columns_sql() {
    return fmt::format(
        "SELECT z.tracked_id AS tracked_id,z.product_id AS product_id,z.query_id AS "
        "query_id,z.key AS key,z.newest AS newest,CASE WHEN z.e>z.newest-{0} THEN z.l END AS "
        "list_at,CASE WHEN z.e>z.newest-{0} THEN z.e END AS last_at,CASE WHEN "
        "z.e>z.newest-{0} THEN (SELECT total FROM result_lists WHERE query_id=z.query_id AND "
        "at=z.e) END AS last_total",
        kListPlaceSpanSecs);
}

// The place rows of the tracked rows that `where` picks (on `t`, tracked, and `p`, products),
// all their columns (see `list_places` in the header), under the columns' names. Of the runs of
// result lists (a list stored in full and the rows after it that repeat it) whose last row lies
// within the span before the newest row, the newest whose list holds the key's bytes.
std::string place_rows_sql(std::string_view where) {
    const PlaceQuery q = place_query(where);
    return fmt::format("{} FROM (SELECT y.*,{} AS e FROM (SELECT x.*,{} AS l FROM ({}) x) y) z",
                       place_columns_sql(), q.last, q.list, q.rows);
}

// The place rows of every tracked row, as `place_rows_sql` gives them, for a rebuild: each row's
// key and newest row, and then its list, are kept in a table of their own made once (nested,
// SQLite reads each of them again in every subquery that uses it).
std::string all_place_rows_sql() {
    const PlaceQuery q = place_query("1");
    return fmt::format(
        "WITH x AS MATERIALIZED ({}),y AS MATERIALIZED (SELECT x.*,{} AS l FROM x) {} FROM "
        "(SELECT y.*,{} AS e FROM y) z",
        q.rows, q.list, place_columns_sql(), q.last);
}

// Makes the place rows of the tracked rows that `where` picks again.
std::string refresh_places(std::string_view where) {
    return fmt::format(
        "DELETE FROM list_places WHERE tracked_id IN (SELECT t.id FROM tracked t JOIN products p "
        "ON p.id=t.product_id WHERE {1});"
        "INSERT INTO list_places {0};",
        place_rows_sql(where), where);
}

// Reads the places of the place rows that `which` picks from their search's result lists again.
std::string recompute_places(std::string_view which) {
    return fmt::format(
        "UPDATE list_places SET (newest,list_at,last_at,last_total)=(SELECT "
        "newest,list_at,last_at,last_total FROM ({}) ) WHERE {};",
        place_rows_sql("t.id=list_places.tracked_id"), which);
}

// Whether a stored list row `r` that comes before the newest may change a place row's run: one
// after the kept run's list; with no kept run, a list that holds the key (its run may reach into
// the span) or a row that repeats the list before it inside the span (it may carry an older run
// that holds the key into the span).
std::string place_row_in(std::string_view r) {
    return fmt::format(
        "CASE WHEN list_at IS NOT NULL THEN {0}.at>list_at ELSE key IS NOT NULL AND (({1} AND "
        "instr({0}.apps,key)>0) OR (NOT ({1}) AND {0}.at>newest-{2})) END",
        r, full_list(r), kListPlaceSpanSecs);
}

// Whether a stored list row `r` that goes may change a place row's run or its newest row: the
// newest row, one of the kept run or after it, or with no kept run a list in full (the rows
// after it may carry an older run that holds the key into the span).
std::string place_row_out(std::string_view r) {
    return fmt::format("({0}.at>=coalesce(list_at,newest) OR (list_at IS NULL AND {1}))", r,
                       full_list(r));
}

// A stored list row that comes (`r` is new): the newest row of its search extends the run it
// repeats or starts one, as a look at the row alone tells; a row that comes before the newest
// makes the rows whose run it may change read theirs again. Then the newest row moves on, and a
// run that ends before the span is forgotten.
std::string place_list_in(std::string_view r) {
    const std::string holds = fmt::format("{} AND instr({}.apps,key)>0", full_list(r), r);
    return recompute_places(fmt::format("query_id={0}.query_id AND newest>={0}.at AND {1}", r,
                                        place_row_in(r))) +
           fmt::format(
               "UPDATE list_places SET last_at={0}.at,last_total={0}.total WHERE "
               "query_id={0}.query_id AND newest<{0}.at AND last_at=newest AND NOT ({1});"
               "UPDATE list_places SET list_at={0}.at,last_at={0}.at,last_total={0}.total WHERE "
               "query_id={0}.query_id AND (newest IS NULL OR newest<{0}.at) AND {2};"
               "UPDATE list_places SET newest={0}.at WHERE query_id={0}.query_id AND (newest IS "
               "NULL OR newest<{0}.at);"
               "UPDATE list_places SET list_at=NULL,last_at=NULL,last_total=NULL WHERE "
               "query_id={0}.query_id AND last_at<=newest-{3};",
               r, full_list(r), holds, kListPlaceSpanSecs);
}

std::string place_list_out(std::string_view r) {
    return recompute_places(fmt::format("query_id={}.query_id AND {}", r, place_row_out(r)));
}

// A stored list row changed: as the old row going and the new one coming, read again at once.
std::string place_list_change() {
    return recompute_places(
        fmt::format("(query_id IN (old.query_id,new.query_id) AND old.query_id<>new.query_id) OR "
                    "(query_id=new.query_id AND ({} OR new.at>=coalesce(list_at,newest) OR {}))",
                    place_row_out("old"), place_row_in("new")));
}

// ---- checks of the last days ------------------------------------------------------------------

// The searches and App Store apps whose checks are kept: each search a product with an App Store
// app tracks, with that app (SQL on `t`, tracked, and `p`, products, picked by `where`).
std::string day_pairs(std::string_view where) {
    return fmt::format(
        "(SELECT DISTINCT t.query_id AS query_id,p.ios_app AS app_id FROM tracked t JOIN products "
        "p ON p.id=t.product_id WHERE p.ios_app IS NOT NULL AND ({}))",
        where);
}

// The first day whose check of the search `query` (SQL) is kept: the newest check on or before
// the day before the span that ends on its newest check, else the span's first day.
std::string first_kept_day(std::string_view query) {
    const std::string newest =
        fmt::format("(SELECT max(day) FROM checks WHERE query_id={})", query);
    return fmt::format(
        "coalesce((SELECT max(day) FROM checks WHERE query_id={0} AND day<={1}-{2}),{1}-{2}+1)",
        query, newest, kCheckDaySpan);
}

// The kept check rows of the pairs `x` (a FROM item with query_id and app_id): the checks of the
// span that ends on the search's newest check and the newest check before it, each with its
// total and the app's rank that day.
std::string day_rows_of(std::string_view x) {
    return fmt::format(
        "SELECT c.query_id AS query_id,x.app_id AS app_id,c.day AS day,c.total AS total,(SELECT "
        "rank FROM ranks WHERE query_id=c.query_id AND app_id=x.app_id AND day=c.day) AS rank "
        "FROM {} x JOIN checks c ON c.query_id=x.query_id AND c.day>={}",
        x, first_kept_day("x.query_id"));
}

// Makes the kept check rows of every search of `queries` (SQL list) again, for all their apps.
std::string refresh_query_days(std::string_view queries) {
    return fmt::format(
        "DELETE FROM keyword_days WHERE query_id IN {0};"
        "INSERT INTO keyword_days {1};",
        queries, day_rows_of(day_pairs(fmt::format("t.query_id IN {}", queries))));
}

// A check that comes (`r` is new): its row for every app that keeps the search's checks, if it
// is kept (in the span, or the newest check before it); then the rows no longer kept go. The
// first kept day never moves back when a check comes, so every row from it on is kept already.
std::string day_check_in(std::string_view r) {
    const std::string first = first_kept_day(fmt::format("{}.query_id", r));
    return fmt::format(
        "DELETE FROM keyword_days WHERE query_id={0}.query_id AND day={0}.day;"
        "INSERT INTO keyword_days SELECT {0}.query_id,x.app_id,{0}.day,{0}.total,(SELECT rank "
        "FROM ranks WHERE query_id={0}.query_id AND app_id=x.app_id AND day={0}.day) FROM {1} x "
        "WHERE {0}.day>={2};"
        "DELETE FROM keyword_days WHERE query_id={0}.query_id AND day<{2};",
        r, day_pairs(fmt::format("t.query_id={}.query_id", r)), first);
}

// A rank that comes, changes or goes (`r`): the kept row of its search, app and day, if there is
// one, takes the rank that is there now.
std::string day_rank(std::string_view r) {
    return fmt::format(
        "UPDATE keyword_days SET rank=(SELECT rank FROM ranks WHERE query_id={0}.query_id AND "
        "app_id={0}.app_id AND day={0}.day) WHERE query_id={0}.query_id AND app_id={0}.app_id AND "
        "day={0}.day;",
        r);
}

// A tracked row that comes (`r` is new) brings the rows of its search and app when no other
// tracked row keeps them; one that goes takes them with it when none is left.
std::string day_tracked_in(std::string_view r) {
    return fmt::format(
        "INSERT INTO keyword_days {1} WHERE NOT EXISTS (SELECT 1 FROM keyword_days WHERE "
        "query_id={0}.query_id AND app_id=x.app_id);",
        r, day_rows_of(day_pairs(fmt::format("t.id={}.id", r))));
}

std::string day_tracked_out(std::string_view r) {
    // The product may be gone already (its tracked rows go with it): then any app of the search.
    return fmt::format(
        "DELETE FROM keyword_days WHERE query_id={0}.query_id AND (app_id IN (SELECT ios_app FROM "
        "products WHERE id={0}.product_id) OR NOT EXISTS (SELECT 1 FROM products WHERE "
        "id={0}.product_id)) AND NOT EXISTS (SELECT 1 FROM tracked t JOIN products p ON "
        "p.id=t.product_id WHERE t.query_id={0}.query_id AND p.ios_app=keyword_days.app_id);",
        r);
}

// ---- library figures ---------------------------------------------------------------------------

// Use counts of products' keywords, searched from the tracked rows (for whole products) ...
constexpr std::string_view kUsesRows =
    "SELECT t.product_id AS product_id,q.keyword_id AS keyword_id,q.platform AS platform,"
    "count(*) AS uses FROM tracked t JOIN queries q ON q.id=t.query_id";
// ... and from one keyword's queries: left to itself, SQLite walks all of a product's tracked
// rows for each one, which makes tracking many keywords at once quadratic.
constexpr std::string_view kKeywordUsesRows =
    "SELECT t.product_id AS product_id,q.keyword_id AS keyword_id,q.platform AS platform,"
    "count(*) AS uses FROM queries q CROSS JOIN tracked t ON t.query_id=q.id";

constexpr std::string_view kFiguresRows =
    "SELECT product_id,count(DISTINCT keyword_id),sum(platform='iphone'),sum(platform='ipad'),"
    "sum(platform='mac') FROM product_keyword_uses";

// Brings the uses of product `x` with the keyword and device of query `q` (two SQL expressions)
// up to date, and the product's figures with them.
std::string refresh_uses(std::string_view x, std::string_view q) {
    const std::string k = fmt::format("(SELECT keyword_id FROM queries WHERE id={})", q);
    const std::string p = fmt::format("(SELECT platform FROM queries WHERE id={})", q);
    const std::string tracked_kw = fmt::format(
        "EXISTS (SELECT 1 FROM queries q CROSS JOIN tracked t ON t.query_id=q.id AND "
        "t.product_id={} WHERE q.keyword_id={})",
        x, k);
    const std::string used_kw = fmt::format(
        "EXISTS (SELECT 1 FROM product_keyword_uses WHERE product_id={} AND keyword_id={})", x, k);
    const std::string tracked_dev = fmt::format(
        "EXISTS (SELECT 1 FROM queries q CROSS JOIN tracked t ON t.query_id=q.id AND "
        "t.product_id={} WHERE q.keyword_id={} AND q.platform={})",
        x, k, p);
    const std::string used_dev = fmt::format(
        "EXISTS (SELECT 1 FROM product_keyword_uses WHERE product_id={} AND keyword_id={} AND "
        "platform={})",
        x, k, p);
    std::string device_sets;
    for (std::string_view device : {"iphone", "ipad", "mac"}) {
        device_sets += fmt::format(",{0}={0}+CASE {1} WHEN '{0}' THEN {2}-{3} ELSE 0 END", device,
                                   p, tracked_dev, used_dev);
    }
    return fmt::format(
        "INSERT INTO product_figures (product_id,keywords,iphone,ipad,mac) "
        "SELECT {0},0,0,0,0 WHERE {1} IS NOT NULL AND NOT EXISTS (SELECT 1 FROM product_figures "
        "WHERE product_id={0});"
        "UPDATE product_figures SET keywords=keywords+{2}-{3}{4} WHERE product_id={0};"
        "DELETE FROM product_keyword_uses WHERE product_id={0} AND keyword_id={1} AND "
        "platform={5};"
        "INSERT INTO product_keyword_uses {6} WHERE t.product_id={0} AND q.keyword_id={1} AND "
        "q.platform={5} GROUP BY 1,2,3;"
        "DELETE FROM product_figures WHERE product_id={0} AND keywords<=0;",
        x, k, tracked_kw, used_kw, device_sets, p, kKeywordUsesRows);
}

// Recomputes the uses and figures of every product in `products` (an SQL list of ids).
std::string recompute_products(std::string_view products) {
    return fmt::format(
        "DELETE FROM product_keyword_uses WHERE product_id IN {0};"
        "INSERT INTO product_keyword_uses {1} WHERE t.product_id IN {0} GROUP BY 1,2,3;"
        "DELETE FROM product_figures WHERE product_id IN {0};"
        "INSERT INTO product_figures {2} WHERE product_id IN {0} GROUP BY product_id;",
        products, kUsesRows, kFiguresRows);
}

// ---- review figures ----------------------------------------------------------------------------

// The group of a review row named `r` (new, old or a table alias), as the figures' key columns.
std::string review_group(std::string_view r) {
    return fmt::format(
        "{0}.app_id,{0}.country,{0}.lang,{0}.version IS NOT NULL,"
        "coalesce({0}.version,''),{0}.stars",
        r);
}

// The condition that a figures row belongs to the group of `r`.
std::string in_group(std::string_view r) {
    return fmt::format(
        "app_id={0}.app_id AND country={0}.country AND lang={0}.lang AND "
        "has_version=({0}.version IS NOT NULL) AND version=coalesce({0}.version,'') "
        "AND stars={0}.stars",
        r);
}

// Counts the figures rows of `table` that `where` picks one down, dropping those left at none.
std::string count_down(std::string_view table, std::string_view where) {
    return fmt::format(
        "UPDATE {0} SET count=count-1 WHERE {1};DELETE FROM {0} WHERE {1} AND count<=0;", table,
        where);
}

// Counts review `r` in, or out with its time bounds read again from the reviews left.
std::string count_review_in(std::string_view r) {
    return fmt::format(
        "UPDATE review_figures SET count=count+1,oldest=min(oldest,{0}.at),newest=max(newest,"
        "{0}.at) WHERE {2};"
        "INSERT INTO review_figures SELECT {1},1,{0}.at,{0}.at WHERE NOT EXISTS (SELECT 1 FROM "
        "review_figures WHERE {2});",
        r, review_group(r), in_group(r));
}

std::string count_review_out(std::string_view r) {
    const std::string same = fmt::format(
        "FROM reviews x WHERE x.app_id={0}.app_id AND x.country={0}.country AND x.lang={0}.lang "
        "AND x.version IS {0}.version AND x.stars={0}.stars",
        r);
    return count_down("review_figures", in_group(r)) +
           fmt::format(
               "UPDATE review_figures SET oldest=(SELECT x.at {1} ORDER BY x.at LIMIT 1),"
               "newest=(SELECT x.at {1} ORDER BY x.at DESC LIMIT 1) "
               "WHERE {0} AND (oldest={2}.at OR newest={2}.at);",
               in_group(r), same, r);
}

// Counts the tags of review `r` (all of them, or those of one topic) in or out of its group.
std::string count_tags_in(std::string_view r) {
    return fmt::format(
        "UPDATE review_topic_figures SET count=count+1 WHERE {1} AND topic IN (SELECT topic FROM "
        "review_topics WHERE review_id={0}.id);"
        "INSERT INTO review_topic_figures SELECT {2},g.topic,1 FROM review_topics g WHERE "
        "g.review_id={0}.id AND NOT EXISTS (SELECT 1 FROM review_topic_figures WHERE {1} AND "
        "topic=g.topic);",
        r, in_group(r), review_group(r));
}

std::string count_tags_out(std::string_view r, std::string_view topics) {
    return count_down("review_topic_figures",
                      fmt::format("{} AND topic IN {}", in_group(r), topics));
}

// One tag (`g` new or old) of whatever review holds its id, counted in or out.
std::string tag_key(std::string_view g) {
    return fmt::format(
        "(app_id,country,lang,has_version,version,stars)=(SELECT {} FROM reviews r WHERE "
        "r.id={}.review_id) AND topic={}.topic",
        review_group("r"), g, g);
}

std::string count_tag_in(std::string_view g) {
    return fmt::format(
        "UPDATE review_topic_figures SET count=count+1 WHERE {0};"
        "INSERT INTO review_topic_figures SELECT {1},{2}.topic,1 FROM reviews r WHERE "
        "r.id={2}.review_id AND NOT EXISTS (SELECT 1 FROM review_topic_figures WHERE {0});",
        tag_key(g), review_group("r"), g);
}

std::string count_tag_out(std::string_view g) {
    return count_down("review_topic_figures", tag_key(g));
}

// ---- job counts --------------------------------------------------------------------------------

// Counts job `j` (new or old) in or out of its source's count.
std::string job_key(std::string_view j) {
    return fmt::format("source={0}.source AND search=({0}.kind='search')", j);
}

std::string count_job_in(std::string_view j) {
    return fmt::format(
        "UPDATE job_counts SET count=count+1 WHERE {1};"
        "INSERT INTO job_counts SELECT {0}.source,{0}.kind='search',1 WHERE NOT EXISTS (SELECT 1 "
        "FROM job_counts WHERE {1});",
        j, job_key(j));
}

std::string count_job_out(std::string_view j) {
    return count_down("job_counts", job_key(j));
}

// ---- the objects -------------------------------------------------------------------------------

struct Table {
    std::string_view name;
    std::string_view create;
    std::string_view key;
};

constexpr std::array<Table, 8> kTables{{
    {"keyword_trends",
     "CREATE TABLE IF NOT EXISTS keyword_trends (tracked_id INTEGER PRIMARY KEY, product_id "
     "INTEGER NOT NULL, query_id INTEGER NOT NULL, app_id INTEGER, last_day INTEGER, checks "
     "INTEGER, ranked INTEGER, ranks TEXT, last_total INTEGER, previous_total INTEGER, odd "
     "INTEGER, top TEXT, reach_day INTEGER, reach_letters INTEGER, reach_place INTEGER, "
     "reach_before INTEGER, older_totals TEXT, latest_day INTEGER)",
     "tracked_id"},
    {"product_keyword_uses",
     "CREATE TABLE IF NOT EXISTS product_keyword_uses (product_id INTEGER NOT NULL, keyword_id "
     "INTEGER NOT NULL, platform TEXT NOT NULL, uses INTEGER NOT NULL, PRIMARY KEY (product_id, "
     "keyword_id, platform)) WITHOUT ROWID",
     "product_id,keyword_id,platform"},
    {"product_figures",
     "CREATE TABLE IF NOT EXISTS product_figures (product_id INTEGER PRIMARY KEY, keywords "
     "INTEGER NOT NULL, iphone INTEGER NOT NULL, ipad INTEGER NOT NULL, mac INTEGER NOT NULL)",
     "product_id"},
    {"review_figures",
     "CREATE TABLE IF NOT EXISTS review_figures (app_id INTEGER NOT NULL, country TEXT NOT NULL, "
     "lang TEXT NOT NULL, has_version INTEGER NOT NULL, version TEXT NOT NULL, stars INTEGER NOT "
     "NULL, count INTEGER NOT NULL, oldest INTEGER NOT NULL, newest INTEGER NOT NULL, PRIMARY KEY "
     "(app_id, country, lang, has_version, version, stars)) WITHOUT ROWID",
     "app_id,country,lang,has_version,version,stars"},
    {"review_topic_figures",
     "CREATE TABLE IF NOT EXISTS review_topic_figures (app_id INTEGER NOT NULL, country TEXT NOT "
     "NULL, lang TEXT NOT NULL, has_version INTEGER NOT NULL, version TEXT NOT NULL, stars "
     "INTEGER NOT NULL, topic TEXT NOT NULL, count INTEGER NOT NULL, PRIMARY KEY (app_id, "
     "country, lang, has_version, version, stars, topic)) WITHOUT ROWID",
     "app_id,country,lang,has_version,version,stars,topic"},
    {"job_counts",
     "CREATE TABLE IF NOT EXISTS job_counts (source TEXT NOT NULL, search INTEGER NOT NULL, count "
     "INTEGER NOT NULL, PRIMARY KEY (source, search)) WITHOUT ROWID",
     "source,search"},
    {"list_places",
     "CREATE TABLE IF NOT EXISTS list_places (tracked_id INTEGER PRIMARY KEY, product_id INTEGER "
     "NOT NULL, query_id INTEGER NOT NULL, key BLOB, newest INTEGER, list_at INTEGER, last_at "
     "INTEGER, last_total)",
     "tracked_id"},
    {"keyword_days",
     "CREATE TABLE IF NOT EXISTS keyword_days (query_id INTEGER NOT NULL, app_id INTEGER NOT "
     "NULL, day INTEGER NOT NULL, total, rank, PRIMARY KEY (query_id, app_id, day)) WITHOUT ROWID",
     "query_id,app_id,day"},
}};

constexpr std::array<std::string_view, kTables.size()> kTableNames{
    kTables[0].name, kTables[1].name, kTables[2].name, kTables[3].name,
    kTables[4].name, kTables[5].name, kTables[6].name, kTables[7].name};

struct Object {
    std::string name;
    std::string create;  // without "CREATE ... IF NOT EXISTS name"
    bool index = false;
};

std::string trigger(std::string_view when, std::string_view body) {
    return fmt::format("{} FOR EACH ROW BEGIN {} END", when, body);
}

// A trigger body for a row of a table, named "new" or "old" in it.
using RowBody = std::function<std::string(std::string_view row)>;

// Adds the triggers `{name}_in`, `{name}_change` and `{name}_out` on `table`: `in` for a row that
// comes, `out` for a row that goes and, for a change of `columns` (of any column when empty),
// `change`, or else `out` of the old row and then `in` of the new one.
void follow(std::vector<Object>& o, std::string_view name, std::string_view table,
            std::string_view columns, const RowBody& in, const RowBody& out,
            std::optional<std::string> change = std::nullopt) {
    const std::string of = columns.empty() ? std::string{} : fmt::format("OF {} ", columns);
    o.push_back(
        {fmt::format("{}_in", name), trigger(fmt::format("AFTER INSERT ON {}", table), in("new"))});
    o.push_back(
        {fmt::format("{}_change", name), trigger(fmt::format("AFTER UPDATE {}ON {}", of, table),
                                                 change ? *change : out("old") + in("new"))});
    o.push_back({fmt::format("{}_out", name),
                 trigger(fmt::format("AFTER DELETE ON {}", table), out("old"))});
}

// A table whose rows the keyword trends follow: the columns that follow it (`follows`) of the
// tracked rows that `where` picks (with `{0}` for the row) are refreshed when such a row comes,
// changes (in `columns`, any when empty) or goes.
struct TrendSource {
    std::string_view name;
    std::string_view table;
    std::string_view columns;
    std::string_view where;
    Follows follows;
};

constexpr std::array<TrendSource, 4> kTrendSources{{
    {"check", "checks", "query_id,day,total", "t.query_id={0}.query_id", Follows::days},
    {"rank", "ranks", "query_id,app_id,day,rank",
     "t.query_id={0}.query_id AND p.ios_app={0}.app_id", Follows::days},
    // ... the latest answers' top lists and days, and the reach rows.
    {"latest", "latest", "query_id,top,day", "t.query_id={0}.query_id", Follows::top},
    {"reach", "reach", "",
     "t.query_id IN (SELECT q.id FROM keywords k JOIN queries q ON q.keyword_id=k.id WHERE "
     "k.norm={0}.norm AND q.country={0}.country)",
     Follows::reach},
}};

const std::vector<Object>& objects() {
    static const std::vector<Object> list = [] {
        std::vector<Object> o;
        o.push_back({"keyword_trends_query", "ON keyword_trends (query_id, product_id)", true});
        // Keyword trends follow the checks, the ranks, the tracked rows and the products' apps ...
        for (const auto& s : kTrendSources) {
            const auto where = [&s](std::string_view r) {
                return fmt::format(fmt::runtime(s.where), r);
            };
            const RowBody refresh = [&where, &s](std::string_view r) {
                return refresh_trend_columns(where(r), s.follows);
            };
            follow(o, fmt::format("keyword_trends_{}", s.name), s.table, s.columns, refresh,
                   refresh,
                   refresh_trend_columns(fmt::format("({}) OR ({})", where("old"), where("new")),
                                         s.follows));
        }
        // ... and the texts and places they hang on.
        o.push_back({"keyword_trends_keyword_change",
                     trigger("AFTER UPDATE OF norm ON keywords",
                             refresh_trends("t.query_id IN (SELECT id FROM queries WHERE "
                                            "keyword_id=new.id)"))});
        o.push_back({"keyword_trends_query_change",
                     trigger("AFTER UPDATE OF id,keyword_id,country ON queries",
                             refresh_trends("t.query_id IN (old.id,new.id)"))});
        // A row that took the place of another (INSERT OR REPLACE) leaves no row of the same
        // product and query behind.
        const auto tracked_out = [](std::string_view r) {
            return fmt::format("DELETE FROM keyword_trends WHERE tracked_id={}.id;", r);
        };
        follow(
            o, "keyword_trends_tracked", "tracked", "id,product_id,query_id",
            [](std::string_view r) {
                return fmt::format(
                           "DELETE FROM keyword_trends WHERE query_id={0}.query_id AND "
                           "product_id={0}.product_id AND tracked_id<>{0}.id;",
                           r) +
                       refresh_trends(fmt::format("t.id={}.id", r));
            },
            tracked_out, tracked_out("old") + refresh_trends("t.id=new.id"));
        o.push_back({"keyword_trends_product_app",
                     trigger("AFTER UPDATE OF id,ios_app ON products",
                             "DELETE FROM keyword_trends WHERE product_id=old.id;" +
                                 refresh_trends("t.product_id=new.id"))});
        // Places in the result lists follow the stored lists, the tracked rows, the products'
        // apps and their keys.
        o.push_back({"list_places_query", "ON list_places (query_id)", true});
        follow(o, "list_places_lists", "result_lists", "query_id,at,total,apps", place_list_in,
               place_list_out, place_list_change());
        const auto places_out = [](std::string_view r) {
            return fmt::format("DELETE FROM list_places WHERE tracked_id={}.id;", r);
        };
        const auto places_in = [](std::string_view r) {
            return fmt::format(
                       "DELETE FROM list_places WHERE query_id={0}.query_id AND "
                       "product_id={0}.product_id AND tracked_id<>{0}.id;",
                       r) +
                   refresh_places(fmt::format("t.id={}.id", r));
        };
        follow(o, "list_places_tracked", "tracked", "id,product_id,query_id", places_in, places_out,
               places_out("old") + places_in("new"));
        o.push_back(
            {"list_places_product_app", trigger("AFTER UPDATE OF id,ios_app ON products",
                                                "DELETE FROM list_places WHERE product_id=old.id;" +
                                                    refresh_places("t.product_id=new.id"))});
        o.push_back(
            {"list_places_app_key", trigger("AFTER UPDATE OF id,key ON apps",
                                            refresh_places("p.ios_app IN (old.id,new.id)"))});
        o.push_back(
            {"list_places_query_change", trigger("AFTER UPDATE OF id ON queries",
                                                 refresh_places("t.query_id IN (old.id,new.id)"))});
        // The checks of the last days follow the checks, the ranks, the tracked rows and the
        // products' apps.
        follow(
            o, "keyword_days_check", "checks", "query_id,day,total", day_check_in,
            [](std::string_view r) { return refresh_query_days(fmt::format("({}.query_id)", r)); },
            // A new total keeps its row; a check moved to another day or search makes
            // the rows of both searches again.
            "UPDATE keyword_days SET total=new.total WHERE query_id=new.query_id AND "
            "day=new.day AND old.query_id=new.query_id AND old.day=new.day;" +
                refresh_query_days("(SELECT old.query_id WHERE old.query_id<>new.query_id OR "
                                   "old.day<>new.day UNION SELECT new.query_id WHERE "
                                   "old.query_id<>new.query_id OR old.day<>new.day)"));
        follow(o, "keyword_days_rank", "ranks", "query_id,app_id,day,rank", day_rank, day_rank,
               day_rank("old") + day_rank("new"));
        follow(o, "keyword_days_tracked", "tracked", "product_id,query_id", day_tracked_in,
               day_tracked_out, day_tracked_out("old") + day_tracked_in("new"));
        o.push_back(
            {"keyword_days_product_app",
             trigger(
                 "AFTER UPDATE OF id,ios_app ON products",
                 fmt::format("DELETE FROM keyword_days WHERE app_id IS old.ios_app AND query_id "
                             "IN (SELECT query_id FROM tracked WHERE product_id IN "
                             "(old.id,new.id)) AND NOT EXISTS (SELECT 1 FROM tracked t JOIN "
                             "products p ON p.id=t.product_id WHERE "
                             "t.query_id=keyword_days.query_id AND "
                             "p.ios_app=keyword_days.app_id);"
                             "INSERT INTO keyword_days {} WHERE NOT EXISTS (SELECT 1 FROM "
                             "keyword_days WHERE query_id=x.query_id AND app_id=x.app_id);",
                             day_rows_of(day_pairs("t.product_id=new.id"))))});
        o.push_back({"keyword_days_query_change", trigger("AFTER UPDATE OF id ON queries",
                                                          refresh_query_days("(old.id,new.id)"))});
        // Library figures follow the tracked rows and the searches they name.
        const RowBody uses = [](std::string_view r) {
            return refresh_uses(fmt::format("{}.product_id", r), fmt::format("{}.query_id", r));
        };
        follow(o, "product_figures_tracked", "tracked", "product_id,query_id", uses, uses);
        o.push_back({"product_figures_query_change",
                     trigger("AFTER UPDATE OF id,keyword_id,platform ON queries",
                             recompute_products("(SELECT product_id FROM tracked WHERE query_id IN "
                                                "(old.id,new.id))"))});
        // Review figures follow the reviews and their tags. A review's tags are counted out
        // before the review goes: the tags that its deletion takes with it find no review then.
        const std::string old_topics = "(SELECT topic FROM review_topics WHERE review_id=old.id)";
        follow(o, "review_figures", "reviews", "app_id,country,lang,version,stars,at",
               count_review_in, count_review_out,
               count_review_out("old") + count_review_in("new") +
                   count_tags_out("old", old_topics) + count_tags_in("new"));
        o.push_back({"review_figures_tags_out",
                     trigger("BEFORE DELETE ON reviews", count_tags_out("old", old_topics))});
        follow(o, "review_topic_figures", "review_topics", "review_id,topic", count_tag_in,
               count_tag_out);
        // Job counts follow the jobs.
        follow(o, "job_counts", "jobs", "kind,source", count_job_in, count_job_out);
        return o;
    }();
    return list;
}

const std::vector<std::string_view>& object_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const auto& o : objects())
            n.push_back(o.name);
        return n;
    }();
    return names;
}

const Table* table_named(std::string_view name) {
    for (const auto& t : kTables)
        if (t.name == name)
            return &t;
    return nullptr;
}

DbResult<void> create_all(Connection& writer) {
    for (const auto& t : kTables)
        TRY(writer.execute(t.create));
    for (const auto& o : objects())
        TRY(writer.execute(fmt::format("CREATE {} IF NOT EXISTS {} {}",
                                       o.index ? "INDEX" : "TRIGGER", o.name, o.create)));
    return {};
}

DbResult<void> drop_all(Connection& writer) {
    for (const auto& o : objects())
        TRY(writer.execute(
            fmt::format("DROP {} IF EXISTS {}", o.index ? "INDEX" : "TRIGGER", o.name)));
    for (const auto& t : kTables)
        TRY(writer.execute(fmt::format("DROP TABLE IF EXISTS {}", t.name)));
    return {};
}

DbResult<void> fill_all(Connection& writer) {
    for (const auto& t : kTables)
        TRY(writer.execute(
            fmt::format("INSERT INTO {} {}", t.name, derived_recompute_sql(t.name))));
    return writer.execute(fmt::format(
        "INSERT INTO settings (key,value) VALUES ('{0}','{1}') ON CONFLICT (key) DO UPDATE SET "
        "value='{1}'",
        kDerivedVersionKey, kDerivedVersion));
}

// Runs `body` in an exclusive transaction, rolled back when it fails.
template <class F>
DbResult<void> exclusive(Connection& writer, F&& body) {
    auto result = [&]() -> DbResult<void> {
        TRY(writer.execute("BEGIN EXCLUSIVE"));
        TRY(body());
        return writer.execute("COMMIT");
    }();
    // The body's own failure is the answer; a rollback that fails too leaves the transaction to
    // SQLite, which rolls it back when the connection closes.
    if (!writer.autocommit())
        (void)writer.execute("ROLLBACK");
    return result;
}

}  // namespace

std::span<const std::string_view> derived_tables() {
    return kTableNames;
}

bool is_derived_table(std::string_view name) {
    return table_named(name) != nullptr;
}

std::span<const std::string_view> derived_objects() {
    return object_names();
}

std::string_view derived_key(std::string_view table) {
    const Table* t = table_named(table);
    return t ? t->key : std::string_view{};
}

std::string derived_recompute_sql(std::string_view table) {
    if (table == "keyword_trends")
        return fmt::format("{} ORDER BY x.id", all_trend_rows_sql());
    if (table == "product_keyword_uses")
        return fmt::format("{} GROUP BY 1,2,3 ORDER BY 1,2,3", kUsesRows);
    if (table == "product_figures")
        return fmt::format(
            "SELECT product_id,count(DISTINCT keyword_id),sum(platform='iphone'),"
            "sum(platform='ipad'),sum(platform='mac') FROM ({} GROUP BY 1,2,3) GROUP BY "
            "product_id ORDER BY product_id",
            kUsesRows);
    if (table == "review_figures")
        return fmt::format(
            "SELECT {},count(*),min(r.at),max(r.at) FROM reviews r GROUP BY 1,2,3,4,5,6 ORDER BY "
            "1,2,3,4,5,6",
            review_group("r"));
    if (table == "review_topic_figures")
        return fmt::format(
            "SELECT {},g.topic,count(*) FROM review_topics g JOIN reviews r ON r.id=g.review_id "
            "GROUP BY 1,2,3,4,5,6,7 ORDER BY 1,2,3,4,5,6,7",
            review_group("r"));
    if (table == "job_counts")
        return "SELECT source,kind='search',count(*) FROM jobs GROUP BY 1,2 ORDER BY 1,2";
    if (table == "keyword_days")
        return fmt::format("{} ORDER BY 1,2,3", day_rows_of(day_pairs("1")));
    if (table == "list_places")
        return fmt::format("{} ORDER BY z.tracked_id", all_place_rows_sql());
    return {};
}

DbResult<void> rebuild_derived(Connection& writer) {
    return exclusive(writer, [&]() -> DbResult<void> {
        TRY(drop_all(writer));
        TRY(create_all(writer));
        return fill_all(writer);
    });
}

DbResult<void> ensure_derived(Connection& writer) {
    auto version = TRY(writer.query_optional<std::string>("SELECT value FROM settings WHERE key=?1",
                                                          kDerivedVersionKey));
    std::size_t present = 0;
    for (const auto& t : kTables)
        present += TRY(writer.query_one<std::int64_t>(
            "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name=?1", t.name));
    for (const auto& o : objects())
        present += TRY(writer.query_one<std::int64_t>(
            "SELECT count(*) FROM sqlite_schema WHERE name=?1", o.name));
    if (version && *version == fmt::format("{}", kDerivedVersion) &&
        present == kTables.size() + objects().size())
        return {};
    return rebuild_derived(writer);
}

}  // namespace velmora::db
