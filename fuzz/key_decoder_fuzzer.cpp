// Arbitrary terminal input through the key decoder, as the terminal host
// feeds it: in reads of some size, with pauses between some of them (where a
// held-back Esc is taken as typed), for one of the terminal types whose
// entries differ most. No key code may leave the ranges the machine reads,
// how the bytes were split into reads must not matter (the same bytes a
// byte at a time, with the same pauses, give the same keys and reports), and
// after a pause and an Enter the decoder must be back in its ground state.
//
//   byte 0      the terminal type (an index into terminal_types)
//   byte 1      the size of each read, 1 to 32 bytes
//   byte 2      bit i: a pause after read i, i counted modulo 8
//   the rest    what the terminal sends
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal_fuzzing.h"

namespace {

void check(const std::vector<int>& keys) {
    for (int code : keys)
        if (!valid_key_code(code)) fail("key code out of range", code);
}

// After a pause nothing is held back, and after an Enter (which ends any
// report or string still going on, and is typed) a plain letter is that
// letter.
void check_ground(KeyDecoder& decoder) {
    if (decoder.holding()) fail("still holding after a pause", 0);
    std::vector<int> keys;
    decoder.feed("\ra", 2, keys);
    if (keys != std::vector<int>{13, 'a'} || decoder.holding())
        fail("not back in the ground state", static_cast<int>(keys.size()));
}

// Two decoders a type for the whole run (one for the reads, one for the
// same bytes one at a time): reading a terminfo entry takes longer than a
// whole input, and each input must leave them as it found them.
// The reports each has handed on in this input.
std::vector<std::string> reports[2];

KeyDecoder& decoder_for(std::size_t type, int which) {
    static std::unique_ptr<KeyDecoder> decoders[type_count][2];
    std::unique_ptr<KeyDecoder>& d = decoders[type][which];
    if (!d)
        d = std::make_unique<KeyDecoder>(terminal_types[type], [which](std::string_view report) {
            if (report.size() > KeyDecoder::longest_report) fail("a report too long", 0);
            reports[which].emplace_back(report);
        });
    return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    std::size_t type = data[0] % type_count;
    KeyDecoder& decoder = decoder_for(type, 0);
    KeyDecoder& bytewise = decoder_for(type, 1);
    std::size_t read_size = 1 + data[1] % 32;
    std::uint8_t pauses = data[2];
    const char* bytes = reinterpret_cast<const char*>(data + 3);
    std::size_t left = size - 3;
    std::vector<int> keys, bytewise_keys;
    reports[0].clear(), reports[1].clear();
    for (int read = 0; left > 0; ++read) {
        std::size_t n = left < read_size ? left : read_size;
        decoder.feed(bytes, n, keys);
        for (std::size_t i = 0; i < n; ++i) bytewise.feed(bytes + i, 1, bytewise_keys);
        bytes += n, left -= n;
        if (pauses & (1 << (read % 8))) {
            decoder.flush(keys);
            bytewise.flush(bytewise_keys);
        }
    }
    decoder.flush(keys);
    bytewise.flush(bytewise_keys);
    check(keys);
    if (keys != bytewise_keys)
        fail("other keys when read a byte at a time", static_cast<int>(bytewise_keys.size()));
    if (reports[0] != reports[1])
        fail("other reports when read a byte at a time", static_cast<int>(reports[1].size()));
    check_ground(decoder);
    check_ground(bytewise);
    return 0;
}
