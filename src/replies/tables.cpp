// The word tables: each word beside the procedure that answers it.
#include "core/shell.h"

const char* const command_words[] = {nullptr};
const Reply command_replies[] = {nullptr};

const char* const retort_words[] = {nullptr};
const Reply retort_replies[] = {nullptr};
