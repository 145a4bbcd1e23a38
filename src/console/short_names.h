// 8.3 names for a directory of host file names, as a long-file-name system
// gives them: a name that already fits 8.3 keeps it (upper-cased); any
// other gets the first six valid characters, "~" and a number unique in the
// directory, and the first three characters of its last extension
// ("longfilename.txt" -> "LONGFI~1.TXT"). Pure: no host calls, so every host
// names its files alike.
#pragma once

#include <string>
#include <vector>

// The 8.3 name of each host name (UTF-8 bytes), in code page 437, given in
// the order the directory lists them: the numbers follow that order. An
// empty string marks a name left unlisted (a million alike).
//
// Letters are upper case, code page 437's own lower-case letters beyond
// ASCII included where the code page has their capital (é -> É; ï stays);
// blanks and dots inside a part are left out; any other character code
// page 437 has keeps its byte, and everything else (control characters,
// marks DOS forbids, characters 437 lacks, malformed UTF-8) becomes "_".
std::vector<std::string> short_names(const std::vector<std::string>& host_names);
