/*
 * Records which kind of Play permission was given, with a version and the time from the engine's
 * clock, by sending one patch through update_settings and passing its error on.
 */
#include "velmora/engine/checks/play_consent.hpp"

#include "velmora/core/time/rfc3339.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/update_settings.hpp"

namespace velmora::engine {

ApiResult<void> record_play_consent(Engine& engine, std::string_view kind) {
    // Tested before the patch is built, so an unknown kind leaves the settings as they were.
    if (kind != "notice" && kind != "own") {
        return std::unexpected(make_api_error("VALIDATION_FAILED", "Unknown permission."));
    }
    const nlohmann::json patch = {{"playConsent",
                                   {{"kind", std::string(kind)},
                                    {"version", 1},
                                    {"at", core::rfc3339_text(engine.clock->now())}}}};
    auto updated = update_settings(engine, patch);
    if (!updated)
        return std::unexpected(updated.error());
    return {};
}

}  // namespace velmora::engine
