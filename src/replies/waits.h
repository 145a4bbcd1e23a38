// The waits a reply ends on. Both read through get_key, so a pending break
// counts as one Enter.
#pragma once

#include "core/shell.h"

inline void wait_for_any_key() { get_key(); }

inline void wait_for_enter() {
    while (get_key() != key_enter) {
    }
}
