#include "core/line_editor.h"

#include <cstring>

#include "core/shell.h"
#include "replies/word_tables.h"  // layer: the F1 list offers the command words the replies own
#include "screens/catalogue.h"
#include "screens/pick_list.h"

// The F1 list: the command words in a field as wide as the longest of them,
// twelve at a time, its frame (12 x 14 cells) in the middle of the screen.
constexpr std::uint8_t help_list_x = 35, help_list_y = 6;
constexpr std::uint8_t help_list_width = 8, help_list_rows = 12;

std::int16_t edit_line(std::int16_t x, std::int16_t y, char* buffer, const char* filter,
                       std::int16_t limit) {
    int text_length = static_cast<int>(std::strlen(buffer));
    int cursor_index = text_length;
    bool insert_mode = true;
    bool spaces_allowed = false;  // a Space as the field's first key is dropped
    set_cursor_shape(CursorShape::solid);

    int key;
    do {
        // The two extra blanks wipe out what a deleted character left behind.
        set_cursor(x, y);
        put_format("%-*s  ", text_length + 1, buffer);
        set_cursor(x + cursor_index + 1, y);
        key = get_key();

        switch (key) {
        case key_backspace:
            if (cursor_index > 0) {
                std::memmove(buffer + cursor_index - 1, buffer + cursor_index,
                             static_cast<std::size_t>(text_length - cursor_index + 1));
                --cursor_index, --text_length;
            } else {
                spaces_allowed = false;
            }
            break;
        case key_enter: break;
        case key_esc:
            set_cursor(x, y);
            buffer[0] = 0;
            put_format("%-*s", text_length + 1, buffer);
            cursor_index = text_length = 0;
            key = 0;
            break;
        case key_f1: {
            // The chosen word replaces the line whatever the limit: the
            // callers' buffers hold the longest command word.
            int chosen = pick_list(help_list_x, help_list_y, help_list_width, help_list_rows,
                                   " HELP ", command_words);
            if (chosen != -1) {
                std::strcpy(buffer, command_words[chosen]);
                text_length = cursor_index = static_cast<int>(std::strlen(buffer));
                spaces_allowed = true;
            }
            set_cursor_shape(CursorShape::solid);
            break;
        }
        case key_f2:
        case key_f3:
            show_catalogue();
            set_cursor_shape(CursorShape::solid);
            break;
        case key_home: cursor_index = 0; break;
        case key_left:
            if (cursor_index > 0) --cursor_index;
            break;
        case key_right:
            if (cursor_index < text_length) ++cursor_index;
            break;
        case key_end: cursor_index = text_length; break;
        case key_insert: insert_mode = !insert_mode; break;
        case key_delete:
            if (cursor_index < text_length) {
                std::memmove(buffer + cursor_index, buffer + cursor_index + 1,
                             static_cast<std::size_t>(text_length - cursor_index));
                --text_length;
            }
            break;
        default:
            if (key == key_space && !spaces_allowed) break;
            spaces_allowed = true;
            if (key < 32 || key > 126 || text_length >= limit) break;
            if (*filter && !std::strchr(filter, key)) break;
            if (insert_mode) {
                std::memmove(buffer + cursor_index + 1, buffer + cursor_index,
                             static_cast<std::size_t>(text_length - cursor_index + 1));
                ++text_length;
            } else if (cursor_index == text_length) {
                ++text_length;
            }
            buffer[cursor_index++] = static_cast<char>(key);
            break;
        }
        buffer[text_length] = 0;
    } while (key != key_enter);

    new_lines(1);
    return 1;
}
