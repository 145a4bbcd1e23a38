// Writes the seed corpora: for the shell, a session per word of both tables
// and per key of every key table, each in the place the key acts (the line
// editor, the pick list, the catalogue); for the key decoder, what terminals
// send for every key it knows, and input it must survive; for the input path,
// the same, and sessions of floods, pauses, reports and typing ahead.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "core/shell.h"
#include "replies/word_tables.h"
#include "key_script.h"
#include "terminal_fuzzing.h"

namespace fs = std::filesystem;
using key_script::encode_key;
using key_script::encode_text;

namespace {

int written = 0;

void write_seed(const fs::path& dir, const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    ++written;
}

// A file name from any text.
std::string safe(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += std::isalnum(c) ? static_cast<char>(c) : '_';
    return out;
}

// Every code the program tests, and a few it does not (text, F4, Alt+X, a
// control character, a byte beyond ASCII), which take the "any other key" rows.
constexpr int f4 = extended_key + 0x3E, alt_x = extended_key + 0x2D;
constexpr int table_keys[] = {key_backspace, key_tab,    key_enter,  key_esc,  key_space,
                              'N',           'Y',        'n',        'y',      key_shift_tab,
                              key_f1,        key_f2,     key_f3,     key_home, key_up,
                              key_page_up,   key_left,   key_right,  key_end,  key_down,
                              key_page_down, key_insert, key_delete, 'x',      f4,
                              alt_x,         0x01,       0x82,       0};

void shell_seeds(const fs::path& dir) {
    const std::string plain(1, '\0');  // the machine byte: CO80, drive C, memory enough
    auto words = [&](const char* const* list) {
        for (int i = 0; list[i]; ++i)
            // y answers DIR and is any key for the replies that wait for one.
            write_seed(dir, "word_" + safe(list[i]), plain + encode_text(list[i]) + "\ry\r");
    };
    words(command_words);
    words(retort_words);

    for (const int* key = table_keys; *key; ++key) {
        std::string k = encode_key(*key), n = std::to_string(*key);
        write_seed(dir, "editor_key_" + n, plain + "di" + k + "r" + k + "\r");
        write_seed(dir, "pick_list_key_" + n, plain + encode_key(key_f1) + k + k + "\r\r");
        write_seed(dir, "catalogue_key_" + n, plain + encode_key(key_f2) + k + k + "\x1b");
        write_seed(dir, "dir_question_key_" + n, plain + "dir\r" + k + "y");
    }

    struct Session {
        const char* name;
        std::uint8_t machine;
        std::string keys;
    };
    const std::string brk(1, static_cast<char>(key_script::brk));
    const std::string later{static_cast<char>(key_script::pause), 40};  // 2 s on
    const Session sessions[] = {
        {"exit_word", 0, "vrek\r\r"},
        {"exit_word_break_in_exit_sequence", 0, "vrek\r" + brk + "x\r"},
        {"dir_diskette_not_ready", 0, "dir a:\ry"},
        {"dir_no_such_drive", 0, "dir q:\ry"},
        {"dir_long_directory", key_script::long_directory, "dir\ry"},
        {"dir_on_drive_a", key_script::drive_a_current, "dir\ry"},
        {"format_diskette", 0, "format a:\r"},
        {"break_in_field", 0, "di" + brk},
        {"break_in_pick_list", 0, encode_key(key_f1) + brk},
        {"break_in_catalogue", 0, encode_key(key_f2) + brk},
        {"break_in_format", 0, "format\r" + later + brk},
        {"keys_typed_during_format", 0, "format\r" + later + "dir\ry"},
        {"pick_list_no_memory", key_script::first_allocation_fails, encode_key(key_f1) + "\r"},
        {"catalogue_no_memory", key_script::first_allocation_fails, encode_key(key_f3)},
        {"pick_list_to_the_end", 0,
         encode_key(key_f1) + encode_key(key_end) + encode_key(key_page_up) +
             encode_key(key_page_up) + encode_key(key_page_down) + "\r"},
        {"mono", 1, "cls\r"},
        {"bw80", 2, "ver\r"},
        {"wide_mode", 3, "vrek\r\r"},
        {"copy_password", 0, "copy\rsecret\r"},
        {"time_entry", 0, "time\r12:00\r"},
        {"time_no_entry", 0, "time\r\r"},
        {"copy_no_password", 0, "copy\r\r"},
        {"verify_siren_then_a_key", 0, "verify\r" + later + "x"},
        {"full_line", 0, std::string(60, 'w') + "\r"},
        {"many_words", 0, "a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3\r"},
    };
    for (const Session& s : sessions)
        write_seed(dir, s.name, std::string(1, static_cast<char>(s.machine)) + s.keys);
    std::string down;
    for (int i = 0; i < 80; ++i) down += encode_key(key_down);
    write_seed(dir, "catalogue_scrolled",
               plain + encode_key(key_f2) + down + encode_key(key_up) + "\x1b");
}

// Every word of both tables, as libFuzzer's dictionary: whole words typed
// into mutated sessions reach the replies sooner than letters one by one.
void shell_dictionary(const fs::path& file) {
    std::ofstream out(file);
    auto entry = [&](const char* word) { out << '"' << word << "\\x0D\"\n"; };
    for (int i = 0; command_words[i]; ++i) entry(command_words[i]);
    for (int i = 0; retort_words[i]; ++i) entry(retort_words[i]);
    entry(exit_word);
}

// What terminals send for every key the decoder knows, and input it must
// survive.
const char* const sent[] = {
    // Cursor keys in normal and application mode, the editing keys as
    // xterm, the Linux console, rxvt and tmux send them, function keys.
    "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA", "\x1bOB", "\x1bOC", "\x1bOD", "\x1b[H",
    "\x1b[F", "\x1bOH", "\x1bOF", "\x1b[1~", "\x1b[4~", "\x1b[7~", "\x1b[8~", "\x1b[2~",
    "\x1b[3~", "\x1b[5~", "\x1b[6~", "\x1b[Z", "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS",
    "\x1b[11~", "\x1b[12~", "\x1b[13~", "\x1b[14~", "\x1b[15~", "\x1b[17~", "\x1b[18~",
    "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[[A", "\x1b[[B", "\x1b[[C",
    "\x1b[[D", "\x1b[[E", "\x1bOM", "\x1bOp", "\x1bOy",
    // The modified keys: Shift, Alt, Ctrl and their pairs with arrows,
    // Home, End, PgUp, PgDn and the F-keys; the CSI u form.
    "\x1b[1;2A", "\x1b[1;3D", "\x1b[1;5C", "\x1b[1;6B", "\x1b[1;7H", "\x1b[1;5F", "\x1b[5;3~",
    "\x1b[6;5~", "\x1b[2;5~", "\x1b[3;3~", "\x1b[1;2P", "\x1b[1;5Q", "\x1b[1;3R", "\x1b[15;2~",
    "\x1b[21;5~", "\x1b[24;3~", "\x1b[99;5u", "\x1b[27;5;99~",
    // Alt keys, Esc alone and twice, control keys after Esc.
    "\x1bq", "\x1bM",
    ("\x1b"
     "0"),
    "\x1b!", "\x1b", "\x1b\x1b", "\x1b\r", "\x1b\x03", "\x1bO", "\x1b[", "\x1b[1;",
    "\x1b\x1b[A",
    // Reports and sequences nobody maps: mouse, focus, paste marks.
    "\x1b[M !!", "\x1b[<0;1;1M", "\x1b[I", "\x1b[200~x\x1b[201~", "\x1b[99~", "\x1bP1$r\x1b\\",
    "\x1b]11;rgb:0/0/0\x07",
    // Forms that are no key: initial and intermediate bytes, more
    // parameters than a key has, empty ones; a control or an Esc inside
    // a sequence; strings that a report would open.
    "\x1b[,A", "\x1b[ 1;3R", "\x1b[=1P", "\x9b$Z", "\x1b[1;2;;;;;;;;;;;;;;;;A", "\x1b[1\x03",
    "\x1b[1\x1b[A", "\x1b_x\x1b\\", "\x1bPz", "\x1b]0;",
    // rxvt's modified keys: ending in an intermediate byte, in ^ or @,
    // the arrows in lower case.
    "\x1b[3$A", "\x1b[2^", "\x1b[7@", "\x1b[a", "\x1bOd", "\x1bOZ",
    // Text, valid and not: code page 437 letters, glyphs of control bytes,
    // what it lacks, cut short, overlong, surrogates, beyond U+10FFFF.
    "abc\r\t\x7f\x08", "\xc2\xa2\xc3\x9f\xe2\x96\x91", "\xe2\x86\x90\xe2\x99\xaa",
    "\xe2\x82\xac", "\xc3", "\xe2\x82", "\xff\xfe", "\xc0\xaf", "\xed\xa0\x80",
    "\xf4\x90\x80\x80", "\x80\x80\x80", "\x83",
    "\xf0\x9f\x98\x9b"
    "A"};

void key_decoder_seeds(const fs::path& dir) {
    // The header (see key_decoder_fuzzer.cpp): a type, whole reads, no pause;
    // and the same bytes a byte a read with a pause after each.
    constexpr int types = 7;  // key_decoder_fuzzer.cpp's terminal_types
    int n = 0;
    for (const char* bytes : sent) {
        for (int type = 0; type < types; ++type)
            write_seed(dir, "sent_" + std::to_string(n) + "_type_" + std::to_string(type),
                       std::string{static_cast<char>(type), 31, 0} + bytes);
        write_seed(dir, "sent_" + std::to_string(n) + "_split",
                   std::string{0, 0, static_cast<char>(0xFF)} + bytes);
        ++n;
    }
    write_seed(dir, "nul", std::string(6, '\0'));
}

// Items of the input path's target (terminal_fuzzing.h's input_script).
std::string sending(std::string_view bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 64) {
        std::string_view piece = bytes.substr(at, 64);
        out += static_cast<char>(input_script::send | (piece.size() - 1));
        out += piece;
    }
    return out;
}
std::string passing(int ms) {
    std::string out;
    for (int n = ms / 4; n > 0; n -= input_script::how_much)
        out += static_cast<char>(input_script::pass | std::min<int>(n, input_script::how_much));
    return out;
}
std::string reading(int keys) {
    std::string out;
    for (; keys > 0; keys -= 64) out += static_cast<char>(input_script::read | (std::min(keys, 64) - 1));
    return out;
}
std::string flooding(char byte, int kib) {
    return {static_cast<char>(input_script::flood | (kib - 1)), byte};
}

void terminal_input_seeds(const fs::path& dir) {
    // The header: xterm-256color, reads of 4 KB at most, nothing typed ahead.
    const std::string plain{0, static_cast<char>(255), 0};
    int n = 0;
    for (const char* bytes : sent)
        write_seed(dir, "sent_" + std::to_string(n++), plain + sending(bytes) + passing(30) + reading(8));
    struct Session {
        const char* name;
        std::string items;
    };
    const std::string osc_52 = "\x1b]52;c;" + std::string(300, 'Q') + "\x07";
    const Session sessions[] = {
        {"esc_in_a_pause", plain + sending("\x1b") + passing(200) + sending("ver\r") + reading(8)},
        {"esc_then_a_letter_at_once", plain + sending("\x1b") + passing(20) + sending("v") + reading(8)},
        {"flood_then_break", plain + flooding('x', 64) + sending("\x03") + reading(4096) +
                                 passing(100) + reading(4096) + sending("ver\r") + reading(8)},
        {"flood_of_escapes", plain + flooding('\x1b', 64) + passing(30) + reading(64)},
        {"paste_read_as_it_comes", plain + sending(std::string(640, 'p')) + reading(64) +
                                       sending(std::string(640, 'q')) + reading(4096)},
        {"typed_ahead", std::string{0, static_cast<char>(255), input_script::typed_ahead} +
                            sending("ver\nx\n") + reading(8) + sending("y\n") + reading(8)},
        {"report_split_by_a_pause",
         plain + sending("\x1b[?69;") + passing(100) + sending("2$y") + reading(8)},
        {"long_osc_split", plain + sending(osc_52.substr(0, 100)) + passing(50) +
                               sending(osc_52.substr(100)) + reading(8)},
        {"dcs_flood", plain + sending("\x1bPq") + flooding('x', 64) + sending("\x1b\\k") + reading(8)},
        {"small_reads", std::string{0, 0, 0} + sending("\x1b[1;5D\x1bOP\xe2\x96\x91") + reading(8)},
    };
    for (const Session& s : sessions) write_seed(dir, s.name, s.items);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR (writes DIR/shell, DIR/key_decoder and DIR/terminal_input)\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    for (const char* corpus : {"shell", "key_decoder", "terminal_input"}) {
        fs::remove_all(root / corpus);
        fs::create_directories(root / corpus);
    }
    shell_seeds(root / "shell");
    key_decoder_seeds(root / "key_decoder");
    terminal_input_seeds(root / "terminal_input");
    shell_dictionary(root / "shell.dict");
    std::printf("%d seeds in %s\n", written, root.c_str());
    return 0;
}
