// The one interface between the DOS machine and whatever it runs on.
// The console layer calls these; the terminal host, the web host and the
// test host implement them. Nothing here knows about DOS semantics beyond
// the raw facts the machine reads (cells, key codes, divisors, entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/pc.h"

struct Cell {
    std::uint8_t ch = ' ';     // code page 437 byte
    std::uint8_t attr = 0x07;  // foreground bits 0-3, background 4-6, blink 7
    bool operator==(const Cell&) const = default;
};

enum class CursorShape { none, solid, normal };

// The cells of columns left..right in rows top..bottom (screen coordinates,
// 1-based) moved `by` rows, down if positive, up if negative: those pushed
// past the region's edge are gone and the rows left behind are blank.
struct RowMove {
    int left, top, right, bottom;
    int by;
    bool operator==(const RowMove&) const = default;
};

// What the user is shown to act on, told to a host that says it as well as
// showing it (a screen reader), in the machine's own terms rather than the
// look of its cells: the text screen, a pick list over it, or a document
// that covers it.
struct ViewHint {
    enum class Kind { text, list, document };
    Kind kind = Kind::text;
    const char* title = nullptr;         // code page 437, as drawn
    const char* keys = nullptr;          // the line that names its keys, if it has one
    const char* const* items = nullptr;  // its entries or lines, null-ended
    int current = 0;                     // the entry under the bar; the line that came in last
    int first = 0, last = 0;             // the items in view
};

// What the user sees: the whole 80x25 screen, the cursor in screen
// coordinates (1-based) and its shape.
struct TextScreen {
    Cell cells[screen_rows][screen_columns];
    int cursor_x = 1;
    int cursor_y = 1;
    CursorShape cursor_shape = CursorShape::normal;
};

struct TimeOfDay {
    std::uint8_t hour, minute, second, hundredths;
};

// DOS file attribute bits.
inline constexpr std::uint8_t attr_read_only = 0x01;
inline constexpr std::uint8_t attr_hidden = 0x02;
inline constexpr std::uint8_t attr_system = 0x04;
inline constexpr std::uint8_t attr_volume = 0x08;
inline constexpr std::uint8_t attr_directory = 0x10;
inline constexpr std::uint8_t attr_archive = 0x20;

struct DirEntry {
    std::string name;  // 8.3 form, at most 12 characters, code page 437
    std::uint8_t attributes = attr_archive;
};

enum class DriveStatus {
    ok,         // entries hold the drive's current directory
    not_ready,  // a diskette drive with no diskette: a critical error
    absent,     // no such drive, or its directory cannot be read
};

class Host {
  public:
    virtual ~Host() = default;

    // The screen the program starts on, and the text mode it is in.
    virtual void start_screen(TextScreen& screen) = 0;
    virtual int start_mode() = 0;
    // Show the screen. Called only when the machine is about to wait.
    virtual void present(const TextScreen& screen) = 0;
    // Rows moved since the last present, in order (the window scrolled, a
    // line inserted or deleted). Only a hint for a display that can move
    // what it shows: the next present still brings every cell. It never
    // waits (the web build leaves its caller uninstrumented).
    virtual void rows_moved(const RowMove&) {}
    // What the user now acts on, told before each wait for a key that a
    // pick list or a document takes, and once more when the text screen is
    // back. A hint as well, which never waits.
    virtual void view_changed(const ViewHint&) {}

    // Keyboard. key_ready and next_key never block: next_key returns a key
    // code (1-255 a character, extended_key + scan code a key without one)
    // or -1.
    virtual bool key_ready() = 0;
    virtual int next_key() = 0;
    // Ctrl-C or Ctrl-Break seen since the last call (consumed by the call).
    virtual bool take_break() = 0;
    // Waits for input, so that waiting costs nothing. It may block with no
    // time limit, until a key or a break may be waiting or a signal came for
    // the host to answer (a resize, a stop and continue, the end).
    virtual void idle() = 0;

    // The PC speaker: on at timer_oscillator_hz / divisor, or silent.
    virtual void speaker_on(std::uint16_t divisor) = 0;
    virtual void speaker_off() = 0;
    virtual void delay(unsigned milliseconds) = 0;

    virtual TimeOfDay time_of_day() = 0;
    virtual std::int64_t calendar_seconds() = 0;  // since the start of 1970
    virtual int current_drive() = 0;              // drive_a, drive_b, drive_c ...
    virtual std::uint8_t model_byte() = 0;
    // The entries of a drive's current directory, in a stable order.
    virtual DriveStatus read_directory(int drive, std::vector<DirEntry>& entries) = 0;

    // Whether an allocation of this many bytes may succeed.
    virtual bool may_allocate(std::size_t bytes) = 0;
    // Ends the process at once (a break hook that answered zero).
    [[noreturn]] virtual void terminate(int status) = 0;
};
