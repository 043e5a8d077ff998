#pragma once

#include <optional>
#include <string_view>

#include "velmora/core/stores/store.hpp"
#include "velmora/db/results/search_answers.hpp"

namespace velmora::engine {

class Engine;

// Before the day's planned check: asks the online service for the answers other users shared
// for the searches not checked today (100 per request), reads the store records of each
// answer's leading apps (150 per store lookup and country) and keeps every usable answer in the
// engine's shared answers. Does nothing while result sharing is off; a failure is logged
// ("pool: ...") and keeps nothing of the run.
void lookup_shared_ranks(Engine& engine);

// The shared answer waiting for this search (keyword after normalize_text, country, platform),
// removed from the map either way; none when there is none or it is a day old or more. The App
// Store search job calls this before it asks the store; an answer it gets is stored with source
// "shared" and is never shared again.
std::optional<db::SearchAnswer> take_shared_answer(Engine& engine, std::string_view search_text,
                                                   std::string_view country,
                                                   core::Platform platform);

}  // namespace velmora::engine
