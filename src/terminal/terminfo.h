// The terminal's description from the terminfo database, read through
// ncurses' terminfo library: capabilities by name, expanded with their
// parameters, and turned into bytes with the padding the terminal needs.
// One description at a time, as the library keeps it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Loads the description of a terminal type; fd is the terminal (-1: none),
// whose line speed decides the padding. False, with the reason in error,
// when the database has no such type.
bool load_terminfo(const char* type, int fd, std::string& error);

// A string capability as the database holds it ("" where the terminal has
// none), a number (-1 where absent) and a flag.
std::string terminfo_string(const char* name);
int terminfo_number(const char* name);
bool terminfo_flag(const char* name);

// A parameterised capability with its parameters filled in; padding marks
// such as $<5> are still in it. "" for an absent capability.
std::string terminfo_with(const std::string& capability, int p1, int p2 = 0);

// How delays ($<n>, $<n*> per line affected, $<n/> mandatory) become bytes,
// by ncurses' rules: a terminal with flow control (xon), a line slower than
// the entry's padding speed (pb) or NCURSES_NO_PADDING set get only the
// mandatory ones; a delay is sent as pad characters at the line's speed,
// or not at all where the entry has none (npc).
struct PaddingRules {
    bool every_delay = false;  // false: the mandatory ones only
    long line_speed = 0;       // bits per second
    bool has_pad = true;
    char pad = '\0';
};
// The rules of the description loaded last.
const PaddingRules& padding_rules();
// The bytes that send a sequence under the rules; affected: the lines it
// works on.
std::string with_padding(std::string_view sequence, int affected, const PaddingRules& rules);

// Appends the bytes that send a sequence under the loaded terminal's rules.
void append_padded(std::string& out, const std::string& sequence, int affected = 1);
// The same bytes as a string of their own.
std::string padded(const std::string& sequence, int affected = 1);

// String capabilities of a terminal type by name, read from its own entry
// while the description loaded above stays in force: "" where the type has
// none of a name, every one "" where the database lacks the type.
std::vector<std::string> terminfo_strings_of(const char* type,
                                             const std::vector<std::string>& names);
