// The machine in the user's terminal: the 80x25 screen painted with the
// terminal's own terminfo sequences, the keyboard decoded to DOS key codes,
// Ctrl-C as the break, the speaker on the sound device, the real clock and
// the current directory. Every wait is one poll over the terminal and the
// signals; stops, resizes and every way out are answered there.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include "console/host.h"
#include "host/host_speaker.h"
#include "host/timeline.h"
#include "terminal/screen_painter.h"
#include "terminal/terminal_input.h"

// TMOUT's seconds, as the shells take it for an idle login: digits alone;
// 0, no limit, where it is unset, empty, "0" or anything else.
long idle_limit_seconds(const char* value);

class TerminalHost : public Host {
  public:
    explicit TerminalHost(std::unique_ptr<HostSpeaker> speaker);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // Takes the terminal over: raw keys, alternate screen, keypad keys. When
    // the terminal cannot be driven it changes nothing and says why.
    bool take_over(std::string& error);
    // The speaker from now on (null: silent).
    void set_speaker(std::unique_ptr<HostSpeaker> speaker) { speaker_ = std::move(speaker); }
    // Gives the terminal back as it was found: main screen, cursor where it
    // was, visible, in the style the entry resets it to, keypad off, plain
    // attributes, the modes and signal actions found. Reached from every way
    // out; later calls do nothing. Promptly: without waiting long for a
    // terminal that does not read, nor painting the found screen's blank.
    void give_back(bool promptly = false);

    void start_screen(TextScreen& screen) override;
    int start_mode() override;
    void present(const TextScreen& screen) override;
    void rows_moved(const RowMove& move) override;

    bool key_ready() override;
    int next_key() override;
    bool take_break() override;
    void idle() override;

    void speaker_on(std::uint16_t divisor) override;
    void speaker_off() override;
    void delay(unsigned milliseconds) override;

    TimeOfDay time_of_day() override;
    std::int64_t calendar_seconds() override;
    int current_drive() override;
    std::uint8_t model_byte() override;
    DriveStatus read_directory(int drive, std::vector<DirEntry>& entries) override;

    bool may_allocate(std::size_t bytes) override;
    [[noreturn]] void terminate(int status) override;

  private:
    using Clock = Timeline::Clock;

    void enter();
    void leave(bool promptly = false);
    int output_fd() const { return output_ >= 0 ? output_ : STDOUT_FILENO; }
    bool write_out(const std::string& bytes);
    void read_size();
    void paint();
    void answer_signals();
    [[noreturn]] void end_by(int sig);
    [[noreturn]] void end_idle();
    void wait(int timeout_ms);
    void wait_in_background();
    void read_keys();
    void take_report(std::string_view report);
    void read_keys_waiting();
    void take_held_keys_after_wait();
    void catch_up();

    std::unique_ptr<HostSpeaker> speaker_;  // null: silent
    std::uint16_t divisor_ = 0;             // the speaker as the machine set it last (0: off)
    // A poll ends within a millisecond of its time: lateness beyond 10 ms
    // is the program's own work, not a wait to catch up on.
    Timeline timeline_{std::chrono::milliseconds(10)};
    std::unique_ptr<TerminalInput> input_;  // the keys: made at the take-over
    std::unique_ptr<ScreenPainter> painter_;
    Palette palette_ = Palette::mono;

    bool active_ = false;        // taken over and not yet given back for good
    bool ours_ = false;          // the terminal is in our modes and shows our screen now
    bool on_alternate_ = false;  // the alternate screen entered and not yet left
    bool presented_ = false;     // shown_ holds a screen of the machine's
    TextScreen shown_;           // the screen last presented

    // The terminal opened again for writing, as a file description of our
    // own that does not block (-1: none could be opened; standard output,
    // which blocks, is written instead). The user's shell shares standard
    // output's: a flag set there would stay for it.
    int output_ = -1;
    std::string margin_query_;    // whether the terminal has the margins of its entry
    bool margins_asked_ = false;  // and its answer not yet read

    termios found_modes_{};
    termios raw_modes_{};
    std::string enter_bytes_;  // the alternate screen
    std::string keypad_on_;    // keypad keys
    std::string leave_bytes_;  // plain, visible, default style, keypad off, main screen
};
