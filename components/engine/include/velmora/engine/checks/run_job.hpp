#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmora/core/result.hpp"
#include "velmora/core/stores/country_code.hpp"
#include "velmora/db/foundation/queue.hpp"
#include "velmora/engine/checks/job_error.hpp"

namespace velmora::engine {

class Engine;

// Carries out one claimed job: asks the store, stores the answer, runs the kind's alerts and
// broadcasts the kind's event last (only on success). A kind it does not know is logged as
// "unknown job {}" and succeeds. Settles nothing itself, except that a search's stored answer
// finishes its job row.
JobResult run_job(Engine& engine, const db::Job& job);

// A payload member as text: the string value, or empty for a missing member, any other type or
// a payload that is not an object.
std::string payload_field(const db::Job& job, std::string_view name);
// The payload's "country" as a country code (either case). A code the country table does not
// know (a job row written by hand or left by an older version) fails as the storage error
// Invalid "There is no store for “{}”.".
core::Result<core::CountryCode, JobError> payload_country(const db::Job& job);
// A payload member as a list of texts: an array of strings only, else empty.
std::vector<std::string> payload_list(const db::Job& job, std::string_view name);

// The Google Play search page address of a keyword in a country: q, c=apps, hl=en and the
// country in upper case as gl, form-encoded.
std::string play_search_address(std::string_view keyword, std::string_view country);

}  // namespace velmora::engine
