// The speaker through the sound server's own client library, its
// asynchronous API on a main loop that the device's thread runs itself.
// PulseAudio's native protocol is also PipeWire's (pipewire-pulse). The
// client is told where the server is and which cookie to read, so that it
// never starts a server, never searches HOME or /tmp for one and never
// writes a cookie into the user's home.
#include <pulse/pulseaudio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "sound/library.h"
#include "sound/output.h"
#include "sound/room.h"

namespace {

// The functions used, bound by name when the library is loaded.
// clang-format off
#define JIVEX_PULSE_FUNCTIONS(X) \
    X(pa_mainloop_new) \
    X(pa_mainloop_free) \
    X(pa_mainloop_get_api) \
    X(pa_mainloop_prepare) \
    X(pa_mainloop_poll) \
    X(pa_mainloop_dispatch) \
    X(pa_mainloop_wakeup) \
    X(pa_context_new) \
    X(pa_context_unref) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_get_state) \
    X(pa_context_load_cookie_from_file) \
    X(pa_stream_new) \
    X(pa_stream_unref) \
    X(pa_stream_connect_playback) \
    X(pa_stream_disconnect) \
    X(pa_stream_get_state) \
    X(pa_stream_set_write_callback) \
    X(pa_stream_begin_write) \
    X(pa_stream_write) \
    X(pa_stream_get_sample_spec) \
    X(pa_stream_drain) \
    X(pa_stream_update_timing_info) \
    X(pa_operation_get_state) \
    X(pa_operation_unref)
// clang-format on

struct Pulse {
#define JIVEX_SLOT(name) decltype(&::name) name = nullptr;
    JIVEX_PULSE_FUNCTIONS(JIVEX_SLOT)
#undef JIVEX_SLOT
};

// Null where the library or one of its functions is missing.
const Pulse* pulse() {
    static const Pulse* loaded = []() -> const Pulse* {
        static Pulse api;
        void* library = load_library("libpulse.so.0");
        if (!library) return nullptr;
#define JIVEX_BIND(name)                                                                           \
    if (!bind(library, api.name, #name)) return nullptr;
        JIVEX_PULSE_FUNCTIONS(JIVEX_BIND)
#undef JIVEX_BIND
        return &api;
    }();
    return loaded;
}

// A multiple of 1000, so that each 1 ms tone is a whole number of samples;
// the server's own rate is taken where it differs (no resampling there).
constexpr std::uint32_t preferred_rate = 48000;
// The server asks for this much at a time: the stream's clock steps by it,
// and the speaker's latency is one of these plus the wake-up slack.
constexpr int frames_per_request = 256;
// What the server holds for the stream: one request in hand, one coming.
constexpr int frames_held = 3 * frames_per_request;
// A stream the server has not asked anything of for this long...
constexpr auto request_gap = std::chrono::milliseconds(200);
// ...is asked whether it is still there, and gets this long to answer.
constexpr auto answer_wait = std::chrono::seconds(1);

bool socket_at(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 && S_ISSOCK(s.st_mode);
}

// Where the session's server listens: what PULSE_SERVER says, or the
// sockets in their places (the user's runtime folder, then the system-wide
// server's). Empty where there is none.
std::string server_address() {
    if (const char* named = std::getenv("PULSE_SERVER")) return named;
    std::string runtime;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        runtime = dir;
    else
        runtime = "/run/user/" + std::to_string(getuid());
    std::string address;
    for (const std::string& socket : {runtime + "/pulse/native", std::string("/run/pulse/native")})
        if (socket_at(socket)) address += (address.empty() ? "unix:" : " unix:") + socket;
    return address;
}

// The user's cookie where there is one: a server elsewhere (PULSE_SERVER)
// may ask for it. Otherwise 256 zero bytes from /dev/zero, which the
// library takes as a cookie as it stands, where its own default would
// create one in the home; a server on this machine knows its user by the
// socket anyway.
std::string cookie_file() {
    std::string config;
    if (const char* dir = std::getenv("XDG_CONFIG_HOME"); dir && *dir)
        config = dir;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = std::string(home) + "/.config";
    std::string candidates[] = {
        config.empty() ? "" : config + "/pulse/cookie",
        std::getenv("HOME") ? std::string(std::getenv("HOME")) + "/.pulse-cookie" : ""};
    for (const std::string& file : candidates)
        if (!file.empty() && access(file.c_str(), R_OK | W_OK) == 0) return file;
    return "/dev/zero";
}

std::int64_t steady_ns(OutputClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Microseconds until `t`, as the main loop's poll takes them: 0 to 1 s.
int microseconds_until(OutputClock::time_point t) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(t - OutputClock::now());
    return int(std::clamp<std::int64_t>(left.count(), 0, 1'000'000));
}

class PulseOutput : public Output {
  public:
    PulseOutput(const Pulse& pa, pa_mainloop* loop, std::string address)
        : pa_(pa), loop_(loop), address_(std::move(address)) {}

    ~PulseOutput() override {
        drop_context();
        pa_.pa_mainloop_free(loop_);
    }

    // Connected by the deadline, or given up.
    bool connect(OutputClock::time_point deadline) {
        drop_context();
        context_ = pa_.pa_context_new(pa_.pa_mainloop_get_api(loop_), "Jivex");
        if (!context_) return false;
        if (pa_.pa_context_load_cookie_from_file(context_, cookie_file().c_str()) < 0) return false;
        if (pa_.pa_context_connect(context_, address_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return run_until([&] { return context_ready(); }, deadline);
    }

    bool play(SpeakerStream& stream, Playing& playing) override {
        // What the server said while the stream was let go; a server that
        // went away and came back meanwhile is connected to again.
        if (!room_to_spare()) return false;
        iterate(0);
        if (!context_ready() && !connect(OutputClock::now() + std::chrono::seconds(1)))
            return false;
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, preferred_rate, 1};
        pa_stream* s = pa_.pa_stream_new(context_, "Speaker", &spec, nullptr);
        if (!s) return false;
        constexpr auto bytes = [](int frames) { return std::uint32_t(frames * sizeof(float)); };
        pa_buffer_attr attributes{std::uint32_t(-1), bytes(frames_held), std::uint32_t(-1),
                                  bytes(frames_per_request), std::uint32_t(-1)};
        stream_ = &stream;
        configured_ = false;
        last_request_ = OutputClock::now();
        pa_.pa_stream_set_write_callback(s, write_to, this);
        bool ok = pa_.pa_stream_connect_playback(
                      s, nullptr, &attributes,
                      pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE), nullptr,
                      nullptr) == 0;
        auto opened_by = OutputClock::now() + std::chrono::seconds(2);
        Probe probe;
        while (ok) {
            pa_stream_state_t state = pa_.pa_stream_get_state(s);
            if (!PA_STREAM_IS_GOOD(state) || !context_ready()) {
                ok = false;
                break;
            }
            OutputClock::time_point recheck;
            if (state == PA_STREAM_READY) {
                if (playing.over(recheck)) break;
                if (!answering(s, probe, recheck)) {
                    ok = false;
                    break;
                }
            } else {
                // A server that takes this long to open a stream is hung.
                if (OutputClock::now() >= opened_by) {
                    ok = false;
                    break;
                }
                recheck = opened_by;
            }
            if (!iterate(microseconds_until(recheck))) ok = false;
        }
        if (probe.operation) pa_.pa_operation_unref(probe.operation);
        pa_.pa_stream_set_write_callback(s, nullptr, nullptr);
        if (OutputClock::time_point by; ok && playing.ending(by)) drain(s, by, playing);
        pa_.pa_stream_disconnect(s);
        pa_.pa_stream_unref(s);
        stream_ = nullptr;
        // The disconnect on its way to the server, without waiting for it.
        iterate(0);
        return ok;
    }

    void interrupt() override { pa_.pa_mainloop_wakeup(loop_); }

  private:
    // A question to a server that has stopped asking for samples.
    struct Probe {
        pa_operation* operation = nullptr;
        OutputClock::time_point sent{};
    };

    // Whether the server still answers. One that renders far ahead stops
    // asking for a while, and so does one that hangs: past a while without
    // a request it is asked for the stream's timing, and one that does not
    // answer within answer_wait counts as gone.
    bool answering(pa_stream* s, Probe& probe, OutputClock::time_point& recheck) {
        auto now = OutputClock::now();
        if (probe.operation &&
            pa_.pa_operation_get_state(probe.operation) != PA_OPERATION_RUNNING) {
            pa_.pa_operation_unref(probe.operation);
            probe.operation = nullptr;
            last_request_ = now;
        }
        if (now - last_request_ < request_gap) {
            recheck = std::min(recheck, last_request_ + request_gap);
            return true;
        }
        if (!probe.operation) {
            probe.operation = pa_.pa_stream_update_timing_info(s, nullptr, nullptr);
            probe.sent = now;
            if (!probe.operation) return false;
        }
        if (now - probe.sent >= answer_wait) return false;
        recheck = std::min(recheck, now + std::chrono::milliseconds(20));
        return true;
    }

    // What the server holds is played before the stream goes: nothing more
    // is written, and the server says when its buffer has run out.
    void drain(pa_stream* s, OutputClock::time_point by, Playing& playing) {
        pa_operation* operation = pa_.pa_stream_drain(s, nullptr, nullptr);
        while (operation && pa_.pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
               PA_STREAM_IS_GOOD(pa_.pa_stream_get_state(s)) && OutputClock::now() < by) {
            OutputClock::time_point unused;
            playing.ending(unused);
            if (!iterate(microseconds_until(
                    std::min(by, OutputClock::now() + std::chrono::milliseconds(20)))))
                break;
        }
        if (operation) pa_.pa_operation_unref(operation);
    }

    void drop_context() {
        if (!context_) return;
        pa_.pa_context_disconnect(context_);
        pa_.pa_context_unref(context_);
        context_ = nullptr;
    }

    bool context_ready() const {
        return context_ && pa_.pa_context_get_state(context_) == PA_CONTEXT_READY;
    }

    // One turn of the main loop, its poll waiting at most `timeout_us`.
    bool iterate(int timeout_us) {
        return pa_.pa_mainloop_prepare(loop_, timeout_us) >= 0 &&
               pa_.pa_mainloop_poll(loop_) >= 0 && pa_.pa_mainloop_dispatch(loop_) >= 0;
    }

    template <class Done> bool run_until(Done done, OutputClock::time_point deadline) {
        while (!done()) {
            if (context_ && !PA_CONTEXT_IS_GOOD(pa_.pa_context_get_state(context_))) return false;
            if (OutputClock::now() >= deadline) return false;
            if (!iterate(microseconds_until(deadline))) return false;
        }
        return true;
    }

    // The server asks for `bytes` more: rendered in one go, each piece
    // stamped where it falls after the first.
    static void write_to(pa_stream* s, std::size_t bytes, void* user) {
        auto& self = *static_cast<PulseOutput*>(user);
        const Pulse& pa = self.pa_;
        if (!self.stream_) return;
        self.last_request_ = OutputClock::now();
        const pa_sample_spec* spec = pa.pa_stream_get_sample_spec(s);
        if (!self.configured_) {
            self.stream_->configure(spec->rate, frames_per_request, true);
            self.configured_ = true;
        }
        std::int64_t now = steady_ns(OutputClock::now());
        while (bytes >= sizeof(float)) {
            void* data = nullptr;
            std::size_t size = bytes;
            if (pa.pa_stream_begin_write(s, &data, &size) < 0 || !data) return;
            size = std::min(size, bytes) / sizeof(float) * sizeof(float);
            int frames = int(size / sizeof(float));
            self.stream_->render(static_cast<float*>(data), frames, now);
            if (pa.pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= size;
            now += std::int64_t(double(frames) * 1e9 / spec->rate);
        }
    }

    const Pulse& pa_;
    pa_mainloop* loop_;
    std::string address_;
    pa_context* context_ = nullptr;
    SpeakerStream* stream_ = nullptr;
    bool configured_ = false;
    OutputClock::time_point last_request_{};
};

}  // namespace

bool sound_server_named() { return std::getenv("PULSE_SERVER") != nullptr; }

std::unique_ptr<Output> open_pulse_output(OutputClock::time_point deadline) {
    std::string address = server_address();
    if (address.empty()) return nullptr;
    const Pulse* pa = pulse();
    if (!pa) return nullptr;
    pa_mainloop* loop = pa->pa_mainloop_new();
    if (!loop) return nullptr;
    auto output = std::make_unique<PulseOutput>(*pa, loop, address);
    if (!output->connect(deadline)) return nullptr;
    return output;
}
