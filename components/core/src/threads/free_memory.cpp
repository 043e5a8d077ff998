#include "velmora/core/threads/free_memory.hpp"

#include <cstdlib>  // defines __GLIBC__ under glibc: the check below needs a C library header first

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace velmora::core {

// Under AddressSanitizer the heap is the sanitizer's, not glibc's: glibc's trim would only walk
// its own unused arenas, setting them up on its first call without a lock, so two threads
// trimming at once for the first time read half-made lists and crash. Without glibc there is
// nothing to give back by hand.
void give_back_free_memory() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    ::malloc_trim(0);
#endif
}

}  // namespace velmora::core
