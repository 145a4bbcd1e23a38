// The PC speaker on the host's sound device, through PortAudio. The device
// is opened on a thread of its own, since the library may scan devices for
// seconds; until it plays, changes are dropped. Where there is no device the
// speaker stays silent and nothing reaches the terminal: the sound libraries'
// messages go to silent handlers, and fd 2 is parked on /dev/null while the
// library sets up.
#include "host/speaker.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "host/speaker_render.h"

#ifdef __linux__
#include <pthread.h>
#ifdef JIVEX_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#ifdef JIVEX_HAVE_JACK
#include <jack/jack.h>
#endif
#endif

namespace {

// A multiple of 1000, so that each 1 ms tone is a whole number of samples.
constexpr double preferred_rate = 48000;
// 5.3 ms at 48 kHz: the stream's latency is one buffer plus the wake-up slack.
constexpr unsigned long frames_per_buffer = 256;

#if defined(__linux__) && defined(JIVEX_HAVE_ALSA)
void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#if defined(__linux__) && defined(JIVEX_HAVE_JACK)
void ignore_jack(const char*) {}
#endif

// For the whole run: the libraries also report later events (a server that
// went away, a device unplugged) through these.
void silence_sound_libraries() {
    // Never spawn a JACK server just to find out there is none.
    setenv("JACK_NO_START_SERVER", "1", 1);
#ifdef __linux__
#ifdef JIVEX_HAVE_ALSA
    snd_lib_error_set_handler(ignore_alsa);
#endif
#ifdef JIVEX_HAVE_JACK
    jack_set_error_function(ignore_jack);
    jack_set_info_function(ignore_jack);
#endif
#endif
}

// fd 2 on /dev/null for the object's lifetime. fd 2 may be the terminal
// itself, so it is kept under another number and put back, not reopened.
class QuietStderr {
  public:
    QuietStderr() {
        saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, 2);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

std::int64_t steady_ns(HostSpeaker::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

enum DeviceState : int { opening, playing, failed, abandoned };

// Shared by the speaker and its opening thread, which may outlive it. The
// stream is built on that thread too (its tables take a millisecond or two).
struct Device {
    std::unique_ptr<SpeakerStream> stream;
    int channels = 1;
    PaStream* pa = nullptr;
    bool initialized = false;
    std::atomic<int> state{opening};
};

// The audio callback: no lock, no allocation, no output.
int play(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
         PaStreamCallbackFlags, void* user) {
    auto& device = *static_cast<Device*>(user);
    auto* out = static_cast<float*>(output);
    device.stream->render(out, int(frames), steady_ns(HostSpeaker::Clock::now()));
    // A device that refused mono gets the same sample on every channel,
    // spread in place from the back.
    if (device.channels > 1) {
        for (auto i = frames; i-- > 0;)
            for (int c = device.channels; c-- > 0;) out[i * device.channels + c] = out[i];
    }
    return paContinue;
}

// The device called "default" where the host has one (ALSA's routes through
// whatever sound server runs), or else the host API's default output.
PaDeviceIndex choose_device() {
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info && info->maxOutputChannels > 0 && std::strcmp(info->name, "default") == 0)
            return i;
    }
    return Pa_GetDefaultOutputDevice();
}

PaStream* open_stream(Device& device) {
    PaDeviceIndex index = choose_device();
    if (index == paNoDevice) return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info) return nullptr;
    // Some raw devices refuse mono; some refuse 48 kHz.
    for (int channels : {1, 2}) {
        for (double rate : {preferred_rate, info->defaultSampleRate}) {
            PaStreamParameters params{};
            params.device = index;
            params.channelCount = channels;
            params.sampleFormat = paFloat32;
            params.suggestedLatency = info->defaultLowOutputLatency;
            device.channels = channels;
            device.stream->configure(rate, int(frames_per_buffer), true);
            PaStream* pa = nullptr;
            if (Pa_OpenStream(&pa, nullptr, &params, rate, frames_per_buffer, paNoFlag, play,
                              &device) == paNoError)
                return pa;
        }
    }
    return nullptr;
}

// PortAudio's set-up and tear-down are not thread-safe, and a speaker let go
// while opening leaves its thread to finish alongside a new one.
std::mutex portaudio_setup;

void close_device(Device& device) {
    std::lock_guard lock(portaudio_setup);
    QuietStderr quiet;
    if (device.pa) {
        Pa_StopStream(device.pa);
        Pa_CloseStream(device.pa);
        device.pa = nullptr;
    }
    if (device.initialized) Pa_Terminate();
    device.initialized = false;
}

void open_device(const std::shared_ptr<Device>& device) {
    device->stream = std::make_unique<SpeakerStream>();
    {
        std::lock_guard lock(portaudio_setup);
        QuietStderr quiet;
        if (Pa_Initialize() == paNoError) {
            device->initialized = true;
            device->pa = open_stream(*device);
            if (device->pa && Pa_StartStream(device->pa) != paNoError) {
                Pa_CloseStream(device->pa);
                device->pa = nullptr;
            }
        }
    }
    if (!device->pa) close_device(*device);
    int expected = opening;
    if (!device->state.compare_exchange_strong(expected, device->pa ? playing : failed))
        close_device(*device);  // the speaker was let go meanwhile
}

class PortAudioSpeaker : public HostSpeaker {
  public:
    PortAudioSpeaker() : device_(std::make_shared<Device>()) {
        opener_ = std::thread(open_device, device_);
#ifdef __linux__
        // Named from here, so that it carries the name from the start.
        pthread_setname_np(opener_.native_handle(), "jivex-audio");
#endif
    }

    ~PortAudioSpeaker() override {
        int expected = opening;
        if (device_->state.compare_exchange_strong(expected, abandoned)) {
            // Still setting up: the process should not wait for it to end.
            opener_.detach();
            return;
        }
        opener_.join();
        if (expected == playing) close_device(*device_);
    }

    void set(std::uint16_t divisor, Clock::time_point at) override {
        // Without a device, nothing is queued.
        if (device_->state.load(std::memory_order_acquire) != playing) return;
        device_->stream->submit(divisor, steady_ns(at));
    }

  private:
    std::shared_ptr<Device> device_;
    std::thread opener_;
};

}  // namespace

std::unique_ptr<HostSpeaker> open_host_speaker() {
    silence_sound_libraries();
    return std::make_unique<PortAudioSpeaker>();
}
