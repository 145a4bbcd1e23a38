// The terminal's sound of a reply, for the browser test to hold the page's
// against: the sound device's synthesis renders a speaker timeline into a
// WAV file, the reply's own (its keys typed into the shell on the test host,
// the timeline written to stdout, a change a line: "at_ms divisor") or one
// read from stdin in the same form (the page's, as it played it).
//
//   jivex_reply_wav OUT.wav RATE CALENDAR_SECONDS KEYS
//   jivex_reply_wav OUT.wav RATE < TIMELINE
//
// KEYS are typed a byte a key, a newline as Enter; CALENDAR_SECONDS is the
// wall clock the shell reads (the crash noise takes its seed from it). The
// file starts lead_ms before the first change, so that the step's
// band-limited lead is whole, and ends tail_ms after the last.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "console/keys.h"
#include "sound/timeline_wav.h"
#include "test_host.h"

namespace {
constexpr double lead_ms = 10;
constexpr double tail_ms = 100;

struct Change {
    double at_ms;
    unsigned divisor;
};

std::vector<Change> reply_timeline(const char* calendar_seconds, const char* keys) {
    TestHost host;
    host.epoch_seconds = std::atoll(calendar_seconds);
    for (const char* key = keys; *key; ++key)
        host.key(*key == '\n' ? key_enter : static_cast<unsigned char>(*key));
    run_shell(host);
    std::vector<Change> timeline;
    for (const SpeakerEvent& e : host.speaker) {
        timeline.push_back({double(e.at_ms), e.divisor});
        std::printf("%lld %u\n", static_cast<long long>(e.at_ms), unsigned(e.divisor));
    }
    return timeline;
}

std::vector<Change> read_timeline(std::istream& in) {
    std::vector<Change> timeline;
    for (Change c{}; in >> c.at_ms >> c.divisor;) timeline.push_back(c);
    return timeline;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.wav RATE [CALENDAR_SECONDS KEYS]\n", argv[0]);
        return 2;
    }
    int rate = std::atoi(argv[2]);
    std::vector<Change> timeline = argc == 5 ? reply_timeline(argv[3], argv[4]) : read_timeline(std::cin);
    if (timeline.empty()) {
        std::fprintf(stderr, "%s: no sound\n", argv[0]);
        return 1;
    }
    std::vector<SpeakerChange> changes;
    for (const Change& c : timeline) {
        double at_ms = c.at_ms - timeline.front().at_ms + lead_ms;
        changes.push_back({std::llround(at_ms * 1e6), std::uint16_t(c.divisor)});
    }
    std::int64_t length_ns = changes.back().at_ns + std::llround(tail_ms * 1e6);
    if (!write_timeline_wav(argv[1], changes, length_ns, rate)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
