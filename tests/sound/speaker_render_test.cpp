// The speaker renderer, measured on the WAV files it writes: tone lengths and
// frequencies against the timeline, aliasing against a naive square wave,
// and the device stream's timing under jittery callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "sound/speaker.h"
#include "sound/speaker_stream.h"
#include "sound/timeline_wav.h"

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

constexpr int rate = 48000;
constexpr double samples_per_ms = rate / 1000.0;
constexpr std::int64_t ms = 1'000'000;  // nanoseconds
constexpr double amplitude = SquareSynth::amplitude;

// --- Timelines, as the machine stamps them: each tone adds its milliseconds.

struct Timeline {
    std::vector<SpeakerChange> changes;
    std::int64_t now = 0;
    void on(unsigned frequency) {
        if (frequency > 18) changes.push_back({now, std::uint16_t(1'193'181 / frequency)});
    }
    void off() { changes.push_back({now, 0}); }
    void wait(unsigned milliseconds) { now += milliseconds * ms; }
};

Timeline chkdsk_sweeps() {
    Timeline t;
    t.wait(10);  // room before the first step for its band-limited lead
    for (int sweep = 0; sweep < 12; ++sweep) {
        for (unsigned f = 5000; f >= 500; f -= 500) {
            t.on(f);
            t.wait(20);
        }
        t.off();
    }
    return t;
}

Timeline crash_noise(unsigned seed) {
    Timeline t;
    t.wait(10);  // room before the first step for its band-limited lead
    random_seed(seed);
    for (int i = 0; i < 1500; ++i) {
        t.on(unsigned(random_value() * 600 / 32768 + 40));
        t.wait(1);
    }
    t.off();
    return t;
}

// --- WAV files.

// Named after this process too: other runs of the tests may share the folder.
std::string temp_wav(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("jivex-" + std::to_string(getpid()) + "-" + name + ".wav"))
        .string();
}

std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + i];
    return v;
}

// Reads back a 16-bit mono PCM file; empty when it is anything else.
std::vector<float> read_wav(const std::string& path, int expected_rate) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)), {});
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || le(b, 20, 2) != 1 ||
        le(b, 22, 2) != 1 || le(b, 24, 4) != std::uint32_t(expected_rate) || le(b, 34, 2) != 16 ||
        std::string(b.begin() + 36, b.begin() + 40) != "data" || le(b, 40, 4) != b.size() - 44 ||
        le(b, 4, 4) != b.size() - 8)
        return {};
    std::vector<float> samples((b.size() - 44) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(std::int16_t(le(b, 44 + 2 * i, 2))) / 32767.0f;
    return samples;
}

std::vector<float> render_through_wav(const Timeline& t, const char* name,
                                      bool speaker_filter = false) {
    auto path = temp_wav(name);
    EXPECT_TRUE(write_timeline_wav(path, t.changes, t.now + 20 * ms, rate, speaker_filter));
    auto samples = read_wav(path, rate);
    std::filesystem::remove(path);
    EXPECT_EQ(samples.size(), std::size_t((t.now + 20 * ms) / ms * samples_per_ms));
    return samples;
}

// --- Edges: where the unfiltered wave crosses halfway between two levels
// (-1, 0, +1 times the amplitude), located between samples.

struct Edge {
    double at;  // in samples
    int from, to;
};

int level_of(float x) {
    if (x > 0.6 * amplitude) return 1;
    if (x < -0.6 * amplitude) return -1;
    if (std::abs(x) < 0.15 * amplitude) return 0;
    return 2;  // on the way
}

// The wave between samples: it holds nothing above 0.48 of the sample rate,
// so windowed-sinc interpolation gives it back to well under 1% of a sample.
double wave_at(const std::vector<float>& s, double t) {
    constexpr int reach = 24;
    auto centre = std::int64_t(std::floor(t));
    double sin_pi_t = std::sin(std::numbers::pi * (t - double(centre)));
    double sum = 0;
    for (auto n = centre - reach + 1; n <= centre + reach; ++n) {
        if (n < 0 || n >= std::int64_t(s.size())) continue;
        double u = t - double(n);
        // sin(pi u) alternates in sign from one sample to the next.
        double sin_pi_u = (n - centre) % 2 == 0 ? sin_pi_t : -sin_pi_t;
        double sinc = u == 0 ? 1 : sin_pi_u / (std::numbers::pi * u);
        double window = 0.5 + 0.5 * std::cos(std::numbers::pi * u / reach);  // Hann
        sum += s[std::size_t(n)] * sinc * window;
    }
    return sum;
}

// Where the wave crosses `level` between samples j and j + 1.
double crossing(const std::vector<float>& s, std::size_t j, double level) {
    double lo = double(j), hi = double(j + 1);
    bool rising = s[j + 1] > s[j];
    for (int k = 0; k < 30; ++k) {
        double mid = (lo + hi) / 2;
        ((wave_at(s, mid) < level) == rising ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

std::vector<Edge> find_edges(const std::vector<float>& s) {
    // A flip passes through zero within a sample; silence lasts.
    constexpr std::size_t silence = 4;
    std::vector<Edge> edges;
    int level = 0;
    std::size_t settled = 0;      // last sample at the current level
    std::size_t quiet_since = 0;  // first of the latest run of zero-level samples
    for (std::size_t i = 0; i < s.size(); ++i) {
        int now = level_of(s[i]);
        if (now == 0 && (i == 0 || level_of(s[i - 1]) != 0)) quiet_since = i;
        if (now == 2 || (now == 0 && i - quiet_since + 1 < silence)) continue;
        std::size_t arrived = now == 0 ? quiet_since : i;
        if (now != level) {
            double mid = (level + now) / 2.0 * amplitude;
            double at = double(settled);
            for (std::size_t j = settled; j < arrived; ++j) {
                if ((s[j] - mid) * (s[j + 1] - mid) <= 0 && s[j] != s[j + 1]) {
                    at = crossing(s, j, mid);
                    break;
                }
            }
            edges.push_back({at, level, now});
            level = now;
        }
        settled = i;
    }
    return edges;
}

bool is_flip(const Edge& e) { return e.from == -e.to && e.to != 0; }

// --- Spectra.

void fft(std::vector<std::complex<double>>& a) {
    std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        auto w = std::polar(1.0, -2 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct AliasFigure {
    double below_fundamental_db;  // strongest alias under the fundamental
    double alias_hz;
};

// The strongest component between 20 Hz and 20 kHz that is not a harmonic of
// f0, against the fundamental. Blackman-Harris window: its sidelobes (-92 dB)
// stay under anything this measures.
AliasFigure alias_figure(const std::vector<float>& s, std::size_t from, double f0) {
    constexpr std::size_t n = 65536;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        double x = 2 * std::numbers::pi * double(i) / double(n - 1);
        double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = s[from + i] * w;
    }
    fft(a);
    const double bin_hz = double(rate) / n;
    constexpr double guard_bins = 16;  // the window's main lobe is 4 bins each side
    auto near_harmonic = [&](double hz) {
        double k = std::round(hz / f0);
        return k >= 1 && std::abs(hz - k * f0) <= guard_bins * bin_hz;
    };
    double fundamental = 0, alias = 0, alias_hz = 0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        double hz = double(k) * bin_hz, mag = std::abs(a[k]);
        if (std::abs(hz - f0) <= guard_bins * bin_hz) fundamental = std::max(fundamental, mag);
        if (hz < 20 || hz > 20000 || near_harmonic(hz)) continue;
        if (mag > alias) alias = mag, alias_hz = hz;
    }
    return {20 * std::log10(fundamental / alias), alias_hz};
}

// --- Tone segments measured from the edges inside them.

struct Segment {
    double start, end;  // timeline boundaries, in samples
    std::uint16_t divisor;
    std::vector<Edge> edges;
    double half = 0;        // measured half period, samples
    double first = 0;       // fitted position of the first edge
    double last = 0;        // fitted position of the last edge
    double first_fall = 0;  // fitted position of the first falling edge
};

void fit(Segment& seg) {
    // Least squares of edge position against edge number.
    double n = double(seg.edges.size()), sj = 0, sx = 0, sjj = 0, sjx = 0;
    for (std::size_t j = 0; j < seg.edges.size(); ++j) {
        sj += double(j), sx += seg.edges[j].at;
        sjj += double(j * j), sjx += double(j) * seg.edges[j].at;
    }
    seg.half = (n * sjx - sj * sx) / (n * sjj - sj * sj);
    seg.first = (sx - seg.half * sj) / n;
    seg.last = seg.first + seg.half * (n - 1);
    int fall = seg.edges[0].to == -1 ? 0 : 1;
    seg.first_fall = seg.first + seg.half * fall;
}

double hz_of(std::uint16_t divisor) { return 1'193'181.8 / divisor; }

TEST(SpeakerRender, ChkdskSweepsKeepTheTimelinesLengthsAndFrequencies) {
    Timeline t = chkdsk_sweeps();
    auto wav = render_through_wav(t, "chkdsk");
    auto edges = find_edges(wav);

    // The timeline's tones, and the edges that fall inside each.
    std::vector<Segment> segments;
    for (std::size_t i = 0; i + 1 < t.changes.size(); ++i) {
        if (t.changes[i].divisor == 0) continue;
        segments.push_back({double(t.changes[i].at_ns) / ms * samples_per_ms,
                            double(t.changes[i + 1].at_ns) / ms * samples_per_ms,
                            t.changes[i].divisor,
                            {}});
    }
    ASSERT_EQ(segments.size(), 120u);
    for (auto& seg : segments) {
        for (const Edge& e : edges)
            if (is_flip(e) && e.at >= seg.start - 0.5 && e.at < seg.end - 0.5)
                seg.edges.push_back(e);
        ASSERT_GE(seg.edges.size(), 3u) << "tone at " << seg.start;
        fit(seg);
    }

    // Where each tone begins, from the wave alone: a sweep starts its first
    // half period high; within a sweep the wave runs on, so the change lies
    // where the two tones' edge lines join.
    std::vector<double> begins(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = segments[i];
        if (i % 10 == 0) {
            begins[i] = seg.first_fall - seg.half;
        } else {
            const Segment& prev = segments[i - 1];
            double k = seg.half / prev.half;
            begins[i] = (seg.first - seg.half - prev.last * k) / (1 - k);
        }
    }
    // The end of the last sweep is the step to silence.
    double end = -1;
    for (const Edge& e : edges)
        if (e.to == 0) end = e.at;

    double worst_boundary = 0, worst_length = 0, worst_frequency = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& seg = segments[i];
        double measured_end = i + 1 < segments.size() ? begins[i + 1] : end;
        double length = measured_end - begins[i];
        double hz = rate / (2 * seg.half);
        double expected_hz = hz_of(seg.divisor);
        EXPECT_NEAR(begins[i], seg.start, 1.0) << "tone " << i;
        EXPECT_NEAR(length, 20 * samples_per_ms, 1.0) << "tone " << i;
        EXPECT_NEAR(hz / expected_hz, 1.0, 0.01) << "tone " << i;
        worst_boundary = std::max(worst_boundary, std::abs(begins[i] - seg.start));
        worst_length = std::max(worst_length, std::abs(length - 20 * samples_per_ms));
        worst_frequency = std::max(worst_frequency, std::abs(hz / expected_hz - 1));
    }
    // The hardware's 5000 Hz is 1,193,181.8 / 238 = 5013.4 Hz: a renderer that
    // played the asked-for frequency would be 0.27% off.
    EXPECT_NEAR(rate / (2 * segments[0].half), 5013.37, 0.5);
    EXPECT_NEAR(end, segments.back().end, 1.0);
    EXPECT_NEAR(end - segments.front().start, 2400 * samples_per_ms, 1.0);
    std::printf("CHKDSK sweeps: worst tone start %.3f samples, length %.3f samples, "
                "frequency %.4f%%\n",
                worst_boundary, worst_length, 100 * worst_frequency);
}

// The timeline's half periods at each sample position: the phase, in half
// periods, that its tones have run up since the noise began.
struct PhaseOfTimeline {
    std::vector<double> start;  // per tone, in samples
    std::vector<double> rate;   // half periods a sample
    std::vector<double> phase;  // at each tone's start
    explicit PhaseOfTimeline(const Timeline& t) {
        double phase_so_far = 0;
        for (std::size_t i = 0; i + 1 < t.changes.size(); ++i) {
            start.push_back(double(t.changes[i].at_ns) / ms * samples_per_ms);
            rate.push_back(2 * hz_of(t.changes[i].divisor) / ::rate);
            phase.push_back(phase_so_far);
            double length = double(t.changes[i + 1].at_ns - t.changes[i].at_ns) / ms;
            phase_so_far += rate.back() * length * samples_per_ms;
        }
    }
    double at(double x) const {
        auto i = std::size_t(std::upper_bound(start.begin(), start.end(), x) - start.begin());
        if (i == 0) return 0;
        --i;
        return phase[i] + (x - start[i]) * rate[i];
    }
};

TEST(SpeakerRender, CrashNoiseKeepsEveryOneMillisecondTone) {
    Timeline t = crash_noise(0x5EED);
    auto wav = render_through_wav(t, "crash");
    auto edges = find_edges(wav);
    ASSERT_GE(edges.size(), 3u);

    // 1,500 ms of sound, from the switch-on to the switch-off.
    ASSERT_EQ(edges.front().from, 0);
    ASSERT_EQ(edges.back().to, 0);
    EXPECT_NEAR(edges.front().at, 10 * samples_per_ms, 1.0);
    EXPECT_NEAR(edges.back().at - edges.front().at, 1500 * samples_per_ms, 1.0);

    // Most 1 ms tones are shorter than their own half period, so they show
    // only through the phase they add: every flip of the wave must come where
    // the timeline's tones have run up a whole half period (to within 1%, and
    // within a sample of where the timeline puts it).
    PhaseOfTimeline phase(t);
    int flips = 0;
    double worst_phase = 0, worst_position = 0;
    double previous = edges.front().at;
    for (std::size_t i = 1; i + 1 < edges.size(); ++i) {
        ASSERT_TRUE(is_flip(edges[i])) << "edge " << i;
        ++flips;
        double half_periods = phase.at(edges[i].at) - phase.at(previous);
        EXPECT_NEAR(half_periods, 1.0, 0.01) << "flip " << flips;
        worst_phase = std::max(worst_phase, std::abs(half_periods - 1));
        // Where the timeline's phase reaches this flip's whole number.
        double whole = std::round(phase.at(edges[i].at));
        double lo = edges[i].at - 3, hi = edges[i].at + 3;
        for (int k = 0; k < 60; ++k) {
            double mid = (lo + hi) / 2;
            (phase.at(mid) < whole ? lo : hi) = mid;
        }
        EXPECT_NEAR(edges[i].at, lo, 1.0) << "flip " << flips;
        worst_position = std::max(worst_position, std::abs(edges[i].at - lo));
        previous = edges[i].at;
    }
    // Every half period the timeline runs up is there: none lost, none added.
    double total = phase.at(edges.back().at);
    EXPECT_EQ(flips, int(std::floor(total)));
    std::printf("crash noise: %d flips, worst half period %.4f%% off, worst flip %.3f samples "
                "from the timeline\n",
                flips, 100 * worst_phase, worst_position);
}

TEST(SpeakerRender, FiveThousandHertzAliasesStayFiftyDecibelsDown) {
    Timeline t;
    t.on(5000);
    t.wait(1500);
    t.off();
    const double f0 = hz_of(238);
    auto ours = render_through_wav(t, "tone");
    auto filtered = render_through_wav(t, "tone-speaker", true);

    // The same tone, one level per sample as a plain timer would give it.
    std::vector<float> naive(ours.size());
    for (std::size_t n = 0; n < naive.size(); ++n)
        naive[n] = float(std::fmod(double(n) * f0 / rate, 1.0) < 0.5 ? amplitude : -amplitude);
    auto path = temp_wav("naive");
    ASSERT_TRUE(write_wav(path, naive, rate));
    naive = read_wav(path, rate);
    std::filesystem::remove(path);

    auto from = std::size_t(100 * samples_per_ms);
    auto band_limited = alias_figure(ours, from, f0);
    auto plain = alias_figure(naive, from, f0);
    auto speaker = alias_figure(filtered, from, f0);
    std::printf("5013 Hz at 48 kHz, strongest alias 20 Hz-20 kHz below the fundamental:\n"
                "  band-limited  %5.1f dB (at %.0f Hz)\n"
                "  naive square  %5.1f dB (at %.0f Hz)\n"
                "  band-limited through the speaker filter  %5.1f dB (at %.0f Hz)\n",
                band_limited.below_fundamental_db, band_limited.alias_hz,
                plain.below_fundamental_db, plain.alias_hz, speaker.below_fundamental_db,
                speaker.alias_hz);
    EXPECT_GE(band_limited.below_fundamental_db, 50.0);
    // The measurement sees aliasing where there is some.
    EXPECT_LT(plain.below_fundamental_db, 30.0);
}

// The device path: changes stamped late by the producer's wake-ups, callbacks
// woken late by the scheduler, and still every tone lands where the offline
// renderer puts it, shifted by one constant latency.
TEST(SpeakerStream, JitteryCallbacksKeepEveryToneInPlace) {
    constexpr int frames = 256;
    SpeakerStream stream;
    stream.configure(rate, frames, false);
    Timeline t = crash_noise(1234);
    std::mt19937 random(99);
    std::uniform_int_distribution<std::int64_t> wake_up(0, 4 * ms), callback_lag(0, 3 * ms);

    const std::int64_t base = 1'000'000'000'000;  // the steady clock's reading at sample 0
    const std::int64_t burst = base + 100 * ms;   // the noise starts after 100 ms of silence
    std::vector<std::int64_t> pushed_at;
    for (std::size_t i = 0; i < t.changes.size(); ++i)
        pushed_at.push_back(burst + t.changes[i].at_ns + wake_up(random));

    std::vector<float> out;
    std::size_t next = 0;
    for (int k = 0; k * frames < 2 * rate; ++k) {
        std::int64_t now =
            base + std::int64_t(k) * frames * 1'000'000'000 / rate + callback_lag(random);
        for (; next < t.changes.size() && pushed_at[next] <= now; ++next)
            stream.submit(t.changes[next].divisor, burst + t.changes[next].at_ns);
        out.resize(out.size() + frames);
        stream.render(out.data() + out.size() - frames, frames, now);
    }
    EXPECT_EQ(stream.late_changes(), 0u);

    auto offline = render_timeline(t.changes, t.now + 20 * ms, rate, false);
    auto live_edges = find_edges(out), offline_edges = find_edges(offline);
    ASSERT_EQ(live_edges.size(), offline_edges.size());
    double shift = live_edges[0].at - (offline_edges[0].at + 100 * samples_per_ms);
    double spread = 0;
    for (std::size_t i = 0; i < live_edges.size(); ++i) {
        double d = live_edges[i].at - (offline_edges[i].at + 100 * samples_per_ms);
        spread = std::max(spread, std::abs(d - shift));
    }
    EXPECT_LT(spread, 0.05);
    // The shift is the stream's latency and the kernel's half length, less
    // the lag of the earliest callback seen.
    double latency = stream.latency_seconds() * rate + SquareSynth::kernel_half;
    EXPECT_LE(shift, latency + 0.5);
    EXPECT_GE(shift, latency - 3 * samples_per_ms);
}

TEST(SpeakerStream, FullQueueStillEndsInTheLastState) {
    SpeakerStream stream;
    stream.configure(rate, 256, false);
    std::int64_t now = 5'000'000'000;
    float buffer[256];
    stream.render(buffer, 256, now);  // the first callback anchors the clock
    // The device stalls while the machine plays on and finally switches off.
    for (std::uint32_t i = 0; i < SpeakerQueue::capacity + 100; ++i)
        stream.submit(std::uint16_t(1000 + i % 500), now + i * ms);
    stream.submit(0, now + (SpeakerQueue::capacity + 100) * ms);
    // The device comes back; the machine changes nothing more.
    for (int k = 0; k < 6 * rate / 256; ++k) {
        now += 256 * 1'000'000'000LL / rate;
        stream.render(buffer, 256, now);
    }
    EXPECT_NEAR(buffer[255], 0.0f, 1e-6);
    EXPECT_GT(stream.late_changes(), 0u);
}

// A device as a sound server drives it: the stream's first buffers are asked
// for at once, then nothing more until the server starts the stream (an idle
// server may render two seconds ahead before it does), then a buffer every
// 5.3 ms, a little late now and then. The machine stamps its changes from
// the moment the stream opened, before the device plays any of them.
struct ServerDevice {
    static constexpr int frames = 256;
    static constexpr std::int64_t opened = 7'000'000'000;  // the steady clock at the stream's start
    std::int64_t stall_ns;
    std::mt19937 random{7};
    int k = 0;
    std::int64_t next_callback() {
        constexpr int first_buffers = 3;
        std::uniform_int_distribution<std::int64_t> lag(0, 2 * ms);
        std::int64_t at =
            k < first_buffers
                ? opened + k * 50'000
                : opened + stall_ns +
                      std::int64_t(k - first_buffers) * frames * 1'000'000'000 / rate + lag(random);
        ++k;
        return at;
    }
};

// Renders the timeline, stamped from `start` on, through the stream until
// `until`, each change submitted when the machine reaches it.
std::vector<float> play_through(SpeakerStream& stream, ServerDevice& device, const Timeline& t,
                                std::int64_t start, std::int64_t until) {
    std::vector<float> out;
    std::size_t next = 0;
    for (std::int64_t now = device.next_callback(); now < until; now = device.next_callback()) {
        for (; next < t.changes.size() && start + t.changes[next].at_ns <= now; ++next)
            stream.submit(t.changes[next].divisor, start + t.changes[next].at_ns);
        out.resize(out.size() + ServerDevice::frames);
        stream.render(out.data() + out.size() - ServerDevice::frames, ServerDevice::frames, now);
    }
    return out;
}

// From the first step out of silence to the last step into it, in samples:
// where the wave passes half the speaker's level, between samples.
double sounding_span(const std::vector<float>& out) {
    const double half = amplitude / 2;
    auto loud = [&](std::size_t i) { return std::abs(out[i]) >= half; };
    std::size_t first = 0, last = out.size();
    while (first < out.size() && !loud(first)) ++first;
    while (last > 0 && !loud(last - 1)) --last;
    if (first == 0 || last >= out.size() || first >= last) return 0;
    auto cross = [&](std::size_t a) {  // between samples a and a + 1
        double x = std::abs(out[a]), y = std::abs(out[a + 1]);
        return double(a) + (half - x) / (y - x);
    };
    return cross(last - 1) - cross(first - 1);
}

std::vector<Edge> steps_in_and_out_of_silence(const std::vector<float>& out) {
    std::vector<Edge> steps;
    for (const Edge& e : find_edges(out))
        if (!is_flip(e)) steps.push_back(e);
    return steps;
}

Timeline subst_beep() {
    Timeline t;
    t.on(1000);
    t.wait(3000);
    t.off();
    return t;
}

TEST(SpeakerStream, ASoundThatStartsBeforeTheDevicePlaysComesOutWhole) {
    struct Case {
        const char* sound;
        Timeline timeline;
        double planned_ms;
    };
    const Case sounds[] = {{"SUBST", subst_beep(), 3000},
                           {"CHKDSK", chkdsk_sweeps(), 2400},
                           {"crash noise", crash_noise(0x5EED), 1500}};
    for (const Case& c : sounds)
        for (std::int64_t stall_ms : {0, 400, 1300, 1990})
            for (std::int64_t start_ms : {1, 100, 500, 1500}) {
                SCOPED_TRACE(std::string(c.sound) + ", the server starts the stream after " +
                             std::to_string(stall_ms) + " ms, the sound after " +
                             std::to_string(start_ms) + " ms");
                SpeakerStream stream;
                stream.configure(rate, ServerDevice::frames, false);
                ServerDevice device{stall_ms * ms};
                auto out =
                    play_through(stream, device, c.timeline, ServerDevice::opened + start_ms * ms,
                                 ServerDevice::opened + (start_ms + stall_ms + 3500) * ms);
                EXPECT_NEAR(sounding_span(out), c.planned_ms * samples_per_ms, 1.0);
                EXPECT_EQ(stream.late_changes(), 0u);
            }
}

// A sound that waited while its stream opened: the device's first callbacks
// then fill its buffer back to back (a sound server asks for all of it in
// one request; ALSA takes one period after another), then come one a
// buffer's time apart. The sound starts once they do, and keeps its length:
// a mapping taken from the filling callbacks would run behind them, and
// every change after the start would come too late.
TEST(SpeakerStream, ASoundQueuedWhileTheStreamOpensKeepsItsLength) {
    constexpr int frames = 256;
    struct Fill {
        const char* device;
        std::vector<int> first;  // the frames of each callback back to back at the start
    };
    const Fill fills[] = {{"server, one request", {640}},
                          {"server, a request and its rest", {640, 256}},
                          {"ALSA, a period at a time", {256, 256, 256, 256}}};
    struct Sound {
        const char* name;
        Timeline timeline;
        double planned_ms;
    };
    const Sound sounds[] = {{"SUBST", subst_beep(), 3000}, {"crash noise", crash_noise(7), 1500}};
    for (const Fill& fill : fills)
        for (const Sound& sound : sounds) {
            SCOPED_TRACE(std::string(sound.name) + " through " + fill.device);
            SpeakerStream stream;
            stream.configure(rate, frames, false);
            const std::int64_t opened = 3'000'000'000;
            // Stamped 5 ms before the stream's first callback, all of it
            // submitted as the machine reaches it.
            const std::int64_t start = opened - 5 * ms;
            std::vector<float> out;
            std::size_t next = 0;
            auto render = [&](int n, std::int64_t now) {
                for (; next < sound.timeline.changes.size() &&
                       start + sound.timeline.changes[next].at_ns <= now;
                     ++next)
                    stream.submit(sound.timeline.changes[next].divisor,
                                  start + sound.timeline.changes[next].at_ns);
                out.resize(out.size() + std::size_t(n));
                stream.render(out.data() + out.size() - n, n, now);
            };
            std::int64_t now = opened;
            for (int n : fill.first) render(n, now += 20'000);
            for (int k = 1; k * frames < 4 * rate; ++k)
                render(frames, opened + std::int64_t(k) * frames * 1'000'000'000 / rate);
            EXPECT_NEAR(sounding_span(out), sound.planned_ms * samples_per_ms, 1.0);
            EXPECT_EQ(stream.late_changes(), 0u);
        }
}

// The stream let go after a silence and opened again when the next sound is
// asked for: that sound is late by the opening and whole, and the one after
// the next silence on time again, with the stream's own latency.
TEST(SpeakerStream, AfterAReopenedStreamsLateStartTheNextSoundIsOnTime) {
    SpeakerStream stream;
    stream.configure(rate, ServerDevice::frames, false);
    ServerDevice first{0};
    play_through(stream, first, {}, 0, ServerDevice::opened + 2000 * ms);
    ASSERT_TRUE(stream.quiet());

    // Let go; the beep is asked for 3 ms before the new stream asks for its
    // first buffers, and the server starts the stream 30 ms after that.
    stream.configure(rate, ServerDevice::frames, false);
    ServerDevice reopened{30 * ms};
    Timeline two_beeps = subst_beep();
    two_beeps.wait(1000);  // a silence
    two_beeps.on(1000);
    two_beeps.wait(200);
    two_beeps.off();
    const std::int64_t asked = ServerDevice::opened - 3 * ms;
    auto out = play_through(stream, reopened, two_beeps, asked, asked + 5000 * ms);
    std::vector<Edge> steps = steps_in_and_out_of_silence(out);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_NEAR(steps[1].at - steps[0].at, 3000 * samples_per_ms, 1.0);
    EXPECT_NEAR(steps[3].at - steps[2].at, 200 * samples_per_ms, 1.0);
    // The second beep: from its stamp to the moment the device took its
    // first sample (the buffers after the first three come one a buffer's
    // time apart from the server's start), the stream's latency and the
    // synth's half impulse, less the lag of the earliest buffer.
    auto taken_ns = [&](double sample) {
        return ServerDevice::opened + 30 * ms +
               std::int64_t((sample - 3 * ServerDevice::frames) / rate * 1e9);
    };
    double late_ms = double(taken_ns(steps[2].at) - (asked + 4000 * ms)) / 1e6;
    double latency_ms =
        (stream.latency_seconds() * rate + SquareSynth::kernel_half) / samples_per_ms;
    EXPECT_LE(late_ms, latency_ms + 0.1);
    EXPECT_GE(late_ms, latency_ms - 2.1);
    EXPECT_EQ(stream.late_changes(), 0u);
    EXPECT_TRUE(stream.quiet());
}

// SUBST's beep stopped with the process half a second in (Ctrl-Z) and
// continued a second later, the device's callbacks stopped with it; in the
// rest of it the device stalls for 0.4 s (a loaded machine). Each stall ends
// with a burst that fills the device's buffer. The off at the stop is
// stamped before the device has played up to it, the rest from the continue
// to the timeline's shifted end: each part keeps its length to the sample.
TEST(SpeakerStream, ABeepStoppedWithTheProcessKeepsBothPartsLengths) {
    constexpr int frames = 256;
    const std::int64_t on = 2'000'000'000, stop = on + 500 * ms, cont = stop + 1000 * ms;
    const std::int64_t stall = cont + 1000 * ms, stall_ends = stall + 400 * ms;
    const SpeakerChange changes[] = {{on, 1193}, {stop, 0}, {cont, 1193}, {cont + 2500 * ms, 0}};
    SpeakerStream stream;
    stream.configure(rate, frames, false);
    std::vector<float> out;
    std::size_t next = 0;
    auto render = [&](int n, std::int64_t now) {
        for (; next < std::size(changes) && changes[next].at_ns <= now; ++next)
            stream.submit(changes[next].divisor, changes[next].at_ns);
        out.resize(out.size() + std::size_t(n));
        stream.render(out.data() + out.size() - n, n, now);
    };
    const std::int64_t period = std::int64_t(frames) * 1'000'000'000 / rate;
    for (std::int64_t now = on - 100 * ms; now < stop; now += period) render(frames, now);
    render(640, cont);  // the stop submitted its off just before
    for (std::int64_t now = cont + period; now < stall; now += period) render(frames, now);
    render(640, stall_ends);
    for (std::int64_t now = stall_ends + period; now < cont + 3000 * ms; now += period)
        render(frames, now);
    std::vector<Edge> steps = steps_in_and_out_of_silence(out);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_NEAR(steps[1].at - steps[0].at, 500 * samples_per_ms, 1.0);
    EXPECT_NEAR(steps[3].at - steps[2].at, 2500 * samples_per_ms, 1.0);
    EXPECT_EQ(stream.late_changes(), 0u);
}

// A sound that waited for its stream to start, the device having hung while
// it set up or opened: half a second late, it starts late and whole; a second
// and a half late, its time is long past, and nothing of it sounds.
TEST(SpeakerStream, ASoundThatWaitedTooLongForItsStreamIsDropped) {
    constexpr int frames = 256;
    for (std::int64_t waited_ms : {500, 1500}) {
        SCOPED_TRACE("the stream starts " + std::to_string(waited_ms) + " ms after the beep");
        SpeakerStream stream;
        stream.configure(rate, frames, false);
        const std::int64_t asked = 9'000'000'000;
        Timeline beep = subst_beep();
        for (const SpeakerChange& change : beep.changes)
            if (change.at_ns <= waited_ms * ms) stream.submit(change.divisor, asked + change.at_ns);
        std::vector<float> out;
        std::size_t next = 1;
        for (int k = 0; k * frames < 5 * rate; ++k) {
            std::int64_t now =
                asked + waited_ms * ms + std::int64_t(k) * frames * 1'000'000'000 / rate;
            for (; next < beep.changes.size() && asked + beep.changes[next].at_ns <= now; ++next)
                stream.submit(beep.changes[next].divisor, asked + beep.changes[next].at_ns);
            out.resize(out.size() + frames);
            stream.render(out.data() + out.size() - frames, frames, now);
        }
        EXPECT_NEAR(sounding_span(out), waited_ms < 1000 ? 3000 * samples_per_ms : 0, 1.0);
    }
}

#ifdef __linux__
// Where there is no sound device (CI, a remote shell) the speaker must print
// nothing: the terminal is the screen. Run in a child, so the sound
// libraries' state stays out of this process.
bool audio_thread_running() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "jivex-audio") return true;
    }
    return false;
}

TEST(HostSpeaker, OpeningPrintsNothing) {
    int err[2], report[2];
    ASSERT_EQ(pipe(err), 0);
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(err[1], 2);
        close(err[0]), close(err[1]), close(report[0]);
        auto t0 = HostSpeaker::Clock::now();
        auto speaker = open_host_speaker();
        double open_ms =
            std::chrono::duration<double, std::milli>(HostSpeaker::Clock::now() - t0).count();
        speaker->set(238, HostSpeaker::Clock::now());
        // Let the device's set-up finish, whatever it finds.
        for (int i = 0; i < 1000 && audio_thread_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double setup_ms =
            std::chrono::duration<double, std::milli>(HostSpeaker::Clock::now() - t0).count();
        speaker->set(0, HostSpeaker::Clock::now());
        speaker.reset();
        char line[128];
        int n = std::snprintf(line, sizeof line, "%.3f %.1f", open_ms, setup_ms);
        if (write(report[1], line, std::size_t(n)) != n) _exit(2);
        _exit(0);
    }
    close(err[1]), close(report[1]);
    std::string printed, reported;
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, n);
    close(err[0]), close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(printed, "");
    double open_ms = 0, setup_ms = 0;
    std::sscanf(reported.c_str(), "%lf %lf", &open_ms, &setup_ms);
    std::printf("open_host_speaker returned in %.3f ms; the device's set-up ended after %.1f ms\n",
                open_ms, setup_ms);
}
#endif

}  // namespace
