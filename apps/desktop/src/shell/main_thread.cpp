#include "shell/main_thread.hpp"

#include <glib.h>

#include "shell/task_pool.hpp"

namespace velmora::desktop {

void run_on_main(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// The commands' threads: any number of engine calls may run at once, up to this many.
constexpr std::size_t kCommandThreads = 16;

TaskPool& command_pool() {
    static auto* p = new TaskPool(kCommandThreads, 0);  // lives until the process ends
    return *p;
}

TaskPool& picture_pool() {
    static auto* p = new TaskPool(kPictureThreads, kPicturesPerHost);  // lives until the end
    return *p;
}

}  // namespace

void spawn_task(std::function<void()> work) {
    command_pool().push(PictureTask{{}, {}, std::move(work), {}});
}

void spawn_picture_task(PictureTask task) {
    picture_pool().push(std::move(task));
}

bool end_background_tasks(std::chrono::steady_clock::time_point deadline) {
    // The commands first: one that runs may still hand a fetch to the pictures, which then let
    // it go.
    const bool commands = command_pool().end(deadline);
    const bool pictures = picture_pool().end(deadline);
    return commands && pictures;
}

}  // namespace velmora::desktop
