/*
 * Turns bytes from the terminal into keys queued in a ring. New bytes and the passing of time both
 * decode into one scratch list, cleared first and then appended to the ring, while the consumers
 * take from its front. The caller must ask for the room before each read.
 */
#include "terminal/terminal_input.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int ctrl_c = 3;
constexpr char line_feed = '\n', enter = '\r';

}  // namespace

TerminalInput::TerminalInput(std::string terminal_type, KeyDecoder::ReportSink report)
    : terminal_type_(std::move(terminal_type)), report_(std::move(report)) {}

// Built at the first bytes: the terminal's key strings from terminfo (about
// 0.1 ms) need not be read before the first prompt.
KeyDecoder& TerminalInput::decoder() {
    if (!decoder_) decoder_ = std::make_unique<KeyDecoder>(terminal_type_.c_str(), report_);
    return *decoder_;
}

std::size_t TerminalInput::room() const {
    // Held bytes count as taken, since a flush may make keys of them: with 4090 keys queued and 2
    // bytes held, 4 may be read.
    std::size_t free = buffer_keys - count_, held = decoder_ ? decoder_->held_bytes() : 0;
    return free > held ? free - held : 0;
}

bool TerminalInput::take(const char* bytes, std::size_t size, Clock::time_point now) {
    decoded_.clear();
    std::size_t ahead = std::min(size, lf_as_enter_);
    lf_as_enter_ -= ahead;
    // For "a\nb" this feeds a, Enter, b; once no line feed is left, lf equals ahead and the loop
    // ends.
    for (std::size_t at = 0; at < ahead;) {
        auto lf = static_cast<std::size_t>(std::find(bytes + at, bytes + ahead, line_feed) - bytes);
        feed(bytes + at, lf - at);
        if (lf < ahead) feed(&enter, 1);
        at = lf + 1;
    }
    feed(bytes + ahead, size - ahead);
    if (decoder().holding())
        held_until_ = now + std::chrono::milliseconds(KeyDecoder::escape_wait_ms);
    return queue_decoded();
}

void TerminalInput::feed(const char* bytes, std::size_t size) {
    if (size > 0) decoder().feed(bytes, size, decoded_);
}

bool TerminalInput::pass_time(Clock::time_point now) {
    if (!holding() || now < held_until_) return false;
    decoded_.clear();
    decoder_->flush(decoded_);
    return queue_decoded();
}

// room() keeps a place for every key of what was read: none is dropped here.
bool TerminalInput::queue_decoded() {
    for (int key : decoded_) {
        if (count_ == buffer_keys) break;
        // With first_ at 4095 and one key queued, the next wraps to slot 0.
        keys_[(first_ + count_++) % buffer_keys] = key == ctrl_c ? break_mark : key;
    }
    return !decoded_.empty();
}

void TerminalInput::pop() {
    first_ = (first_ + 1) % buffer_keys;
    --count_;
}

int TerminalInput::next_key() {
    // A break in front also gives -1: keys behind it wait until take_break() removes it.
    if (!key_ready()) return -1;
    int key = front();
    pop();
    return key;
}

bool TerminalInput::take_break() {
    if (count_ == 0 || front() != break_mark) return false;
    pop();
    return true;
}
