#include "core/prompt_loop.h"

#include <cstring>

#include "core/line_editor.h"
#include "core/shell.h"
#include "replies/word_tables.h"

// One set for the monochrome displays, which know only plain, bright,
// reversed and blinking text, and one for colour.
static void set_colour_roles(bool monochrome) {
    // Reply text, a shade brighter than the plain text on both (bright on
    // monochrome), so that the answer stands apart from the line typed.
    shell.attr_reply = light_cyan_on_black;
    if (monochrome) {
        shell.attr_normal = 0x07;  // plain: light grey on black
        shell.attr_bar = 0x70;     // reversed, the one way to draw a band
        shell.attr_accent = 0x0F;  // bright, above the plain text of a frame
        shell.attr_alert = 0x8C;   // blinking bright: with no red, it has to move
    } else {
        shell.attr_normal = 0x03;  // cyan on black, the shell's own colour
        shell.attr_bar = 0x1E;     // yellow on blue: a band across the black
        shell.attr_accent = 0x4E;  // yellow on red, apart from both the text and the bars
        shell.attr_alert = 0x0C;   // light red on black, as errors are
    }
}

static bool is_delimiter(char c) { return c && std::strchr(word_delimiters, c); }

// Splits command_line in place. A run of delimiters is one separator; the
// entries after the first null one keep what an earlier line left there.
void split_line() {
    char* p = shell.command_line;
    for (int n = 0; n < max_line_words;) {
        while (is_delimiter(*p)) ++p;
        if (!*p) {
            shell.line_words[n] = nullptr;
            return;
        }
        shell.line_words[n++] = p;
        while (*p && !is_delimiter(*p)) ++p;
        if (*p) *p++ = 0;
    }
}

// The line, upper-cased and read up to its first terminator, is the exit word.
static bool is_exit_line() { return std::strcmp(shell.command_line, exit_word) == 0; }

static bool call_reply(const char* const words[], const Reply replies[], char* word,
                       char drive_letter) {
    for (int i = 0; words[i]; ++i) {
        if (std::strcmp(word, words[i]) != 0) continue;
        new_lines(1);
        if (drive_letter) word[0] = drive_letter;
        replies[i]();
        return true;
    }
    return false;
}

// Finds word 0 in the command table, then the retort table, and answers it.
static bool answer_line() {
    char* word = shell.line_words[0];
    if (!word) return false;
    char drive_letter = 0;  // every drive word is looked up as "Z:"
    if (word[0] && word[1] == ':') {
        drive_letter = word[0];
        word[0] = 'Z';
    }
    set_attribute(shell.attr_reply);
    return call_reply(command_words, command_replies, word, drive_letter) ||
           call_reply(retort_words, retort_replies, word, 0);
}

int shell_main() {
    reset_shell_state();
    add_exit_proc(on_exit);
    set_break_hook(on_break);
    set_critical_error_hook(on_disk_error);
    int mode = text_mode();
    if (mode != mode_mono && mode != mode_co80 && mode != mode_bw80) set_text_mode(mode_co80);
    set_colour_roles(mode == mode_mono || mode == mode_bw80);
    save_rect(1, 1, screen_columns, screen_rows, shell.saved_screen);
    shell.saved_cursor_x = static_cast<std::uint8_t>(cursor_x());
    shell.saved_cursor_y = static_cast<std::uint8_t>(cursor_y());
    set_attribute(shell.attr_normal);
    clear_window();
    shell.prompt_text[1] = static_cast<char>('A' + current_drive());

    for (;;) {
        set_attribute(shell.attr_normal);
        put_string(shell.prompt_text);
        shell.break_flag = 0;
        shell.command_line[0] = 0;
        std::int16_t accepted =
            edit_line(static_cast<std::int16_t>(cursor_x()), static_cast<std::int16_t>(cursor_y()),
                      shell.command_line, "", command_line_limit);
        if (!accepted || !shell.command_line[0]) continue;
        for (char* p = shell.command_line; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        split_line();
        if (is_exit_line()) return 0;
        bool answered = answer_line();
        set_attribute(shell.attr_alert);
        if (!answered) {
            new_lines(1);
            say<"Bad command or file name.">();
        }
        if (shell.screen_cleared)
            shell.screen_cleared = 0;
        else
            new_lines(2);
    }
}
