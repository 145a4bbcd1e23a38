#include "core/prompt_loop.h"

#include <cstring>

#include "core/line_editor.h"
#include "core/shell.h"

static void set_colour_roles(bool monochrome) {
    attr_reply = 0x0B;
    if (monochrome) {
        attr_normal = 0x07, attr_bar = 0x70, attr_accent = 0x0F, attr_alert = 0x8C;
    } else {
        attr_normal = 0x03, attr_bar = 0x1E, attr_accent = 0x4E, attr_alert = 0x0C;
    }
}

static bool is_delimiter(char c) { return c && std::strchr(word_delimiters, c); }

// Splits command_line in place. A run of delimiters is one separator; the
// entries after the first null one keep what an earlier line left there.
void split_line() {
    char* p = command_line;
    for (int n = 0; n < max_line_words;) {
        while (is_delimiter(*p)) ++p;
        if (!*p) {
            line_words[n] = nullptr;
            return;
        }
        line_words[n++] = p;
        while (*p && !is_delimiter(*p)) ++p;
        if (*p) *p++ = 0;
    }
}

// The line, read up to its first terminator, is the exit word.
static bool is_exit_line() {
    const char* a = command_line;
    const char* b = exit_word;
    for (; *a && *b; ++a, ++b) {
        char c = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        if (c != *b) return false;
    }
    return *a == 0 && *b == 0;
}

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
    char* word = line_words[0];
    if (!word) return false;
    char drive_letter = 0;  // every drive word is looked up as "Z:"
    if (word[0] && word[1] == ':') {
        drive_letter = word[0];
        word[0] = 'Z';
    }
    set_attribute(attr_reply);
    return call_reply(command_words, command_replies, word, drive_letter) ||
           call_reply(retort_words, retort_replies, word, 0);
}

int shell_main() {
    add_exit_proc(on_exit);
    set_break_hook(on_break);
    set_critical_error_hook(on_disk_error);
    int mode = text_mode();
    if (mode != mode_mono && mode != mode_co80 && mode != mode_bw80) set_text_mode(mode_co80);
    set_colour_roles(mode == mode_mono || mode == mode_bw80);
    save_rect(1, 1, screen_columns, screen_rows, saved_screen);
    saved_cursor_x = static_cast<std::uint8_t>(cursor_x());
    saved_cursor_y = static_cast<std::uint8_t>(cursor_y());
    set_attribute(attr_normal);
    clear_window();
    prompt_text[1] = static_cast<char>('A' + current_drive());

    for (;;) {
        set_attribute(attr_normal);
        put_string(prompt_text);
        break_flag = 0;
        command_line[0] = 0;
        std::int16_t accepted =
            edit_line(static_cast<std::int16_t>(cursor_x()), static_cast<std::int16_t>(cursor_y()),
                      command_line, "", 50);
        if (!accepted || !command_line[0]) continue;
        for (char* p = command_line; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        split_line();
        if (is_exit_line()) return 0;
        bool answered = answer_line();
        set_attribute(attr_alert);
        if (!answered) {
            new_lines(1);
            put_string("Bad command or file name.");
        }
        if (screen_cleared)
            screen_cleared = 0;
        else
            new_lines(2);
    }
}
