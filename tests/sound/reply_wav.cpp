// The terminal's sound of a reply, for the browser test to hold the page's
// against: the keys typed into the shell on the test host, its speaker
// timeline rendered by the sound device's synthesis into a WAV file. The
// timeline goes to stdout, a change a line ("at_ms divisor").
//
//   jivex_reply_wav OUT.wav RATE CALENDAR_SECONDS KEYS
//
// KEYS are typed a byte a key, a newline as Enter; CALENDAR_SECONDS is the
// wall clock the shell reads (the crash noise takes its seed from it). The
// file starts lead_ms before the first change, so that the step's
// band-limited lead is whole, and ends tail_ms after the last.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/keys.h"
#include "sound/timeline_wav.h"
#include "test_host.h"

namespace {
constexpr std::int64_t lead_ms = 10;
constexpr std::int64_t tail_ms = 100;
constexpr std::int64_t ns_per_ms = 1'000'000;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.wav RATE CALENDAR_SECONDS KEYS\n", argv[0]);
        return 2;
    }
    int rate = std::atoi(argv[2]);
    TestHost host;
    host.epoch_seconds = std::atoll(argv[3]);
    for (const char* key = argv[4]; *key; ++key)
        host.key(*key == '\n' ? key_enter : static_cast<unsigned char>(*key));
    run_shell(host);
    if (host.speaker.empty()) {
        std::fprintf(stderr, "%s: the keys made no sound\n", argv[0]);
        return 1;
    }

    std::int64_t first_ms = host.speaker.front().at_ms;
    std::vector<SpeakerChange> changes;
    for (const SpeakerEvent& e : host.speaker) {
        changes.push_back({(e.at_ms - first_ms + lead_ms) * ns_per_ms, e.divisor});
        std::printf("%lld %u\n", static_cast<long long>(e.at_ms), unsigned(e.divisor));
    }
    std::int64_t length_ns = changes.back().at_ns + tail_ms * ns_per_ms;
    if (!write_timeline_wav(argv[1], changes, length_ns, rate)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
