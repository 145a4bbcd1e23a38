// DOS drives on the host's file system: C: is the directory Jivex was
// started in (the current one; nothing changes it), A: and B: are diskette
// drives with no diskette, and no other drive exists. Read only: nothing
// here writes to any disk.
//
// C: lists its regular files and directories (links followed; anything
// else is left out) in host-name byte order, each under its 8.3 name
// (console/short_names.h). A leading "." makes an entry hidden, a file the user may
// not write (or with no write bit) read-only; every entry has the archive bit.
#pragma once

#include <string>
#include <vector>

#include "console/host.h"
#include "console/pc.h"

// The start directory.
inline constexpr int host_current_drive = drive_c;

// A: and B: are not ready, C: is ok unless "." cannot be read (then absent,
// as is every other drive).
DriveStatus read_host_directory(int drive, std::vector<DirEntry>& entries);
