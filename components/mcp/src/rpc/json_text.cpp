#include "velmora/mcp/rpc/json_text.hpp"

#include <nlohmann/json.hpp>

namespace velmora::mcp {

namespace {
struct TooDeep {};
}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text) {
    // The callback sees the depth of every value as it starts; aborting there keeps a deeply
    // nested text from being built (and later torn down) at all.
    auto limit = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= static_cast<int>(kMaxJsonDepth)) {
            throw TooDeep{};
        }
        return true;
    };
    try {
        auto value = nlohmann::json::parse(text.begin(), text.end(), limit, true, false);
        if (value.is_discarded()) {
            return std::nullopt;
        }
        return value;
    } catch (const TooDeep&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora::mcp
