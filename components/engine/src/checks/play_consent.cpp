#include "velmora/engine/checks/play_consent.hpp"

#include <fmt/format.h>

#include "velmora/db/foundation/days.hpp"
#include "velmora/engine/host/engine.hpp"
#include "velmora/engine/host/update_settings.hpp"

namespace velmora::engine {

std::string consent_time_text(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(at.time_since_epoch()).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t frac = ns % 1'000'000'000;
    if (frac < 0) {
        frac += 1'000'000'000;
        --secs;
    }
    std::int64_t days = secs / 86400;
    std::int64_t rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    db::civil_from_days(days, year, month, day);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day,
                                   rest / 3600, rest / 60 % 60, rest % 60);
    if (frac != 0) {
        if (frac % 1'000'000 == 0) {
            text += fmt::format(".{:03}", frac / 1'000'000);
        } else if (frac % 1'000 == 0) {
            text += fmt::format(".{:06}", frac / 1'000);
        } else {
            text += fmt::format(".{:09}", frac);
        }
    }
    return text + "+00:00";
}

ApiResult<void> record_play_consent(Engine& engine, std::string_view kind) {
    if (kind != "notice" && kind != "own") {
        return std::unexpected(make_api_error("VALIDATION_FAILED", "Unknown permission."));
    }
    const nlohmann::json patch = {{"playConsent",
                                   {{"kind", std::string(kind)},
                                    {"version", 1},
                                    {"at", consent_time_text(engine.clock->now())}}}};
    auto updated = update_settings(engine, patch);
    if (!updated)
        return std::unexpected(updated.error());
    return {};
}

}  // namespace velmora::engine
