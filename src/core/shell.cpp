// The shared state, get_key, new_lines and the handlers.
#include "core/shell.h"

#include <cstring>

char prompt_text[6] = "[C:\\]";
char command_line[130];
char* line_words[max_line_words];
std::atomic<std::uint8_t> break_flag;
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
std::uint8_t screen_cleared;

int attr_normal, attr_bar, attr_accent, attr_alert, attr_reply;

std::uint8_t saved_screen[4000];
std::uint8_t saved_cursor_x, saved_cursor_y;

void reset_shell_state() {
    std::memcpy(prompt_text, "[C:\\]", sizeof prompt_text);
    std::memset(command_line, 0, sizeof command_line);
    std::memset(line_words, 0, sizeof line_words);
    break_flag = 0;
    screen_cleared = 0;
    attr_normal = attr_bar = attr_accent = attr_alert = attr_reply = 0;
    std::memset(saved_screen, 0, sizeof saved_screen);
    saved_cursor_x = saved_cursor_y = 0;
}

int get_key() {
    for (;;) {
        if (break_flag) {
            break_flag = 0;
            return key_enter;
        }
        idle_call();
        if (!key_ready()) continue;
        int c = read_char();
        if (c != 0) return c;
        return 256 + read_char();
    }
}

void new_lines(int n) {
    while (n-- > 0) put_string("\n\r");
}

int on_break() {
    set_attribute(attr_alert);
    new_lines(1);
    put_string("Don't try to break up, Please.");
    new_lines(1);
    break_flag = 1;
    return 1;
}

void on_disk_error(unsigned, unsigned drive_word, unsigned, unsigned) {
    // DOS enters the handler with interrupts off; there is nothing to
    // re-enable here, the host delivers it as an ordinary call.
    set_attribute(attr_alert);
    new_lines(1);
    put_string("SECURITY BREACH");
    new_lines(1);
    put_format("Diskette has escaped from drive %c", 'A' + (drive_word & 0xFF));
    break_flag = 1;
    fail_request(0);
}

void on_exit() {
    set_attribute(0x0A);
    new_lines(1);
    put_string("Now you can go back to MS DOS");
    new_lines(1);
    put_string("Press the ƒ key to end ƒJivex."_cp);
    new_lines(2);
    set_cursor_shape(CursorShape::none);
    while (get_key() != key_enter) {
    }
    set_last_mode();
    restore_rect(1, 1, screen_columns, screen_rows, saved_screen);
    set_cursor(saved_cursor_x, saved_cursor_y);
    set_cursor_shape(CursorShape::solid);
}
