#include "velmora/engine/service/sync_steps.hpp"

namespace velmora::engine {

std::array<ServiceStep, 3> service_steps(bool some_week_unknown) {
    return {ServiceStep{"config_at", 86'400},
            ServiceStep{"popularity_at", some_week_unknown ? 3'600 : 21'600},
            ServiceStep{"tickets_at", 1'800}};
}

bool step_is_due(std::int64_t now, std::int64_t last, std::int64_t interval) {
    // A failed step stores a time up to `interval` − 900 s before its end, never after it: a
    // stored time after now can only come from a clock that went back.
    return last > now || now - last >= interval;
}

std::int64_t step_time_after(std::int64_t end, bool ok, std::int64_t interval) {
    return ok ? end : end + kStepRetry - interval;
}

}  // namespace velmora::engine
