#pragma once

#include <string>
#include <utility>

#include "velmora/core/app_info.hpp"

namespace velmora::engine::testing {

// An App Store app as a search answers it: its key and a name ("App KEY" unless given).
inline core::AppInfo found_app(std::string key, std::string name = "") {
    core::AppInfo info;
    info.store = core::Store::ios;
    info.name = name.empty() ? "App " + key : std::move(name);
    info.key = std::move(key);
    return info;
}

}  // namespace velmora::engine::testing
