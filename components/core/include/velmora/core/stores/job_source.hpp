#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::core {

// The six job queues; each has its own request pace. The numbers index per-source tables.
enum class JobSource : std::uint8_t {
    apple_search = 0,
    apple_page = 1,
    apple_feeds = 2,
    apple_hints = 3,
    play = 4,
    play_search = 5,
};

inline constexpr std::array<JobSource, 6> all_job_sources = {
    JobSource::apple_search, JobSource::apple_page, JobSource::apple_feeds,
    JobSource::apple_hints,  JobSource::play,       JobSource::play_search,
};

// The source's name as stored in the queue and settings: "apple_search", ...
std::string_view job_source_name(JobSource source);
// The source named so (exact text), or none.
std::optional<JobSource> parse_job_source(std::string_view name);
// The label shown to the user: "App Store search", ...
std::string_view job_source_label(JobSource source);

}  // namespace velmora::core
