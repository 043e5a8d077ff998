#include "velmora/db/library/library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "library/app_rows.hpp"
#include "library/folder_rows.hpp"

namespace velmora::db {

std::string_view app_columns() {
    return app_columns_b;
}

namespace {

const std::string& rivals_sql() {
    static const std::string sql = fmt::format(
        " SELECT r.id,r.product_id,r.name,{},{} FROM rivals r LEFT JOIN apps a ON a.id=r.ios_app "
        "LEFT JOIN apps b ON b.id=r.play_app WHERE ?1 IS NULL OR r.product_id=?1 ORDER BY "
        "r.position,r.id",
        app_column_list, app_columns_b);
    return sql;
}

// Column 9 keeps the place of the product's keyword count, which the pass over the tracked rows
// fills in.
const std::string& products_sql() {
    static const std::string sql = fmt::format(
        "SELECT p.id,p.kind,p.name,p.tagline,p.note,p.folder_id,p.paused,p.colour,p.created_at,"
        "0,{},{} FROM products p LEFT JOIN apps a ON a.id=p.ios_app "
        "LEFT JOIN apps b ON b.id=p.play_app WHERE ?1 IS NULL OR p.id=?1 ORDER BY p.position,p.id",
        app_column_list, app_columns_b);
    return sql;
}

template <class T>
using ByProduct = std::unordered_map<std::int64_t, std::vector<T>>;

template <class T>
std::vector<T> take(ByProduct<T>& map, std::int64_t id) {
    auto it = map.find(id);
    if (it == map.end())
        return {};
    return std::move(it->second);
}

// Maps one product row and moves its three lists out of the maps.
DbResult<Product> read_product_row(const Statement& row, ByProduct<Rival>& rivals,
                                   ByProduct<core::Platform>& platforms,
                                   ByProduct<std::string>& countries) {
    auto cols = TRY(
        row.row<std::int64_t, std::string, std::string, std::string, std::string,
                std::optional<std::int64_t>, bool, std::int64_t, std::int64_t, std::int64_t>(0));
    auto ios = TRY(optional_app_at(row, 10));
    auto play = TRY(optional_app_at(row, 17));
    auto& [id, kind, name, tagline, note, folder, paused, colour, created, keywords] = cols;
    Product p;
    p.id = id;
    p.kind = std::move(kind);
    p.name = std::move(name);
    p.tagline = std::move(tagline);
    p.note = std::move(note);
    p.ios = std::move(ios);
    p.play = std::move(play);
    p.folder_id = folder;
    p.paused = paused;
    p.colour = colour;
    p.created_at = created;
    p.keywords = keywords;
    p.rivals = take(rivals, id);
    p.platforms = take(platforms, id);
    p.countries = take(countries, id);
    return p;
}

}  // namespace

DbResult<Folder> read_folder_row(const Statement& row) {
    auto cols = TRY(row.row<std::int64_t, std::string>(0));
    return Folder{std::get<0>(cols), std::move(std::get<1>(cols))};
}

DbResult<std::vector<Product>> list_products(Connection& reader,
                                             std::optional<std::int64_t> product_id) {
    ByProduct<Rival> rivals;
    {
        auto stmt = TRY(reader.cached(rivals_sql()));
        TRY(stmt->bind_all(product_id));
        for (;;) {
            auto has = TRY(stmt->step());
            if (!has)
                break;
            auto head = TRY(stmt->row<std::int64_t, std::int64_t, std::string>(0));
            auto ios = TRY(optional_app_at(*stmt, 3));
            auto play = TRY(optional_app_at(*stmt, 10));
            auto& [id, pid, name] = head;
            rivals[pid].push_back(Rival{id, pid, std::move(name), std::move(ios), std::move(play)});
        }
    }
    ByProduct<std::string> countries;
    {
        auto rows = TRY(reader.query_all<std::int64_t, std::string>(
            "SELECT product_id,country FROM product_countries ORDER BY position,country"));
        for (auto& [pid, code] : rows)
            countries[pid].push_back(std::move(code));
    }
    // Devices and keyword counts come from one pass over the searches and one over the tracked
    // rows (two sequential scans joined here, cheaper than a lookup per tracked row): per product
    // the set of devices, in device order, and the number of distinct keywords.
    ByProduct<core::Platform> platforms;
    std::unordered_map<std::int64_t, std::int64_t> keyword_counts;
    {
        struct Search {
            std::int64_t id = 0;
            int device = -1;  // a Platform, or -1 for a text that names none
            std::int64_t keyword = 0;
        };
        std::vector<Search> searches;  // by id
        auto qs = TRY(reader.cached("SELECT id,platform,keyword_id FROM queries ORDER BY id"));
        for (;;) {
            auto has = TRY(qs->step());
            if (!has)
                break;
            // Read in place: this loop runs once per search of the whole database.
            sqlite3_stmt* h = qs->handle();
            if (sqlite3_column_type(h, 0) != SQLITE_INTEGER ||
                sqlite3_column_type(h, 1) != SQLITE_TEXT ||
                sqlite3_column_type(h, 2) != SQLITE_INTEGER) {
                auto row = qs->row<std::int64_t, std::string, std::int64_t>(0);
                return std::unexpected(
                    row ? DbError::statement("a search row of an unexpected type") : row.error());
            }
            const std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(h, 1)),
                                        static_cast<std::size_t>(sqlite3_column_bytes(h, 1)));
            auto p = core::parse_platform(text);
            searches.push_back(Search{sqlite3_column_int64(h, 0), p ? static_cast<int>(*p) : -1,
                                      sqlite3_column_int64(h, 2)});
        }
        struct Seen {
            unsigned devices = 0;
            std::vector<std::int64_t> keywords;
        };
        std::unordered_map<std::int64_t, Seen> seen;
        auto ts = TRY(reader.cached("SELECT product_id,query_id FROM tracked"));
        for (;;) {
            auto has = TRY(ts->step());
            if (!has)
                break;
            sqlite3_stmt* h = ts->handle();
            if (sqlite3_column_type(h, 0) != SQLITE_INTEGER ||
                sqlite3_column_type(h, 1) != SQLITE_INTEGER) {
                auto row = ts->row<std::int64_t, std::int64_t>(0);
                return std::unexpected(
                    row ? DbError::statement("a tracked row of an unexpected type") : row.error());
            }
            const std::int64_t product = sqlite3_column_int64(h, 0);
            const std::int64_t query = sqlite3_column_int64(h, 1);
            auto found =
                std::lower_bound(searches.begin(), searches.end(), query,
                                 [](const Search& a, std::int64_t id) { return a.id < id; });
            if (found == searches.end() || found->id != query)
                continue;
            Seen& s = seen[product];
            if (found->device >= 0)
                s.devices |= 1u << found->device;
            s.keywords.push_back(found->keyword);
        }
        for (auto& [pid, s] : seen) {
            auto& list = platforms[pid];
            for (core::Platform p :
                 {core::Platform::iphone, core::Platform::ipad, core::Platform::mac})
                if (s.devices & (1u << static_cast<unsigned>(p)))
                    list.push_back(p);
            std::sort(s.keywords.begin(), s.keywords.end());
            keyword_counts[pid] =
                std::unique(s.keywords.begin(), s.keywords.end()) - s.keywords.begin();
        }
    }
    std::vector<Product> out;
    auto stmt = TRY(reader.cached(products_sql()));
    TRY(stmt->bind_all(product_id));
    for (;;) {
        auto has = TRY(stmt->step());
        if (!has)
            break;
        auto p = TRY(read_product_row(*stmt, rivals, platforms, countries));
        if (auto it = keyword_counts.find(p.id); it != keyword_counts.end())
            p.keywords = it->second;
        out.push_back(std::move(p));
    }
    return out;
}

DbResult<Product> get_product(Db& db, std::int64_t product_id) {
    auto reader = read_connection(db);
    auto list = TRY(list_products(*reader, product_id));
    if (list.empty())
        return std::unexpected(DbError::not_found());
    return std::move(list.front());
}

DbResult<Library> load_library(Db& db) {
    auto reader = read_connection(db);
    Library lib;
    auto stmt = TRY(reader->cached("SELECT id,name FROM folders ORDER BY position,id"));
    auto folders = TRY(stmt->collect(read_folder_row));
    lib.folders = std::move(folders);
    auto products = TRY(list_products(*reader, std::nullopt));
    lib.products = std::move(products);
    return lib;
}

DbResult<std::int64_t> next_position(Connection& writer, std::string_view table) {
    if (table == "products")
        return writer.query_one<std::int64_t>("SELECT coalesce(max(position),0)+1 FROM products");
    if (table == "folders")
        return writer.query_one<std::int64_t>("SELECT coalesce(max(position),0)+1 FROM folders");
    if (table == "rivals")
        return writer.query_one<std::int64_t>("SELECT coalesce(max(position),0)+1 FROM rivals");
    return std::unexpected(
        DbError::statement(fmt::format("no position column in table {}", table)));
}

}  // namespace velmora::db
