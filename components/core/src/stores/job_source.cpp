/*
 * Gives each job source a stable name and a display label from one table, and finds a source again
 * by its name.
 */
#include "velmora/core/stores/job_source.hpp"

namespace velmora::core {
namespace {

struct SourceRow {
    std::string_view name;
    std::string_view label;
};

// The enum value is the index into this table, so the rows must follow the order of `JobSource`,
// and a new source needs its row at the matching position.
constexpr std::array<SourceRow, 6> kSources = {{
    {"apple_search", "App Store search"},
    {"apple_page", "App Store pages"},
    {"apple_feeds", "App Store charts and reviews"},
    {"apple_hints", "App Store suggestions"},
    {"play", "Google Play"},
    {"play_search", "Google Play search"},
}};

const SourceRow& row(JobSource source) {
    return kSources[static_cast<std::size_t>(source)];
}

}  // namespace

std::string_view job_source_name(JobSource source) {
    return row(source).name;
}

std::optional<JobSource> parse_job_source(std::string_view name) {
    for (const auto source : all_job_sources) {
        if (row(source).name == name) {
            return source;
        }
    }
    return std::nullopt;
}

std::string_view job_source_label(JobSource source) {
    return row(source).label;
}

}  // namespace velmora::core
