// Memory: the heap, with the host's say in whether a block may be had.
#include <cstdlib>

#include "console/console_state.h"

void* allocate(std::size_t bytes) {
    if (!machine.host->may_allocate(bytes)) return nullptr;
    return std::malloc(bytes ? bytes : 1);
}

void release(void* block) { std::free(block); }
