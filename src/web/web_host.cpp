#include "web/web_host.h"

#include "console/cp437.h"
#include "console/keys.h"
#include "console/pc.h"
#include "console/short_names.h"
#include "host/wall_clock.h"

#include <emscripten.h>

// --- The page's side (page/page.js, which gives itself to the runtime as
// Module.page), called straight from here. ---

EM_JS(void, page_present,
      (const std::uint8_t* cells, int size, int cursor_x, int cursor_y, int shape),
      { Module.page.present(HEAPU8.subarray(cells, cells + size), cursor_x, cursor_y, shape); });
EM_JS(void, page_view,
      (const char* kind, const char* title, const char* keys, const char* const* items, int current,
       int first, int last),
      { Module.page.view(kind, title, keys, items, current, first, last); });
EM_JS(int, page_key_ready, (), { return Module.page.key_ready() ? 1 : 0; });
EM_JS(int, page_next_key, (), { return Module.page.next_key(); });
EM_JS(int, page_take_break, (), { return Module.page.take_break() ? 1 : 0; });
EM_JS(int, page_input_pending, (), { return Module.page.input_pending() ? 1 : 0; });
EM_ASYNC_JS(void, page_wait_for_input, (), { await Module.page.wait_for_input(); });
EM_ASYNC_JS(void, page_give_turn, (), { await Module.page.give_turn(); });
EM_JS(void, page_speaker, (double at_ms, int divisor), { Module.page.speaker(at_ms, divisor); });
EM_JS(void, page_ended, (int status, int restartable),
      { Module.page.ended(status, restartable != 0); });
EM_JS(int, page_take_restart, (), { return Module.page.take_restart() ? 1 : 0; });

// --- The machine's facts, for the page (page/machine.js reads them at start). ---

namespace {
// The keys the page claims, by the browser's names for them
// (KeyboardEvent.key, "Shift+" in front where Shift is held), with the codes
// the program gets. F5 and F6 stay the browser's (reload, and the way out of
// the page, since Tab is the pick list's); every key the program tests is
// here, and the function keys it takes as keys that change nothing.
struct WebKey {
    const char* name;
    int code;
};
constexpr WebKey web_keys[] = {
    {"Enter", key_enter},
    {"Backspace", key_backspace},
    {"Tab", key_tab},
    {"Shift+Tab", key_shift_tab},
    {"Escape", key_esc},
    {"F1", key_f1},
    {"F2", key_f2},
    {"F3", key_f3},
    {"F4", function_key(4)},
    {"F7", function_key(7)},
    {"F8", function_key(8)},
    {"F9", function_key(9)},
    {"F10", function_key(10)},
    {"Home", key_home},
    {"End", key_end},
    {"ArrowUp", key_up},
    {"ArrowDown", key_down},
    {"ArrowLeft", key_left},
    {"ArrowRight", key_right},
    {"PageUp", key_page_up},
    {"PageDown", key_page_down},
    {"Insert", key_insert},
    {"Delete", key_delete},
    {nullptr, 0},
};
}  // namespace

extern "C" {
// The glyph table, for the page's font, its typed text and its screen text.
EMSCRIPTEN_KEEPALIVE const char32_t* jivex_glyphs() { return cp437_glyphs; }
EMSCRIPTEN_KEEPALIVE const WebKey* jivex_keys() { return web_keys; }
// Alt with the upper-case letter or digit c: its key code, 0 for none.
EMSCRIPTEN_KEEPALIVE int jivex_alt_key(int c) { return alt_key(c); }
EMSCRIPTEN_KEEPALIVE int jivex_screen_columns() { return screen_columns; }
EMSCRIPTEN_KEEPALIVE int jivex_screen_rows() { return screen_rows; }
// The 16 text colours, 0xRRGGBB, for the page's canvas.
EMSCRIPTEN_KEEPALIVE const int* jivex_palette() { return vga_palette; }
}

namespace {
// Working through typed-ahead or pasted keys, the program gives the
// browser a turn at least this often, so that the page stays responsive
// (a task longer than 50 ms is what browsers count as a long one).
constexpr double busy_turn_ms = 40;

// What DOS showed before Jivex was started: its own command line.
constexpr const char* start_command = "C:\\>jivex";

// The program runs this far ahead of its delays' deadlines, so that the
// speaker's changes that follow a delay reach the audio thread before their
// samples are due (the page plays each at its logical time): a sound's
// first change plays at once, the audio thread renders a device buffer (3
// to 12 ms) at a time, and a busy machine's timers wake late. The screen
// runs as far ahead of the sound.
constexpr double run_ahead_ms = 20;
}  // namespace

void WebHost::start_screen(TextScreen& screen) {
    screen = TextScreen{};
    for (int i = 0; start_command[i]; ++i)
        screen.cells[0][i].ch = static_cast<std::uint8_t>(start_command[i]);
    screen.cursor_x = 1;
    screen.cursor_y = 2;
}

void WebHost::present(const TextScreen& screen) {
    static std::uint8_t cells[screen_bytes];
    std::uint8_t* out = cells;
    for (const auto& row : screen.cells)
        for (const Cell& c : row) {
            *out++ = c.ch;
            *out++ = c.attr;
        }
    page_present(cells, screen_bytes, screen.cursor_x, screen.cursor_y,
                 static_cast<int>(screen.cursor_shape));
}

void WebHost::view_changed(const ViewHint& view) {
    const char* kind = view.kind == ViewHint::Kind::list       ? "list"
                       : view.kind == ViewHint::Kind::document ? "document"
                                                               : "text";
    page_view(kind, view.title, view.keys, view.items, view.current, view.first, view.last);
}

bool WebHost::key_ready() { return page_key_ready() != 0; }
int WebHost::next_key() { return page_next_key(); }
bool WebHost::take_break() { return page_take_break() != 0; }

// The wait has no bound: on this page only input (a key, a paste, the
// restart) can change what the program does next, and each wakes it, so an
// idle page runs no timer of the program's.
void WebHost::idle() {
    if (page_input_pending()) {
        if (emscripten_get_now() - last_turn_ms_ < busy_turn_ms) return;
        page_give_turn();
    } else {
        page_wait_for_input();
    }
    last_turn_ms_ = emscripten_get_now();
    timeline_.waited();
}

WebHost::PageClock::time_point WebHost::PageClock::now() {
    return time_point(duration(emscripten_get_now()));
}

void WebHost::speaker_on(std::uint16_t divisor) { page_speaker(logical_ms(), divisor); }
void WebHost::speaker_off() { page_speaker(logical_ms(), 0); }

void WebHost::delay(unsigned milliseconds) {
    double deadline_ms = timeline_.advance(milliseconds).time_since_epoch().count();
    double wait = deadline_ms - run_ahead_ms - emscripten_get_now();
    // Less than a millisecond to wait: on time; the next delay makes up
    // the rest.
    if (wait >= 1) {
        emscripten_sleep(static_cast<unsigned>(wait));
        last_turn_ms_ = emscripten_get_now();
    }
}

TimeOfDay WebHost::time_of_day() { return local_time_of_day(); }
std::int64_t WebHost::calendar_seconds() { return calendar_seconds_now(); }

DriveStatus WebHost::read_directory(int drive, std::vector<DirEntry>& entries) {
    if (drive == drive_a || drive == drive_b) return DriveStatus::not_ready;  // empty diskettes
    if (drive != drive_c) return DriveStatus::absent;
    // Named as the terminal host names a directory, by the shared code;
    // the build lists the files in byte order, as the terminal host sorts.
    std::vector<std::string> dos_names =
        short_names(std::vector<std::string>(site_files, site_files + site_file_count));
    entries.clear();
    for (const std::string& name : dos_names)
        if (!name.empty()) entries.push_back(DirEntry{name, attr_archive});
    return DriveStatus::ok;
}

void WebHost::terminate(int status) {
    page_ended(status, 0);
    emscripten_force_exit(status);
    __builtin_unreachable();
}

void WebHost::wait_for_restart(int status) {
    page_ended(status, 1);
    while (!page_take_restart()) page_wait_for_input();
}
