#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace velmora::desktop {

// Runs `work` on the GTK main thread (at once when called there) from any thread.
void run_on_main(std::function<void()> work);

// Runs `work` on one of the shell's background threads for the commands and the shell's own
// tasks; when they have no work left, the heaps give back the memory the work freed.
void spawn_task(std::function<void()> work);

// The most picture requests that run at once, and the most of them for one image host; the
// others wait in order of arrival.
inline constexpr std::size_t kPictureThreads = 24;
inline constexpr std::size_t kPicturesPerHost = 4;

// One picture request for the pictures' pool.
struct PictureTask {
    // The image host it fetches from: a host that stalls holds only its own pictures.
    std::string host;
    // Whether the page that asked still needs it, looked at as it leaves the queue; none: always.
    std::function<bool()> wanted;
    // The fetch and its answer.
    std::function<void()> run;
    // The answer of a task that is no longer wanted, in place of `run`.
    std::function<void()> dropped;
};

// Runs one picture request on a pool of its own: a fetch may wait on a slow image host for its
// whole time limit, so pictures never hold the threads the commands run on, a page that asks for
// hundreds of pictures holds at most `kPictureThreads` threads, and one host at most
// `kPicturesPerHost` of them.
void spawn_picture_task(PictureTask task);

// As the app ends: the tasks of both pools that have not started are let go (never run), later
// ones are let go as they come, and the ones a thread holds (running, or being answered as no
// longer wanted) are waited for until `deadline`. Whether none is held any more (each task holds
// its own reference to the engine, whose database closes with the last one).
bool end_background_tasks(std::chrono::steady_clock::time_point deadline);

}  // namespace velmora::desktop
