/*
 * Gives each job source its per-minute rate, with the enum's value as table index.
 */
#include "velmora/stores/limit/job_source.hpp"

#include <array>

namespace velmora::stores {

double job_source_per_minute(JobSource source) {
    static constexpr std::array<double, 6> kPerMinute = {10, 5, 12, 15, 8, 6};
    return kPerMinute[static_cast<std::size_t>(source)];
}

}  // namespace velmora::stores
