// DOS drives on the host's file system: C: is the directory Jivex was
// started in, A: and B: are diskette drives with no diskette, and no other
// drive exists. Read only: nothing here writes to any disk.
#pragma once

#include <string>
#include <vector>

#include "console/host.h"

inline constexpr int host_current_drive = 2;  // C:

DriveStatus read_host_directory(int drive, std::vector<DirEntry>& entries);
