// The page's speaker synthesis (speaker_synth.wasm), for the speaker's
// samples (page/speaker_samples.js): the sound device's own SquareSynth and
// SpeakerFilter at the audio context's rate, built on their own with
// nothing of the shell and no C library beyond memory and rounding.
#include <cstddef>

#include "host/square_synth.h"

namespace {
SquareSynth synth;
SpeakerFilter filter;
float rendered[SquareSynth::max_chunk];

// The one allocation is the scratch that the step table is built in, once:
// a bump over a fixed arena serves it, and free gives nothing back.
alignas(16) unsigned char arena[128 * 1024];
std::size_t arena_used = 0;
}  // namespace

extern "C" {
// The browser's own sine and cosine, for the step table and the filter's
// coefficients at start: the C library's would bring its argument
// reduction for huge angles (half the module's size) to two calls.
__attribute__((import_module("Math"), import_name("sin"))) double math_sin(double);
__attribute__((import_module("Math"), import_name("cos"))) double math_cos(double);
double sin(double x) { return math_sin(x); }
double cos(double x) { return math_cos(x); }

void* malloc(std::size_t size) {
    size = (size + 15) & ~std::size_t(15);
    if (size > sizeof arena - arena_used) return nullptr;
    void* block = arena + arena_used;
    arena_used += size;
    return block;
}
void free(void*) {}
}

// Without the C++ library's, which would call a new-handler and exit
// through the system interface: the arena never runs out, as its size
// is fixed by the table's.
void* operator new(std::size_t size) {
    if (void* block = malloc(size)) return block;
    __builtin_trap();
}
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}

extern "C" {

// A new speaker, silent, at this many samples a second; where its samples
// are written.
__attribute__((export_name("start"))) float* start(double sample_rate) {
    synth = SquareSynth(sample_rate);
    filter.configure(sample_rate);
    return rendered;
}
// From sample position `at` on (fractional, in order), timer_oscillator_hz / divisor; 0 is off.
__attribute__((export_name("change"))) void change(int divisor, double at) {
    synth.change(static_cast<std::uint16_t>(divisor), at);
}
// The next `frames` samples (at most SquareSynth::max_chunk) into rendered.
__attribute__((export_name("render"))) void render(int frames) {
    synth.render(rendered, frames, &filter);
}
__attribute__((export_name("silent"))) int silent() { return synth.silent() ? 1 : 0; }
}
