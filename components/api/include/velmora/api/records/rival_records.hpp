#pragma once

#include <nlohmann/json_fwd.hpp>

#include "velmora/db/library/developers.hpp"

// The JSON form of a followed App Store developer.
namespace velmora::api {

// {id, name, productId, apps, checkedAt}
nlohmann::json developer_json(const db::Developer& developer);

}  // namespace velmora::api
