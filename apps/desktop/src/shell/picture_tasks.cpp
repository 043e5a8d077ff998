/*
 * Answers a picture request in two stages: one task tries the cache, and on a miss moves its
 * engine reference, address and callbacks into a second that loads the picture.
 */
#include "shell/picture_tasks.hpp"

#include "picture/picture_rules.hpp"
#include "shell/main_thread.hpp"
#include "velmora/stores/http/http_url.hpp"

namespace velmora::desktop {

std::string picture_host(std::string_view request_uri) {
    auto url = stores::Url::parse(picture_source(request_uri));
    return url ? std::string(url->host()) : std::string();
}

void load_picture_later(std::shared_ptr<EngineLink> engine, std::string request_uri,
                        std::function<void(PictureAnswer)> done, std::function<bool()> wanted) {
    spawn_task([engine = std::move(engine), uri = std::move(request_uri), done = std::move(done),
                wanted = std::move(wanted)]() mutable {
        if (auto cached = cached_picture(engine.get(), uri)) {
            // `wanted` is not asked on this path: a cached picture is answered even when its page
            // has gone.
            return done(std::move(*cached));
        }
        PictureTask task;
        task.host = picture_host(uri);
        task.wanted = std::move(wanted);
        // Copies `done`, so it must come before `run` moves it away, as the host above must be
        // read before `uri` is moved.
        task.dropped = [done] { done(PictureAnswer{}); };
        task.run = [engine = std::move(engine), uri = std::move(uri), done = std::move(done)] {
            done(load_picture(engine.get(), uri));
        };
        spawn_picture_task(std::move(task));
    });
}

}  // namespace velmora::desktop
