#include "terminal/csi_filter.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr unsigned char escape = 0x1B;
constexpr unsigned char csi_8bit = 0x9B;  // the one-byte form of ESC [

// The parameters the library has room for.
constexpr std::size_t library_parameters = 16;
// A key's parameter is a key number, the modifiers or a character's code
// point (U+10FFFF has seven digits); the library adds up longer ones in a
// long that overflows.
constexpr std::size_t longest_parameter = 7;
// A key's CSI is a few bytes; one longer than this is none, and the rest of
// it is dropped as it comes rather than kept.
constexpr std::size_t longest_key_sequence = 64;
// An old-style mouse report: CSI M, then button, column and row as bytes.
constexpr int mouse_report_bytes = 3;

// Where the library ends a CSI: at the first byte from '@' to DEL.
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7F; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// None, or numbers of a few digits between ';'s. The library reads an empty
// parameter as -1, and takes -1 as a code point to look up control keys at.
bool key_form(std::string_view parameters) {
    if (parameters.empty()) return true;
    std::size_t count = 0;
    for (std::size_t start = 0; start <= parameters.size(); ++count) {
        std::size_t end = std::min(parameters.find(';', start), parameters.size());
        std::string_view number = parameters.substr(start, end - start);
        if (number.empty() || number.size() > longest_parameter ||
            !std::all_of(number.begin(), number.end(), is_digit))
            return false;
        start = end + 1;
    }
    return count <= library_parameters;
}

// ESC [ digits $: rxvt's Shift with Ins, Del, Home, End, PgUp and PgDn.
bool rxvt_shifted_key(std::string_view parameters) {
    return !parameters.empty() && std::all_of(parameters.begin(), parameters.end(), is_digit);
}

// The continuation bytes the library's UTF-8 decoder takes after a lead
// byte: it reads the old forms of up to six bytes as well.
int continuations_after(unsigned char lead) {
    if (lead >= 0xC0 && lead < 0xE0) return 1;
    if (lead >= 0xE0 && lead < 0xF0) return 2;
    if (lead >= 0xF0 && lead < 0xF8) return 3;
    if (lead >= 0xF8 && lead < 0xFC) return 4;
    if (lead >= 0xFC && lead < 0xFE) return 5;
    return 0;
}

}  // namespace

std::size_t CsiFilter::feed(const char* bytes, std::size_t size, std::string& out) {
    ends_without_final_ = false;
    std::size_t taken = 0;
    while (taken < size && !ends_without_final_)
        take(static_cast<unsigned char>(bytes[taken++]), out);
    return taken;
}

void CsiFilter::flush(std::string& out) {
    if (state_ != State::discarding) out += held_;
    held_.clear();
    state_ = State::between_keys;
    continuations_ = mouse_bytes_ = 0;
}

void CsiFilter::take(unsigned char byte, std::string& out) {
    char c = static_cast<char>(byte);
    switch (state_) {
    case State::discarding:
        if (is_final(byte)) state_ = State::between_keys;
        return;
    case State::sequence:
        held_ += c;
        if (is_final(byte)) {
            end_sequence(out);
        } else if (byte == '$' && rxvt_shifted_key(parameters())) {
            out += held_;
            held_.clear();
            state_ = State::between_keys;
            ends_without_final_ = true;
        } else if (held_.size() > longest_key_sequence) {
            held_.clear();
            state_ = State::discarding;
        }
        return;
    case State::escape:
    case State::alt_escape:
        if (byte == '[' || byte == csi_8bit) {
            held_ += c;
            introducer_length_ = held_.size();
            state_ = State::sequence;
            return;
        }
        if (byte == escape && state_ == State::escape) {
            held_ += c;
            state_ = State::alt_escape;
            return;
        }
        // Esc alone, or Alt with the next key: the byte is taken as any other.
        out += held_;
        held_.clear();
        state_ = State::between_keys;
        break;
    case State::between_keys: break;
    }
    if (mouse_bytes_ > 0) {
        --mouse_bytes_;
        out += c;
        return;
    }
    if (continuations_ > 0 && byte >= 0x80 && byte < 0xC0) {
        --continuations_;
        out += c;
        return;
    }
    continuations_ = 0;
    if (byte == escape || byte == csi_8bit) {
        held_ = c;
        introducer_length_ = 1;
        state_ = byte == escape ? State::escape : State::sequence;
        return;
    }
    continuations_ = continuations_after(byte);
    out += c;
}

std::string_view CsiFilter::parameters() const {
    // Between the introducer and the byte just taken.
    return std::string_view(held_).substr(introducer_length_,
                                          held_.size() - introducer_length_ - 1);
}

// A whole CSI goes on in a key's form, else nowhere (with Alt's Esc before
// it): it is no key.
void CsiFilter::end_sequence(std::string& out) {
    std::string_view parameters = this->parameters();
    if (key_form(parameters)) {
        out += held_;
        if (parameters.empty() && held_.back() == 'M') mouse_bytes_ = mouse_report_bytes;
    }
    held_.clear();
    state_ = State::between_keys;
}
