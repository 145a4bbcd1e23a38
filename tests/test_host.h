// The test host: scripted keys, a virtual clock, a recorded speaker, fake
// drives and an allocator that can be told to fail. A wait for a key that
// the script will never deliver ends the run with ScriptExhausted.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"

struct ScriptExhausted {};
struct ProgramTerminated {
    int status;
};

struct SpeakerEvent {
    std::int64_t at_ms;
    std::uint16_t divisor;  // 0: off
    bool operator==(const SpeakerEvent&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const SpeakerEvent& e) {
    return out << "{" << e.at_ms << " ms, divisor " << e.divisor << "}";
}

// The divisor the console gives the host for a frequency. The figure is
// written out, not taken from the console, so that a wrong one shows.
constexpr std::uint16_t divisor_for(unsigned hz) {
    return static_cast<std::uint16_t>(1'193'181 / hz);
}

struct FakeDrive {
    DriveStatus status = DriveStatus::ok;
    std::vector<DirEntry> entries;
};

class TestHost : public Host {
  public:
    TestHost();

    // --- The script. Items are delivered in order; at() makes the items
    // added after it due at a virtual time. ---
    TestHost& key(int code);
    TestHost& keys(const char* cp437_text);  // one key per byte
    TestHost& line(const char* text);        // the text, then Enter
    TestHost& brk();                         // Ctrl-C / Ctrl-Break
    TestHost& at(std::int64_t ms);

    // --- The machine. ---
    TextScreen initial;  // the screen found at start
    int mode = mode_co80;
    int drive = drive_c;
    std::uint8_t model = model_byte_at;
    TimeOfDay clock{12, 0, 0, 0};
    std::int64_t epoch_seconds = 1'700'000'000;
    std::map<int, FakeDrive> drives;
    int allocations_to_fail = 0;  // the next n allocations fail

    // --- What happened. ---
    std::int64_t now_ms = 0;
    std::vector<SpeakerEvent> speaker;
    std::vector<std::int64_t> allocations;  // sizes asked for
    TextScreen shown;                       // the last screen presented
    int presents = 0;
    bool script_done() const { return script_.empty(); }

    // Host
    void start_screen(TextScreen& screen) override { screen = initial; }
    int start_mode() override { return mode; }
    void present(const TextScreen& screen) override;
    bool key_ready() override;
    int next_key() override;
    bool take_break() override;
    void idle() override;
    void speaker_on(std::uint16_t divisor) override;
    void speaker_off() override;
    void delay(unsigned milliseconds) override;
    TimeOfDay time_of_day() override { return clock; }
    std::int64_t calendar_seconds() override { return epoch_seconds + now_ms / 1000; }
    int current_drive() override { return drive; }
    std::uint8_t model_byte() override { return model; }
    DriveStatus read_directory(int drive, std::vector<DirEntry>& entries) override;
    bool may_allocate(std::size_t bytes) override;
    [[noreturn]] void terminate(int status) override { throw ProgramTerminated{status}; }

  private:
    struct Item {
        int code;  // key code, or -1 for a break
        std::int64_t due_ms;
    };
    std::deque<Item> script_;
    std::int64_t next_due_ = 0;
    std::int64_t last_input_ms_ = 0;
    bool due() const { return !script_.empty() && script_.front().due_ms <= now_ms; }
    void give_up_if_stuck();
};

// --- Running the shell. ---
struct RunResult {
    bool ended = false;  // the exit word and the exit sequence ran
    int status = -1;
};
// Starts the machine on host with a fresh shell and runs it until it ends
// or waits for a key the script does not have.
RunResult run_shell(TestHost& host);

// --- Reading screens. ---
std::string utf8_of(const char* cp437, std::size_t length);               // each byte as its glyph
std::string text_in(const TextScreen& screen, int x, int y, int length);  // screen coordinates
// The console's own screen, always current:
std::string row_text(int y);                    // 80 characters, UTF-8
std::string row_trimmed(int y);                 // without trailing blanks
std::string text_at(int x, int y, int length);  // screen coordinates
int attr_at(int x, int y);
Cell cell(int x, int y);
// Rows from..to, trimmed, joined with "\n".
std::string screen_text(int from = 1, int to = screen_rows);
// The attributes of cells (x, y) to (x + length - 1, y) in hex: "0B 0B 03".
std::string attrs_text(int x, int y, int length);

// --- Comparing screens. ---
// A screen with every cell the same.
TextScreen screen_of(Cell cell);
// "" when every cell is the same, else the first differing cells.
std::string cell_differences(const TextScreen& a, const TextScreen& b);
