#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/engine_link.hpp"
#include "picture/picture_loader.hpp"

namespace velmora::desktop {

// One request of the picture scheme on the shell's threads; `done` gets the answer on the thread
// that made it. The disk cache is read among the commands (a short read), and only a fetch waits
// for one of the picture threads, so a slow image host holds up neither the engine calls nor the
// pictures already on disk.
void load_picture_later(std::shared_ptr<EngineLink> engine, std::string request_uri,
                        std::function<void(PictureAnswer)> done);

}  // namespace velmora::desktop
