/*
 * Turns the library of products and folders, and the hits of a search in it, into JSON. The
 * records nest: library_json builds each product with product_json, which builds each rival with
 * rival_json, so a member added to a rival shows up in the whole library.
 */
#include "velmora/api/records/library_records.hpp"

#include "velmora/api/records/records.hpp"

namespace velmora::api {

using nlohmann::json;

namespace {

// A missing app gives null rather than an empty object, and the key stays in the record. The
// explicit json(nullptr) gives both arms of the conditional the same type.
json optional_app_json(const std::optional<db::StoreApp>& app) {
    return app ? store_app_json(*app) : json(nullptr);
}

}  // namespace

json rival_json(const db::Rival& rival) {
    return json{{"id", rival.id},
                {"productId", rival.product_id},
                {"name", rival.name},
                {"ios", optional_app_json(rival.ios)},
                {"play", optional_app_json(rival.play)}};
}

// The platforms are turned into their texts one by one, while the countries go in as they are. A
// change here reaches both library_json and the idea records, which nest a product.
json product_json(const db::Product& product) {
    json platforms = json::array();
    for (auto platform : product.platforms)
        platforms.push_back(platform_json(platform));
    json rivals = json_list(product.rivals, rival_json);
    return json{{"id", product.id},
                {"kind", product.kind},
                {"name", product.name},
                {"tagline", product.tagline},
                {"note", product.note},
                {"ios", optional_app_json(product.ios)},
                {"play", optional_app_json(product.play)},
                {"folderId", optional_json(product.folder_id)},
                {"paused", product.paused},
                {"colour", product.colour},
                {"countries", product.countries},
                {"platforms", platforms},
                {"rivals", rivals},
                {"keywords", product.keywords},
                {"createdAt", product.created_at}};
}

json library_json(const db::Library& library) {
    json products = json_list(library.products, product_json);
    json folders = json::array();
    for (const auto& folder : library.folders)
        folders.push_back(json{{"id", folder.id}, {"name", folder.name}});
    return json{{"products", products}, {"folders", folders}};
}

// Hits of each kind share one shape, with null for an app or rank the hit lacks. A null rank means
// the hit has no rank state at all, which differs from a state that says never checked.
json search_hit_json(const db::SearchHit& hit) {
    return json{{"kind", hit.kind},
                {"title", hit.title},
                {"detail", hit.detail},
                {"productId", optional_json(hit.product_id)},
                {"id", optional_json(hit.id)},
                {"app", optional_app_json(hit.app)},
                {"country", optional_json(hit.country)},
                {"rank", hit.rank ? rank_state_json(*hit.rank) : json(nullptr)}};
}

}  // namespace velmora::api
