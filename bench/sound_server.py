#!/usr/bin/env python3
"""The speaker through a real sound server: a PulseAudio daemon of our own
with one null sink (48 kHz, mono), as the sound test sets it up. Measures the
delay from a speaker change to its sound at the sink (build/bench/speaker_bench,
BM_SoundAtTheSink), beside the simulated device's fixed part and the latency
the server reports; the longest silence inside JOIN's crash noise at the
sink; and the wake-ups of Jivex's threads and of the server,
idle after a sound once the stream has been let go, beside bash's; and the
peak memory of a session with a server.

    bench/sound_server.py [--build DIR]

bench/suite.py adds these rows to its table through rows().
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import PtySession, proc_cpu_seconds, proc_peak_kib  # noqa: E402

PROMPT = b"[C:\\]"
# The speaker's figures at the sink before it opened the default output
# alone (through PortAudio's device scan and ALSA's pulse plugin), measured
# by this script on the same machine: the targets.
OPEN_MEAN_BEFORE_MS = 22.6
REOPENED_MAX_BEFORE_MS = 22.4
BASH = ["/bin/bash", "--norc", "--noprofile", "-i"]


class SoundServer:
    """The daemon as its own child, in a scratch directory: own home, runtime
    directory and script; stopped by its pid. Clients find it as in a desktop
    session, through XDG_RUNTIME_DIR; Jivex gets a home of its own, as empty
    as a new user's."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="jivex-sound-")
        runtime = os.path.join(self.dir, "runtime")
        home, client_home = os.path.join(self.dir, "home"), os.path.join(self.dir, "client-home")
        os.makedirs(home)
        os.makedirs(client_home)
        os.makedirs(os.path.join(runtime, "pulse"), mode=0o700)
        os.chmod(runtime, 0o700)
        socket = os.path.join(runtime, "pulse", "native")
        script = os.path.join(self.dir, "server.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                    "load-module module-null-sink sink_name=jivex rate=48000 channels=1\n"
                    "set-default-sink jivex\nset-default-source jivex.monitor\n" % socket)
        client_conf = os.path.join(self.dir, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        self.env = {"HOME": client_home, "XDG_RUNTIME_DIR": runtime}
        # The tools (pactl, the bench's own recording) never start a server.
        self.tools = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "PULSE_CLIENTCONFIG": client_conf}
        server_env = dict(os.environ, **self.tools, PULSE_RUNTIME_PATH=os.path.join(runtime, "pulse"),
                          XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        self.log = open(os.path.join(self.dir, "server.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--file=" + script, "--exit-idle-time=-1",
             "--use-pid-file=no", "--log-target=stderr"],
            env=server_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log)
        for _ in range(200):
            if subprocess.run(["pactl", "info"], env=self.tools_env(), capture_output=True).returncode == 0:
                return
            time.sleep(0.05)
        self.close()
        raise RuntimeError("the sound server did not start")

    def tools_env(self):
        return dict(os.environ, **self.tools)

    def streams(self):
        """The playback streams the server holds now."""
        out = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.tools_env(),
                             capture_output=True, text=True).stdout
        return len([line for line in out.splitlines() if line.strip()])

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until_let_go(session, server, longest=20.0):
    """Reads the session's output until the server holds no stream of it."""
    deadline = time.monotonic() + longest
    while server.streams() and time.monotonic() < deadline:
        session.drain(0.1)


def thread_switches(pid):
    """Voluntary and involuntary context switches of each thread, by id."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                counts[task] = sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
        except OSError:
            pass
    return counts


def woke(before, after):
    return sum(n - before.get(task, 0) for task, n in after.items())


def idle_wakeups(jivex, seconds=10.0):
    """Wake-ups in `seconds` idle, after SUBST once its stream is let go: Jivex's
    threads, its main thread alone, bash, Jivex's server, and a server with
    no client (no recorder is attached to either); and the servers' CPU
    shares (server_cpu, unused_cpu: % of one core)."""
    with SoundServer() as server, SoundServer() as unused:
        with PtySession([jivex], server.env) as j, PtySession(BASH, {"PS1": "$ "}) as b:
            j.wait_for(PROMPT, since=0)
            mark = len(j.output)
            j.send(b"subst\r\r")
            j.wait_for(PROMPT, timeout=20, since=mark + 1)
            wait_until_let_go(j, server)
            j.drain(0.1)
            b.drain(0.1)
            pids = {"jivex": j.pid, "bash": b.pid, "server": server.process.pid,
                    "unused": unused.process.pid}
            before = {name: thread_switches(pid) for name, pid in pids.items()}
            main_before = before["jivex"].get(str(j.pid), 0)
            cpu_before = {name: proc_cpu_seconds(pids[name]) for name in ("server", "unused")}
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                j.drain(end - time.monotonic())
            after = {name: thread_switches(pid) for name, pid in pids.items()}
            counts = {name: woke(before[name], after[name]) for name in pids}
            counts["jivex_main"] = after["jivex"].get(str(j.pid), 0) - main_before
            for name in ("server", "unused"):
                spent = proc_cpu_seconds(pids[name]) - cpu_before[name]
                counts[name + "_cpu"] = 100 * spent / seconds
            return counts


def peak_memory_kib(jivex):
    """The peak resident set of a session with a server running: at the first
    prompt, before any key (the sound library is not loaded yet), and after
    CHKDSK has sounded through the server."""
    with SoundServer() as server, PtySession([jivex], server.env) as j:
        j.wait_for(PROMPT, since=0)
        j.drain(0.3)
        at_prompt = proc_peak_kib(j.pid)
        mark = len(j.output)
        j.send(b"chkdsk\r")
        j.wait_for(b"Details.", timeout=20, since=mark)
        j.drain(0.3)
        return at_prompt, proc_peak_kib(j.pid)


def noise_silences(jivex):
    """JOIN's crash noise (a 1 ms tone after another for 1.5 s) recorded at
    the sink, as the first sound of a session and again once the stream has
    been let go: the longest stretch inside each in which nothing sounded
    (|sample| <= 1 of 32767), in ms. A gap there is the sink's, whose client
    fell behind; the speaker's own noise holds none of 2 ms."""
    with SoundServer() as server:
        recording = os.path.join(server.dir, "noise.raw")
        with open(recording, "wb") as out:
            parec = subprocess.Popen(
                ["parec", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                 "--latency-msec=5", "--device=jivex.monitor"],
                env=server.tools_env(), stdout=out, stderr=subprocess.DEVNULL)
        try:
            while os.path.getsize(recording) == 0:
                time.sleep(0.01)
            with PtySession([jivex], server.env) as j:
                j.wait_for(PROMPT, since=0)
                for _ in range(2):
                    mark = len(j.output)
                    j.send(b"join\r")
                    j.wait_for(b"system crash.", timeout=20, since=mark)
                    j.send(b"x\r")
                    j.wait_for(PROMPT, timeout=20, since=mark + 1)
                    wait_until_let_go(j, server)
            time.sleep(0.3)
        finally:
            parec.terminate()
            parec.wait()
        with open(recording, "rb") as f:
            data = f.read()
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in range(0, len(data) - 1, 2)]
    # Sounds are apart where nothing louder than a hundredth of the speaker
    # sounds for half a second.
    loud = [i for i, v in enumerate(samples) if abs(v) > 80]
    sounds, start, last = [], None, None
    for i in loud:
        if start is None or i - last > 24000:
            if start is not None:
                sounds.append((start, last))
            start = i
        last = i
    if start is not None:
        sounds.append((start, last))
    longest = []
    for a, b in sounds:
        run = best = 0
        for v in samples[a:b + 1]:
            run = run + 1 if abs(v) <= 1 else 0
            best = max(best, run)
        longest.append(best / 48.0)
    return longest


def sink_latency(build, server):
    bench = os.path.join(build, "bench", "speaker_bench")
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_filter=SoundAtTheSink"],
                         env=server.tools_env(), check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]


def rows(build):
    """The table's rows: (measure, Jivex, peers, target, result)."""
    if not shutil.which("pulseaudio") or not shutil.which("pactl"):
        return [("Speaker through a sound server", "—", "pulseaudio not installed", "—", "left out")]
    verdict = lambda ok: "met" if ok else "**missed**"  # noqa: E731
    result = []
    bench = os.path.join(build, "bench", "speaker_bench")
    if os.access(bench, os.X_OK):
        with SoundServer() as server:
            s = sink_latency(build, server)
        if "error_message" in s:
            result.append(("Speaker: change to sound at a PulseAudio null sink", "—",
                           s["error_message"], "—", "left out"))
        else:
            result.append((
                "Speaker: change to sound at a PulseAudio null sink, %d tones, stream open"
                % s["open_tones"],
                "mean %.2f ms, max %.2f ms" % (s["open_mean_ms"], s["open_max_ms"]),
                "simulated fixed part %.2f ms; the server reports %.2f ms for the stream"
                % (s["fixed_ms"], s["server_reported_ms"]),
                "mean ≤ %.1f ms (before)" % OPEN_MEAN_BEFORE_MS,
                "%s; %d of %d heard" % (verdict(s["open_mean_ms"] <= OPEN_MEAN_BEFORE_MS and
                                               s["open_heard"] == s["open_tones"]),
                                       s["open_heard"], s["open_tones"])))
            result.append((
                "Speaker: the same, first tone after a silence (stream let go, opened again "
                "by the change itself), %d tones" % s["reopened_tones"],
                "mean %.2f ms, max %.2f ms" % (s["reopened_mean_ms"], s["reopened_max_ms"]),
                "a new stream through the server's simple API opens in %.2f ms at most"
                % s["opening_ms"],
                "max ≤ %.1f ms (before)" % REOPENED_MAX_BEFORE_MS,
                "%s; %d of %d heard" % (verdict(s["reopened_max_ms"] <= REOPENED_MAX_BEFORE_MS and
                                               s["reopened_heard"] == s["reopened_tones"]),
                                       s["reopened_heard"], s["reopened_tones"])))
    gaps = noise_silences(os.path.join(build, "jivex"))
    result.append((
        "Speaker: JOIN's crash noise at a PulseAudio null sink, the longest silence inside it, "
        "first sound / after a silence",
        " / ".join("%.2f ms" % g for g in gaps), "—", "≤ 2 ms, 2 sounds",
        verdict(len(gaps) == 2 and max(gaps) <= 2.0)))
    w = idle_wakeups(os.path.join(build, "jivex"))
    others = w["jivex"] - w["jivex_main"]
    result.append((
        "Wake-ups in 10 s idle after a sound, the stream let go, with a sound server",
        "%d: main thread %d, the speaker's and the sound library's threads %d"
        % (w["jivex"], w["jivex_main"], others),
        "bash %d" % w["bash"], "≤ bash + 5",
        "all threads: %s; without the main thread (the terminal host's wait): %s"
        % (verdict(w["jivex"] <= w["bash"] + 5), verdict(others <= w["bash"] + 5))))
    result.append((
        "The sound server meanwhile (no recording client): wake-ups, CPU share",
        "%d, %.3f%%" % (w["server"], w["server_cpu"]),
        "a server with no client %d, %.3f%%" % (w["unused"], w["unused_cpu"]),
        "≤ that + 5 wake-ups", verdict(w["server"] <= w["unused"] + 5)))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    for r in rows(args.build):
        print("| %s |" % " | ".join(r))


if __name__ == "__main__":
    main()
