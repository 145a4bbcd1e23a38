// The shell's shared state, the key reader, the writers of line breaks and
// fixed lines, and the two asynchronous handlers.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/console.h"

inline constexpr int max_line_words = 25;
// The system's line buffer: room to spare beyond the longest line typed.
inline constexpr int command_line_size = 130;
// The longest line typed at the prompt: after the 5-column prompt the field
// and its trailing blanks stay within one row, and DIR's search pattern (an
// argument and "*.*") within its 82 bytes.
inline constexpr int command_line_limit = 50;

// Everything the shell's procedures share. Numbers and flags start at 0.
struct ShellState {
    char prompt_text[6];                   // "[C:\]"; its second character is the drive letter
    char command_line[command_line_size];  // the line being edited, then split in place
    char* line_words[max_line_words];      // word 0 and up to 24 more; absent = null
    // Set by the two handlers, cleared at every prompt and when get_key turns
    // it into Enter. The one byte shared with the asynchronous entries.
    std::atomic<std::uint8_t> break_flag;
    std::uint8_t screen_cleared;  // a reply has cleared the screen

    // The colour roles, set once at start-up by the display mode.
    int attr_normal;  // prompt, input, cleared screens
    int attr_bar;     // title and status bars, the selection bar
    int attr_accent;  // pop-up titles and scroll arrows
    int attr_alert;   // errors, warnings, the two handlers
    int attr_reply;   // reply text

    std::uint8_t saved_screen[screen_bytes];  // the user's screen at start-up
    std::uint8_t saved_cursor_x, saved_cursor_y;
};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

extern ShellState shell;

// Sets every member of shell to its start value; shell_main starts with it.
void reset_shell_state();

inline constexpr const char* exit_word = "VREK";
inline constexpr const char* word_delimiters = " \\/.*-";

int get_key();
void new_lines(int n);

// Writes fixed lines in code page 437 with one line break between two of
// them and none after the last; an empty line leaves an empty row.
//
//   say<"Appended.", "For permanence, use RirazAro.">();
template <Utf8Literal first, Utf8Literal... rest> void say() {
    put_string(cp437_text<first>.bytes);
    ((new_lines(1), put_string(cp437_text<rest>.bytes)), ...);
}

int on_break();
void on_disk_error(unsigned error, unsigned drive_word, unsigned device_offset,
                   unsigned device_segment);
void on_exit();
