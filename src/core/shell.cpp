// The shared state, get_key, new_lines and the handlers.
#include "core/shell.h"

#include <cstring>

// Holds the state the shell's parts share and turns keyboard and DOS events into keys. The break
// and disk-error handlers print a message and raise break_flag, which get_key answers with one
// Enter, ending the wait for a line. on_exit puts back the screen that shell_main saved.
ShellState shell;

void reset_shell_state() {
    std::memcpy(shell.prompt_text, "[C:\\]", sizeof shell.prompt_text);
    std::memset(shell.command_line, 0, sizeof shell.command_line);
    std::memset(shell.line_words, 0, sizeof shell.line_words);
    shell.break_flag = 0;
    shell.screen_cleared = 0;
    shell.attr_normal = shell.attr_bar = shell.attr_accent = shell.attr_alert = 0;
    shell.attr_reply = 0;
    std::memset(shell.saved_screen, 0, sizeof shell.saved_screen);
    shell.saved_cursor_x = shell.saved_cursor_y = 0;
}

int get_key() {
    for (;;) {
        // Tested on every turn because the break hook can run inside key_ready, which then reports
        // no key.
        if (shell.break_flag) {
            shell.break_flag = 0;
            return key_enter;
        }
        idle_call();
        if (!key_ready()) continue;
        int c = read_char();
        if (c != 0) return c;
        // F1 arrives as 0, then 0x3B, and becomes 256 + 59 = 315.
        return extended_key + read_char();
    }
}

void new_lines(int n) {
    while (n-- > 0) put_string("\n\r");
}

int on_break() {
    set_attribute(shell.attr_alert);
    new_lines(1);
    say<"Don't try to break up, Please.">();
    new_lines(1);
    shell.break_flag = 1;
    return 1;
}

void on_disk_error(unsigned, unsigned drive_word, unsigned, unsigned) {
    // DOS enters the handler with interrupts off; there is nothing to
    // re-enable here, the host delivers it as an ordinary call.
    set_attribute(shell.attr_alert);
    new_lines(1);
    say<"SECURITY BREACH">();
    new_lines(1);
    put_format("Diskette has escaped from drive %c", 'A' + (drive_word & 0xFF));
    shell.break_flag = 1;
    fail_request(0);
}

void on_exit() {
    set_attribute(light_green_on_black);  // in every mode
    new_lines(1);
    say<"Now you can go back to MS DOS", "Press the ƒ key to end ƒJivex.">();
    new_lines(2);
    set_cursor_shape(CursorShape::none);
    while (get_key() != key_enter) {
    }
    // Must come before the restore: it may clear the screen, and it resets the window that
    // set_cursor counts from.
    set_last_mode();
    restore_rect(1, 1, screen_columns, screen_rows, shell.saved_screen);
    set_cursor(shell.saved_cursor_x, shell.saved_cursor_y);
    set_cursor_shape(CursorShape::solid);
}
