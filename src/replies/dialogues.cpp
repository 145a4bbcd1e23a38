// COPY, TIME and DIR: replies that ask the user something first.
#include "replies/dialogues.h"

#include <cstdio>

#include "core/line_editor.h"
#include "core/shell.h"

// Reads an answer in a field right after the question; true if one was given.
static bool read_answer(char* buffer, std::int16_t limit) {
    std::int16_t done = edit_line(static_cast<std::int16_t>(cursor_x()),
                                  static_cast<std::int16_t>(cursor_y()), buffer, "", limit);
    return done && buffer[0];
}

void reply_copy() {
    say<"Protected installation. No copying allowed.", "Enter password: ">();
    char password[12] = {};
    if (read_answer(password, 10))
        say<"Password correct.", "Access denied anyway!">();
    else
        say<"The password wasn't really required.">();
}

void reply_time() {
    TimeOfDay now = time_of_day();
    put_format("The time is NOW: %.2d:%.2d:%.2d.%.2d", now.hour, now.minute, now.second,
               now.hundredths);
    new_lines(1);
    say<" Enter new time: ">();
    char entry[20] = {};
    if (read_answer(entry, 11))
        say<"Invalid format.">();
    else
        say<"Get a decent watch next TIME.">();
}

// The answer to DIR's question: Y, y, N or n in the low byte of the key
// code (so an extended key with such a scan code counts too), else 0.
static char yes_or_no(int key) {
    char c = static_cast<char>(key & 0xFF);
    return (c == 'Y' || c == 'y' || c == 'N' || c == 'n') ? c : 0;
}

void reply_dir() {
    say<"Are you absolutely sure? ">();
    char answer;
    while (!(answer = yes_or_no(get_key()))) {
    }
    put_char(answer);
    if (answer != 'Y' && answer != 'y') return;
    new_lines(1);

    char pattern[82];
    std::snprintf(pattern, sizeof pattern, "%s*.*", shell.line_words[1] ? shell.line_words[1] : "");
    constexpr int listed_attributes = attr_read_only | attr_hidden | attr_system | attr_archive;
    FindBlock found;
    if (find_first(pattern, listed_attributes, found) != 0) {
        // A disk error or a break has said what went wrong already.
        if (!shell.break_flag) {
            new_lines(1);
            say<"No files found.">();
        }
        return;
    }
    int count = 0;
    do {
        new_lines(1);
        put_format("%-12s ─ wiped clear & deleted."_cp, found.name);
        ++count;
    } while (find_next(found) == 0);
    new_lines(2);
    put_format("%d file(s) utterly destroyed.", count);
}
