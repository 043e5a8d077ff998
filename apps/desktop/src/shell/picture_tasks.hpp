#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine_link.hpp"
#include "picture/picture_loader.hpp"

namespace velmora::desktop {

// One request of the picture scheme on the shell's threads; `done` gets the answer on the thread
// that made it. The disk cache is read among the commands (a short read), and only a fetch waits
// for one of the picture threads, with the other fetches from its image host, so a slow image
// host holds up neither the engine calls, nor the pictures already on disk, nor those of other
// hosts. A fetch still waiting when `wanted` answers false (the page that asked is gone) is not
// made: `done` gets the 404 at once.
void load_picture_later(std::shared_ptr<EngineLink> engine, std::string request_uri,
                        std::function<void(PictureAnswer)> done, std::function<bool()> wanted = {});

// The host a picture request fetches from (lower case; empty when its source names none).
std::string picture_host(std::string_view request_uri);

}  // namespace velmora::desktop
