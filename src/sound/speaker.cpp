// The PC speaker on the user's default output. Nothing of the sound path
// runs until the first key: then a thread of its own loads the sound
// library, finds the output (sound/output.h), opens a stream, lets it go
// after a silence and opens it again at the next key or change. An open
// stream runs its callback hundreds of times a second, which a laptop pays
// for in battery. The machine never waits on any of it: its changes wait in
// the stream's queue while the output sets up or opens, and a sound that
// could not start on time starts late and whole.
//
// A set-up may fail (no device, no server) or hang (a plugin that waits
// for a lock, or for a file to be read). Either way the speaker stays
// silent and keeps no sound waiting, and the next sound tries again, on a
// new thread, while a hung one is left to end by itself. Nothing the sound
// libraries print reaches the terminal: standard error is parked on
// /dev/null while they run.
#include "sound/speaker.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/fault_signals.h"
#include "sound/output.h"
#include "sound/quiet_stderr.h"
#include "sound/room.h"
#include "sound/speaker_stream.h"

#include <pthread.h>
#include <signal.h>

namespace {

using Clock = HostSpeaker::Clock;

// Silence after which the stream is let go. Opening it again takes 2-3 ms,
// which the stream's latency mostly hides, and a key starts it before the
// sound that follows; every VERIFY pause (640 ms) stays well inside.
constexpr auto idle_close = std::chrono::seconds(2);
// How long the output may take to set up (load the library, reach the
// server, open the device; a few milliseconds as a rule). Changes wait for
// it meanwhile; past it, the set-up counts as hung: nothing more waits for
// it, and what waited is dropped when it ends (the stream drops any change
// that waited as long).
constexpr auto setup_bound = std::chrono::seconds(1);
// Set-ups that may hang at once; past that, sounds stay silent until one
// of them ends.
constexpr int most_setups = 3;
// At the end, the last sound plays out (a sound that started late may still
// have seconds to go), never beyond exit_bound.
constexpr auto exit_bound = std::chrono::seconds(5);
// A device thread that has not come back from the library for this long at
// the end is not waited for: the device hangs.
constexpr auto exit_stall = std::chrono::milliseconds(250);

// setting_up: the output sets up, or opens its stream again after a
// silence (changes queue up); open: the stream plays; closed: let go after
// a silence (a change or a key asks for it again); failed: no output, or it
// went away.
enum DeviceState : int { setting_up, open, closed, failed };

// One set-up and what follows it, shared by the speaker and its thread,
// which may outlive it.
struct Device {
    SpeakerStream stream;
    // When the set-up, or the stream's opening again, began.
    std::atomic<std::int64_t> started_ns{steady_ns(Clock::now())};
    std::atomic<int> state{setting_up};
    // The last change or key, on the steady clock: the silence counts from it.
    std::atomic<std::int64_t> active_ns{steady_ns(Clock::now())};

    std::mutex mutex;  // for what follows; never held across a library call but interrupt()
    std::condition_variable changed;
    bool open_asked = false;
    bool quitting = false;  // the speaker is gone, or gave up on this set-up
    bool ended = false;     // the thread is done with the output
    Output* output = nullptr;
    Clock::time_point quit_at{};
    // Counts the device thread's questions to its Playing: it goes on.
    std::atomic<std::uint64_t> heartbeat{0};
};

std::atomic<int> setups_running{0};

// The stream is let go once nothing has sounded or been asked for since
// idle_close; at the end, once the last sound has been played to the device.
class UntilSilence : public Playing {
  public:
    explicit UntilSilence(Device& device) : device_(device) {}

    bool over(Clock::time_point& recheck) override {
        device_.heartbeat.fetch_add(1, std::memory_order_relaxed);
        if (!running_) {
            running_ = true;  // the stream is open: no longer setting up
            device_.state.store(open);
        }
        auto now = Clock::now();
        if (ending(recheck)) {
            if (device_.stream.quiet() || now >= recheck) return true;
            recheck = now + std::chrono::milliseconds(10);
            return false;
        }
        Clock::time_point active{std::chrono::nanoseconds(device_.active_ns.load())};
        auto deadline = std::max(active + idle_close, not_before_);
        if (now < deadline) {
            recheck = deadline;
            return false;
        }
        // Marked closed before looking: a change submitted from here on asks
        // for the stream again, and one submitted before is seen below.
        device_.state.store(closed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (device_.stream.quiet()) return true;
        device_.state.store(open);
        // A tone longer than the silence (SUBST's three seconds): look again.
        not_before_ = now + idle_close;
        recheck = not_before_;
        return false;
    }

    bool ending(Clock::time_point& by) override {
        device_.heartbeat.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(device_.mutex);
        by = device_.quit_at + exit_bound;
        return device_.quitting;
    }

  private:
    Device& device_;
    Clock::time_point not_before_{};
    bool running_ = false;
};

// Until a change or a key asks for the stream; false when the speaker is gone.
bool wait_for_request(Device& device) {
    std::unique_lock lock(device.mutex);
    device.changed.wait(lock, [&] { return device.open_asked || device.quitting; });
    device.open_asked = false;
    return !device.quitting;
}

void play_until_gone(Device& device, Output& output, QuietStderr& quiet) {
    {
        std::lock_guard lock(device.mutex);
        if (device.quitting) return;
        device.output = &output;
    }
    for (;;) {
        // Opening the stream again may hang as a set-up may (a device
        // whose file nobody reads): it counts as one until the stream runs.
        device.started_ns = steady_ns(Clock::now());
        device.state.store(setting_up);
        UntilSilence playing(device);
        if (!output.play(device.stream, playing)) {
            // The device went away: what waits is dropped, and the next
            // sound sets up anew.
            device.state.store(failed);
            device.stream.discard();
            return;
        }
        quiet.lift();  // no library runs while the stream is let go
        if (!wait_for_request(device) || !quiet.renew()) return;
    }
}

void run_device(const std::shared_ptr<Device>& device) {
    {
        QuietStderr quiet;
        std::unique_ptr<Output> output;
        if (quiet.parked()) output = open_default_output(Clock::now() + setup_bound);
        if (!output) {
            device->state.store(failed);
            device->stream.discard();
        } else {
            play_until_gone(*device, *output, quiet);
            std::lock_guard lock(device->mutex);
            device->output = nullptr;
        }
        quiet.renew();
        output.reset();
    }
    setups_running.fetch_sub(1);
    std::lock_guard lock(device->mutex);
    device->ended = true;
    device->changed.notify_all();
}

class DeviceSpeaker : public HostSpeaker {
  public:
    ~DeviceSpeaker() override {
        if (!device_) return;
        auto& d = *device_;
        std::unique_lock lock(d.mutex);
        d.quitting = true;
        d.quit_at = Clock::now();
        if (d.output) d.output->interrupt();
        d.changed.notify_all();
        // Still setting up: the process does not wait for it. Playing, or
        // opening the stream again: the last sound plays out while the
        // device's thread goes on.
        if (d.output || d.state.load() != setting_up) {
            std::uint64_t seen = d.heartbeat.load();
            auto stalled_at = Clock::now() + exit_stall;
            while (!d.ended && Clock::now() < stalled_at) {
                d.changed.wait_until(lock, std::min(stalled_at, Clock::now() + exit_stall / 5));
                if (d.heartbeat.load() != seen) {
                    seen = d.heartbeat.load();
                    stalled_at = Clock::now() + exit_stall;
                }
            }
        }
        bool ended = d.ended;
        lock.unlock();
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }

    void set(std::uint16_t divisor, Clock::time_point at) override {
        bool sound_starts = divisor != 0 && !sounding_;
        sounding_ = divisor != 0;
        if (sound_starts) set_up_again_if_needed();
        if (!device_ || !usable(*device_)) return;
        device_->stream.submit(divisor, steady_ns(at));
        wake_device();
    }

    void wake() override {
        // The first key sets the output up: never before the first prompt.
        if (!device_) set_up();
        if (device_) wake_device();
    }

  private:
    // Whether changes may wait in this set-up's stream.
    static bool usable(const Device& d) {
        int state = d.state.load();
        if (state == failed) return false;
        return state != setting_up ||
               Clock::now() - Clock::time_point(std::chrono::nanoseconds(d.started_ns.load())) <=
                   setup_bound;
    }

    // At the start of a sound: a set-up that failed, or hangs, is tried
    // again; the one that hangs is left to itself.
    void set_up_again_if_needed() {
        if (device_ && usable(*device_)) return;
        if (device_) abandon();
        set_up();
    }

    void set_up() {
        if (setups_running.load() >= most_setups || !room_to_spare()) return;
        auto device = std::make_shared<Device>();
        setups_running.fetch_add(1);
        // The machine's signals (a break, a resize, a stop, the end) are the
        // main thread's: the device's thread, and every thread a sound
        // library starts from it, blocks them. A fault is answered where it
        // happens, so that the terminal is given back from any thread.
        sigset_t theirs = all_but_fault_signals(), before;
        pthread_sigmask(SIG_SETMASK, &theirs, &before);
        try {
            thread_ = std::thread(run_device, device);
        } catch (const std::system_error&) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            setups_running.fetch_sub(1);  // no thread to be had: silent, as with no device
            return;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
#ifdef __linux__
        // Named from here, so that it carries the name from the start.
        pthread_setname_np(thread_.native_handle(), "jivex-audio");
#endif
        device_ = std::move(device);
    }

    void abandon() {
        {
            std::lock_guard lock(device_->mutex);
            device_->quitting = true;
            device_->quit_at = Clock::now() - exit_bound;  // nothing is played out
            if (device_->output) device_->output->interrupt();
        }
        device_->changed.notify_all();
        thread_.detach();
        device_.reset();
    }

    void wake_device() {
        Device& d = *device_;
        d.active_ns = steady_ns(Clock::now());
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (d.state.load() != closed) return;
        {
            // Held only by the device's thread between its waits: never long.
            std::lock_guard lock(d.mutex);
            d.open_asked = true;
        }
        d.changed.notify_one();
    }

    std::shared_ptr<Device> device_;  // null before the first key
    std::thread thread_;
    bool sounding_ = false;  // the last change left the speaker on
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
#ifdef __linux__
    // ALSA is reached only where no sound server answered. Its configuration
    // then runs the server plugin's hook, which connects to see whether a
    // server runs, and so may start one and make its runtime folders under
    // HOME and /tmp; this tells the hook that it runs inside a server, and
    // it does nothing. Set here, before any thread that reads the
    // environment.
    setenv("PULSE_INTERNAL", "1", 1);
#endif
    return std::make_unique<DeviceSpeaker>();
}
