#pragma once

namespace velmora::core {

// Hands the free pages of the process's heaps back to the system, after work that allocated
// much and freed it again (large answers, many request bodies). Safe to call from any thread at
// any time; it may take a while on a large heap, so callers run it where nothing waits for it.
void give_back_free_memory();

}  // namespace velmora::core
