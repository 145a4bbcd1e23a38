// A program in a pseudo-terminal, its output read into a terminal emulator
// (libvterm), so that a test sees the screen a user would see: cell text,
// colours as palette indices, the cursor, and the terminal's modes.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

using namespace std::chrono_literals;

class PtyTerminal {
  public:
    // Starts argv[0] (a path) with TERM=xterm-256color plus the extra
    // "NAME=value" settings, in a rows x columns terminal; one without an
    // alternate screen keeps one picture whatever it is told (as GNU screen
    // with altscreen off).
    PtyTerminal(int rows, int columns, std::vector<std::string> argv,
                std::vector<std::string> environment = {}, bool alternate_screen = true);
    ~PtyTerminal();  // kills the program if it still runs
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    pid_t pid() const { return pid_; }

    // Writes bytes as the terminal sends them for typed keys.
    void send(std::string_view bytes);
    // Writes bytes as fast as the terminal takes them, reading what the
    // program writes meanwhile (which may wait for its output to be read
    // before it reads more).
    void send_reading(std::string_view bytes);
    // The terminal's answer to the program's query of a DEC private mode
    // (DECRQM): this state (0: not known, 1 or 2 set or reset, 4 for good
    // reset), not the emulator's.
    void answer_mode(int mode, int state);
    // Feeds the program's output to the emulator until condition() holds;
    // false if the deadline passed first.
    bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5s);
    // Output that goes on arriving is read until none comes for quiet.
    void settle(std::chrono::milliseconds quiet = 100ms);

    // The screen, 1-based. row() is UTF-8 without trailing blanks.
    std::string row(int y) const;
    std::string cursor_row() const { return row(cursor_y()); }
    std::string screen_text() const;  // every row, joined with "\n", trailing empty rows dropped
    // A palette index, direct | 0xRRGGBB for a colour sent as 24 bits, -1
    // for the terminal's default colour.
    static constexpr int direct = 1 << 24;
    int foreground(int x, int y) const;
    int background(int x, int y) const;
    // The cell's attributes besides colour: style_bold | style_underline | ...
    enum Style { style_bold = 1, style_underline = 2, style_blink = 4, style_reverse = 8 };
    int style(int x, int y) const;
    int cursor_x() const;
    int cursor_y() const;
    // What the terminal was told through its modes, not its cells.
    struct Modes {
        bool cursor_visible = true;
        bool cursor_blinks = true;
        int cursor_shape = 1;  // VTERM_PROP_CURSORSHAPE_*
        bool alternate_screen = false;
    };
    const Modes& modes() const { return modes_; }

    // Every byte the program wrote so far, as it came.
    const std::string& output() const { return output_; }
    // The terminal's modes as the program (or a shell) set them.
    termios terminal_modes() const;

    // Resizes the terminal; the kernel signals the program.
    void resize(int rows, int columns);
    // Closes the terminal's side: the program's terminal hangs up.
    void hang_up();
    // Waits for the program to end, reading what it writes meanwhile; its
    // wait status, or nothing if it did not end before the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds deadline = 5s);

  private:
    bool read_output(int timeout_ms);  // false once nothing more can come
    static void answer(const char* bytes, size_t length, void* user);

    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    int rows_, columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    Modes modes_;
    std::string output_;
    // How much of output_ the emulator has read: a glyph that a read cut in
    // two waits for its rest, since libvterm 0.1 shows each half as U+FFFD.
    std::size_t fed_ = 0;
    int answered_mode_ = 0, answered_state_ = 0;  // answer_mode's, 0: the emulator's
};
