/*
 * Runs a program on a pseudo-terminal and plays the terminal's part, with libvterm as the
 * emulator, so that tests can type to it and look at the screen. The constructor forks the
 * program, and read_output carries what it writes into output_ and on to the emulator. The screen
 * moves on only while something reads: wait_for, settle, send_reading and wait_exit do, but send
 * and the screen queries do not, so a test waits before it looks. Rows and columns count from 1
 * here and from 0 in libvterm.
 */
#include "e2e/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#if defined(__APPLE__)
#include <util.h>
#else
#include <pty.h>
#endif
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "console/cp437.h"

namespace {

int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
    auto& modes = *static_cast<PtyTerminal::Modes*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: modes.cursor_visible = value->boolean; break;
    case VTERM_PROP_CURSORBLINK: modes.cursor_blinks = value->boolean; break;
    case VTERM_PROP_CURSORSHAPE: modes.cursor_shape = value->number; break;
    case VTERM_PROP_ALTSCREEN: modes.alternate_screen = value->boolean; break;
    default: break;
    }
    return 1;
}

// The slots go by position: the fourth is the one for terminal properties, and the rest stay null.
const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, on_settermprop, nullptr, nullptr, nullptr, nullptr,
};

// Gives -1 for the terminal's default, a palette index, or the direct flag with the colour as
// 0xRRGGBB: red 255, green 128, blue 0 gives direct | 0xFF8000. The default is tested first
// because such a colour also carries an index or RGB value.
int colour_index(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return PtyTerminal::direct | colour.rgb.red << 16 | colour.rgb.green << 8 | colour.rgb.blue;
}

}  // namespace

// Answers the program's queries as a terminal would: as the emulator does,
// but for a mode whose answer the test has set.
void PtyTerminal::answer(const char* bytes, size_t length, void* user) {
    auto& t = *static_cast<PtyTerminal*>(user);
    if (t.master_ < 0) return;
    std::string reply(bytes, length);
    // After answer_mode(7, 0), for example, a reply "\x1b[?7;1$y" goes out as "\x1b[?7;0$y". The
    // reply must come whole in one call to match.
    std::string mode = "\x1b[?" + std::to_string(t.answered_mode_) + ";";
    if (t.answered_mode_ && reply.starts_with(mode) && reply.ends_with("$y"))
        reply = mode + std::to_string(t.answered_state_) + "$y";
    // A write may take only part of the reply. On failure the rest is dropped without a throw,
    // unlike in send.
    for (std::string_view rest = reply; !rest.empty();) {
        ssize_t n = write(t.master_, rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

// Holds one mode at a time: a second call replaces the first, and mode 0 brings back the
// emulator's own answers.
void PtyTerminal::answer_mode(int mode, int state) {
    answered_mode_ = mode;
    answered_state_ = state;
}

PtyTerminal::PtyTerminal(int rows, int columns, std::vector<std::string> argv,
                         std::vector<std::string> environment, bool alternate_screen)
    : rows_(rows), columns_(columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // Blocked and ignored signals outlive exec, so the program would otherwise inherit the
        // test runner's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
        // The size comes from the terminal, and colours are not switched off.
        for (const char* name : {"LINES", "COLUMNS", "NO_COLOR", "TMUX", "TMOUT"}) unsetenv(name);
        setenv("TERM", "xterm-256color", 1);
        // Comes after the unsetting and TERM above, so a test's own setting wins, TMOUT among
        // them. putenv keeps the pointer itself; the strings live until execv.
        for (std::string& setting : environment) putenv(setting.data());
        std::vector<char*> args;
        for (std::string& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        // execv does not search PATH, so argv must begin with a path to the program.
        execv(args[0], args.data());
        // _exit, not exit: the child must not run the test process's exit handlers or flush its
        // copied buffers.
        _exit(127);
    }
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, answer, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, alternate_screen);
    // libvterm now holds pointers to this object and to modes_, so the object must stay at its
    // address.
    vterm_screen_set_callbacks(screen_, &screen_callbacks, &modes_);
    // The reset comes after the callbacks are set, so that the starting cursor properties reach
    // modes_.
    vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal() {
    // A reaped pid may belong to another process by now, so it is not signalled. Otherwise the
    // kill comes first, or waitpid could block for good.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (vt_) vterm_free(vt_);
}

void PtyTerminal::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write to the terminal");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// For input larger than the terminal's buffer: a program blocked on writing its output would stop
// reading, so output is drained between writes. The 30 seconds start again whenever bytes are
// accepted.
void PtyTerminal::send_reading(std::string_view bytes) {
    int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    auto stalled_at = std::chrono::steady_clock::now() + 30s;
    while (!bytes.empty()) {
        if (std::chrono::steady_clock::now() > stalled_at) {
            fcntl(master_, F_SETFL, flags);
            throw std::runtime_error("the program stopped reading");
        }
        pollfd fd{master_, POLLIN | POLLOUT, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        if (fd.revents & POLLIN) read_output(0);
        if (!(fd.revents & POLLOUT)) continue;
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            stalled_at = std::chrono::steady_clock::now() + 30s;
        }
    }
    fcntl(master_, F_SETFL, flags);
}

// The bytes at the end of text that begin a UTF-8 glyph whose rest has not
// come yet; 0 if it ends whole.
static std::size_t cut_glyph_length(const std::string& text) {
    // Three bytes back are enough, as a glyph has at most four. For text ending in E2 94, 94 is a
    // continuation and E2 opens a three-byte glyph, so the answer is 2.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation: look further back
        return static_cast<std::size_t>(utf8_length(byte)) > back ? back : 0;
    }
    return 0;
}

// False means that no more output can come; a timeout or an interrupted call gives true, so
// callers may go on.
bool PtyTerminal::read_output(int timeout_ms) {
    if (master_ < 0) return false;
    pollfd fd{master_, POLLIN, 0};
    int ready = poll(&fd, 1, timeout_ms);
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    // EIO: the program has ended and closed its side.
    if (n <= 0) return n < 0 && errno == EINTR;
    output_.append(buffer, static_cast<std::size_t>(n));
    // fed_ counts the bytes the emulator has had. A cut glyph stays in output_ and is fed with the
    // next read: 10 bytes ending in E2 94 feed up to 8.
    std::size_t whole = output_.size() - cut_glyph_length(output_);
    vterm_input_write(vt_, output_.data() + fed_, whole - fed_);
    fed_ = whole;
    vterm_screen_flush_damage(screen_);
    return true;
}

// Asked on the master side, which shares its modes with the program's side.
termios PtyTerminal::terminal_modes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
}

bool PtyTerminal::wait_for(const std::function<bool()>& condition,
                           std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        // Waits at most 10 ms at a time, since a condition may depend on something other than
        // output. Once output has ended, the condition gets one last look.
        if (!read_output(static_cast<int>(std::min<std::int64_t>(left.count(), 10))))
            return condition();
    }
    return true;
}

// The quiet time starts anew after each read, so this does not return while a program keeps
// writing at shorter gaps.
void PtyTerminal::settle(std::chrono::milliseconds quiet) {
    if (master_ < 0) return;
    for (;;) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) return;
        if (!read_output(0)) return;
    }
}

std::string PtyTerminal::row(int y) const {
    std::string text;
    for (int x = 0; x < columns_; ++x) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{y - 1, x}, &cell);
        if (cell.chars[0] == 0xFFFFFFFF) continue;  // the right half of a wide glyph
        // A cell never written counts as a space, which keeps later columns in place.
        if (cell.chars[0] == 0) text += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
            char utf8[4];
            text.append(utf8, static_cast<std::size_t>(utf8_encode(cell.chars[i], utf8)));
        }
    }
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string PtyTerminal::screen_text() const {
    std::string text;
    for (int y = 1; y <= rows_; ++y) text += row(y) + "\n";
    // Only blank rows at the bottom go; those between text stay.
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

int PtyTerminal::foreground(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
    return colour_index(cell.fg, true);
}

int PtyTerminal::background(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
    return colour_index(cell.bg, false);
}

int PtyTerminal::style(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
    return (cell.attrs.bold ? style_bold : 0) | (cell.attrs.underline ? style_underline : 0) |
           (cell.attrs.blink ? style_blink : 0) | (cell.attrs.reverse ? style_reverse : 0);
}

int PtyTerminal::cursor_x() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

int PtyTerminal::cursor_y() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

void PtyTerminal::resize(int rows, int columns) {
    rows_ = rows, columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel then sends SIGWINCH to the terminal's foreground process group.
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtyTerminal::hang_up() {
    if (master_ >= 0) close(master_);
    // With -1, read_output and answer do nothing and the destructor does not close the descriptor
    // again.
    master_ = -1;
}

// Gives the raw waitpid status, to be taken apart with WIFEXITED and WEXITSTATUS: exit code 3
// arrives as 768. It is handed out once, as the process can be reaped only once.
std::optional<int> PtyTerminal::wait_exit(std::chrono::milliseconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int status = 0;
        if (!reaped_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // Takes in the last output still held in the terminal after the program's end.
            settle(20ms);
            return status;
        }
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        // Reading on keeps the program from blocking on a full terminal before it can exit. Once
        // output has ended read_output returns at once, and the sleep keeps the loop from
        // spinning.
        if (!read_output(10)) usleep(5000);
    }
}
