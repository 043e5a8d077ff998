#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "velmora/stores/http/http_client.hpp"

namespace velmora::engine {

// Where and how DeepL is reached: the two base addresses (https, no trailing slash) and, for
// tests, the loopback transport.
struct DeeplOptions {
    std::string paid_base;
    std::string free_base;
    std::chrono::milliseconds timeout{20'000};
    std::optional<stores::TestTransport> test_transport;
};

// DeepL's own hosts over https.
DeeplOptions default_deepl_options();

}  // namespace velmora::engine
