/*
 * Reads folders, and products with their rivals, countries, devices and keyword counts, from the
 * database into plain structs. The main path is list_products, which first gathers child rows into
 * maps keyed by product id and then lets each product row move its own lists out of them;
 * get_product and load_library build on it. A null product id is bound as SQL NULL and switches
 * the filters off, so the same statements serve one product or the whole library. Column positions
 * in the SQL texts and in the row readers must change together.
 */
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

// Columns 0 to 2 belong to the rival, 3 to 9 to its iOS app and 10 to 16 to its Play app;
// list_products reads at these offsets. The left joins keep a rival that lacks one or both apps.
// The text is formatted once, on first use.
const std::string& rivals_sql() {
    static const std::string sql = fmt::format(
        " SELECT r.id,r.product_id,r.name,{},{} FROM rivals r LEFT JOIN apps a ON a.id=r.ios_app "
        "LEFT JOIN apps b ON b.id=r.play_app WHERE ?1 IS NULL OR r.product_id=?1 ORDER BY "
        "r.position,r.id",
        app_column_list, app_columns_b);
    return sql;
}

// Column 9 keeps the place of the product's keyword count, which the product's figures fill in.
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

// Moves the list out, so a second call for the same id gives an empty list. An id without an entry
// also gives an empty list and adds nothing to the map.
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
    // The product's own columns fill 0 to 9 and an app takes seven, so the iOS app starts at 10
    // and the Play app at 17.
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

// Runs one query per kind of child row rather than one per product, and joins the results in
// memory. A failing query or row ends the call with its error, so a partial list is never
// returned.
DbResult<std::vector<Product>> list_products(Connection& reader,
                                             std::optional<std::int64_t> product_id) {
    ByProduct<Rival> rivals;
    {
        auto stmt = TRY(reader.cached(rivals_sql()));
        TRY(stmt->bind_all(product_id));
        TRY(stmt->each([&](Statement& row) -> DbResult<void> {
            auto head = TRY(row.row<std::int64_t, std::int64_t, std::string>(0));
            auto ios = TRY(optional_app_at(row, 3));
            auto play = TRY(optional_app_at(row, 10));
            auto& [id, pid, name] = head;
            rivals[pid].push_back(Rival{id, pid, std::move(name), std::move(ios), std::move(play)});
            return {};
        }));
    }
    ByProduct<std::string> countries;
    {
        // This query takes no product filter; entries of products outside the result simply stay
        // in the map.
        auto rows = TRY(reader.query_all<std::int64_t, std::string>(
            "SELECT product_id,country FROM product_countries ORDER BY position,country"));
        for (auto& [pid, code] : rows)
            countries[pid].push_back(std::move(code));
    }
    // Devices and keyword counts come from the products' kept figures (the derived step keeps
    // them with the tracked rows): per product the number of distinct keywords and, per device,
    // how many keywords are tracked on it.
    ByProduct<core::Platform> platforms;
    std::unordered_map<std::int64_t, std::int64_t> keyword_counts;
    {
        auto figures = TRY(reader.cached(
            "SELECT product_id,keywords,iphone,ipad,mac FROM product_figures WHERE ?1 IS NULL OR "
            "product_id=?1"));
        TRY(figures->bind_all(product_id));
        TRY(figures->each([&](Statement& row) -> DbResult<void> {
            auto [pid, keywords, iphone, ipad, mac] = TRY(
                row.row<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>(0));
            // The counts serve only as yes or no here: iphone 12, ipad 0 and mac 3 give the list
            // iPhone, Mac.
            auto& list = platforms[pid];
            if (iphone > 0)
                list.push_back(core::Platform::iphone);
            if (ipad > 0)
                list.push_back(core::Platform::ipad);
            if (mac > 0)
                list.push_back(core::Platform::mac);
            keyword_counts[pid] = keywords;
            return {};
        }));
    }
    // Has to run after the maps are filled, because mapping a row empties that product's entries.
    auto stmt = TRY(reader.cached(products_sql()));
    TRY(stmt->bind_all(product_id));
    return stmt->collect([&](Statement& row) -> DbResult<Product> {
        auto p = TRY(read_product_row(row, rivals, platforms, countries));
        // A product without a figures row keeps the 0 selected in column 9.
        if (auto it = keyword_counts.find(p.id); it != keyword_counts.end())
            p.keywords = it->second;
        return p;
    });
}

DbResult<Product> get_product(Db& db, std::int64_t product_id) {
    auto reader = read_connection(db);
    auto list = TRY(list_products(*reader, product_id));
    // An unknown id is no query failure, just an empty list, so it gets its own not-found error
    // here.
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

// Gives the place after the last row: positions 1, 2 and 7 give 8, and an empty table gives 1,
// since coalesce turns the NULL maximum into 0. Each table has its own fixed text because a table
// name cannot be bound as a parameter. Nothing is reserved, so a second call before the insert
// gives the same number.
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
