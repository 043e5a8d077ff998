#pragma once

#include "velmora/core/stores/job_source.hpp"

namespace velmora::stores {

// The job sources are the core vocabulary's; their pacing belongs to the store clients.
using core::all_job_sources;
using core::job_source_label;
using core::job_source_name;
using core::JobSource;
using core::parse_job_source;

// Requests a minute at speed 1.0.
double job_source_per_minute(JobSource source);

}  // namespace velmora::stores
