#include "host/terminal_host.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "console/cp437.h"
#include "host/drives.h"

namespace {

// In the key queue, a Ctrl-C: noticed as the break where it was typed.
constexpr int break_mark = -1;
constexpr int ctrl_c = 3;

// The idle call waits at most this long, so a resize whose signal slipped
// in before the wait began is still seen at once to the eye.
constexpr int idle_wait_ms = 100;
// A long pause is cut into slices this long, to notice a resize or a signal.
constexpr unsigned delay_slice_ms = 50;
// ncurses waits a second for the rest of an escape sequence by default;
// a terminal sends a whole sequence at once, a person types Esc alone.
constexpr int escape_wait_ms = 25;

constexpr std::uint8_t model_at = 0xFC;  // the BIOS model byte of an AT-class PC

// --- What the signal handlers need: plain data, set up before they are
// installed, so that a handler touches nothing else. ---

volatile std::sig_atomic_t quit_signal = 0;   // SIGTERM, SIGHUP or SIGQUIT: end when safe
volatile std::sig_atomic_t break_signal = 0;  // SIGINT from outside: the break

termios found_modes;  // the terminal modes as found
bool have_found_modes = false;
char emergency_reset[512];  // gives the screen back, written from a fatal signal
std::size_t emergency_reset_length = 0;

constexpr int quit_signals[] = {SIGTERM, SIGHUP, SIGQUIT, 0};
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, 0};
struct sigaction found_actions[NSIG];  // restored by give_back
bool installed[NSIG];

void on_quit_signal(int sig) { quit_signal = sig; }
void on_interrupt(int) { break_signal = 1; }

// Too late for the curses library: write the prepared reset and the modes
// back with async-signal-safe calls, then die of the same signal.
void on_fatal_signal(int sig) {
    if (emergency_reset_length > 0) {
        ssize_t ignored = write(STDOUT_FILENO, emergency_reset, emergency_reset_length);
        (void)ignored;
    }
    if (have_found_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &found_modes);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;  // no SA_RESTART: a signal ends the idle wait at once
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal the caller ignored (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) return;
    sigaction(sig, &action, &found_actions[sig]);
    installed[sig] = true;
}

void install_signal_handlers() {
    for (const int* sig = quit_signals; *sig; ++sig) install(*sig, on_quit_signal, 0);
    install(SIGINT, on_interrupt, 0);
    for (const int* sig = fatal_signals; *sig; ++sig)
        install(*sig, on_fatal_signal, SA_RESETHAND | SA_NODEFER);
}

void restore_signal_handlers() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (installed[sig]) {
            sigaction(sig, &found_actions[sig], nullptr);
            installed[sig] = false;
        }
}

// A terminfo string capability, or null where the terminal has none.
const char* capability(const char* name) {
    char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

void append_reset(const char* sequence) {
    if (!sequence) return;
    std::size_t length = std::strlen(sequence);
    if (emergency_reset_length + length > sizeof emergency_reset) return;
    std::memcpy(emergency_reset + emergency_reset_length, sequence, length);
    emergency_reset_length += length;
}

// Glyphs need a UTF-8 character type: under another one the curses library
// writes junk and stalls on typed UTF-8. Only the character type is taken
// from the user's locale; numbers and texts keep the program's own forms.
void choose_utf8_locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    for (const char* name : {"C.UTF-8", "en_US.UTF-8", "UTF-8"})
        if (std::setlocale(LC_CTYPE, name)) return;
}

bool no_color_asked() {
    const char* value = std::getenv("NO_COLOR");
    return value && *value;
}

// The xterm palette entries nearest the VGA colours (channels 0x00, 0x55,
// 0xAA, 0xFF; brown 0xAA5500), in VGA order. The terminal's own first 16
// colours are left alone: users theme them.
constexpr short vga_in_xterm_256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                        240, 63, 83, 87, 203, 207, 227, 231};
// VGA orders the colours black, blue, green, cyan, red, magenta, brown, grey;
// ANSI black, red, green, yellow, blue, magenta, cyan, white.
constexpr short vga_in_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int vga_foreground(std::uint8_t attr) { return attr & 0x0F; }
int vga_background(std::uint8_t attr) { return (attr >> 4) & 0x07; }
bool blinks(std::uint8_t attr) { return attr & 0x80; }

// With 8 colours the terminal has 64 pairs and pair 0 is fixed, so pair 0
// is made grey on black (assume_default_colors) and the pair that grey on
// black would have had takes black on black.
short ansi_8_pair(int ansi_fg, int ansi_bg) {
    int combination = ansi_bg * 8 + ansi_fg;
    if (combination == COLOR_WHITE) return 0;
    if (combination == 0) return COLOR_WHITE;
    return static_cast<short>(combination);
}

struct Style {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    bool hidden = false;  // monochrome black on black: nothing shows
};

// Monochrome, as the MDA shows an attribute: underline for blue, reverse
// for black on grey, nothing for black on black, bright and blink by bit.
Style mono_style(std::uint8_t attr) {
    Style style;
    if ((attr & 0x77) == 0x70)
        style.attrs |= A_REVERSE;
    else if ((attr & 0x77) == 0)
        style.hidden = true;
    else if ((attr & 0x07) == 0x01)
        style.attrs |= A_UNDERLINE;
    if (attr & 0x08) style.attrs |= A_BOLD;
    if (blinks(attr)) style.attrs |= A_BLINK;
    return style;
}

}  // namespace

TerminalHost::TerminalHost(std::unique_ptr<HostSpeaker> speaker) : speaker_(std::move(speaker)) {}

TerminalHost::~TerminalHost() { give_back(); }

bool TerminalHost::take_over(std::string& error) {
    have_found_modes = tcgetattr(STDIN_FILENO, &found_modes) == 0;
    choose_utf8_locale();
    // Before the curses library starts, so that it leaves these signals to us.
    install_signal_handlers();
    SCREEN* terminal = newterm(nullptr, stdout, stdin);
    if (!terminal) {
        restore_signal_handlers();
        const char* type = std::getenv("TERM");
        error = std::string("jivex: cannot drive terminal type \"") + (type ? type : "") + "\"";
        return false;
    }
    set_term(terminal);
    // A terminal that cannot place the cursor (dumb, a printer) would get a
    // stream of blanks: refuse it before anything is written to it, with
    // the modes the curses library has already changed put back.
    if (!capability("cup")) {
        reset_shell_mode();
        delscreen(terminal);
        restore_signal_handlers();
        const char* type = std::getenv("TERM");
        error = std::string("jivex: terminal type \"") + (type ? type : "") +
                "\" cannot move the cursor";
        return false;
    }
    raw();     // every key as it is typed; Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S are bytes
    noecho();  // the machine draws what it echoes
    nonl();    // Enter arrives as 13, as on the PC
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);  // reads never block; the idle call waits
    set_escdelay(escape_wait_ms);
    define_missing_keys();
    choose_palette();

    set_shape_ = capability("Ss");
    reset_shape_ = capability("Se");
    emergency_reset_length = 0;
    for (const char* name : {"sgr0", "rmkx", "rmcup", "cnorm"}) append_reset(capability(name));
    append_reset(reset_shape_);

    active_ = true;
    drawn_top_ = 0;
    shape_known_ = false;
    return true;
}

void TerminalHost::give_back() {
    if (!active_) return;
    active_ = false;
    if (speaker_) speaker_->set(0, timeline_.now());
    endwin();
    // The curses library knows nothing of the cursor style it did not set.
    if (reset_shape_) {
        putp(reset_shape_);
        std::fflush(stdout);
    }
    emergency_reset_length = 0;
    if (have_found_modes) tcsetattr(STDIN_FILENO, TCSADRAIN, &found_modes);
    restore_signal_handlers();
}

void TerminalHost::choose_palette() {
    palette_ = Palette::mono;
    if (no_color_asked() || !has_colors() || start_color() == ERR) return;
    // Pair 0 (the cells beyond 80x25) in the terminal's own colours; this
    // also makes the reset at the end of every refresh one sequence, not three.
    use_default_colors();
    if (COLORS >= 256 && COLOR_PAIRS > 128) {
        palette_ = Palette::vga_256;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(static_cast<short>(1 + bg * 16 + fg), vga_in_xterm_256[fg],
                          vga_in_xterm_256[bg]);
    } else if (COLORS >= 16 && COLOR_PAIRS > 128) {
        palette_ = Palette::ansi_16;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 16; ++fg)
                init_pair(static_cast<short>(1 + bg * 16 + fg),
                          static_cast<short>(vga_in_ansi[fg & 7] + (fg & 8)), vga_in_ansi[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
        palette_ = Palette::ansi_8;
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        for (short bg = 0; bg < 8; ++bg)
            for (short fg = 0; fg < 8; ++fg)
                if (short pair = ansi_8_pair(fg, bg)) init_pair(pair, fg, bg);
    }
}

void TerminalHost::start_screen(TextScreen& screen) {
    // The user's own screen cannot be read back; the alternate screen starts
    // blank, grey on black.
    screen = TextScreen{};
}

int TerminalHost::start_mode() { return palette_ == Palette::mono ? 7 : 3; }

void TerminalHost::present(const TextScreen& screen) {
    shown_ = screen;
    draw(false);
}

// Rows whose cells changed go to the curses window, which sends the
// terminal only the difference. A terminal with fewer rows shows the part
// of the screen that holds the cursor.
void TerminalHost::draw(bool every_row) {
    if (!active_) return;
    int rows = std::min(LINES, screen_rows);
    int columns = std::min(COLS, screen_columns);
    if (rows <= 0 || columns <= 0) return;
    int top = shown_.cursor_y > rows ? shown_.cursor_y - rows + 1 : 1;
    if (top != drawn_top_) every_row = true;

    for (int r = 0; r < rows; ++r) {
        const Cell* row = shown_.cells[top - 1 + r];
        if (!every_row && std::equal(row, row + screen_columns, drawn_.cells[top - 1 + r]))
            continue;
        cchar_t line[screen_columns];
        for (int x = 0; x < columns; ++x) {
            Style style;
            std::uint8_t attr = row[x].attr;
            switch (palette_) {
            case Palette::vga_256:
            case Palette::ansi_16:
                style.pair =
                    static_cast<short>(1 + vga_background(attr) * 16 + vga_foreground(attr));
                if (blinks(attr)) style.attrs |= A_BLINK;
                break;
            case Palette::ansi_8:
                style.pair = ansi_8_pair(vga_in_ansi[vga_foreground(attr) & 7],
                                         vga_in_ansi[vga_background(attr)]);
                if (vga_foreground(attr) & 8) style.attrs |= A_BOLD;
                if (blinks(attr)) style.attrs |= A_BLINK;
                break;
            case Palette::mono: style = mono_style(attr); break;
            }
            // Every byte becomes its glyph, so no text can reach the terminal as
            // a control sequence; 0x00 and 0xFF show as blanks, as on the PC.
            std::uint8_t ch = row[x].ch;
            wchar_t glyph[2] = {static_cast<wchar_t>(cp437_glyphs[ch]), 0};
            if (ch == 0x00 || ch == 0xFF || style.hidden) glyph[0] = L' ';
            setcchar(&line[x], glyph, style.attrs, style.pair, nullptr);
        }
        mvwadd_wchnstr(stdscr, r, 0, line, columns);
    }
    drawn_ = shown_;
    drawn_top_ = top;

    int cursor_row = shown_.cursor_y - top;
    int cursor_column = std::min(shown_.cursor_x - 1, columns - 1);
    wmove(stdscr, cursor_row, cursor_column);
    bool shape_changed = !shape_known_ || applied_shape_ != shown_.cursor_shape;
    if (shape_changed) curs_set(shown_.cursor_shape == CursorShape::none ? 0 : 1);
    wnoutrefresh(stdscr);
    doupdate();
    if (shape_changed) show_cursor_shape(shown_.cursor_shape);
}

// After the refresh: the style sequence goes through stdio, not the curses
// library's own buffer, and the visibility sequence must not come after it.
void TerminalHost::show_cursor_shape(CursorShape shape) {
    applied_shape_ = shape;
    shape_known_ = true;
    if (!set_shape_ || shape == CursorShape::none) return;
    constexpr int blinking_block = 1, blinking_underline = 3;
    putp(tiparm(set_shape_, shape == CursorShape::solid ? blinking_block : blinking_underline));
    std::fflush(stdout);
}

void TerminalHost::read_input() {
    if (!active_) return;
    auto queue = [this](DecodedKeys decoded) {
        for (int i = 0; i < decoded.count; ++i)
            keys_.push_back(decoded.codes[i] == ctrl_c ? break_mark : decoded.codes[i]);
    };
    for (;;) {
        wint_t value = 0;
        int result = wget_wch(stdscr, &value);
        if (result == ERR) break;
        if (speaker_) speaker_->wake();  // every sound follows a key
        bool is_key_code = result == KEY_CODE_YES;
        if (is_key_code && value == KEY_RESIZE) {
            // The only forced repaint: what the terminal shows is unknown now.
            werase(stdscr);
            clearok(curscr, TRUE);
            draw(true);
            continue;
        }
        queue(decoder_.feed(TerminalInput{is_key_code, static_cast<std::uint32_t>(value)}));
    }
    queue(decoder_.flush());
}

// Waits until the terminal has input, a signal arrives or the time is up.
// A terminal that reads as ready with nothing to read has closed: that ends
// the program as a hang-up would, never a busy wait on a dead input.
void TerminalHost::wait_for_input(int timeout_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(STDIN_FILENO, &readable);
    timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (select(STDIN_FILENO + 1, &readable, nullptr, nullptr, &timeout) <= 0) return;
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting == 0) quit_signal = SIGHUP;
}

// SIGTERM, SIGHUP, SIGQUIT and a closed terminal end the program here, in
// the main flow, where the curses library can give the terminal back.
void TerminalHost::end_if_signalled() {
    int sig = quit_signal;
    if (!sig) return;
    give_back();  // also puts back the signal actions found at start
    std::fflush(nullptr);
    std::raise(sig);  // the parent sees what ended us, unless it had us ignore it
    _exit(128 + sig);
}

bool TerminalHost::key_ready() {
    end_if_signalled();
    read_input();
    return !keys_.empty() && keys_.front() != break_mark;
}

int TerminalHost::next_key() {
    if (!key_ready()) return -1;
    int key = keys_.front();
    keys_.pop_front();
    return key;
}

bool TerminalHost::take_break() {
    end_if_signalled();
    read_input();
    if (break_signal) {
        break_signal = 0;
        return true;
    }
    if (keys_.empty() || keys_.front() != break_mark) return false;
    keys_.pop_front();
    return true;
}

void TerminalHost::idle() {
    end_if_signalled();
    if (!keys_.empty() || break_signal) return;
    wait_for_input(idle_wait_ms);
    end_if_signalled();
}

void TerminalHost::speaker_on(std::uint16_t divisor) {
    if (speaker_) speaker_->set(divisor, timeline_.now());
}

void TerminalHost::speaker_off() {
    if (speaker_) speaker_->set(0, timeline_.now());
}

void TerminalHost::delay(unsigned milliseconds) {
    while (milliseconds > 0) {
        unsigned slice = std::min(milliseconds, delay_slice_ms);
        timeline_.delay(slice);
        milliseconds -= slice;
        wait_for_input(0);
        end_if_signalled();
        read_input();
    }
}

TimeOfDay TerminalHost::time_of_day() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return TimeOfDay{static_cast<std::uint8_t>(local.tm_hour),
                     static_cast<std::uint8_t>(local.tm_min),
                     static_cast<std::uint8_t>(local.tm_sec),
                     static_cast<std::uint8_t>(now.tv_nsec / 10'000'000)};
}

std::int64_t TerminalHost::calendar_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}
int TerminalHost::current_drive() { return host_current_drive; }
std::uint8_t TerminalHost::model_byte() { return model_at; }

DriveStatus TerminalHost::read_directory(int drive, std::vector<DirEntry>& entries) {
    return read_host_directory(drive, entries);
}

bool TerminalHost::may_allocate(std::size_t) { return true; }

void TerminalHost::terminate(int status) {
    give_back();
    std::fflush(nullptr);
    _exit(status);
}
