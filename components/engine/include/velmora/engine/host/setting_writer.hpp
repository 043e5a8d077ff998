#pragma once

#include <string>
#include <string_view>

#include "velmora/engine/host/engine.hpp"

namespace velmora::engine {

// Small values of the settings table that are written off their caller's thread: the caller
// never waits for the database's writer (a long import or undo holds it for seconds). A side task
// of the engine writes the newest value of each key, one transaction per key, and ends once
// nothing waits; values that come while it writes replace each other, so only the newest of a
// burst is written. What still waits when the engine stops is written by the stop itself
// (`EngineTasks`, and the engine's destructor for one never started). A failed write loses only
// the stored copy and is not reported.
void store_setting_later(Engine& engine, std::string_view key, std::string value);

// Writes every value that waits, on the calling thread, after any write of them already begun.
void store_waiting_settings(Engine& engine);

}  // namespace velmora::engine
