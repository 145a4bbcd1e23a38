// The shell's shared state, the key reader, the line-break writer and the
// two asynchronous handlers.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/console.h"
#include "core/keys.h"

inline constexpr int max_line_words = 25;

extern char prompt_text[6];               // "[C:\]"; its second character is the drive letter
extern char command_line[130];            // the line being edited, then split in place
extern char* line_words[max_line_words];  // word 0 and up to 24 more; absent = null
// Set by the two handlers, cleared at every prompt and when get_key turns
// it into Enter. The one byte shared with the asynchronous entries.
extern std::atomic<std::uint8_t> break_flag;
extern std::uint8_t screen_cleared;  // a reply has cleared the screen

// The colour roles, set once at start-up by the display mode.
extern int attr_normal;  // prompt, input, cleared screens
extern int attr_bar;     // title and status bars, the selection bar
extern int attr_accent;  // pop-up titles and scroll arrows
extern int attr_alert;   // errors, warnings, the two handlers
extern int attr_reply;   // reply text

extern std::uint8_t saved_screen[4000];  // the user's screen at start-up
extern std::uint8_t saved_cursor_x, saved_cursor_y;

inline constexpr const char* exit_word = "VREK";
inline constexpr const char* word_delimiters = " \\/.*-";

// Puts every item above back to its value at program start.
void reset_shell_state();

int get_key();
void new_lines(int n);

int on_break();
void on_disk_error(unsigned error, unsigned drive_word, unsigned device_offset,
                   unsigned device_segment);
void on_exit();

// The word tables (filled in by the replies): null-ended lists of words and
// the reply procedure at the same index.
using Reply = void (*)();
extern const char* const command_words[];
extern const Reply command_replies[];
extern const char* const retort_words[];
extern const Reply retort_replies[];
