#include "terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "host/drives.h"
#include "host/wall_clock.h"
#include "terminal/quoted.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminfo.h"

namespace {

// How often a program continued in the background looks whether it is in
// front again: soon enough for the eye after fg, rare enough to cost nothing.
constexpr int background_look_ms = 200;

// The longest single poll of a pause. The kernel lets a poll wake up to
// 0.1% of its timeout late (0.5% for a niced process): a 3 s beep waited in
// one poll could end 15 ms late, past the timeline's bound for lateness, and
// sound 15 ms long. Slices keep that under half a millisecond.
constexpr int delay_slice_ms = 100;

// How long the bytes that give the terminal back may wait, when a signal
// ends the program, for a terminal that does not read: then they are
// dropped, and the program ends all the same.
constexpr int give_back_wait_ms = 50;

bool no_color_asked() {
    const char* value = std::getenv("NO_COLOR");
    return value && *value;
}

// A size from the environment, as curses programs take it: LINES and
// COLUMNS override what the terminal says; 0 where unset or not a number.
int size_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return 0;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    return *value && *end == 0 && n > 0 && n < 10000 ? static_cast<int>(n) : 0;
}

// The terminal opened again for writing, its own file description marked
// not to block; -1 where it cannot be.
int open_output() {
    const char* name = ttyname(STDOUT_FILENO);
    return name ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
}

// Whether what the terminal answers comes back to us: its answers arrive
// as input of the terminal we write to, which our input may not be.
bool reads_its_answers() {
    struct stat in, out;
    return fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
           S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev;
}

// The terminal's own foreground job is ours (no job control: it is).
bool in_foreground() {
    pid_t group = tcgetpgrp(STDOUT_FILENO);
    return group < 0 || group == getpgrp();
}

int milliseconds_until(Timeline::Clock::time_point t) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Timeline::Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// When a wait for a key that begins now gives up: TMOUT's seconds on, or never.
Timeline::Clock::time_point idle_deadline() {
    static const long limit = idle_limit_seconds(std::getenv("TMOUT"));
    if (!limit) return Timeline::Clock::time_point::max();
    return Timeline::Clock::now() + std::chrono::seconds(limit);
}

}  // namespace

// Past INT_MAX seconds (68 years) a limit is as good as none: it stays
// there, so that the clock's sum keeps in range.
long idle_limit_seconds(const char* value) {
    if (!value) return 0;
    long seconds = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        seconds = std::min(seconds * 10 + (*c - '0'), long{INT_MAX});
    }
    return seconds;
}

TerminalHost::TerminalHost(std::unique_ptr<HostSpeaker> speaker) : speaker_(std::move(speaker)) {}

TerminalHost::~TerminalHost() {
    give_back();
    if (output_ >= 0) close(output_);
}

bool TerminalHost::take_over(std::string& error) {
    const char* type = std::getenv("TERM");
    if (!type || !*type) {
        error = "jivex: TERM is not set";
        return false;
    }
    if (!load_terminfo(type, STDOUT_FILENO, error)) return false;
    // A terminal that cannot place the cursor (dumb, a printer) would get a
    // stream of blanks: refuse it before anything is written to it.
    if (terminfo_string("cup").empty()) {
        error = "jivex: terminal type " + quoted(type) + " cannot move the cursor";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &found_modes_) != 0) {
        error = "jivex: needs a terminal";
        return false;
    }
    raw_modes_ = found_modes_;
    // Every key as it is typed, unechoed; Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S
    // are bytes like any other; Enter arrives as 13, as on the PC.
    raw_modes_.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw_modes_.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // The bytes written are the bytes sent: a line feed moves down and no
    // more, as the terminal's description of its moves assumes.
    raw_modes_.c_oflag &= ~OPOST;
    raw_modes_.c_cc[VMIN] = 1;
    raw_modes_.c_cc[VTIME] = 0;

    const char* colorterm = std::getenv("COLORTERM");
    palette_ = choose_palette(no_color_asked(), colorterm ? colorterm : "");
    painter_ = std::make_unique<ScreenPainter>(palette_);
    if (output_ < 0) output_ = open_output();
    input_ = std::make_unique<TerminalInput>(
        type, [this](std::string_view report) { take_report(report); });
    on_alternate_ = false;
    enter_bytes_ = padded(terminfo_string("smcup"));
    keypad_on_ = padded(terminfo_string("smkx"));
    // The cursor's style goes back by the entry's own reset (Se), and stays
    // as it is where the entry has none. Nothing after the main screen comes
    // back: it puts the cursor where it was found, and a move after it
    // would undo that.
    leave_bytes_ = padded(terminfo_string("sgr0")) + padded(terminfo_string("cnorm")) +
                   padded(terminfo_string("Se")) + padded(terminfo_string("rmkx")) +
                   padded(terminfo_string("rmcup"));

    // Whether the terminal has the margins its entry names, it says itself,
    // unless its answer would be left for the shell to read, typed.
    if (int mode = painter_->margin_mode(); mode && reads_its_answers()) {
        margin_query_ = "\x1b[?" + std::to_string(mode) + "$p";
        margins_asked_ = true;
    }

    install_signal_handlers();
    active_ = true;
    enter();
    return true;
}

// Our modes, the alternate screen (once: entering it again would save the
// cursor's place on it over the place found), keypad keys, and the screen
// painted anew.
void TerminalHost::enter() {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_modes_);
    // What waits to be read now was typed under the modes found, which
    // turned Enter into a line feed (ICRNL): that line feed is Enter.
    int typed_ahead = 0;
    if ((found_modes_.c_iflag & ICRNL) && ioctl(STDIN_FILENO, FIONREAD, &typed_ahead) == 0)
        input_->typed_ahead_with_lf_as_enter(static_cast<std::size_t>(std::max(typed_ahead, 0)));
    std::string out = on_alternate_ ? "" : enter_bytes_;
    on_alternate_ = !enter_bytes_.empty();
    out += keypad_on_ + margin_query_;
    margin_query_.clear();  // asked once
    ours_ = true;
    prepare_fatal_reset(leave_bytes_, &found_modes_, output_fd());
    read_size();
    painter_->forget();
    if (presented_) painter_->paint(shown_, out);
    if (!write_out(out)) painter_->forget();
}

// Promptly: the modes found at once, then the bytes, which wait only a
// little for a terminal that does not read.
void TerminalHost::leave(bool promptly) {
    if (!ours_) return;
    ours_ = false;
    prepare_fatal_reset("", nullptr, -1);
    if (promptly) {
        tcsetattr(STDIN_FILENO, TCSANOW, &found_modes_);
        write_within(output_fd(), leave_bytes_.data(), leave_bytes_.size(), give_back_wait_ms);
    } else {
        write_out(leave_bytes_);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &found_modes_);
    }
    on_alternate_ = false;
}

// Every byte, however long the terminal takes them, unless a signal that
// ends the program comes meanwhile: the rest is dropped then. A terminal
// that is gone takes nothing more.
bool TerminalHost::write_out(const std::string& bytes) {
    int fd = output_fd();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        if (ending_signal()) return false;
        if (errno == EINTR) continue;
        // The terminal takes nothing for now: until it does, or a signal comes.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {signal_wake_fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) > 0 && fds[1].revents) drain_signal_wake();
    }
    return true;
}

void TerminalHost::give_back(bool promptly) {
    if (!active_) return;
    active_ = false;
    speaker_off();
    // The user's screen was the blank of start_screen when found: the last
    // picture shows it in the terminal's own colours (plain attributes, then
    // a clear), which is what stays where there is no alternate screen to
    // leave (vt100, GNU screen without altscreen).
    if (!promptly && presented_) {
        painter_->blank_as_found(TextScreen{}.cells[0][0]);
        paint();
    }
    leave(promptly);
    restore_signal_handlers();
}

void TerminalHost::read_size() {
    int rows = size_from_environment("LINES"), columns = size_from_environment("COLUMNS");
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        if (!rows) rows = size.ws_row;
        if (!columns) columns = size.ws_col;
    }
    if (!rows) rows = terminfo_number("lines");
    if (!columns) columns = terminfo_number("cols");
    painter_->set_size(rows, columns);
}

void TerminalHost::paint() {
    if (!ours_) return;
    std::string out;
    painter_->paint(shown_, out);
    // What the terminal shows is not known if not all of it went.
    if (!write_out(out)) painter_->forget();
}

void TerminalHost::start_screen(TextScreen& screen) {
    // The user's own screen cannot be read back; the alternate screen starts
    // blank, grey on black.
    screen = TextScreen{};
}

int TerminalHost::start_mode() { return palette_ == Palette::mono ? mode_mono : mode_co80; }

void TerminalHost::present(const TextScreen& screen) {
    shown_ = screen;
    presented_ = true;
    paint();
}

void TerminalHost::rows_moved(const RowMove& move) {
    if (ours_) painter_->rows_moved(move);
}

// The work of the signals that came, in the main flow.
void TerminalHost::answer_signals() {
    if (int sig = ending_signal()) end_by(sig);
    if (take_signal(SIGTSTP)) {
        // The machine stops with the process: the speaker falls silent, and
        // once continued the rest of the pause sounds as it would have.
        Clock::time_point stopped = Clock::now();
        if (speaker_ && divisor_) speaker_->set(0, stopped);
        leave();
        stop_process();  // until continued: SIGCONT is waiting then
        timeline_.stopped(stopped, Clock::now());
        if (speaker_ && divisor_) speaker_->set(divisor_, Clock::now());
    }
    if (take_signal(SIGCONT)) {
        // In the background the shell has the terminal: it is left alone
        // until the shell brings the program to the front again.
        if (in_foreground())
            enter();
        else
            ours_ = false;
    }
    // Whatever the size now, the terminal may have cut or moved what it
    // showed (two resizes can end at the size of before): all of it again.
    if (take_signal(SIGWINCH) && ours_) {
        read_size();
        painter_->forget();
        paint();
    }
}

// A signal that ends the program, or a closed terminal, ends it here, at
// once, whether or not the terminal reads; then by the signal, so that the
// shell sees what ended it.
void TerminalHost::end_by(int sig) {
    give_back(true);
    std::fflush(nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);  // unless the parent had us ignore it
    _exit(128 + sig);
}

// One poll over the signals and the terminal, for at most timeout_ms (-1: no
// limit); what the terminal sent is read and decoded. A full keyboard buffer
// reads nothing: the terminal holds what comes until the machine takes keys.
void TerminalHost::wait(int timeout_ms) {
    bool reading = ours_ && input_->room() > 0;
    pollfd fds[2] = {{signal_wake_fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int ready = poll(fds, reading ? 2 : 1, timeout_ms);
    if (ready <= 0) return;
    if (fds[0].revents) drain_signal_wake();
    if (reading && fds[1].revents) read_keys();
}

// Continued in the background, the program touches nothing of the terminal
// and looks now and then whether the shell has brought it to the front: fg
// sends no signal to a job that runs.
void TerminalHost::wait_in_background() {
    wait(background_look_ms);
    if (in_foreground()) enter();
}

// As much as the keyboard buffer has room for. A terminal that reads as
// ready with nothing to read has closed: that ends the program as a hang-up
// would, never a busy wait on a dead input. Every sound follows a key: the
// speaker hears when keys come.
void TerminalHost::read_keys() {
    char bytes[4096];
    ssize_t n = read(STDIN_FILENO, bytes, std::min(sizeof bytes, input_->room()));
    if (n == 0 || (n < 0 && errno == EIO)) end_by(SIGHUP);
    if (n < 0) return;
    if (input_->take(bytes, static_cast<std::size_t>(n), Clock::now()) && speaker_)
        speaker_->wake();
}

// The terminal's answer to the margins query (DECRPM: CSI ? mode ; state $
// y), which the key decoder hands on. State 1 or 2 is a mode it can set (3:
// set for good); 0 one it does not know, 4 one it cannot set. A terminal that
// does not answer has no margins either.
void TerminalHost::take_report(std::string_view report) {
    if (!margins_asked_) return;
    std::string mode = "?" + std::to_string(painter_->margin_mode()) + ";";
    if (report.size() != mode.size() + 3 || !report.starts_with(mode) || !report.ends_with("$y"))
        return;
    margins_asked_ = false;
    char state = report[mode.size()];
    if (state >= '1' && state <= '3') painter_->allow_margins();
}

// What the terminal has sent by now, without waiting.
void TerminalHost::read_keys_waiting() {
    if (ours_ && input_->room() > 0) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, 0) > 0) read_keys();
    }
    take_held_keys_after_wait();
}

// A held-back sequence whose rest did not come in time is keys as it stands.
void TerminalHost::take_held_keys_after_wait() {
    if (input_->pass_time(Clock::now()) && speaker_) speaker_->wake();
}

// The signals answered, and what the terminal has sent by now if no key waits.
void TerminalHost::catch_up() {
    answer_signals();
    if (input_->empty()) read_keys_waiting();
}

bool TerminalHost::key_ready() {
    catch_up();
    return input_->key_ready();
}

int TerminalHost::next_key() {
    if (!key_ready()) return -1;
    return input_->next_key();
}

bool TerminalHost::take_break() {
    catch_up();
    if (take_signal(SIGINT)) return true;  // from outside: the same break
    return input_->take_break();
}

// Blocks until a key or a break: waiting costs nothing, and the signals that
// come meanwhile are answered. Only a held-back Esc sets a limit, the time
// its sequence may take; and TMOUT, the time the session may wait for a key.
// Any key counts, and only a key: a resize or a stop does not.
void TerminalHost::idle() {
    Clock::time_point give_up = idle_deadline();
    for (;;) {
        answer_signals();
        if (!input_->empty() || signal_waiting(SIGINT)) return;
        if (Clock::now() >= give_up) end_idle();
        if (!ours_) {
            wait_in_background();
        } else {
            int timeout_ms = input_->holding() ? milliseconds_until(input_->deadline()) : -1;
            if (give_up != Clock::time_point::max()) {
                int left = milliseconds_until(give_up);
                if (timeout_ms < 0 || left < timeout_ms) timeout_ms = left;
            }
            wait(timeout_ms);
        }
        timeline_.waited();
        answer_signals();
        take_held_keys_after_wait();
    }
}

// An idle login's end, as bash's: the terminal given back, as on a hang-up,
// a line to say why, and status 0.
void TerminalHost::end_idle() {
    give_back(true);
    static const char said[] = "jivex: timed out waiting for input: auto-logout\r\n";
    write_within(output_fd(), said, sizeof said - 1, give_back_wait_ms);
    std::fflush(nullptr);
    _exit(0);
}

void TerminalHost::speaker_on(std::uint16_t divisor) {
    divisor_ = divisor;
    if (speaker_) speaker_->set(divisor, timeline_.now());
}

void TerminalHost::speaker_off() {
    divisor_ = 0;
    if (speaker_) speaker_->set(0, timeline_.now());
}

// Polls for the time that remains; what wakes them early (a key, a resize,
// a signal) is answered and the wait goes on, for longer after a stop. A
// held-back Esc is taken as typed on time, as at the prompt: the key typed
// after it in the same pause is not Alt with it.
void TerminalHost::delay(unsigned milliseconds) {
    timeline_.advance(milliseconds);
    for (;;) {
        answer_signals();
        int left = milliseconds_until(timeline_.deadline());
        if (left <= 0) break;
        if (input_->holding()) left = std::min(left, milliseconds_until(input_->deadline()));
        wait(std::min(left, delay_slice_ms));
        take_held_keys_after_wait();
    }
    take_held_keys_after_wait();
}

TimeOfDay TerminalHost::time_of_day() { return local_time_of_day(); }
std::int64_t TerminalHost::calendar_seconds() { return calendar_seconds_now(); }
int TerminalHost::current_drive() { return host_current_drive; }
std::uint8_t TerminalHost::model_byte() { return model_byte_at; }

DriveStatus TerminalHost::read_directory(int drive, std::vector<DirEntry>& entries) {
    return read_host_directory(drive, entries);
}

bool TerminalHost::may_allocate(std::size_t) { return true; }

void TerminalHost::terminate(int status) {
    give_back();
    std::fflush(nullptr);
    _exit(status);
}
