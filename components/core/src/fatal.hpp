#pragma once

#include <cstdio>
#include <cstdlib>

namespace velmora::core::detail {

// Stops the process: a defect of the build (an embedded table that does not read) leaves nothing
// sensible to run on.
[[noreturn]] inline void stop_process(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace velmora::core::detail
