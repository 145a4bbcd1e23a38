/*
 * Plays the machine to the program under test and reads back what it drew. Tests queue keys and
 * breaks with due times; the program takes them from the front of that queue through key_ready,
 * next_key and take_break. Virtual time moves in idle and delay, so no test really waits. Once the
 * queue is empty, waiting throws ScriptExhausted, which run_shell turns into a result that has not
 * ended. The free functions at the end turn screen cells into text for comparison.
 */
#include "test_host.h"

#include <cstdio>

#include "core/prompt_loop.h"

// With the script used up, this much virtual time without a key means the
// program waits for ever (the longest reply runs for about 8 seconds).
constexpr std::int64_t stuck_after_ms = 10 * 60 * 1000;

// Drive C starts present and empty; another number reads as absent until a test adds it to drives.
TestHost::TestHost() { drives[drive_c] = FakeDrive{}; }

TestHost& TestHost::key(int code) {
    script_.push_back(Item{code, next_due_});
    return *this;
}

TestHost& TestHost::keys(const char* text) {
    // The cast keeps bytes above 127 positive; a negative code would be taken for a break.
    for (const char* p = text; *p; ++p) key(static_cast<unsigned char>(*p));
    return *this;
}

TestHost& TestHost::line(const char* text) { return keys(text).key(key_enter); }
TestHost& TestHost::brk() { return key(-1); }
// Stamps later items only and does not sort: an item with an earlier time still waits behind those
// queued before it.
TestHost& TestHost::at(std::int64_t ms) {
    next_due_ = ms;
    return *this;
}

void TestHost::present(const TextScreen& screen) {
    shown = screen;
    ++presents;
}

bool TestHost::key_ready() {
    give_up_if_stuck();
    // A break at the front hides the keys behind it until take_break removes it.
    return due() && script_.front().code >= 0;
}

int TestHost::next_key() {
    if (!key_ready()) return -1;
    int code = script_.front().code;
    script_.pop_front();
    // Restarts the count towards stuck_after_ms, as a break taken does too.
    last_input_ms_ = now_ms;
    return code;
}

bool TestHost::take_break() {
    if (!due() || script_.front().code >= 0) return false;
    script_.pop_front();
    last_input_ms_ = now_ms;
    return true;
}

void TestHost::idle() {
    if (due()) return;
    if (script_.empty()) throw ScriptExhausted{};
    // Jumps straight to the next item: at 1200 with an item due at 5000, the clock becomes 5000.
    // It can't run backwards, since a due item has returned above.
    now_ms = script_.front().due_ms;  // nothing else happens until then
}

void TestHost::speaker_on(std::uint16_t divisor) { speaker.push_back({now_ms, divisor}); }
void TestHost::speaker_off() { speaker.push_back({now_ms, 0}); }

void TestHost::delay(unsigned milliseconds) {
    now_ms += milliseconds;
    give_up_if_stuck();
}

void TestHost::give_up_if_stuck() {
    // Both conditions are needed: a long delay with items still queued is legitimate, and a
    // program may run on for a while after its last key.
    if (script_.empty() && now_ms - last_input_ms_ > stuck_after_ms) throw ScriptExhausted{};
}

DriveStatus TestHost::read_directory(int number, std::vector<DirEntry>& entries) {
    // find, not [], which would add the missing drive and make it present.
    auto found = drives.find(number);
    if (found == drives.end()) return DriveStatus::absent;
    entries = found->second.entries;
    return found->second.status;
}

bool TestHost::may_allocate(std::size_t bytes) {
    // Recorded before the decision, so refused requests are listed too.
    allocations.push_back(static_cast<std::int64_t>(bytes));
    if (allocations_to_fail > 0) {
        --allocations_to_fail;
        return false;
    }
    return true;
}

RunResult run_shell(TestHost& host) {
    console_start(host);
    RunResult result;
    try {
        result.status = exit_program(shell_main());
        result.ended = true;
    } catch (const ScriptExhausted&) {
    }
    return result;
}

std::string utf8_of(const char* cp437, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        // Four bytes hold the longest UTF-8 sequence; the length comes from n, so no terminator is
        // needed.
        char utf8[4];
        int n = utf8_encode(cp437_glyphs[static_cast<unsigned char>(cp437[i])], utf8);
        out.append(utf8, static_cast<std::size_t>(n));
    }
    return out;
}

std::string text_in(const TextScreen& screen, int x, int y, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        char ch = static_cast<char>(screen.cells[y - 1][x - 1 + i].ch);
        out += utf8_of(&ch, 1);
    }
    return out;
}

std::string text_at(int x, int y, int length) { return text_in(console_screen(), x, y, length); }

std::string row_text(int y) { return text_at(1, y, screen_columns); }

std::string row_trimmed(int y) {
    std::string row = row_text(y);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

int attr_at(int x, int y) { return console_screen().cells[y - 1][x - 1].attr; }
Cell cell(int x, int y) { return console_screen().cells[y - 1][x - 1]; }

std::string screen_text(int from, int to) {
    std::string out;
    for (int y = from; y <= to; ++y) {
        if (y > from) out += '\n';
        out += row_trimmed(y);
    }
    // Drops blank rows at the end only; those above or between text stay as empty lines.
    out.erase(out.find_last_not_of('\n') + 1);
    return out;
}

std::string attrs_text(int x, int y, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        // Room for a space, two hex digits and the terminator.
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", attr_at(x + i, y));
        out += hex;
    }
    return out;
}

TextScreen screen_of(Cell cell) {
    TextScreen screen;
    for (auto& row : screen.cells)
        for (Cell& c : row) c = cell;
    return screen;
}

std::string cell_differences(const TextScreen& a, const TextScreen& b) {
    std::string out;
    int shown = 0;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            // Coordinates are reported from 1, characters and attributes as decimal numbers:
            // "(3,2) 65/7 vs 66/7; ".
            Cell p = a.cells[y - 1][x - 1], q = b.cells[y - 1][x - 1];
            if (p == q || shown++ == 5) continue;
            out += "(" + std::to_string(x) + "," + std::to_string(y) + ") " + std::to_string(p.ch) +
                   "/" + std::to_string(p.attr) + " vs " + std::to_string(q.ch) + "/" +
                   std::to_string(q.attr) + "; ";
        }
    return out;
}
