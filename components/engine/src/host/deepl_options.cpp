/*
 * Builds the default paid and free base addresses by putting https in front of the shared host
 * constants.
 */
#include "velmora/engine/host/deepl_options.hpp"

#include <fmt/format.h>

#include "velmora/stores/http/hosts.hpp"

namespace velmora::engine {

DeeplOptions default_deepl_options() {
    DeeplOptions options;
    options.paid_base = fmt::format("https://{}", stores::deepl_host);
    options.free_base = fmt::format("https://{}", stores::deepl_free_host);
    return options;
}

}  // namespace velmora::engine
