/*
 * Checks ids by length and an ASCII allow list before they go into a request path, and gives
 * non-object arguments an empty object as body.
 */
#include "ops/remote_id.hpp"

#include <algorithm>

#include "velmora/core/result.hpp"

namespace velmora::api {

bool is_remote_id(std::string_view id) {
    if (id.empty() || id.size() > 63)
        return false;
    // Explicit ranges, unlike std::isalnum, do not depend on the locale.
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

engine::ApiResult<std::string> remote_id_argument(const Args& args) {
    auto id = TRY(args.text("id"));
    if (!is_remote_id(id))
        return std::unexpected(engine::not_found_error());
    return id;
}

nlohmann::json arguments_body(const nlohmann::json& args) {
    return args.is_object() ? args : nlohmann::json::object();
}

}  // namespace velmora::api
