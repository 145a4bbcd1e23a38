// The speaker's audio path: what the callback costs while the speaker
// sounds, and how long a change takes from its stamp to its sound, on a
// simulated device and through a real sound server.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/pc.h"
#include "host/timeline.h"
#include "sound/speaker.h"
#include "sound/speaker_stream.h"

namespace {

constexpr double rate = 48000;
constexpr int frames = 256;  // the device buffer speaker.cpp asks for
constexpr std::int64_t buffer_ns = std::int64_t(frames * 1e9 / rate);

using Clock = std::chrono::steady_clock;

// Stamps as the host speaker takes them: nanoseconds on the steady clock.
std::int64_t steady_ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The machine's pause: the timeline's deadline, slept until.
void pause(Timeline& machine, unsigned milliseconds) {
    std::this_thread::sleep_until(machine.advance(milliseconds));
}

// The divisor for a frequency, as the program computes it.
constexpr std::uint16_t divisor_for(unsigned hz) { return std::uint16_t(timer_clock_hz / hz); }
constexpr std::uint16_t divisor_5000 = divisor_for(5000);  // 238: 5013 Hz
constexpr std::uint16_t divisor_500 = divisor_for(500);    // 2386: 500.1 Hz

// The callback's time against the duration of the buffer it fills.
struct CpuShare {
    benchmark::State& state;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~CpuShare() {
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        double played = double(state.iterations()) * frames / rate;
        state.counters["cpu_percent"] = 100 * spent.count() / played;
    }
};

// One callback after another, the clock advancing a buffer each time, with
// a steady tone: 5013 Hz flips the wave 10,000 times a second.
void BM_CallbackWhileToneSounds(benchmark::State& state) {
    SpeakerStream stream;
    stream.configure(rate, frames, state.range(0) != 0);
    std::vector<float> out(frames);
    std::int64_t now = 0;
    stream.submit(std::uint16_t(state.range(1)), 0);
    CpuShare share{state};
    for (auto _ : state) {
        stream.render(out.data(), frames, now);
        benchmark::DoNotOptimize(out.data());
        now += buffer_ns;
    }
}
BENCHMARK(BM_CallbackWhileToneSounds)
    ->ArgNames({"filter", "divisor"})
    ->Args({1, divisor_5000})  // through the speaker filter
    ->Args({0, divisor_5000})  // the wave alone
    ->Args({1, divisor_500});

// The crash noise: a new 1 ms tone every 48 samples, queued as the machine
// would, a few milliseconds ahead of the callback.
void BM_CallbackDuringCrashNoise(benchmark::State& state) {
    SpeakerStream stream;
    stream.configure(rate, frames, true);
    std::vector<float> out(frames);
    std::int64_t now = 0, stamped = 0;
    unsigned seed = 1;
    CpuShare share{state};
    for (auto _ : state) {
        for (; stamped < now + buffer_ns; stamped += 1'000'000) {
            seed = seed * 1103515245u + 12345u;
            unsigned hz = (seed >> 16 & 0x7FFF) * 600 / 32768 + 40;
            stream.submit(divisor_for(hz), stamped);
        }
        stream.render(out.data(), frames, now);
        benchmark::DoNotOptimize(out.data());
        now += buffer_ns;
    }
}
BENCHMARK(BM_CallbackDuringCrashNoise);

void BM_CallbackSilent(benchmark::State& state) {
    SpeakerStream stream;
    stream.configure(rate, frames, true);
    std::vector<float> out(frames);
    std::int64_t now = 0;
    CpuShare share{state};
    for (auto _ : state) {
        stream.render(out.data(), frames, now);
        benchmark::DoNotOptimize(out.data());
        now += buffer_ns;
    }
}
BENCHMARK(BM_CallbackSilent);

// The machine's side: one speaker change into the queue.
void BM_Submit(benchmark::State& state) {
    SpeakerStream stream;
    stream.configure(rate, frames, true);
    std::vector<float> out(SquareSynth::max_chunk);
    std::int64_t at = 0;
    int n = 0;
    for (auto _ : state) {
        stream.submit(std::uint16_t(divisor_5000 + (n & 1)), at);
        at += 1000;
        if (++n == 1024) {  // keep the queue from filling, outside the timing
            state.PauseTiming();
            stream.render(out.data(), SquareSynth::max_chunk, at);
            n = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_Submit);

// Event to sound, in real time: the machine's thread stamps tones on the
// logical timeline and sleeps as the machine does; a second thread stands
// in for the device, woken every buffer by the scheduler, and notes where
// each tone's first step lands. A device that played each buffer the moment
// its callback returned would sound the step at the callback's time plus
// its place in the buffer; a real device adds its own buffering
// (PortAudio's outputLatency) on top.
void BM_EventToSound(benchmark::State& state) {
    constexpr int tones = 60;
    for (auto _ : state) {
        SpeakerStream stream;
        stream.configure(rate, frames, false);
        std::vector<std::int64_t> stamps(tones), sounds(tones);
        std::atomic<bool> done{false};
        std::thread device([&] {
            std::vector<float> out(frames);
            int heard = 0;
            bool sounding = false;
            auto wake = Clock::now();
            while (!done.load()) {
                wake += std::chrono::nanoseconds(buffer_ns);
                std::this_thread::sleep_until(wake);
                auto now = steady_ns(Clock::now());
                stream.render(out.data(), frames, now);
                for (int i = 0; i < frames; ++i) {
                    bool loud = std::abs(out[i]) > SquareSynth::amplitude / 2;
                    if (loud && !sounding && heard < tones)
                        sounds[heard++] = now + std::int64_t(i * 1e9 / rate);
                    if (loud) sounding = true;
                    if (std::abs(out[i]) < 1e-6) sounding = false;
                }
            }
        });
        Timeline machine{std::chrono::milliseconds(10)};
        pause(machine, 100);  // let the device's clock mapping settle
        for (int k = 0; k < tones; ++k) {
            auto at = machine.now();
            stamps[k] = steady_ns(at);
            stream.submit(std::uint16_t(divisor_500 + k), steady_ns(at));  // about 500 Hz
            pause(machine, 20);
            stream.submit(0, steady_ns(machine.now()));
            pause(machine, 13 + k % 7);  // off the buffer's beat
        }
        pause(machine, 100);
        done = true;
        device.join();

        std::vector<double> latency_ms;
        for (int k = 0; k < tones; ++k)
            if (sounds[k] != 0) latency_ms.push_back(double(sounds[k] - stamps[k]) / 1e6);
        std::sort(latency_ms.begin(), latency_ms.end());
        double mean = 0;
        for (double v : latency_ms) mean += v / double(latency_ms.size());
        state.counters["heard"] = double(latency_ms.size());
        state.counters["late"] = stream.late_changes();
        state.counters["fixed_ms"] =
            (stream.latency_seconds() + SquareSynth::kernel_half / rate) * 1e3;
        state.counters["min_ms"] = latency_ms.empty() ? 0 : latency_ms.front();
        state.counters["mean_ms"] = mean;
        state.counters["max_ms"] = latency_ms.empty() ? 0 : latency_ms.back();
        // The spread is what a listener could hear as uneven timing.
        state.counters["spread_ms"] =
            latency_ms.empty() ? 0 : latency_ms.back() - latency_ms.front();
    }
}
BENCHMARK(BM_EventToSound)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Stamp to sound at a real sound server's sink. The host speaker plays
// 500 Hz tones into the server while a recording stream on the sink's
// monitor (the default input, which bench/sound_server.py sets up) notes
// where each begins, timed by the recording's own clock: after each read,
// the newest sample was captured the stream's latency ago, put on the
// steady clock. That time jitters by a few milliseconds from buffer to
// buffer and is wrong for the first second or two of a recording, so the
// tones start only once it holds still, and each buffer is placed by the
// median over its neighbours. Tones 250-400 ms apart find the stream open;
// tones after the stream has been let go find it closed, and their change
// itself asks for it again (no key before them): the worst case, as every
// sound in the program follows a key. Without a server (XDG_RUNTIME_DIR
// holding none) this is skipped.
struct SinkRecording {
    static constexpr std::size_t capacity = 90 * 48000;  // a minute and a half
    std::unique_ptr<float[]> samples{new float[capacity]};
    // Each buffer's capture time on the steady clock, less its place in the
    // recording: the same for every buffer if the timing were exact.
    std::unique_ptr<std::int64_t[]> offset_ns{new std::int64_t[capacity / frames]};
    std::atomic<std::size_t> buffers{0};
    std::atomic<bool> done{false};

    static std::int64_t place_ns(std::size_t sample) { return std::int64_t(sample * 1e9 / rate); }
    // The offset that buffer k's neighbours agree on.
    std::int64_t offset_at(std::size_t k, std::size_t count, std::size_t reach = 32) const {
        std::size_t from = k > reach ? k - reach : 0, to = std::min(count, k + reach + 1);
        std::vector<std::int64_t> near(&offset_ns[from], &offset_ns[to]);
        std::nth_element(near.begin(), near.begin() + near.size() / 2, near.end());
        return near[near.size() / 2];
    }
    // The recording's timing holds still: the last second's offset and the
    // one before agree within half a millisecond.
    bool steady() const {
        constexpr std::size_t second = std::size_t(rate / frames);
        std::size_t count = buffers.load(std::memory_order_acquire);
        if (count < 3 * second) return false;
        return std::abs(offset_at(count - second / 2, count, second / 2) -
                        offset_at(count - 3 * second / 2, count, second / 2)) < 500'000;
    }

    // Reads the monitor until done, a buffer at a time.
    void record(pa_simple* in) {
        for (std::size_t k = 0; !done.load() && (k + 1) * frames <= capacity; ++k) {
            if (pa_simple_read(in, &samples[k * frames], frames * sizeof(float), nullptr) < 0)
                return;
            std::int64_t now = steady_ns(Clock::now());
            std::int64_t captured = now - std::int64_t(pa_simple_get_latency(in, nullptr)) * 1000;
            offset_ns[k] = captured - place_ns((k + 1) * frames);
            buffers.store(k + 1, std::memory_order_release);
        }
    }
};

constexpr pa_sample_spec mono_float{PA_SAMPLE_FLOAT32NE, std::uint32_t(rate), 1};

// A recording stream on the default input, a buffer per read.
pa_simple* open_recording() {
    pa_buffer_attr attributes{std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1),
                              std::uint32_t(-1), frames * sizeof(float)};
    return pa_simple_new(nullptr, "speaker_bench", PA_STREAM_RECORD, nullptr, "sink", &mono_float,
                         nullptr, &attributes, nullptr);
}

// "Buffer Latency" plus "Sink Latency" of the server's playback stream (the
// speaker's, the only one), as the server itself reports them at this moment:
// the buffer's part rises and falls as the stream's callback fills it.
double server_reported_latency_ms() {
    FILE* out = popen("LC_ALL=C pactl list sink-inputs 2>/dev/null", "r");
    if (!out) return 0;
    double total = 0;
    char line[256];
    for (int seen = 0; std::fgets(line, sizeof line, out) && seen < 2;) {
        double usec = 0;
        if (std::sscanf(line, " Buffer Latency: %lf usec", &usec) == 1 ||
            std::sscanf(line, " Sink Latency: %lf usec", &usec) == 1) {
            total += usec / 1000;
            ++seen;
        }
    }
    pclose(out);
    return total;
}

// Whether the server holds a playback stream now.
bool stream_open() {
    FILE* out = popen("pactl list short sink-inputs 2>/dev/null", "r");
    if (!out) return false;
    char line[256];
    bool any = std::fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    return any;
}

// What the speaker does to take the device again after a silence, and more
// (the simple API also connects anew each time): open a playback stream and
// play a buffer into it; the slowest of five, in ms.
double slowest_opening_ms() {
    double slowest = 0;
    std::vector<float> silence(frames);
    for (int k = 0; k < 5; ++k) {
        auto start = Clock::now();
        pa_simple* out = pa_simple_new(nullptr, "speaker_bench", PA_STREAM_PLAYBACK, nullptr,
                                       "opening", &mono_float, nullptr, nullptr, nullptr);
        if (!out) return -1;
        bool wrote =
            pa_simple_write(out, silence.data(), silence.size() * sizeof(float), nullptr) == 0;
        std::chrono::duration<double, std::milli> took = Clock::now() - start;
        slowest = std::max(slowest, took.count());
        pa_simple_free(out);
        if (!wrote) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return slowest;
}

void BM_SoundAtTheSink(benchmark::State& state) {
    pa_simple* probe = open_recording();
    if (!probe) {
        state.SkipWithError("no sound server (run through bench/sound_server.py)");
        return;
    }
    pa_simple_free(probe);
    for (auto _ : state) {
        double opening_ms = slowest_opening_ms();
        if (opening_ms < 0) {
            state.SkipWithError("cannot open a stream on the default output");
            return;
        }
        SinkRecording recording;
        pa_simple* in = open_recording();
        std::thread recorder([&] { recording.record(in); });
        for (int k = 0; k < 60 && !recording.steady(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        auto stop_recording = [&] {
            recording.done = true;
            recorder.join();
            pa_simple_free(in);
        };
        if (!recording.steady()) {
            stop_recording();
            state.SkipWithError("the recording's timing never held still");
            return;
        }

        auto speaker = open_host_speaker();
        struct Tone {
            std::int64_t stamp;
            bool after_silence;
        };
        std::vector<Tone> tones;
        double reported_ms = 0;  // the mean of what the server says between tones
        int reports = 0;
        auto play = [&](bool after_silence) {
            auto at = Clock::now();
            tones.push_back({steady_ns(at), after_silence});
            speaker->set(divisor_500, at);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            speaker->set(0, Clock::now());
        };
        constexpr int open_tones = 20, reopened_tones = 5;
        // The first key sets the device up and opens its stream.
        speaker->wake();
        for (int k = 0; k < 100 && !stream_open(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int k = 0; k < open_tones; ++k) {
            play(false);
            auto next = Clock::now() + std::chrono::milliseconds(250 + 7 * k);
            if (k >= 2) {
                reported_ms += server_reported_latency_ms();
                ++reports;
            }
            std::this_thread::sleep_until(next);
        }
        for (int k = 0; k < reopened_tones; ++k) {
            // Until the stream has been let go after the silence.
            for (int wait = 0; wait < 100 && stream_open(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            play(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        speaker.reset();
        stop_recording();

        // Each tone's first loud sample, at or after its stamp.
        std::size_t buffers = recording.buffers.load(std::memory_order_acquire);
        std::vector<double> open_ms, reopened_ms;
        std::size_t from = 0;
        for (const Tone& tone : tones) {
            for (std::size_t i = from; i < buffers * frames; ++i) {
                if (std::abs(recording.samples[i]) < SquareSynth::amplitude / 4) continue;
                std::int64_t at =
                    recording.offset_at(i / frames, buffers) + SinkRecording::place_ns(i);
                if (at < tone.stamp) continue;
                (tone.after_silence ? reopened_ms : open_ms)
                    .push_back(double(at - tone.stamp) / 1e6);
                from = i + std::size_t(0.1 * rate);  // past this tone
                break;
            }
        }
        auto mean = [](const std::vector<double>& v) {
            double sum = 0;
            for (double x : v) sum += x;
            return v.empty() ? 0 : sum / double(v.size());
        };
        auto most = [](const std::vector<double>& v) {
            return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
        };
        SpeakerStream simulated;
        simulated.configure(rate, frames, true);
        state.counters["fixed_ms"] =
            (simulated.latency_seconds() + SquareSynth::kernel_half / rate) * 1e3;
        state.counters["server_reported_ms"] = reports ? reported_ms / reports : 0;
        state.counters["opening_ms"] = opening_ms;
        state.counters["open_tones"] = open_tones;
        state.counters["open_heard"] = double(open_ms.size());
        state.counters["open_mean_ms"] = mean(open_ms);
        state.counters["open_max_ms"] = most(open_ms);
        state.counters["reopened_tones"] = reopened_tones;
        state.counters["reopened_heard"] = double(reopened_ms.size());
        state.counters["reopened_mean_ms"] = mean(reopened_ms);
        state.counters["reopened_max_ms"] = most(reopened_ms);
    }
}
BENCHMARK(BM_SoundAtTheSink)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
