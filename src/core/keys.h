// The key codes now stand in console/keys.h, where the hosts see them too;
// this name is kept for the fuzz seeds' include.
#pragma once

#include "console/keys.h"
