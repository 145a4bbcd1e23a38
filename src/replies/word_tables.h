// The word tables: null-ended lists of the words the shell answers, and the
// reply procedure at the same index (defined in tables.cpp).
#pragma once

// A reply takes no arguments and returns nothing; it writes on the screen.
using Reply = void (*)();

extern const char* const command_words[];  // in ascending byte order, "Z:" last
extern const Reply command_replies[];
extern const char* const retort_words[];  // searched only when no command word matched
extern const Reply retort_replies[];
