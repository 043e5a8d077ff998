#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/stores/store.hpp"
#include "velmora/db/foundation/connection.hpp"
#include "velmora/db/foundation/db.hpp"
#include "velmora/db/foundation/db_error.hpp"
#include "velmora/db/foundation/statement.hpp"
#include "velmora/db/library/store_apps.hpp"

namespace velmora::db {

// One competitor of a product.
struct Rival {
    std::int64_t id = 0;
    std::int64_t product_id = 0;
    std::string name;
    std::optional<StoreApp> ios;
    std::optional<StoreApp> play;

    bool operator==(const Rival&) const = default;
};

// One product of the library: an own app ("app"), an app not yet released ("unreleased") or an
// idea ("idea"), with its store apps, countries, devices of its tracked searches and competitors.
struct Product {
    std::int64_t id = 0;
    std::string kind;
    std::string name;
    std::string tagline;
    std::string note;
    std::optional<StoreApp> ios;
    std::optional<StoreApp> play;
    std::optional<std::int64_t> folder_id;
    bool paused = false;
    std::int64_t colour = 0;
    std::vector<std::string> countries;
    std::vector<core::Platform> platforms;
    std::vector<Rival> rivals;
    std::int64_t keywords = 0;  // distinct keywords tracked, whatever their countries and devices
    std::int64_t created_at = 0;

    bool operator==(const Product&) const = default;
};

struct Folder {
    std::int64_t id = 0;
    std::string name;

    bool operator==(const Folder&) const = default;
};

struct Library {
    std::vector<Product> products;  // in library order
    std::vector<Folder> folders;    // in folder order

    bool operator==(const Library&) const = default;
};

// Every product (or the one with `product_id`) with everything attached, in library order
// (position, then id), on a reader the caller holds. Each table is read once.
DbResult<std::vector<Product>> list_products(Connection& reader,
                                             std::optional<std::int64_t> product_id);

// The product with that id; none is `NotFound`.
DbResult<Product> get_product(Db& db, std::int64_t product_id);

// All folders, then all products, on one reader.
DbResult<Library> load_library(Db& db);

// One more than the largest `position` of the table (1 for an empty table). `table` is one of
// the fixed names "products", "folders", "rivals"; any other name is refused.
DbResult<std::int64_t> next_position(Connection& writer, std::string_view table);

}  // namespace velmora::db
