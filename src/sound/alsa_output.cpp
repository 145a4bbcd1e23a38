// The speaker on ALSA's "default" device, where no sound server answers:
// one PCM opened by name, no device list, written from the device's thread.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "sound/library.h"
#include "sound/output.h"

namespace {

// The functions used, bound by name when the library is loaded.
// clang-format off
#define JIVEX_ALSA_FUNCTIONS(X) \
    X(snd_lib_error_set_handler) \
    X(snd_config_update_ref) \
    X(snd_config_unref) \
    X(snd_config_search_definition) \
    X(snd_config_search) \
    X(snd_config_get_string) \
    X(snd_config_delete) \
    X(snd_pcm_open) \
    X(snd_pcm_close) \
    X(snd_pcm_set_params) \
    X(snd_pcm_get_params) \
    X(snd_pcm_wait) \
    X(snd_pcm_avail_update) \
    X(snd_pcm_writei) \
    X(snd_pcm_recover) \
    X(snd_pcm_drop) \
    X(snd_pcm_drain)
// clang-format on

struct Alsa {
#define JIVEX_SLOT(name) decltype(&::name) name = nullptr;
    JIVEX_ALSA_FUNCTIONS(JIVEX_SLOT)
#undef JIVEX_SLOT
};

void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}

// Null where the library or one of its functions is missing. Its messages
// go to a silent handler for the whole run: it reports later events too.
const Alsa* alsa() {
    static const Alsa* loaded = []() -> const Alsa* {
        static Alsa api;
        void* library = load_library("libasound.so.2");
        if (!library) return nullptr;
#define JIVEX_BIND(name)                                                                           \
    if (!bind(library, api.name, #name)) return nullptr;
        JIVEX_ALSA_FUNCTIONS(JIVEX_BIND)
#undef JIVEX_BIND
        api.snd_lib_error_set_handler(ignore_alsa);
        return &api;
    }();
    return loaded;
}

// Plugins that are a sound server's client: with no server answering, they
// would start one (and leave its files behind) or wait for one. PipeWire's
// is its native client, beside its PulseAudio server that we reach directly.
constexpr std::string_view server_plugins[] = {"pulse", "pipewire", "jack", ""};

// What ALSA's "default" is defined as, without opening it; false where it
// is a sound server's plugin or is not defined at all.
bool default_is_a_device(const Alsa& a) {
    snd_config_t* top = nullptr;
    if (a.snd_config_update_ref(&top) < 0) return false;
    snd_config_t* definition = nullptr;
    bool device = a.snd_config_search_definition(top, "pcm", "default", &definition) >= 0;
    if (device) {
        snd_config_t* type = nullptr;
        const char* name = nullptr;
        if (a.snd_config_search(definition, "type", &type) >= 0 &&
            a.snd_config_get_string(type, &name) >= 0)
            for (std::string_view plugin : server_plugins)
                if (!plugin.empty() && plugin == name) device = false;
        a.snd_config_delete(definition);
    }
    a.snd_config_unref(top);
    return device;
}

// A multiple of 1000, so that each 1 ms tone is a whole number of samples.
constexpr unsigned rate = 48000;
// What the device holds: the period is a quarter of it, 5.3 ms, the step
// of the stream's clock.
constexpr unsigned latency_us = 21333;

struct Format {
    snd_pcm_format_t sample;
    int channels;
};
// Most devices take the first; the plug layer in front of a raw device
// converts; some raw devices take only 16 bits, or only two channels.
constexpr Format formats[] = {{SND_PCM_FORMAT_FLOAT_LE, 1},
                              {SND_PCM_FORMAT_S16_LE, 1},
                              {SND_PCM_FORMAT_FLOAT_LE, 2},
                              {SND_PCM_FORMAT_S16_LE, 2},
                              {SND_PCM_FORMAT_UNKNOWN, 0}};

class AlsaOutput : public Output {
  public:
    explicit AlsaOutput(const Alsa& a) : a_(a) {}
    ~AlsaOutput() override { close(); }

    // ALSA's "default", opened in a format it takes. Some plugins open what
    // they write to only once the format is set (the file plugin, its file):
    // a device that hangs there does so while it sets up, which the speaker
    // gives up on after its bound.
    bool open() {
        if (a_.snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
            pcm_ = nullptr;
            return false;
        }
        format_ = formats;
        for (; format_->channels; ++format_)
            if (a_.snd_pcm_set_params(pcm_, format_->sample, SND_PCM_ACCESS_RW_INTERLEAVED,
                                      unsigned(format_->channels), rate, 1, latency_us) == 0)
                break;
        if (!format_->channels || a_.snd_pcm_get_params(pcm_, &buffer_, &period_) < 0 ||
            period_ == 0) {
            close();
            return false;
        }
        return true;
    }

    bool play(SpeakerStream& stream, Playing& playing) override {
        if (!pcm_ && !open()) return false;
        stream.configure(rate, int(period_), true);
        bool ok = write_until_over(stream, playing);
        close();
        return ok;
    }

  private:
    void close() {
        if (!pcm_) return;
        a_.snd_pcm_drop(pcm_);
        a_.snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }

    bool write_until_over(SpeakerStream& stream, Playing& playing) {
        const Format& format = *format_;
        snd_pcm_uframes_t period = period_, buffer = buffer_;
        std::vector<float> mono(period);
        std::vector<char> frames(period * std::size_t(format.channels) * 4);
        // A device that takes samples faster than it could play them (a
        // file, the null device) is fed no further ahead than its buffer.
        auto started = OutputClock::now();
        std::uint64_t written = 0;
        auto buffer_time = std::chrono::nanoseconds(std::int64_t(double(buffer) * 1e9 / rate));
        for (;;) {
            OutputClock::time_point recheck;
            if (playing.over(recheck)) {
                // At the end, what the device holds (a buffer, 21 ms) is played.
                if (OutputClock::time_point by; playing.ending(by)) a_.snd_pcm_drain(pcm_);
                return true;
            }
            auto due =
                started + std::chrono::nanoseconds(std::int64_t(double(written) * 1e9 / rate));
            if (due > OutputClock::now() + buffer_time)
                std::this_thread::sleep_until(due - buffer_time);
            // A device that plays nothing for this long wakes the loop all
            // the same, so that the speaker can let it go.
            int waited = a_.snd_pcm_wait(pcm_, 100);
            snd_pcm_sframes_t room = a_.snd_pcm_avail_update(pcm_);
            if (waited < 0 || room < 0) {
                if (a_.snd_pcm_recover(pcm_, waited < 0 ? waited : int(room), 1) < 0) return false;
                continue;
            }
            if (snd_pcm_uframes_t(room) < period) continue;
            stream.render(mono.data(), int(period), steady_ns(OutputClock::now()));
            encode(mono, format, frames);
            snd_pcm_sframes_t n = a_.snd_pcm_writei(pcm_, frames.data(), period);
            if (n < 0 && a_.snd_pcm_recover(pcm_, int(n), 1) < 0) return false;
            written += period;
        }
    }

    static void encode(const std::vector<float>& mono, const Format& format,
                       std::vector<char>& out) {
        std::size_t k = 0;
        for (float sample : mono) {
            for (int c = 0; c < format.channels; ++c) {
                if (format.sample == SND_PCM_FORMAT_FLOAT_LE) {
                    std::memcpy(&out[k], &sample, 4);
                    k += 4;
                } else {
                    auto v = std::int16_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
                    std::memcpy(&out[k], &v, 2);
                    k += 2;
                }
            }
        }
    }

    const Alsa& a_;
    snd_pcm_t* pcm_ = nullptr;
    const Format* format_ = formats;
    snd_pcm_uframes_t buffer_ = 0, period_ = 0;
};

}  // namespace

std::unique_ptr<Output> open_alsa_output() {
    const Alsa* a = alsa();
    if (!a || !default_is_a_device(*a)) return nullptr;
    auto output = std::make_unique<AlsaOutput>(*a);
    if (!output->open()) return nullptr;
    return output;
}
