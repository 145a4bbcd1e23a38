#!/usr/bin/env python3
"""What a guest types, at any pace, in an 80x25 pseudo-terminal: typing as
fast as the terminal takes it for 10 s from FORMAT's count on, under the guest
service's limit of 64 MiB of address space; a 100,000-key paste at the prompt;
an Esc typed in a pause of VERIFY's siren, a word 0.2 s after it. Each is
typed by two clients of different make: this script's own writes, and a
program of its own (coreutils' yes and cat, the tests' terminal emulator)
while the script reads what Jivex writes.

    bench/typed_keys.py [--build DIR] [--before JIVEX]

bench/suite.py adds these rows to its table through rows().
"""
import argparse
import fcntl
import os
import re
import resource
import select
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import (PtySession, TimedOut, proc_bytes_read, proc_peak_kib,  # noqa: E402
                         proc_rss_kib)

PROMPT = b"[C:\\]"
RELEASE = b"Jivex Release 10.0z"
ESC = b"\x1b"
NO_SOUND_SERVER = {"PULSE_SERVER": "unix:/nonexistent/jivex-bench/native"}
GUEST_LIMIT = 64 << 20  # the shipped pam_limits file's address space (as)
FLOOD_SECONDS = 10
# The line, eight keys: a word the tables lack and its number, then Enter.
PASTE_LINES = 12500


def session(jivex, limits=None):
    s = PtySession([jivex], NO_SOUND_SERVER, limits=limits)
    s.wait_for(PROMPT, since=0)
    s.drain(0.3)
    return s


# --- Clients: this script's writes, or a program writing to the terminal ---


def own_writes(s, data=None, seconds=None):
    """Writes data (or x's for seconds) as fast as the terminal takes them,
    reading what the program writes meanwhile."""
    flags = fcntl.fcntl(s.fd, fcntl.F_GETFL)
    fcntl.fcntl(s.fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    chunk = b"x" * 65536
    end = time.monotonic() + (seconds or 3600)
    try:
        while time.monotonic() < end and (data is None or data):
            readable, writable, _ = select.select([s.fd], [s.fd], [], 0.05)
            if readable:
                s._read(0)
            if writable:
                try:
                    n = os.write(s.fd, chunk if data is None else data[:65536])
                except BlockingIOError:
                    continue
                if data is not None:
                    data = data[n:]
    finally:
        fcntl.fcntl(s.fd, fcntl.F_SETFL, flags)


def program_writes(s, data=None, seconds=None):
    """The same by a program: cat of the data, or yes for seconds."""
    with tempfile.NamedTemporaryFile(prefix="jivex-bench-paste-") as f:
        if data is None:
            p = subprocess.Popen(["yes", "x"], stdout=s.fd, stderr=subprocess.DEVNULL)
        else:
            f.write(data)
            f.flush()
            p = subprocess.Popen(["cat", f.name], stdout=s.fd)
        end = time.monotonic() + (seconds or 3600)
        while p.poll() is None and time.monotonic() < end:
            s._read(0.05)
        if p.poll() is None:
            p.kill()
        p.wait()


CLIENTS = (("this script", own_writes), ("yes and cat", program_writes))


def read_out(s, quiet=0.5):
    """Until the program has read all the terminal holds and written its answer."""
    while True:
        before = proc_bytes_read(s.pid)
        if not s.drain(quiet) and proc_bytes_read(s.pid) == before:
            return


# --- Measures --------------------------------------------------------------


def flood_during_format(jivex, client):
    """Typing for 10 s from FORMAT's count on, under the guest's limit: the
    program's peak, its resident set at the prompt before and after, what it
    read, and whether it answers VER afterwards."""
    s = session(jivex, {resource.RLIMIT_AS: GUEST_LIMIT})
    try:
        figures = {"prompt_kib": proc_rss_kib(s.pid)}
        read_before = proc_bytes_read(s.pid)
        s.send(b"format\r")
        s.wait_for(b"Current Cyliner")
        try:
            client(s, seconds=FLOOD_SECONDS)
            figures["typed_mib"] = (proc_bytes_read(s.pid) - read_before) / 2**20
            read_out(s)
            figures["peak_kib"] = proc_peak_kib(s.pid)
            s.send(ESC)  # the line empty; alone, or with the v it would be Alt+V
            s.drain(0.2)
            mark = len(s.output)
            s.send(b"ver\r")
            s.wait_for(RELEASE, timeout=10, since=mark)
            s.drain(0.3)
            figures["after_kib"] = proc_rss_kib(s.pid)
            figures["answers"] = True
        except (EOFError, OSError, TimedOut):
            figures["answers"] = False
            for _ in range(20):
                pid, status = os.waitpid(s.pid, os.WNOHANG)
                if pid:
                    figures["ended"] = status
                    break
                time.sleep(0.1)
        return figures
    finally:
        s.close()


def paste_at_prompt(build, jivex, client):
    """A paste of 12,500 lines of eight keys: every line shown whole at the
    prompt, in order, read back from what the program wrote through the
    tests' terminal emulator (bench/screen_rows), a look every 64 bytes. The
    line editor keeps 50 characters; a line's Enter moves it up, answered.
    Only screens whose whole lines stand in order count: not those halfway
    through a picture."""
    paste = b"".join(b"k%06d\r" % i for i in range(PASTE_LINES))
    with session(jivex) as s:
        t0 = time.perf_counter()
        client(s, data=paste)
        read_out(s)
        took = time.perf_counter() - t0
        output = bytes(s.output)
    shown = subprocess.run([os.path.join(build, "bench", "screen_rows")], input=output,
                           stdout=subprocess.PIPE, check=True).stdout
    lines = {}  # each line, in the order it first showed
    for screen in shown.split(b"--\n"):
        whole = [int(n) for n in re.findall(rb"^\[C:\\\]k(\d{6})$", screen, re.MULTILINE)]
        if all(b == a + 1 for a, b in zip(whole, whole[1:])):
            lines.update(dict.fromkeys(whole))
    lines = list(lines)
    in_order = 0
    while in_order < len(lines) and lines[in_order] == in_order:
        in_order += 1
    return {"keys": len(paste), "lines": in_order, "all": lines == list(range(PASTE_LINES)),
            "seconds": took}


def esc_in_verify_pause(jivex, runs=20):
    """VERIFY, Esc 0.15 s (and up to 0.19 s more) after its line, in the
    pause after the first sweep; 0.2 s later ver and Enter: how often VER
    answers (the Esc stops the siren and empties the line)."""
    answered = 0
    with session(jivex) as s:
        for i in range(runs):
            mark = len(s.output)
            s.send(b"verify\r")
            s.wait_for(b"plumber", since=mark)
            time.sleep(0.15 + 0.01 * i)
            s.send(ESC)
            time.sleep(0.2)
            mark = len(s.output)
            s.send(b"ver\r")
            try:
                s.wait_for(RELEASE, timeout=5, since=mark)
                answered += 1
            except TimedOut:
                pass
            s.wait_for(PROMPT, since=mark)
            s.drain(0.3)
    return answered


def esc_in_verify_pause_captured(build, jivex, runs=20):
    """The same through the tests' terminal emulator (bench/screen_capture)."""
    capture = os.path.join(build, "bench", "screen_capture")
    if not os.access(capture, os.X_OK):
        return None
    answered = 0
    env = dict(os.environ, **NO_SOUND_SERVER)
    for i in range(runs):
        steps = ["keys:verify\\r", "wait:plumber", "settle:%d" % (150 + 10 * i), "keys:\\e",
                 "settle:200", "keys:ver\\r", "wait:Jivex Release"]
        answered += subprocess.run([capture, jivex] + steps, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL).returncode == 0
    return answered


# --- Rows ------------------------------------------------------------------


def flood_text(f):
    if not f["answers"]:
        typed = "peak %.1f MiB, %.1f MiB typed; " % (f["peak_kib"] / 1024, f["typed_mib"]) \
            if "peak_kib" in f else ""
        if "ended" not in f:
            return typed + "no VER within 10 s (still running)"
        if os.WIFSIGNALED(f["ended"]):
            return typed + "ended by signal %d" % os.WTERMSIG(f["ended"])
        return typed + "ended with status %d" % os.WEXITSTATUS(f["ended"])
    return "peak %.1f MiB, %.1f MiB typed; at the prompt %.1f MiB before, %.1f after; VER answered" % (
        f["peak_kib"] / 1024, f["typed_mib"], f["prompt_kib"] / 1024, f["after_kib"] / 1024)


def rows(build, before=None):
    """The table's rows: (measure, Jivex, peers, target, result)."""
    verdict = lambda ok: "met" if ok else "**missed**"  # noqa: E731
    jivex = os.path.join(build, "jivex")
    result = []

    floods = [(name, flood_during_format(jivex, client)) for name, client in CLIENTS]
    peers = "before: %s" % flood_text(flood_during_format(before, own_writes)) if before else \
        "before (recorded): 12 MiB typed, peak 55.8 MiB; about 14 MiB typed ends it (bad_alloc)"
    ok = all(f["answers"] and f["peak_kib"] <= 16 * 1024 and
             f["after_kib"] - f["prompt_kib"] <= 1024 for _, f in floods)
    result.append((
        "Typing as fast as the terminal takes it for 10 s from FORMAT's count on, under a 64 MiB "
        "address-space limit; then Esc and VER",
        "; ".join("%s: %s" % (name, flood_text(f)) for name, f in floods), peers,
        "peak ≤ 16 MiB, VER answered, after within 1 MiB of the prompt's", verdict(ok)))

    pastes = [(name, paste_at_prompt(build, jivex, client)) for name, client in CLIENTS]
    peers = "—"
    if before:
        b = paste_at_prompt(build, before, own_writes)
        peers = "before: %d of %d lines" % (b["lines"], PASTE_LINES)
    result.append((
        "A paste of 100,000 keys at the prompt (12,500 lines of 8 keys): each line echoed and "
        "answered, in order",
        "; ".join("%s: %d of %d lines in %.1f s" % (name, p["lines"], PASTE_LINES, p["seconds"])
                  for name, p in pastes), peers, "every key, in order",
        verdict(all(p["all"] for _, p in pastes))))

    ours = esc_in_verify_pause(jivex)
    captured = esc_in_verify_pause_captured(build, jivex)
    peers = "before: %d of 20" % esc_in_verify_pause(before) if before else \
        "before (recorded): 0 of 5"
    result.append((
        "Esc in the pause of VERIFY's siren, ver and Enter 0.2 s later: VER answered",
        "%d of 20%s" % (ours, "" if captured is None else
                        "; through the tests' terminal emulator %d of 20" % captured),
        peers, "20 of 20", verdict(ours == 20 and captured in (None, 20))))
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="an earlier build of the program, measured beside")
    args = parser.parse_args()
    before = os.path.abspath(args.before) if args.before else None
    for r in rows(os.path.abspath(args.build), before):
        print(" | ".join(r))


if __name__ == "__main__":
    main()
