// What the terminal sends, on its way to the machine's keyboard: the key
// decoder, the keyboard buffer its keys wait in, and the time the start of a
// key (a lone Esc) may wait for its rest. It is given the bytes read and the
// time; the terminal host reads and waits, the tests and the fuzzer drive it
// on a clock of their own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "terminal/key_decoder.h"

class TerminalInput {
  public:
    using Clock = std::chrono::steady_clock;

    // The keyboard buffer, in keys. The PC's holds 15 and beeps at the
    // sixteenth; a terminal holds what we do not read (a pty's 4 KB, then
    // the writer waits: a paste, sshd), so a full buffer reads no more and
    // no key is lost. As many keys as a pty holds bytes: a pause takes in
    // all of them, and one read takes a whole paste's worth.
    static constexpr std::size_t buffer_keys = 4096;

    // Keys as a terminal of this type sends them; its reports go to report.
    explicit TerminalInput(std::string terminal_type, KeyDecoder::ReportSink report = nullptr);

    // How many bytes may be read now. Each byte gives a key at most, so the
    // buffer never overflows; none while it is full, and the terminal holds
    // the rest.
    std::size_t room() const;
    // Bytes read from the terminal at `now`, at most room(); whether keys came.
    bool take(const char* bytes, std::size_t size, Clock::time_point now);
    // The next `bytes` bytes were typed before the take-over, under modes
    // that turned Enter into a line feed (ICRNL): their LF is Enter.
    void typed_ahead_with_lf_as_enter(std::size_t bytes) { lf_as_enter_ = bytes; }

    // The start of a key waits for its rest until deadline().
    bool holding() const { return decoder_ && decoder_->holding(); }
    Clock::time_point deadline() const { return held_until_; }
    // The time is now: a start of a key whose rest did not come in time is
    // keys as it stands. Whether keys came.
    bool pass_time(Clock::time_point now);

    bool empty() const { return count_ == 0; }
    // A key first in the buffer (a break is not one).
    bool key_ready() const { return count_ > 0 && front() != break_mark; }
    // That key, taken; -1 where there is none.
    int next_key();
    // A break (Ctrl-C) first in the buffer, taken.
    bool take_break();

  private:
    // In the buffer, a Ctrl-C: noticed as the break where it was typed.
    static constexpr int break_mark = -1;

    KeyDecoder& decoder();
    void feed(const char* bytes, std::size_t size);
    bool queue_decoded();
    int front() const { return keys_[first_]; }
    void pop();

    std::string terminal_type_;
    KeyDecoder::ReportSink report_;
    std::unique_ptr<KeyDecoder> decoder_;  // null until the first bytes
    std::vector<int> decoded_;             // what one read decoded, at most a key a byte
    std::array<int, buffer_keys> keys_{};  // the keyboard buffer, a ring: count_ keys from first_
    std::size_t first_ = 0, count_ = 0;
    Clock::time_point held_until_{};       // when what the decoder holds is taken as typed
    std::size_t lf_as_enter_ = 0;          // bytes still to come that were typed ahead
};
