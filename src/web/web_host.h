// The web host: the page's canvas, keyboard and Web Audio behind the
// machine's Host interface. The page's own script (page/*.js) does the
// drawing, the key mapping and the sound; this side only hands it the
// machine's facts. Waits and delays suspend the program (Asyncify) and give
// the browser its turn, so the core's blocking loops run as written.
#pragma once

#include "console/host.h"
#include "console/pc.h"

// The names of the files the page is served with (made at build time):
// drive C: lists them (nothing on it can be written).
extern const char* const site_files[];
extern const int site_file_count;

class WebHost : public Host {
  public:
    void start_screen(TextScreen& screen) override;
    int start_mode() override { return mode_co80; }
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
    int current_drive() override { return drive_c; }
    std::uint8_t model_byte() override { return model_byte_at; }
    DriveStatus read_directory(int drive, std::vector<DirEntry>& entries) override;

    bool may_allocate(std::size_t) override { return true; }
    [[noreturn]] void terminate(int status) override;

    // After the exit sequence: tells the page that the program has ended
    // and waits until the page asks for a fresh start.
    void wait_for_restart(int status);

  private:
    // The machine's logical time in milliseconds (the page's clock): the
    // running deadline that delays add to, so that pauses do not drift and
    // speaker changes are stamped where the program meant them.
    double logical_now();
    double deadline_ms_ = 0;
    // When the program last gave the browser its turn (page clock, ms).
    double last_turn_ms_ = 0;
};
