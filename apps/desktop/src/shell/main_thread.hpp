#pragma once

#include <cstddef>
#include <functional>

namespace velmora::desktop {

// Runs `work` on the GTK main thread (at once when called there) from any thread.
void run_on_main(std::function<void()> work);

// Runs `work` on one of the shell's background threads for the commands and the shell's own
// tasks; when they have no work left, the heaps give back the memory the work freed.
void spawn_task(std::function<void()> work);

// The most picture requests that run at once; the others wait in order of arrival.
inline constexpr std::size_t kPictureThreads = 8;

// Runs `work` (one picture request) on a pool of its own: a fetch may wait on a slow image host
// for its whole time limit, so pictures never hold the threads the commands run on, and a page
// that asks for hundreds of pictures holds at most `kPictureThreads` threads.
void spawn_picture_task(std::function<void()> work);

}  // namespace velmora::desktop
