// The web host: the page's canvas, keyboard and Web Audio behind the
// machine's Host interface. The page's own scripts (page/*.js) do the
// drawing, the key mapping, the sound and the screen reader's words; this
// side only hands them the machine's facts and its hints. Waits and delays
// suspend the program (Asyncify) and give the browser its turn, so the
// core's blocking loops run as written.
#pragma once

#include "console/host.h"
#include "console/pc.h"
#include "host/timeline.h"

#include <chrono>

// The names of the files the page is served with (made at build time):
// drive C: lists them (nothing on it can be written).
extern const char* const site_files[];
extern const int site_file_count;

class WebHost : public Host {
  public:
    void start_screen(TextScreen& screen) override;
    int start_mode() override { return mode_co80; }
    void present(const TextScreen& screen) override;
    // Passed on to the page's screen reader.
    void view_changed(const ViewHint& view) override;

    bool key_ready() override;
    int next_key() override;
    bool take_break() override;
    void idle() override;

    void speaker_on(std::uint16_t divisor) override;
    void speaker_off() override;
    void delay(unsigned milliseconds) override;

    TimeOfDay time_of_day() override;
    std::int64_t calendar_seconds() override;
    int current_drive() override { return drive_c; }
    std::uint8_t model_byte() override { return model_byte_at; }
    DriveStatus read_directory(int drive, std::vector<DirEntry>& entries) override;

    bool may_allocate(std::size_t) override { return true; }
    [[noreturn]] void terminate(int status) override;

    // After the exit sequence: tells the page that the program has ended
    // and waits until the page asks for a fresh start.
    void wait_for_restart(int status);

  private:
    // The page's clock (performance.now(), in milliseconds), which the
    // page's speaker schedules by.
    struct PageClock {
        using rep = double;
        using period = std::milli;
        using duration = std::chrono::duration<rep, period>;
        using time_point = std::chrono::time_point<PageClock>;
        static constexpr bool is_steady = true;
        static time_point now();
    };
    // Browser timers fire late, in steps of up to 4 ms, and a busy page can
    // hold them back further: lateness up to 100 ms is caught up by the
    // delays that follow.
    BasicTimeline<PageClock> timeline_{PageClock::duration(100)};
    double logical_ms() { return timeline_.now().time_since_epoch().count(); }
    // When the program last gave the browser its turn (page clock, ms).
    double last_turn_ms_ = 0;
};
