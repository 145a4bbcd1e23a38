// A system library loaded at run time on the device's thread, when the
// first key comes: the program starts and shows its first prompt without
// it, and a machine without it is a machine without sound.
#pragma once

#include <dlfcn.h>

// Loaded once and kept for the run (unloading a sound library whose
// threads or handlers may still be about is never safe); null if missing.
inline void* load_library(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

template <class Function> bool bind(void* library, Function*& slot, const char* name) {
    slot = reinterpret_cast<Function*>(dlsym(library, name));
    return slot != nullptr;
}
