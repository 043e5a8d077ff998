#pragma once

#include <memory>
#include <optional>
#include <string>

#include "velmora/core/time/clock.hpp"
#include "velmora/engine/host/data_folder_lock.hpp"
#include "velmora/engine/platform/battery.hpp"
#include "velmora/stores/http/http_client.hpp"
#include "velmora/stores/http/secret_store.hpp"

namespace velmora::engine {

// What the engine reaches outside itself; tests replace each part.
struct EngineEnvironment {
    core::Clock* clock = &core::system_clock();
    // None: the system's secret service (with the in-memory fallback when there is none).
    std::shared_ptr<stores::SecretStore> secrets;
    // None: the power supplies under /sys/class/power_supply.
    std::shared_ptr<Battery> battery;
    // The online service's base address.
    std::string service_url;
    // The online service's HTTP client settings; none: the service defaults.
    std::optional<stores::HttpOptions> service_http;
    // How long the open waits for another program to let go of the data folder.
    std::chrono::milliseconds folder_wait = kFolderLockWait;
};

}  // namespace velmora::engine
