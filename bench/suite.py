#!/usr/bin/env python3
"""Jivex measured beside its peers in the same run, as a user's terminal sees
it: an 80x25 pseudo-terminal with TERM=xterm-256color. Prints a table and
writes it, with the machine and the date, into the results file.

    bench/suite.py [--build DIR] [--idle SECONDS] [--results FILE] [--before JIVEX]

Peers: an interactive bash in the same kind of terminal, a raw-mode cat as
the floor of the terminal itself, and the DOS emulator (dosbox, headless)
when it is installed. The speaker figures come from build/bench/speaker_bench
and the WAV checks from the host tests, when they are built; the speaker
through a sound server, and idle beside one, from bench/sound_server.py, which
starts and stops a PulseAudio server of its own for them; up to 2,000 guests at
once through the SSH guest service on two pinned cores, beside bash, and
through HAProxy to three machines, from bench/ssh_load.py, which runs sshd
and HAProxy of its own (as root), and their logins from bench/ssh_startups.py;
typing at any pace (a flood, a paste, an Esc in a pause) from
bench/typed_keys.py.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_server  # noqa: E402
import ssh_load  # noqa: E402
import ssh_startups  # noqa: E402
import typed_keys  # noqa: E402
from pty_session import (PtySession, proc_bytes_read, proc_cpu_seconds, proc_peak_kib,  # noqa: E402
                         proc_threads)

PROMPT = b"[C:\\]"
LINE_30 = b"abcdefghij" * 3
LEFT, BACKSPACE, ESC, ENTER, DOWN = b"\x1b[D", b"\x7f", b"\x1b", b"\r", b"\x1b[B"
F1, F2 = b"\x1bOP", b"\x1bOQ"
EXIT_WORD = b"vrek\r"
KEY_QUIET = 0.02  # a key's echo is complete when nothing more comes for this long
# The peak resident set with the curses library's screen in the host, as
# recorded on a machine without ALSA's plugins: the target where no build
# from before is measured beside (--before).
PEAK_BEFORE_MIB = 7.8

BASH = ["/bin/bash", "--norc", "--noprofile", "-i"]
# PS1 shows "[C:\] "; no history file, no inputrc, so every run is the same.
BASH_ENV = {"PS1": "[C:\\\\] ", "INPUTRC": "/dev/null", "HISTFILE": ""}
CAT = ["/bin/sh", "-c", "stty raw -echo; echo ready; exec cat"]


def ms(seconds):
    return seconds * 1000


def percentile(values, p):
    return statistics.quantiles(values, n=100, method="inclusive")[p - 1]


# --- Sessions --------------------------------------------------------------


def jivex_session(jivex, env=None):
    s = PtySession([jivex], env)
    s.wait_for(PROMPT, since=0)
    s.drain(0.2)
    return s


# No sound server is found at a socket that does not exist: the speaker's
# device stays closed, as on a machine without one.
NO_SOUND_SERVER = {"PULSE_SERVER": "unix:/nonexistent/jivex-bench/native"}


# ALSA without its plugins (a PulseAudio or JACK route, rate converters):
# what the program itself takes, as on a machine that has none installed.
NO_SOUND_PLUGINS = {"ALSA_PLUGIN_DIR": "/nonexistent/jivex-bench"}


def peak_memory_kib(jivex, env=None):
    """The peak resident set at the first prompt, once the speaker's device
    search is over, and again after every screen has been up: the list, the
    catalogue and CLS."""
    with jivex_session(jivex, env) as s:
        settle_threads(s)
        at_prompt = s.peak_kib()
        for keys, shown in ((F1, b"HELP"), (ESC, None), (F2, b"CATALOGUE"),
                            (ESC, None), (b"cls\r", None)):
            s.send(keys)
            if shown:
                s.wait_for(shown)
            s.drain(0.2)
        return at_prompt, s.peak_kib()


def settle_threads(s, quiet=0.5, longest=5.0):
    """Waits until the process's threads stay the same for quiet seconds
    (the speaker's device is opened on a thread that ends where there is
    none): a thread that ends takes its count of wake-ups with it."""
    deadline = time.monotonic() + longest
    threads, since = proc_threads(s.pid), time.monotonic()
    while time.monotonic() < deadline and time.monotonic() - since < quiet:
        time.sleep(0.05)
        now = proc_threads(s.pid)
        if now != threads:
            threads, since = now, time.monotonic()
    return len(threads)


def bash_session():
    s = PtySession(BASH, BASH_ENV)
    s.wait_for(PROMPT, since=0)
    s.drain(0.2)
    return s


def start_times_ms(starts, runs):
    """Median time from fork to the first prompt on screen, for each way of
    starting: one start of each in turn, so that all see the machine in the
    same state."""
    times = [[] for _ in starts]
    for _ in range(runs):
        for start, spent in zip(starts, times):
            s = start()
            spent.append(ms(s.first_prompt - s.started))
            s.close()
    return [statistics.median(t) for t in times]


def timed_start(argv, env=None):
    def start():
        s = PtySession(argv, env)
        s.first_prompt = s.wait_for(PROMPT, since=0)
        s.drain(0.1)
        return s

    return start


# --- Measures --------------------------------------------------------------


def idle_cpu_percent(cpu_seconds, seconds, wait):
    before, t0 = cpu_seconds(), time.monotonic()
    wait(seconds)
    return (cpu_seconds() - before) / (time.monotonic() - t0) * 100


def idle_in_pty(s, seconds):
    """CPU share of one core while idle, the bytes written and the wake-ups
    (context switches of all threads) meanwhile."""
    written = []
    switches = s.context_switches()

    def wait(t):
        end = time.monotonic() + t
        while time.monotonic() < end:
            written.append(s.drain(end - time.monotonic()))

    cpu = idle_cpu_percent(s.cpu_seconds, seconds, wait)
    return {"cpu": cpu, "bytes": sum(map(len, written)),
            "wakeups": s.context_switches() - switches}


def jivex_idle_figures(jivex, seconds):
    """Idle at the prompt, in the F1 list, in the catalogue and at the final
    message after the exit word, one session, without a sound device."""
    figures = {}
    with jivex_session(jivex, NO_SOUND_SERVER) as s:
        threads = settle_threads(s)
        # Each place is reached from the one before: Esc closes the list
        # and the catalogue, on its own (an Esc with the next key would be
        # Alt with it).
        for place, steps in (("prompt", ()), ("F1", ((F1, b"HELP"),)),
                             ("F2", ((ESC, None), (F2, b"[ESC] - Exit"))),
                             ("final", ((ESC, None), (EXIT_WORD, b"Press the")))):
            for keys, shown in steps:
                mark = len(s.output)
                s.send(keys)
                if shown:
                    s.wait_for(shown, since=mark)
                s.drain(0.3)
            figures[place] = idle_in_pty(s, seconds)
        figures["threads"] = threads
    return figures


def key_costs(s):
    """Bytes written for each kind of key in a 30-character line, median of each."""
    typed = []
    for ch in LINE_30:
        s.send(bytes([ch]))
        typed.append(len(s.drain(KEY_QUIET)))
    backspaces = []
    for ch in LINE_30[-10:]:
        s.send(BACKSPACE)
        backspaces.append(len(s.drain(KEY_QUIET)))
        s.send(bytes([ch]))
        s.drain(KEY_QUIET)
    lefts = []
    for _ in range(10):
        s.send(LEFT)
        lefts.append(len(s.drain(KEY_QUIET)))
    s.send(b"x")  # inserted 10 characters before the end
    inserted = len(s.drain(KEY_QUIET))
    return {
        "echo": statistics.median(typed),
        "backspace": statistics.median(backspaces),
        "left": statistics.median(lefts),
        "insert": inserted,
    }


def echo_times_ms(sessions, samples=500, quiet=0.005):
    """Milliseconds from writing x to the arrival of the x echoed, for each
    (session, key that takes it away again) pair: one key to each session
    in turn, so that all of them see the machine in the same state."""
    times = [[] for _ in sessions]
    for _ in range(samples):
        for (s, undo), spent in zip(sessions, times):
            mark = len(s.output)
            t0 = time.perf_counter()
            s.send(b"x")
            spent.append(ms(s.wait_for(b"x", timeout=5, since=mark) - t0))
            s.drain(quiet)
            if undo:
                s.send(undo)
                s.drain(quiet)
    return times


def timed_reply(s, word, last_text, seconds):
    """Seconds from the word's Enter to its last line on screen."""
    s.send(word)
    s.drain(0.1)
    mark = len(s.output)
    t0 = time.perf_counter()
    s.send(ENTER)
    t1 = s.wait_for(last_text, timeout=seconds * 2 + 5, since=mark)
    s.wait_for(PROMPT, since=mark)
    s.drain(0.1)
    return t1 - t0


def cls_bytes(s):
    s.send(b"cls")
    s.drain(0.1)
    s.send(ENTER)
    return len(s.drain(0.3))


def naive_painter_bytes(screen):
    """One cursor home, then for every cell one escape with both 256-colour
    indices and the glyph, as a painter that remembers nothing would send."""
    total = len("\x1b[H")
    for row in screen["cells"]:
        for cp, fg, bg in row:
            fg = 7 if fg < 0 else fg
            bg = 0 if bg < 0 else bg
            total += len("\x1b[38;5;%d;48;5;%dm" % (fg, bg)) + len(chr(cp).encode())
    return total + len("\x1b[m")


def capture_cls(capture, jivex):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cls.json")
        subprocess.run([capture, jivex, "wait:[C:\\]", "keys:cls\\r", "settle:300",
                        "dump:" + path], check=True, cwd=tmp)
        with open(path) as f:
            return json.load(f)


def dosbox_figures(idle_seconds, runs=3):
    """Start-up to its own prompt, peak memory and idle CPU of the DOS
    emulator, headless. The autoexec's last command, before the prompt,
    writes a file on a mounted drive: its appearance is the prompt's time."""
    dosbox = shutil.which("dosbox")
    if not dosbox:
        return None
    times = []
    with tempfile.TemporaryDirectory() as home:
        drive = os.path.join(home, "c")
        os.mkdir(drive)
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        for run in range(runs):
            marker = os.path.join(drive, "READY.TXT")
            if os.path.exists(marker):
                os.remove(marker)
            t0 = time.perf_counter()
            p = subprocess.Popen([dosbox, "-c", "mount c " + drive, "-c", "echo ready > c:\\ready.txt"],
                                 env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            try:
                deadline = time.monotonic() + 30
                while not os.path.exists(marker):
                    if p.poll() is not None or time.monotonic() > deadline:
                        return {"error": "did not reach its prompt headless"}
                    time.sleep(0.001)
                times.append(ms(time.perf_counter() - t0))
                if run == runs - 1:
                    time.sleep(0.5)
                    idle = idle_cpu_percent(lambda: proc_cpu_seconds(p.pid), idle_seconds,
                                            time.sleep)
                    peak = proc_peak_kib(p.pid)
            finally:
                p.kill()
                p.wait()
    return {"start_ms": statistics.median(times), "peak_kib": peak, "idle": idle}


def speaker_figures(build):
    bench = os.path.join(build, "bench", "speaker_bench")
    if not os.access(bench, os.X_OK):
        return None
    out = subprocess.run([bench, "--benchmark_format=json",
                          "--benchmark_filter=EventToSound|CallbackWhileToneSounds/filter:1/divisor:238$"
                          "|CallbackDuringCrashNoise"],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b["name"].startswith("BM_EventToSound"):
            figures["event"] = b
        elif b["name"].startswith("BM_CallbackWhileToneSounds"):
            figures["tone_cpu"] = b["cpu_percent"]
        elif b["name"].startswith("BM_CallbackDuringCrashNoise"):
            figures["noise_cpu"] = b["cpu_percent"]
    return figures


def wav_checks(build):
    tests = os.path.join(build, "tests", "jivex_host_tests")
    if not os.access(tests, os.X_OK):
        return None
    result = subprocess.run([tests, "--gtest_filter=SpeakerRender.*:SpeakerStream.*"],
                            capture_output=True, text=True)
    passed = re.search(r"\[  PASSED  \] (\d+) test", result.stdout)
    failed = re.findall(r"\[  FAILED  \] (\S+)\s*\(", result.stdout)
    names = re.findall(r"\[       OK \] (\S+)", result.stdout)
    return {"passed": int(passed.group(1)) if passed else 0, "failed": failed, "names": names}


# --- A whole session: rows that move, padding, colours, the end ------------

# Forty words whose replies are fixed text of one to six lines.
FIXED_WORDS = [w.encode() for w in (
    "append", "assign", "attrib", "backup", "break", "cd", "chcp", "chdir", "command", "comp",
    "ctty", "date", "del", "edlin", "erase", "exe2bin", "fastopen", "fc", "find", "graftabl",
    "graphics", "help", "keyb", "label", "md", "mem", "mkdir", "mode", "path", "print",
    "prompt", "rd", "recover", "ren", "rename", "replace", "rmdir", "set", "share", "ver")]
# What a terminal with xterm's left and right margins answers when asked
# whether it has them (DECRQM for DECLRMM): the painter uses them only then.
XTERM_ANSWERS = {b"\x1b[?69$p": b"\x1b[?69;2$y"}
# Today's figures before this work, where no earlier build is measured beside.
PICK_LIST_EDGE_BEFORE, CLS_VT100_BEFORE = 145, 14359


def typed_word(s, word):
    """Bytes from a word's first key to its next prompt, typed a key at a time."""
    total = 0
    for ch in word:
        s.send(bytes([ch]))
        total += len(s.drain(KEY_QUIET))
    s.send(ENTER)
    return total + len(s.drain(0.15))


def word_bytes(jivex):
    """Each word's bytes on a fresh screen (a session of its own) and on a
    full one (after seven answers, one session for all)."""
    fresh = []
    for word in FIXED_WORDS:
        with jivex_session(jivex) as s:
            fresh.append(typed_word(s, word))
    with jivex_session(jivex) as s:
        for _ in range(7):
            typed_word(s, b"x")
        full = [typed_word(s, word) for word in FIXED_WORDS]
    return fresh, full


def downs_bytes(jivex, opening, shown, before, downs, answers=None):
    """Bytes for each of downs Downs after opening a screen and before Downs
    that are not counted, the screen full of answers underneath."""
    with PtySession([jivex], answers=answers) as s:
        s.wait_for(PROMPT, since=0)
        s.drain(0.2)
        for _ in range(7):
            typed_word(s, b"x")
        s.send(opening)
        s.wait_for(shown)
        s.drain(0.2)
        for _ in range(before):
            s.send(DOWN)
            s.drain(KEY_QUIET)
        costs = []
        for _ in range(downs):
            s.send(DOWN)
            costs.append(len(s.drain(KEY_QUIET)))
        return costs


def cls_output(jivex, env):
    with jivex_session(jivex, env) as s:
        s.send(b"cls")
        s.drain(0.1)
        s.send(ENTER)
        return s.drain(0.3)


def end_while_not_read_ms(jivex, runs=5, longest=3.0):
    """Milliseconds from SIGTERM to the program's end while its terminal reads
    nothing: CLS's pictures (some 38 KB each) are more than the terminal
    holds, so the program is waiting to write. None where it had not ended
    after longest seconds."""
    times = []
    for _ in range(runs):
        s = PtySession([jivex], NO_SOUND_SERVER)
        try:
            s.wait_for(PROMPT, since=0)
            s.drain(0.2)
            before = proc_bytes_read(s.pid)
            s.send(b"cls\rcls\r")
            while proc_bytes_read(s.pid) < before + 4:
                time.sleep(0.001)
            time.sleep(0.2)  # the picture written up to what the terminal holds
            t0 = time.perf_counter()
            os.kill(s.pid, signal.SIGTERM)
            ended = None
            while time.perf_counter() - t0 < longest:
                if os.waitpid(s.pid, os.WNOHANG)[0]:
                    ended = ms(time.perf_counter() - t0)
                    break
                time.sleep(0.0005)
            times.append(ended)
        finally:
            s.close()
    return None if None in times else statistics.median(times)


def session_rows(jivex, before, row, verdict):
    """The rows of a whole session's costs, beside an earlier build where one
    is given."""
    def median(values):
        return statistics.median(values)

    print("bench: 40 words on a fresh and a full screen ...", file=sys.stderr, flush=True)
    fresh, full = word_bytes(jivex)
    peers = "—"
    if before:
        b_fresh, b_full = word_bytes(before)
        peers = "before: full %d B, fresh %d B" % (median(b_full), median(b_fresh))
    excess = [f - (1.5 * n + 20) for f, n in zip(full, fresh)]
    worst = max(range(len(excess)), key=lambda i: excess[i])
    row("Bytes from a word's first key to its next prompt, 40 words with fixed replies of "
        "1 to 6 lines: on a full screen / on a fresh one (medians)",
        "%d / %d B (%.1f×); the worst word %s: %d / %d B"
        % (median(full), median(fresh), median(full) / median(fresh),
           FIXED_WORDS[worst].decode().upper(), full[worst], fresh[worst]),
        peers, "median of full − (1.5 × fresh + 20 B) ≤ 0",
        "%+.0f B: %s" % (median(excess), verdict(median(excess) <= 0)))

    print("bench: Downs in the catalogue and at the pick list's foot ...", file=sys.stderr,
          flush=True)
    catalogue = downs_bytes(jivex, F2, b"[ESC] - Exit", 0, 40)
    peers = "—"
    if before:
        peers = "before: median %d B" % median(downs_bytes(before, F2, b"[ESC] - Exit", 0, 40))
    row("Bytes per Down in the catalogue (40 Downs from the first page; median / largest)",
        "%d / %d B" % (median(catalogue), max(catalogue)), peers,
        "≤ 3 B a cell of the row that comes in + 30: 270 B",
        verdict(median(catalogue) <= 270 and max(catalogue) <= 270))
    edge = downs_bytes(jivex, F1, b"HELP", 11, 20)
    margins = downs_bytes(jivex, F1, b"HELP", 11, 20, XTERM_ANSWERS)
    edge_before = PICK_LIST_EDGE_BEFORE
    peers = "before: about %d B (recorded)" % edge_before
    if before:
        edge_before = median(downs_bytes(before, F1, b"HELP", 11, 20))
        peers = "before: median %d B" % edge_before
    row("Bytes per Down at the pick list's foot over a full screen (20 Downs; medians): with "
        "margins (the terminal says it has them, as xterm) / without",
        "%d / %d B" % (median(margins), median(edge)), peers, "≤ before",
        verdict(median(margins) <= edge_before and median(edge) <= edge_before))

    print("bench: SIGTERM with a terminal that does not read ...", file=sys.stderr, flush=True)
    ended = end_while_not_read_ms(jivex)
    peers = "—"
    if before:
        b_ended = end_while_not_read_ms(before, runs=1)
        peers = "before: %s" % ("%.1f ms" % b_ended if b_ended is not None
                                else "still running after 3 s")
    row("SIGTERM to the end, the terminal reading nothing (median of 5)",
        "%.1f ms" % ended if ended is not None else "still running after 3 s", peers,
        "≤ 100 ms", verdict(ended is not None and ended <= 100))

    print("bench: CLS in other terminals ...", file=sys.stderr, flush=True)
    vt100 = cls_output(jivex, {"TERM": "vt100"})
    cls_before = CLS_VT100_BEFORE
    peers = "before: %d B (recorded)" % cls_before
    if before:
        out = cls_output(before, {"TERM": "vt100"})
        cls_before = len(out)
        peers = "before: %d B, %d of them NUL" % (len(out), out.count(b"\0"))
    row("Bytes for the CLS picture with TERM=vt100 (its entry has xon: no padding)",
        "%d B, %d of them NUL" % (len(vt100), vt100.count(b"\0")), peers,
        "no NUL; ≤ 0.5× before",
        verdict(vt100.count(b"\0") == 0 and len(vt100) <= 0.5 * cls_before))
    colours = {name: len(cls_output(jivex, env)) for name, env in (
        ("256", {}), ("COLORTERM", {"COLORTERM": "truecolor"}),
        ("direct", {"TERM": "xterm-direct"}))}
    row("Bytes for the CLS picture with 24-bit colour: xterm-256color with "
        "COLORTERM=truecolor / xterm-direct",
        "%d / %d B" % (colours["COLORTERM"], colours["direct"]),
        "256 colours %d B" % colours["256"], "reported",
        "%.2f× / %.2f× the 256-colour picture" % (colours["COLORTERM"] / colours["256"],
                                                  colours["direct"] / colours["256"]))


# --- The machine -----------------------------------------------------------


def machine():
    cpu = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as f:
            memory = ", %.0f GiB" % (int(f.readline().split()[1]) / 2**20)
    except OSError:
        pass
    system = platform.system() + " " + platform.release()
    try:
        with open("/etc/os-release") as f:
            fields = dict(line.rstrip().split("=", 1) for line in f if "=" in line)
        system = fields.get("PRETTY_NAME", "").strip('"') + ", " + system
    except OSError:
        pass
    return "%s, %d cores%s; %s" % (cpu, os.cpu_count() or 0, memory, system)


# --- The table -------------------------------------------------------------


def run(args):
    jivex = os.path.abspath(os.path.join(args.build, "jivex"))
    capture = os.path.abspath(os.path.join(args.build, "bench", "screen_capture"))
    if not os.access(jivex, os.X_OK):
        sys.exit("bench: no program at %s (build first)" % jivex)
    rows = []

    def row(measure, ours, peers, target, result):
        rows.append((measure, ours, peers, target, result))
        print("  %s: %s | %s | %s | %s" % rows[-1], file=sys.stderr, flush=True)

    def verdict(ok):
        return "met" if ok else "**missed**"

    def ratio(a, b):
        return "%.1f×" % (a / b) if b else "—"

    print("bench: idle at the prompt, in F1, in F2 and at the final message, %g s each ..."
          % args.idle, file=sys.stderr, flush=True)
    idle = jivex_idle_figures(jivex, args.idle)
    with bash_session() as s:
        settle_threads(s)
        bash_idle = idle_in_pty(s, args.idle)
    dosbox = dosbox_figures(args.idle)
    dosbox_ok = dosbox is not None and "error" not in dosbox
    peers = "bash %.3f%%" % bash_idle["cpu"]
    if dosbox_ok:
        peers += "; dosbox %.1f%%" % dosbox["idle"]
    row("Idle CPU at the prompt, %g s (share of one core)" % args.idle,
        "%.3f%% (%d bytes written)" % (idle["prompt"]["cpu"], idle["prompt"]["bytes"]), peers,
        "< 0.2%", verdict(idle["prompt"]["cpu"] < 0.2))
    places = ("prompt", "F1", "F2", "final")
    most = max(idle[p]["wakeups"] for p in places)
    row("Wake-ups in %g s idle at the prompt / in F1 / in F2 / at the final message "
        "(context switches of all threads), no sound device" % args.idle,
        " / ".join("%d" % idle[p]["wakeups"] for p in places)
        + " (%d thread%s)" % (idle["threads"], "" if idle["threads"] == 1 else "s"),
        "bash %d at its prompt" % bash_idle["wakeups"], "≤ bash + 5",
        verdict(most <= bash_idle["wakeups"] + 5))

    print("bench: bytes per key ...", file=sys.stderr, flush=True)
    with jivex_session(jivex) as s:
        ours = key_costs(s)
    with bash_session() as s:
        theirs = key_costs(s)
    # The least a terminal can be sent, with the cursor one column right of
    # the text as the line editor keeps it: a move back onto the cell, the
    # character and the blank under the cursor; for Backspace two moves back
    # and a blank; for Left one move back.
    limits = {"echo": 3, "backspace": 3, "left": 1}
    targets = {"echo": 4, "backspace": 6, "left": 1}
    for key, what in (("echo", "character typed at the end"), ("backspace", "Backspace at the end"),
                      ("left", "Left arrow")):
        row("Bytes written per %s of a 30-character line" % what, "%g" % ours[key],
            "bash %g; limit %d" % (theirs[key], limits[key]),
            "≤ %d" % targets[key] if targets[key] > limits[key] else "%d" % targets[key],
            "%s bash, %s the limit: %s" % (ratio(ours[key], theirs[key]),
                                           ratio(ours[key], limits[key]),
                                           verdict(ours[key] <= targets[key])))
    row("Bytes for a character inserted 10 before the end", "%d" % ours["insert"],
        "bash %d" % theirs["insert"], "—", "%s bash" % ratio(ours["insert"], theirs["insert"]))

    print("bench: key to echo ...", file=sys.stderr, flush=True)
    with jivex_session(jivex) as j, bash_session() as b, PtySession(CAT) as c:
        c.wait_for(b"ready", since=0)
        c.drain(0.1)
        jivex_times, bash_times, cat_times = echo_times_ms(
            [(j, BACKSPACE), (b, BACKSPACE), (c, None)])
    floor = statistics.median(cat_times)
    ours_ratio = statistics.median(jivex_times) / floor
    bash_ratio = statistics.median(bash_times) / floor
    row("Key to echo, median of %d keys" % len(jivex_times),
        "%.3f ms" % statistics.median(jivex_times),
        "bash %.3f ms; raw cat (floor) %.3f ms" % (statistics.median(bash_times), floor),
        "≤ bash's ratio + 0.2",
        "%.2f× the floor, bash %.2f×: %s" % (ours_ratio, bash_ratio,
                                             verdict(ours_ratio <= bash_ratio + 0.2)))
    row("Key to echo, 99th percentile of %d keys" % len(jivex_times),
        "%.3f ms" % percentile(jivex_times, 99),
        "bash %.3f ms; raw cat %.3f ms" % (percentile(bash_times, 99), percentile(cat_times, 99)),
        "—", "%s the floor's" % ratio(percentile(jivex_times, 99), percentile(cat_times, 99)))

    print("bench: start-up and memory ...", file=sys.stderr, flush=True)
    jivex_start, bash_start = start_times_ms([timed_start([jivex]), timed_start(BASH, BASH_ENV)],
                                             args.starts)
    peers = "bash %.1f ms" % bash_start
    if dosbox_ok:
        peers += "; dosbox %.0f ms" % dosbox["start_ms"]
    row("Start-up to the first prompt on screen, median of %d" % args.starts,
        "%.1f ms" % jivex_start, peers, "≤ bash + 1 ms",
        "%+.1f ms: %s" % (jivex_start - bash_start, verdict(jivex_start <= bash_start + 1)))
    own_prompt, own_toured = peak_memory_kib(jivex)
    before_mib = PEAK_BEFORE_MIB
    if args.before:
        # A build that scanned every sound device is measured with ALSA's
        # plugins out of reach: what it took itself.
        before_mib = peak_memory_kib(os.path.abspath(args.before), NO_SOUND_PLUGINS)[1] / 1024
    with bash_session() as s:
        bash_peak = s.peak_kib()
    peers = "bash %.1f MiB" % (bash_peak / 1024)
    if dosbox_ok:
        peers += "; dosbox %.1f MiB" % (dosbox["peak_kib"] / 1024)
    before = "%.1f MiB%s" % (before_mib, "" if args.before else " (recorded)")
    row("Peak memory (VmHWM) at the first prompt / after F1, F2 and CLS, no sound server",
        "%.1f / %.1f MiB" % (own_prompt / 1024, own_toured / 1024),
        peers, "≤ before: " + before,
        verdict(round(own_toured / 1024, 1) <= round(before_mib, 1)))
    served_prompt, served_sound = sound_server.peak_memory_kib(jivex)
    row("Peak memory (VmHWM) with a sound server running, at the first prompt / after a sound",
        "%.1f / %.1f MiB" % (served_prompt / 1024, served_sound / 1024), peers,
        "≤ before + 1.5 MiB: %.1f MiB" % (before_mib + 1.5),
        verdict(round(served_sound / 1024, 1) <= round(before_mib + 1.5, 1)))
    if dosbox is not None and not dosbox_ok:
        row("dosbox", "—", dosbox["error"], "—", "left out")

    print("bench: CLS ...", file=sys.stderr, flush=True)
    with jivex_session(jivex) as s:
        ours_cls = cls_bytes(s)
    if os.access(capture, os.X_OK):
        naive = naive_painter_bytes(capture_cls(capture, jivex))
        row("Bytes for the CLS picture (Enter to the prompt)", "%d" % ours_cls,
            "naive one-escape-per-cell painter %d" % naive, "≤ the naive painter",
            "%.2f× the naive painter: %s" % (ours_cls / naive, verdict(ours_cls <= naive)))
    else:
        row("Bytes for the CLS picture (Enter to the prompt)", "%d" % ours_cls,
            "naive painter: screen_capture not built", "—", "—")

    session_rows(jivex, os.path.abspath(args.before) if args.before else None, row, verdict)

    print("bench: FORMAT and DISKCOMP, about 15 s ...", file=sys.stderr, flush=True)
    with jivex_session(jivex) as s:
        format_s = timed_reply(s, b"format", b"RE-Formatted.", 8.0)
        diskcomp_s = timed_reply(s, b"diskcomp", b"bigger than yours.", 6.0)
    for word, took, planned in (("FORMAT", format_s, 8.0), ("DISKCOMP", diskcomp_s, 6.0)):
        drift = (took - planned) / planned * 100
        row("%s, Enter to its last line on screen" % word, "%.3f s" % took,
            "planned %.1f s" % planned, "within 1%",
            "%+.2f%%: %s" % (drift, verdict(abs(drift) <= 1)))

    print("bench: typing at any pace: a flood in FORMAT, a paste, an Esc in a pause, about three "
          "minutes ...", file=sys.stderr, flush=True)
    for r in typed_keys.rows(os.path.abspath(args.build),
                             os.path.abspath(args.before) if args.before else None):
        row(*r)

    speaker = speaker_figures(args.build)
    if speaker and "event" in speaker:
        e = speaker["event"]
        row("Speaker: event to sound, 60 tones (simulated device)",
            "mean %.2f ms, max %.2f ms, spread %.3f ms" % (e["mean_ms"], e["max_ms"], e["spread_ms"]),
            "fixed part %.2f ms (buffer + filter)" % e["fixed_ms"], "—",
            "%d of 60 heard, %d late" % (e["heard"], e["late"]))
        row("Speaker: audio callback, CPU share while sounding",
            "5 kHz tone %.3f%%, crash noise %.3f%%" % (speaker["tone_cpu"], speaker["noise_cpu"]),
            "—", "—", "—")
    else:
        row("Speaker", "—", "speaker_bench not built", "—", "—")
    wav = wav_checks(args.build)
    if wav:
        total = wav["passed"] + len(wav["failed"])
        row("Speaker: WAV checks (the renderer's tests, listed below)",
            "%d of %d passed" % (wav["passed"], total), "—", "all",
            verdict(not wav["failed"] and total > 0))

    print("bench: the speaker through a sound server, about a minute ...", file=sys.stderr,
          flush=True)
    for r in sound_server.rows(args.build):
        row(*r)

    print("bench: guests over SSH on two pinned cores, %s at once up to the first size not held, "
          "Jivex and bash, %g s each; drop-in variants and HAProxy after: about 20 minutes ..."
          % (args.guests, args.guest_seconds), file=sys.stderr, flush=True)
    ssh_rows, capacity = ssh_load.rows(args.build, args.guests, args.guest_seconds)
    for r in ssh_rows:
        row(*r)

    print("bench: guests' logins over SSH, a class from one address and the rate, a minute ...",
          file=sys.stderr, flush=True)
    for r in ssh_startups.rows(args.build):
        row(*r)

    notes = []
    if capacity:
        notes.append(capacity)
    if wav:
        notes.append("WAV checks: " + ", ".join(wav["names"] + wav["failed"]) + ".")
    return rows, dosbox, notes


def markdown(rows, dosbox, notes):
    lines = [
        "Measured %s on %s." % (datetime.date.today().isoformat(), machine()),
        "",
        "| Measure | Jivex | Peers, same run | Target | Result |",
        "|---|---|---|---|---|",
    ]
    lines += ["| %s |" % " | ".join(r) for r in rows]
    if dosbox is None:
        lines += ["", "dosbox is not installed (`apt-get install dosbox`): its figures are left out."]
    for note in notes:
        lines += ["", note]
    return "\n".join(lines) + "\n"


BEGIN, END = "<!-- results begin -->", "<!-- results end -->"


def write_results(path, table):
    """Replaces the part between the markers, keeping what is written around it."""
    text = ""
    if os.path.exists(path):
        with open(path) as f:
            text = f.read()
    block = BEGIN + "\n" + table + END
    if BEGIN in text and END in text:
        text = text[: text.index(BEGIN)] + block + text[text.index(END) + len(END):]
    else:
        text = "# Benchmark results\n\n" + block + "\n"
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds idle at the prompt")
    parser.add_argument("--starts", type=int, default=40, help="start-ups to take the median of")
    parser.add_argument("--results", help="markdown file to write the table into")
    parser.add_argument("--before", help="an earlier build of the program, whose peak memory "
                        "is measured beside as the target")
    parser.add_argument("--guests", default="100,500,1000,1500,2000",
                        help="the numbers of SSH guests at once, in order (bench/ssh_load.py)")
    parser.add_argument("--guest-seconds", type=float, default=30,
                        help="how long the SSH guests type at each size")
    args = parser.parse_args()
    table = markdown(*run(args))
    print(table)
    if args.results:
        write_results(args.results, table)
        print("bench: written to %s" % args.results, file=sys.stderr)


if __name__ == "__main__":
    main()
