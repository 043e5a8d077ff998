#pragma once

// The rows the benchmarks fill a library with, as SQL texts (many thousands of rows go in far
// quicker as one INSERT ... SELECT than through the storage calls one by one).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/open.hpp"

namespace velmora::bench {

// The rows 1..n of a table `n(i)`, to put before an INSERT ... SELECT.
inline std::string counting(std::int64_t n) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" +
           std::to_string(n) + ") ";
}

// Product 1 "Mine" with its App Store app (id 1, store key "1") in us, watched from the start,
// and `rivals` competitors: apps 2.. (store keys "2"..) named "Rival <id>", with the same ids.
inline std::string library_sql(int rivals) {
    std::string sql =
        "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','Mine',0);"
        "INSERT INTO products (id,kind,name,ios_app,position,created_at) VALUES "
        "(1,'app','Mine',1,1,0);"
        "INSERT INTO product_countries VALUES (1,'us',0);"
        "INSERT INTO watched VALUES (1,0);";
    for (int i = 2; i < 2 + rivals; ++i) {
        const auto id = std::to_string(i);
        sql += "INSERT INTO apps (id,store,key,name,seen_at) VALUES (" + id + ",'ios','" + id +
               "','Rival " + id +
               "',0);"
               "INSERT INTO rivals (id,product_id,name,ios_app,position,created_at) VALUES (" +
               id + ",1,'Rival " + id + "'," + id + "," + id + ",0);";
    }
    return sql;
}

// `n` keywords "keyword <i>" (ids 1..n) with one iPhone query each (the same ids) in the country
// that the SQL expression `country` gives for the row (`id` is the keyword's), the first
// `tracked` of them tracked by product 1.
inline std::string keywords_sql(std::int64_t n, std::int64_t tracked,
                                const std::string& country = "'us'") {
    return counting(n) +
           "INSERT INTO keywords (id,text,norm) SELECT i,'keyword '||i,'keyword '||i FROM n;"
           "INSERT INTO queries (id,keyword_id,country,platform) SELECT id,id," +
           country +
           ",'iphone' FROM keywords;"
           "INSERT INTO tracked (product_id,query_id,added_at) SELECT 1,id,0 FROM queries "
           "WHERE id<=" +
           std::to_string(tracked) + ";";
}

// The days `first` to `last` of a table `d(day)`, to put before an INSERT ... SELECT.
inline std::string days_sql(std::int64_t first, std::int64_t last) {
    return "WITH RECURSIVE d(day) AS (SELECT " + std::to_string(first) +
           " UNION ALL SELECT day+1 FROM d WHERE day<" + std::to_string(last) + ") ";
}

// A check of every query on each day from `first` to `last` (no difficulty), and app 1 ranked in
// each with a place that moves from day to day.
inline std::string daily_checks_sql(std::int64_t first, std::int64_t last) {
    return days_sql(first, last) +
           "INSERT INTO checks (query_id,day,total,formula,top) SELECT q.id,d.day,200,1,X'' "
           "FROM queries q, d;"
           "INSERT INTO ranks (query_id,app_id,day,rank) SELECT query_id,1,day,"
           "1+((query_id*7+day*3)%40) FROM checks;";
}

// The newest answer of 50 apps, store ids 50 down to 1 (one-byte varints: ours and the
// competitors' among them), as the hex digits of an X'' literal.
inline std::string fifty_apps_hex() {
    std::string hex;
    for (int i = 50; i >= 1; --i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", i);
        hex += digits;
    }
    return hex;
}

// Fills `db` with about `mb` megabytes of page changes (of app 1, which it adds) and folds the
// log into the file, so the file has that size.
inline bool fill_page_changes(db::Db& db, int mb) {
    const int rows = mb * 725;
    auto filled = db::write_transaction(db, [&](db::WriteTx& w) {
        return w.execute(
            "INSERT INTO apps (id,store,key,name,seen_at) VALUES (1,'ios','1','A',0);" +
            counting(rows) +
            "INSERT INTO page_changes (app_id,country,at,day,what,\"before\",\"after\") "
            "SELECT 1,'us',i,i/86400,'subtitle',hex(randomblob(250)),hex(randomblob(250)) FROM n");
    });
    if (!filled)
        return false;
    auto w = db.lock_writer();
    return w->execute("PRAGMA wal_checkpoint(TRUNCATE)").has_value();
}

// The same in the database of the data folder `data` (made when missing), closed afterwards.
inline bool fill_page_changes(const std::filesystem::path& data, int mb) {
    std::filesystem::create_directories(data);
    auto db = db::open_db((data / "velmora.db").string());
    return db && fill_page_changes(**db, mb);
}

}  // namespace velmora::bench
