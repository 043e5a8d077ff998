#pragma once

#include <functional>

namespace velmora::desktop {

// Runs `work` on the GTK main thread (at once when called there) from any thread.
void run_on_main(std::function<void()> work);

// Runs `work` on one of the shell's background threads; when they have no work left, the heaps
// give back the memory the work freed.
void spawn_task(std::function<void()> work);

}  // namespace velmora::desktop
