// Outside text (TERM, a path) as a message quotes it: between double
// quotes, every byte that is not printable ASCII written as the escape a
// shell's $'...' takes (\e, \a, \x9B ...), so that none of it reaches the
// terminal as a control, and a long value cut, so that the message stays
// on one line.
#pragma once

#include <string>
#include <string_view>

std::string quoted(std::string_view text);
