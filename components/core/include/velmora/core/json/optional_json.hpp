#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace velmora::core {

// An optional value as JSON: null when absent.
template <class T>
nlohmann::json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace velmora::core
