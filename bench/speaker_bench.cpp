// The speaker's audio path: what the callback costs while the speaker
// sounds, and how long a change takes from its stamp to its sound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "host/speaker_render.h"
#include "host/timeline.h"

namespace {

constexpr double rate = 48000;
constexpr int frames = 256;  // the device buffer speaker.cpp asks for
constexpr std::int64_t buffer_ns = std::int64_t(frames * 1e9 / rate);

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
// a steady tone: 5013 Hz (divisor 238) flips the wave 10,000 times a second.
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
    ->Args({1, 238})    // 5013 Hz through the speaker filter
    ->Args({0, 238})    // 5013 Hz, the wave alone
    ->Args({1, 2386});  // 500 Hz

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
            stream.submit(std::uint16_t(1'193'182 / hz), stamped);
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
        stream.submit(std::uint16_t(238 + (n & 1)), at);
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
    using Clock = std::chrono::steady_clock;
    auto ns = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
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
                auto now = ns(Clock::now());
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
        Timeline machine;
        machine.delay(100);  // let the device's clock mapping settle
        for (int k = 0; k < tones; ++k) {
            auto at = machine.now();
            stamps[k] = ns(at);
            stream.submit(std::uint16_t(2386 + k), ns(at));  // about 500 Hz
            machine.delay(20);
            stream.submit(0, ns(machine.now()));
            machine.delay(13 + k % 7);  // off the buffer's beat
        }
        machine.delay(100);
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

}  // namespace

BENCHMARK_MAIN();
