// The PC speaker on the host's sound device, through PortAudio. A thread of
// its own sets the library up (it may scan devices for seconds), opens the
// stream, lets it go after a silence and opens it again at the next key or
// change: an open stream runs its callback and the sound server's client
// hundreds of times a second, and a laptop pays for that in battery. Changes
// wait in the stream's queue while a device opens, and a sound that could not
// start on time starts late and whole. Where there is no device the speaker
// stays silent and nothing reaches the terminal: the sound libraries'
// messages go to silent handlers, and fd 2 is parked on /dev/null while the
// library sets up, opens or closes.
#include "sound/speaker.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "sound/speaker_render.h"

#if defined(__SANITIZE_ADDRESS__)
#define JIVEX_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JIVEX_LEAK_CHECKER 1
#endif
#endif
#ifdef JIVEX_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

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
// Silence after which the stream is let go. Opening it again takes 2-3 ms,
// which the stream's latency mostly hides, and a key starts it before the
// sound that follows; every VERIFY pause (640 ms) stays well inside.
constexpr auto idle_close = std::chrono::seconds(2);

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

using Clock = HostSpeaker::Clock;

std::int64_t steady_ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// setting_up: the library starts (changes queue up); open: the stream plays;
// closed: let go after a silence (a change or a key asks for it again);
// failed: no device, silent for good.
enum DeviceState : int { setting_up, open, closed, failed };

// Shared by the speaker and its thread, which may outlive it. The stream
// takes changes from the start; its tables are built on that thread, when
// the first device stream is configured.
struct Device {
    SpeakerStream stream;
    int channels = 1;
    PaStream* pa = nullptr;
    std::atomic<int> state{setting_up};
    // The last change or key, on the steady clock: the silence counts from it.
    std::atomic<std::int64_t> active_ns{0};

    std::mutex mutex;  // for the two flags below; never held across a library call
    std::condition_variable changed;
    bool open_asked = false;
    bool quitting = false;
};

// The audio callback: no lock, no allocation, no output.
int play(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
         PaStreamCallbackFlags, void* user) {
    auto& device = *static_cast<Device*>(user);
    auto* out = static_cast<float*>(output);
    device.stream.render(out, int(frames), steady_ns(Clock::now()));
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
            device.stream.configure(rate, int(frames_per_buffer), true);
            PaStream* pa = nullptr;
            if (Pa_OpenStream(&pa, nullptr, &params, rate, frames_per_buffer, paNoFlag, play,
                              &device) == paNoError)
                return pa;
        }
    }
    return nullptr;
}

// PortAudio's set-up and tear-down are not thread-safe, and a speaker let go
// while setting up leaves its thread to finish alongside a new one.
std::mutex portaudio_setup;

bool start_stream(Device& device) {
    std::lock_guard lock(portaudio_setup);
    QuietStderr quiet;
    device.pa = open_stream(device);
    if (device.pa && Pa_StartStream(device.pa) != paNoError) {
        Pa_CloseStream(device.pa);
        device.pa = nullptr;
    }
    return device.pa != nullptr;
}

void close_stream(Device& device) {
    std::lock_guard lock(portaudio_setup);
    QuietStderr quiet;
    if (!device.pa) return;
    // Nothing left to hear: what the device still holds is silence.
    Pa_AbortStream(device.pa);
    Pa_CloseStream(device.pa);
    device.pa = nullptr;
}

// The stream is let go once nothing has sounded or been asked for since
// idle_close; false when it must stay (the silence has not come, or the
// program is ending).
bool wait_for_silence(Device& device) {
    auto not_before = Clock::now();
    std::unique_lock lock(device.mutex);
    for (;;) {
        if (device.quitting) return false;
        Clock::time_point active{std::chrono::nanoseconds(device.active_ns.load())};
        auto deadline = std::max(active + idle_close, not_before);
        if (Clock::now() < deadline) {
            device.changed.wait_until(lock, deadline);
            continue;
        }
        // Marked closed before looking: a change submitted from here on asks
        // for the stream again, and one submitted before is seen below.
        device.state.store(closed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (device.stream.quiet()) return true;
        device.state.store(open);
        // A tone longer than the silence (SUBST's three seconds): look again.
        not_before = Clock::now() + idle_close;
    }
}

// Until a change or a key asks for the stream; false when the program ends.
bool wait_for_request(Device& device) {
    std::unique_lock lock(device.mutex);
    device.changed.wait(lock, [&] { return device.open_asked || device.quitting; });
    device.open_asked = false;
    return !device.quitting;
}

// The device scan: ALSA loads a plugin for each device it knows of and
// unloads it again. Libraries under its A52 plugin (libgomp and pixman,
// through libavcodec) allocate in their constructors, and once they are
// unloaded a leak checker takes those blocks for lost; in a sanitizer build
// it is told to ignore what the scan allocates, and nothing else.
bool initialize_library() {
#ifdef JIVEX_LEAK_CHECKER
    __lsan::ScopedDisabler library_allocations;
#endif
    return Pa_Initialize() == paNoError;
}

void run_device(const std::shared_ptr<Device>& device) {
    bool initialized;
    {
        std::lock_guard lock(portaudio_setup);
        QuietStderr quiet;
        initialized = initialize_library();
    }
    bool playing = initialized && start_stream(*device);
    if (playing) {
        device->state.store(open);
        for (;;) {
            if (!wait_for_silence(*device)) break;
            close_stream(*device);
            if (!wait_for_request(*device)) break;
            device->state.store(open);
            if (!start_stream(*device)) {
                // The device went away: what waited is dropped, and the next
                // change or key tries again.
                device->stream.discard();
                device->state.store(closed);
            }
        }
    } else {
        device->state.store(failed);
        device->stream.discard();
    }
    close_stream(*device);
    std::lock_guard lock(portaudio_setup);
    QuietStderr quiet;
    if (initialized) Pa_Terminate();
}

class PortAudioSpeaker : public HostSpeaker {
  public:
    PortAudioSpeaker() : device_(std::make_shared<Device>()) {
        device_->active_ns = steady_ns(Clock::now());
        thread_ = std::thread(run_device, device_);
#ifdef __linux__
        // Named from here, so that it carries the name from the start.
        pthread_setname_np(thread_.native_handle(), "jivex-audio");
#endif
    }

    ~PortAudioSpeaker() override {
        {
            std::lock_guard lock(device_->mutex);
            device_->quitting = true;
        }
        device_->changed.notify_one();
        // Still setting up: the process should not wait for it to end.
        if (device_->state.load() == setting_up)
            thread_.detach();
        else
            thread_.join();
    }

    void set(std::uint16_t divisor, Clock::time_point at) override {
        // Without a device, nothing is queued.
        if (device_->state.load() == failed) return;
        device_->stream.submit(divisor, steady_ns(at));
        wake();
    }

    void wake() override {
        device_->active_ns = steady_ns(Clock::now());
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (device_->state.load() != closed) return;
        {
            // Held only by the device's thread between its waits: never long.
            std::lock_guard lock(device_->mutex);
            device_->open_asked = true;
        }
        device_->changed.notify_one();
    }

  private:
    std::shared_ptr<Device> device_;
    std::thread thread_;
};

// Logged in from elsewhere: the sound devices here belong to this machine,
// not to the user's, and a sound server contacted for a guest may even be
// started for it. Only a server the user names (one forwarded over the
// link, say) is theirs.
bool remote_session() {
    bool remote = std::getenv("SSH_CONNECTION") || std::getenv("SSH_TTY");
    return remote && !std::getenv("PULSE_SERVER");
}

}  // namespace

std::unique_ptr<HostSpeaker> open_host_speaker() {
    // Silent: the machine keeps its timing on its own timeline.
    if (remote_session()) return nullptr;
    silence_sound_libraries();
    return std::make_unique<PortAudioSpeaker>();
}
