// Turns what the terminal sends into DOS key codes: 1-255 a character,
// extended_key + PC scan code a key without one. key_sequences reads the
// bytes as keys (the terminal's terminfo key strings, the CSI and SS3 forms
// of ANSI terminals, modifiers included); this is the one place that maps
// them onto the PC keyboard, and the one that reads the terminal's reports
// and strings, however long and wherever the reads split them. Nothing else
// sees an escape byte.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_sequences.h"

class KeyDecoder {
  public:
    // A terminal sends a whole sequence at once; a person types Esc alone.
    // The rest of a sequence is waited for this long.
    static constexpr int escape_wait_ms = 25;
    // A report is a mode's state or a setting: one longer than this is
    // dropped whole, unread.
    static constexpr std::size_t longest_report = 64;

    // Takes each report the terminal sends (CSI ? 69 ; 2 $ y, say), as its
    // bytes after the CSI: "?69;2$y".
    using ReportSink = std::function<void(std::string_view)>;

    // Keys as a terminal of this type sends them (null, or a type the
    // database lacks: the forms every ANSI terminal uses).
    explicit KeyDecoder(const char* terminal_type, ReportSink report = nullptr);

    // Bytes as read from the terminal: the keys they complete are appended.
    void feed(const char* bytes, std::size_t size, std::vector<int>& keys);
    // The start of a key (a lone Esc, say) waits for the rest.
    bool holding() const { return !pending_.empty(); }
    // The bytes it holds; each gives at most one key, as each byte fed does.
    std::size_t held_bytes() const { return pending_.size(); }
    // Nothing more came: what waits is taken as typed (a lone Esc is Esc). A
    // report or a string goes on to its end, whatever the pause.
    void flush(std::vector<int>& keys);

  private:
    // What the bytes are in the middle of, besides the start of a key.
    enum class Inside : std::uint8_t { nothing, sequence, string, osc };

    void take_keys(bool more_may_come, std::vector<int>& keys);
    bool take_sequence_byte(unsigned char byte);
    std::size_t take_string_bytes(std::string_view bytes, bool more_may_come);

    KeyStrings strings_;     // the terminal's own key strings
    ReportSink report_sink_;
    std::string pending_;    // the start of a key, at most a sequence's length
    Inside inside_ = Inside::nothing;
    std::string report_;     // the report read so far, up to longest_report
    bool keeping_report_ = false;  // a report short enough to be handed on
};
