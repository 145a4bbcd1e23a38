// The machine in the user's terminal: the 80x25 screen drawn with the curses
// library, the keyboard decoded to DOS key codes, Ctrl-C as the break, the
// speaker on the sound device, the real clock and the current directory.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "console/host.h"
#include "host/key_decoder.h"
#include "host/speaker.h"
#include "host/timeline.h"

class TerminalHost : public Host {
  public:
    explicit TerminalHost(std::unique_ptr<HostSpeaker> speaker);
    ~TerminalHost() override;
    TerminalHost(const TerminalHost&) = delete;
    TerminalHost& operator=(const TerminalHost&) = delete;

    // Takes the terminal over: alternate screen, raw keys, colours. When the
    // terminal cannot be driven it changes nothing and says why.
    bool take_over(std::string& error);
    // The speaker from now on (null: silent).
    void set_speaker(std::unique_ptr<HostSpeaker> speaker) { speaker_ = std::move(speaker); }
    // Gives the terminal back as it was found: main screen, cursor, modes.
    // Reached from every way out; later calls do nothing.
    void give_back();

    void start_screen(TextScreen& screen) override;
    int start_mode() override;
    void present(const TextScreen& screen) override;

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
    enum class Palette { vga_256, ansi_16, ansi_8, mono };

    void choose_palette();
    void read_input();
    void wait_for_input(int timeout_ms);
    void end_if_signalled();
    void draw(bool every_row);
    void show_cursor_shape(CursorShape shape);

    std::unique_ptr<HostSpeaker> speaker_;  // null: silent
    Timeline timeline_;
    KeyDecoder decoder_;
    std::deque<int> keys_;  // decoded keys in order, break_mark for each Ctrl-C
    bool active_ = false;   // the terminal is ours
    Palette palette_ = Palette::mono;

    TextScreen shown_;   // the screen last presented
    TextScreen drawn_;   // what the curses window holds
    int drawn_top_ = 0;  // the screen row at the terminal's top; 0: none yet
    CursorShape applied_shape_ = CursorShape::normal;
    bool shape_known_ = false;           // applied_shape_ is on the terminal
    const char* set_shape_ = nullptr;    // the terminal's cursor-style sequences (Ss, Se),
    const char* reset_shape_ = nullptr;  // null where it has none
};
