// The word tables: each word beside the procedure that answers it.
#include "core/shell.h"
#include "replies/animated.h"

// One entry a line, so that each table reads as a column.
// clang-format off
const char* const command_words[] = {
    "CLS",
    "COPY",
    "DIR",
    "DISKCOMP",
    "FORMAT",
    "TIME",
    "TYPE",
    "VOL",
    "Z:",
    nullptr,
};
const Reply command_replies[] = {
    reply_cls,
    reply_copy,
    reply_dir,
    reply_diskcomp,
    reply_format,
    reply_time,
    reply_type,
    reply_vol,
    reply_drive,
    nullptr,
};

const char* const retort_words[] = {nullptr};
const Reply retort_replies[] = {nullptr};
// clang-format on
