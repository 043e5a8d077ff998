#include "velmora/stores/limit/job_source.hpp"

namespace velmora::stores {
namespace {

struct SourceRow {
    std::string_view name;
    std::string_view label;
    double per_minute;
};

constexpr std::array<SourceRow, 6> kSources = {{
    {"apple_search", "App Store search", 10},
    {"apple_page", "App Store pages", 5},
    {"apple_feeds", "App Store charts and reviews", 12},
    {"apple_hints", "App Store suggestions", 15},
    {"play", "Google Play", 8},
    {"play_search", "Google Play search", 6},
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

double job_source_per_minute(JobSource source) {
    return row(source).per_minute;
}

}  // namespace velmora::stores
