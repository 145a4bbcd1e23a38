// The DOS run-time services: text console, keyboard, speaker, clock,
// drives, directory search, random numbers, memory, hooks and exit list.
// One machine per process; console_start() gives it a host and a fresh state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cp437.h"
#include "console/host.h"

// Starts the machine on a host: the host's screen and mode, the whole screen
// as window, the attribute under the cursor, no hooks, an empty exit list.
void console_start(Host& host);
const TextScreen& console_screen();

// --- Text console (video.cpp). Positions are 1-based within the current window. ---
void set_window(int left, int top, int right, int bottom);  // screen coordinates
void clear_window();
void set_cursor(int x, int y);
int cursor_x();
int cursor_y();

void put_char(char c);
void put_string(const char* text);
void put_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

void set_attribute(int attr);
int current_attribute();
void set_foreground(int value);  // bits 0-3 and the blink bit of value
void set_background(int value);  // the low 3 bits of value

// Where writing goes past the window's right edge: 1 = next row (scrolling
// at the bottom), 0 = first column of the same row, so nothing scrolls.
extern int scroll_at_end;

// Rectangles in screen coordinates, 2 bytes a cell (character, attribute),
// row by row. Both refuse (return false, touch nothing) off the screen.
bool save_rect(int left, int top, int right, int bottom, void* buffer);
bool restore_rect(int left, int top, int right, int bottom, const void* buffer);

void insert_line();
void delete_line();

void set_cursor_shape(CursorShape shape);
// Tells the host what the user now acts on (host.h): for the screens.
void hint_view(const ViewHint& view);

int text_mode();  // mode_bw80, mode_co80, mode_mono, mode_c4350 ...
void set_text_mode(int mode);
void set_last_mode();

// --- Keyboard (keyboard.cpp). ---
bool key_ready();
int read_char();  // without echo; 0 announces a key without a character
void idle_call();

// --- Speaker (speaker.cpp). ---
void speaker_on(unsigned frequency);  // 18 Hz or less is ignored
void speaker_off();

// --- Clock (clock.cpp). ---
void delay_ms(unsigned milliseconds);
TimeOfDay time_of_day();
std::int64_t calendar_seconds();

// --- The machine (machine_facts.cpp). ---
int current_drive();  // drive_a, drive_b, drive_c ...
std::uint8_t model_byte();

// --- Directory search (directory.cpp). ---
struct FindBlock {
    char name[13];            // the entry found, 8.3 form
    std::uint8_t attributes;  // its attribute bits
    int next_index;           // search state
};
int find_first(const char* pattern, int attribute_mask, FindBlock& block);  // 0 or -1
int find_next(FindBlock& block);                                            // 0 or -1
// Whether an 8.3 name matches a DOS wildcard name (no drive prefix).
bool dos_name_matches(const char* pattern, const char* name);

// The error code of the last failed system request.
extern int dos_error;
// Called by a critical-error handler (see the hooks below): fails the
// interrupted disk request with this code and resumes the program after it.
[[noreturn]] void fail_request(int code);

// --- Random numbers (random.cpp). ---
void random_seed(unsigned seed);
int random_value();  // 0 to 32767

// --- Memory (memory.cpp). ---
void* allocate(std::size_t bytes);  // null if none left
void release(void* block);

// --- Hooks and exit list (hooks.cpp). ---
using BreakHandler = int (*)();
// error code, drive word (low byte: drive number), device header offset and segment
using CriticalErrorHandler = void (*)(unsigned, unsigned, unsigned, unsigned);
void set_break_hook(BreakHandler handler);
void set_critical_error_hook(CriticalErrorHandler handler);
inline constexpr int max_exit_procs = 32;  // the run-time library's limit
bool add_exit_proc(void (*proc)());        // false when the list is full
int exit_program(int status);              // runs the exit list, last registered first
