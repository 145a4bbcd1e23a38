// A sound library that faults as it is loaded, built as libpulse.so.0 into
// a folder of its own: the terminal test puts that folder first in
// LD_LIBRARY_PATH, and the program loads it on the sound device's thread at
// the first key, as it loads the sound server's client.
#include <cstdint>

namespace {

// Read through a volatile, so that the compiler cannot see the null and
// put a trap of its own in place of the store: the fault is the memory's.
volatile std::uintptr_t nowhere = 0;

__attribute__((constructor)) void fault_as_loaded() {
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

}  // namespace
