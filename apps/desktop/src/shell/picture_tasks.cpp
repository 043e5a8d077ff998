#include "shell/picture_tasks.hpp"

#include "shell/main_thread.hpp"

namespace velmora::desktop {

void load_picture_later(std::shared_ptr<EngineLink> engine, std::string request_uri,
                        std::function<void(PictureAnswer)> done) {
    spawn_task([engine = std::move(engine), uri = std::move(request_uri),
                done = std::move(done)]() mutable {
        if (auto cached = cached_picture(engine.get(), uri)) {
            return done(std::move(*cached));
        }
        spawn_picture_task([engine = std::move(engine), uri = std::move(uri),
                            done = std::move(done)] { done(load_picture(engine.get(), uri)); });
    });
}

}  // namespace velmora::desktop
