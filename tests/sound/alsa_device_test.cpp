// The speaker on ALSA's default device, where no sound server answers: the
// device each test defines in an ALSA configuration of its own (a file
// written through the file plugin; never the user's devices). Which device
// is used and which never is, the level of the samples in every format the
// speaker writes, and a set-up that hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/session.h"
#include "sound/sound_session.h"

namespace {

namespace fs = std::filesystem;

// A session's own home, runtime folder (holding no server's socket) and ALSA
// configuration; sound servers' clients that a plugin would bring may start
// no server.
std::vector<std::string> alsa_session(const ScratchDir& dir, const std::string& configuration) {
    std::string home = dir / "home", runtime = dir / "runtime";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(dir / "asound.conf") << configuration;
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    return {"HOME=" + home, "XDG_RUNTIME_DIR=" + runtime,
            "ALSA_CONFIG_PATH=" + (dir / "asound.conf"),
            "PULSE_CLIENTCONFIG=" + (dir / "client.conf"), "JACK_NO_START_SERVER=1"};
}

// ALSA's file plugin on the null device: every sample played lands in
// `file`, in the format the speaker chose.
std::string file_device(const std::string& file) {
    return "{ type file slave.pcm { type null } file \"" + file + "\" format raw }";
}

struct DeviceCase {
    const char* name;
    const char* default_pcm;  // ALSA's default; DEVICE stands for the file device
    const char* server;       // PULSE_SERVER, or null
    const char* opened;       // what the session must have opened, or null
    const char* never;        // what it must never open, or null
};

class TheDefaultDevice : public testing::TestWithParam<DeviceCase> {};

// What the sound path opens for a session that plays SUBST: its files, in
// an strace log. SUBST keeps its three seconds whatever is opened.
TEST_P(TheDefaultDevice, IsTheOnlyOneTriedAndNeverAServersPlugin) {
    const DeviceCase& c = GetParam();
    if (std::string why = strace_cannot_trace(); !why.empty()) GTEST_SKIP() << why;
    ScratchDir dir;
    std::string device = dir / "device.raw";
    std::string pcm = c.default_pcm;
    if (pcm == "DEVICE") pcm = file_device(device);
    std::vector<std::string> environment = alsa_session(dir, "pcm.!default " + pcm + "\n");
    if (c.server) environment.push_back(std::string("PULSE_SERVER=") + c.server + (dir / "none"));
    environment.push_back("ASAN_OPTIONS=detect_leaks=0");  // no leak checker under a tracer
    std::string log = dir / "trace";
    {
        PtyTerminal t(25, 80, traced_jivex(log), environment);
        ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
        ASSERT_NO_FATAL_FAILURE(expect_subst_keeps_its_time(t));
        ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    }
    std::string trace = read_file(log);
    ASSERT_NE(trace.find("execve"), std::string::npos) << "nothing traced";
    auto named = [&](std::string what) {
        if (what == "DEVICE") what = device;
        return trace.find("/" + fs::path(what).filename().string() + "\"") != std::string::npos;
    };
    if (c.opened) {
        EXPECT_TRUE(named(c.opened)) << c.opened << " was not opened";
    }
    if (c.never) {
        EXPECT_FALSE(named(c.never)) << c.never << " was opened";
    }
}

void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    AlsaDevice, TheDefaultDevice,
    testing::Values(
        // With no server, ALSA's default device is the one: the file is written.
        DeviceCase{"no_server", "DEVICE", nullptr, "DEVICE", nullptr},
        // A server the user named and that does not answer: silence, no other device.
        DeviceCase{"named_server_down", "DEVICE", "unix:", nullptr, "DEVICE"},
        // A plugin of a type that is no server's is opened, and its module
        // looked for: the trace shows that a module is looked for by this name.
        DeviceCase{"other_plugin", "{ type jivexprobe }", nullptr,
                   "libasound_module_pcm_jivexprobe.so", nullptr},
        // The servers' plugins would start a server or wait for one.
        DeviceCase{"PulseAudio_plugin", "{ type pulse }", nullptr, nullptr,
                   "libasound_module_pcm_pulse.so"},
        DeviceCase{"PipeWire_plugin", "{ type pipewire }", nullptr, nullptr,
                   "libasound_module_pcm_pipewire.so"},
        DeviceCase{"JACK_plugin", "{ type jack }", nullptr, nullptr,
                   "libasound_module_pcm_jack.so"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    bool sixteen_bits;  // signed 16-bit samples, else 32-bit float, little-endian
    int channels;
};

// A device that takes only this format: the file device behind ALSA's own
// plugins that refuse every other (linear: integer samples only; multi: as
// many channels as it binds).
std::string device_taking(const FormatCase& f, const std::string& file) {
    std::string device = file_device(file);
    if (f.channels == 2)
        device =
            "{ type multi slaves.a { pcm " + device +
            " channels 2 } bindings.0 { slave a channel 0 } bindings.1 { slave a channel 1 } }";
    if (f.sixteen_bits) device = "{ type linear slave { format S16_LE pcm " + device + " } }";
    return device;
}

// Each channel's samples from a raw file, as fractions of full scale.
std::vector<std::vector<double>> read_samples(const std::string& file, const FormatCase& f) {
    std::string bytes = read_file(file);
    std::size_t size = f.sixteen_bits ? 2 : 4;
    std::vector<std::vector<double>> channels(std::size_t(f.channels));
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
        double value;
        if (f.sixteen_bits) {
            std::int16_t v;
            std::memcpy(&v, &bytes[at], 2);
            value = v / 32768.0;
        } else {
            float v;
            std::memcpy(&v, &bytes[at], 4);
            value = v;
        }
        channels[(at / size) % channels.size()].push_back(value);
    }
    return channels;
}

// The root mean square over the steady middle of the sound: from 0.2 s
// after its first loud sample to 0.2 s before its last.
double steady_level(const std::vector<double>& samples) {
    constexpr std::size_t margin = 48000 / 5;
    std::size_t first = 0, last = samples.size();
    while (first < samples.size() && std::abs(samples[first]) < 0.05) ++first;
    while (last > first && std::abs(samples[last - 1]) < 0.05) --last;
    if (last - first < 3 * margin) return 0;
    double sum = 0;
    for (std::size_t i = first + margin; i < last - margin; ++i) sum += samples[i] * samples[i];
    return std::sqrt(sum / double(last - first - 2 * margin));
}

class SampleFormats : public testing::TestWithParam<FormatCase> {};

// SUBST's 1 kHz beep on a device that takes one format: at the same level
// in each, on every channel. The square's peak is a quarter of full scale,
// so its RMS too; the small speaker's model takes a little of its treble
// (the harmonics above 4.5 kHz), never a tenth of it.
TEST_P(SampleFormats, SoundAtTheSameLevelInEach) {
    const FormatCase& f = GetParam();
    ScratchDir dir;
    std::string file = dir / "device.raw";
    {
        PtyTerminal t(25, 80, {jivex},
                      alsa_session(dir, "pcm.!default " + device_taking(f, file) + "\n"));
        ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
        ASSERT_NO_FATAL_FAILURE(play(t, subst));
        ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    }
    auto channels = read_samples(file, f);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        double level = steady_level(channels[c]);
        std::printf("%s, channel %zu: RMS %.4f of full scale\n", f.name, c, level);
        EXPECT_GE(level, 0.9 * 0.25);
        EXPECT_LE(level, 0.25);
    }
}

void PrintTo(const FormatCase& f, std::ostream* out) { *out << f.name; }

INSTANTIATE_TEST_SUITE_P(AlsaDevice, SampleFormats,
                         testing::Values(FormatCase{"float_mono", false, 1},
                                         FormatCase{"float_stereo", false, 2},
                                         FormatCase{"s16_mono", true, 1},
                                         FormatCase{"s16_stereo", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// ALSA's default device a file that nobody reads yet (a FIFO, whose
// opening waits for a reader): every set-up hangs until it is read.
struct FifoDevice {
    ScratchDir dir;
    std::string fifo = dir / "device";
    int made = mkfifo(fifo.c_str(), 0600);
    PtyTerminal session{
        25, 80, {jivex}, alsa_session(dir, "pcm.!default " + file_device(fifo) + "\n")};
};

// The FIFO as ALSA's default device. The first key sets up the device;
// SUBST keeps its time; CHKDSK, three seconds later, finds that set-up hung
// past its bound and tries again beside it, and again keeps its time; the
// exit waits for neither.
TEST(AlsaDevice, ASetUpThatHangsIsTriedAgainAtTheNextSoundAfterItsBound) {
    FifoDevice device;
    ASSERT_EQ(device.made, 0);
    PtyTerminal& t = device.session;
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    ASSERT_NO_FATAL_FAILURE(expect_subst_keeps_its_time(t));
    auto set_ups = [&] { return threads_named(t.pid(), audio_thread); };
    EXPECT_EQ(set_ups(), 1);
    t.send("CHKDSK\r");
    EXPECT_TRUE(t.wait_for([&] { return set_ups() >= 2; }, 20s))
        << "the next sound did not set the device up again";
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "Press [F3] for Details."); }, 20s));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
}

// The FIFO as ALSA's default device, read while SUBST beeps and no longer
// once the device has let it go after the silence: opening it again hangs
// as a set-up does, and is given up as one is. CHKDSK's blasts, each a
// sound of its own, find it hung past the set-up's bound and try again
// beside it; the exit waits for neither.
TEST(AlsaDevice, OpeningAgainThatHangsIsTriedAgainAtTheNextSoundAfterItsBound) {
    FifoDevice device;
    ASSERT_EQ(device.made, 0);
    PtyTerminal& t = device.session;
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    int reader = open(device.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Until the device has written and then closed the FIFO (the stream let
    // go): data, then the end of the file.
    std::size_t bytes = 0;
    bool closed = false;
    auto drain = [&] {
        char buffer[65536];
        ssize_t n;
        while ((n = read(reader, buffer, sizeof buffer)) > 0) bytes += std::size_t(n);
        closed = n == 0 && bytes > 0;
        return closed;
    };
    ASSERT_NO_FATAL_FAILURE(expect_subst_keeps_its_time(t));
    EXPECT_TRUE(t.wait_for(drain, 20s)) << "the device did not let the FIFO go";
    close(reader);
    auto set_ups = [&] { return threads_named(t.pid(), audio_thread); };
    t.send("CHKDSK\r");
    EXPECT_TRUE(t.wait_for([&] { return set_ups() >= 2; }, 20s))
        << "a sound after the bound did not set the device up again";
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, "Press [F3] for Details."); }, 20s));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
}

// How often the first 10 ms of sound in a recording cross zero: twice a
// period of its tone; 0 where nothing sounds for that long.
int crossings_at_first_sound(const std::vector<float>& samples) {
    constexpr std::size_t ten_ms = 480;
    std::size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 0.05f) ++first;
    if (samples.size() - first < ten_ms) return 0;
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + ten_ms; ++i)
        crossings += (samples[i] < 0) != (samples[i - 1] < 0);
    return crossings;
}

// The FIFO as ALSA's default device. The prompt answers, SUBST keeps its
// time and the exit is not held. SUBST's beep, asked for while the set-up
// hung, is stale once the FIFO is read three seconds later, past the
// set-up's bound: the first sound to arrive there is the next one, CHKDSK's
// first blast at 5 kHz, never the 1 kHz beep come out late.
TEST(AlsaDevice, ASetUpThatHangsCostsNoTimeAndPlaysNothingStaleOnceItEnds) {
    FifoDevice device;
    ASSERT_EQ(device.made, 0);
    PtyTerminal& t = device.session;
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(t));
    t.send("VER\r");
    ASSERT_TRUE(t.wait_for([&] { return count_on_screen(t, prompt) == 2; })) << t.screen_text();
    ASSERT_NO_FATAL_FAILURE(expect_subst_keeps_its_time(t));

    int reader = open(device.fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    t.send("CHKDSK\r");
    // Raw 32-bit float samples, as the speaker writes them to a mono device
    // that takes them; read as they come, so that the writer never waits.
    std::vector<float> samples;
    std::string bytes;
    auto first_sound = [&] {
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        std::size_t whole = bytes.size() / 4 * 4;
        for (std::size_t i = 0; i < whole; i += 4) {
            float sample;
            std::memcpy(&sample, &bytes[i], 4);
            samples.push_back(sample);
        }
        bytes.erase(0, whole);
        return crossings_at_first_sound(samples);
    };
    ASSERT_TRUE(t.wait_for([&] { return first_sound() > 0; }, 20s))
        << "no sound in the device's file";
    // 5013 Hz: some 100 crossings in 10 ms; SUBST's 1 kHz, 20.
    EXPECT_GT(first_sound(), 60) << "the first sound out was not CHKDSK's";
    ASSERT_TRUE(t.wait_for(
        [&] {
            first_sound();
            return count_on_screen(t, "Press [F3] for Details.");
        },
        20s));
    ASSERT_NO_FATAL_FAILURE(end_with_the_exit_word(t));
    close(reader);
}

}  // namespace
