/*
 * Turns a db::Developer into the JSON object sent to callers, passing the product id and the check
 * time through optional_json because either may be missing.
 */
#include "velmora/api/records/rival_records.hpp"

#include "velmora/api/records/records.hpp"

namespace velmora::api {

nlohmann::json developer_json(const db::Developer& developer) {
    return nlohmann::json{{"id", developer.id},
                          {"name", developer.name},
                          {"productId", optional_json(developer.product_id)},
                          {"apps", developer.apps},
                          {"checkedAt", optional_json(developer.checked_at)}};
}

}  // namespace velmora::api
