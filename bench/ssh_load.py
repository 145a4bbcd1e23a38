#!/usr/bin/python3
"""Many guests at once through the guest service: a sshd of this run's own on
127.0.0.1, with the shipped drop-in and limits, and a throwaway account whose
login shell is Jivex; then the same with bash as the shell. Each guest types a
scripted session at a person's pace (a key every 200 ms) for the given time,
and every reply's screen is checked. Run as root, with Debian's python3 (it
has python3-asyncssh and python3-pyte: tools/install-deps bench).

    bench/ssh_load.py [--build DIR] [--sessions 50,100,200] [--seconds 60] [--json FILE]

Prints a JSON report: for each shell and number of sessions, the keys sent
and answered, the sessions with a wrong screen, key-to-echo through ssh
(p50, p99), memory (RSS, PSS from smaps_rollup) and CPU per session, and the
machine's state meanwhile. A few sessions of each Jivex run also type the
inputs kept in fuzz/regressions/key_decoder/ (what a terminal sent that
broke an earlier key decoder), one input a session, and are reported apart.
"""
import argparse
import asyncio
import json
import multiprocessing
import os
import pwd
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

warnings.filterwarnings("ignore")  # the crypto library's notes on old ciphers
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import proc_cpu_seconds  # noqa: E402

try:  # Debian's python3 has them; suite.py, run by another, only formats the rows
    import asyncssh
    import pyte
    SSHClientSession = asyncssh.SSHClientSession
except ImportError:
    asyncssh = pyte = None
    SSHClientSession = object

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVICE = os.path.join(SOURCE, "ssh")
FOUND_INPUTS = os.path.join(SOURCE, "fuzz", "regressions", "key_decoder")
SSHD = shutil.which("sshd", path="/usr/sbin:/usr/local/sbin:" + os.environ.get("PATH", ""))
# Fixed, so that a run that was killed leaves an account the next removes.
ACCOUNT = "jivex-bench-guest"
LOCK = "/run/lock/jivex-guest-bench.lock"

KEY_GAP = 0.2        # a person's pace: 5 keys a second
ANSWER_WITHIN = 10.0  # a key or a reply that takes longer is not answered
LOGINS_IN_FLIGHT = 8  # at once, within the drop-in's 10 in progress per address


def workers_for(n, asked=None):
    """Client processes, so that the client is not what limits: one for
    every 35 guests, four at least. (With a hundred guests to a process, the
    screens that its guests' pop-ups bring held its loop long enough to put
    tens of milliseconds on the slowest echoes.)"""
    return asked or max(4, min(14, n // 35))

PROMPT = "[C:\\]"
F1, ESC, ENTER = "\x1bOP", "\x1b", "\r"
# Jivex's script: each word, and the lines of its reply.
WORDS = [
    ("ver", ["ƒJivex Release 10.0zß", "", "(C) Copyright VREK Software. All rights reversed.",
             "Designed by a committee of one, tested on nobody."]),
    ("mem", ["We do not recommend DOS 4.x as yet.", "Try VREK's Peekwell instead."]),
    ("cd", ["Absolutely right!", "Now try EFGH etc."]),
    ("hello", ["Bad command or file name."]),
    ("chcp", ["CHCP 863", "Comment allez vous?"]),
    ("path", ["Go North-East of South-West."]),
    ("date", ["I'm free on Sunday.", "Your place or mine?"]),
    ("comp", ["They look the same to me.", "Don't they to you?"]),
]
BASH_PROMPT = "$ "


# --- One guest ---------------------------------------------------------------


class Terminal(SSHClientSession):
    """The guest's 80x25 terminal: what arrives is drawn on a pyte screen."""

    def __init__(self):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.changed = asyncio.Event()
        self.closed = False

    def data_received(self, data, datatype):
        self.stream.feed(data)
        self.changed.set()

    def connection_lost(self, exc):
        self.closed = True
        self.changed.set()

    def row(self, y):  # 1-based, without trailing blanks
        return self.screen.display[y - 1].rstrip()

    def cursor_row(self):
        return self.screen.cursor.y + 1

    async def until(self, condition, within=ANSWER_WITHIN):
        """The time at which condition() held, or None."""
        deadline = time.monotonic() + within
        while not condition():
            if self.closed:
                return None
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.changed.clear()
            try:
                await asyncio.wait_for(self.changed.wait(), left)
            except asyncio.TimeoutError:
                return None
        return time.perf_counter()


class Guest:
    def __init__(self, index, shell, found_input):
        self.index, self.shell, self.found_input = index, shell, found_input
        self.sent = self.answered = self.wrong = 0
        self.echo_ms = []
        self.first_wrong = None
        self.ended_early = False
        self.said_ready = False

    def wrong_screen(self, what, t):
        self.wrong += 1
        if self.first_wrong is None:
            self.first_wrong = {"what": what, "screen": [t.row(y) for y in range(1, 26)]}

    async def key(self, t, key, shown):
        """Sends one key and waits for shown(); its echo time if a letter."""
        self.sent += 1
        t0 = time.perf_counter()
        self.channel.write(key.encode())
        at = await t.until(shown)
        if at is not None:
            self.answered += 1
            return (at - t0) * 1000
        return None

    async def type_word(self, t, word, line_start):
        """Types the word a key at a time, each timed to its echo."""
        row = t.cursor_row()
        for i, ch in enumerate(word):
            await asyncio.sleep(KEY_GAP)
            typed = line_start + word[: i + 1]
            ms = await self.key(t, ch, lambda: t.row(row).endswith(typed))
            if ms is None:
                self.wrong_screen("the echo of %r" % word[: i + 1], t)
                return False
            self.echo_ms.append(ms)
        await asyncio.sleep(KEY_GAP)
        return True

    async def jivex_word(self, t, word, lines):
        row = t.cursor_row()
        if t.row(row) != PROMPT or not await self.type_word(t, word, PROMPT):
            self.wrong_screen("the prompt before %r" % word, t)
            return
        # The answer: a line break, the reply's lines, two line breaks and
        # the next prompt; rows scroll up once the screen is full.
        def whole():
            p = t.cursor_row()
            return p >= len(lines) + 4 and t.row(p) == PROMPT and t.row(p - 1) == ""
        if await self.key(t, ENTER, whole) is None:
            self.wrong_screen("the reply to %r" % word, t)
            return
        p = t.cursor_row()
        seen = [t.row(y) for y in range(p - len(lines) - 3, p)]
        if seen != [PROMPT + word, ""] + lines + [""]:
            self.wrong_screen("the reply to %r" % word, t)

    async def pick_list(self, t):
        await asyncio.sleep(KEY_GAP)
        if await self.key(t, F1, lambda: " HELP " in "".join(t.screen.display)) is None:
            self.wrong_screen("the F1 list", t)
            return
        await asyncio.sleep(KEY_GAP)
        # Esc alone: the decoder waits a moment for more before taking it.
        if await self.key(t, ESC, lambda: " HELP " not in "".join(t.screen.display)) is None:
            self.wrong_screen("the F1 list closed", t)

    async def bash_word(self, t, word):
        row = t.cursor_row()
        if not t.row(row).endswith(BASH_PROMPT.rstrip()) or not await self.type_word(
                t, word, BASH_PROMPT):
            self.wrong_screen("the prompt before %r" % word, t)
            return
        # Answered once the cursor stands right after a fresh prompt.
        def answered():
            line = t.row(t.cursor_row())
            return line.endswith(BASH_PROMPT.rstrip()) and t.screen.cursor.x == len(line) + 1
        if await self.key(t, ENTER, answered) is None:
            self.wrong_screen("the answer to %r" % word, t)

    async def type_found_input(self, t):
        """One of the found inputs, bytes as the terminal sent them (after
        the fuzz target's three bytes of set-up), then Esc and Enter for a
        fresh prompt."""
        with open(self.found_input, "rb") as f:
            data = f.read()[3:]
        self.channel.write(data)
        await asyncio.sleep(1.0)
        self.channel.write(ESC.encode())
        await asyncio.sleep(1.0)
        self.channel.write(b"\x7f" * 60 + ENTER.encode())
        await t.until(lambda: t.row(t.cursor_row()) == PROMPT, 5)

    async def run(self, port, known_hosts, start, seconds):
        """Logs in (within the ramp), waits for everyone, then types."""
        try:
            await self.visit(port, known_hosts, start, seconds)
        finally:
            if not self.said_ready:  # a guest that never got in is not waited for
                self.ready(start)

    def ready(self, start):
        self.said_ready = True
        start["ready"]()

    async def visit(self, port, known_hosts, start, seconds):
        async with start["logins"]:
            for attempt in range(20):
                try:
                    self.conn = await asyncssh.connect(
                        "127.0.0.1", port, username=ACCOUNT, known_hosts=known_hosts,
                        client_keys=None, agent_path=None, password=None, config=[],
                        login_timeout=30)
                    break
                except (OSError, asyncssh.Error):
                    await asyncio.sleep(0.2 * (attempt + 1))
            else:
                self.ended_early = True
                return
            self.channel, t = await self.conn.create_session(
                Terminal, term_type="xterm-256color", term_size=(80, 25), encoding=None)
        ready = (lambda: t.row(1) == PROMPT) if self.shell == "jivex" else \
            (lambda: t.row(t.cursor_row()).endswith(BASH_PROMPT.rstrip()))
        if await t.until(ready, 60) is None:
            self.wrong_screen("the first prompt", t)
        self.ready(start)
        await start["go"]()
        # Guests do not type in step: each begins a little after the one
        # before, over five seconds.
        await asyncio.sleep((self.index % 25) * KEY_GAP)
        end = time.monotonic() + seconds
        found_at = time.monotonic() + seconds / 3 if self.found_input else None
        i = 0
        while time.monotonic() < end and not t.closed:
            wrong_before = self.wrong
            if found_at and time.monotonic() >= found_at:
                found_at = None
                await self.type_found_input(t)
                continue
            word, lines = WORDS[i % len(WORDS)]
            if self.shell == "jivex":
                await self.jivex_word(t, word, lines)
                if i % len(WORDS) == len(WORDS) - 1:
                    await self.pick_list(t)
            else:
                await self.bash_word(t, word)
            i += 1
            if self.wrong > wrong_before:
                # The screen is not what it must be: start again from a
                # fresh prompt, so that one fault counts once.
                self.channel.write(b"\x1b")
                await asyncio.sleep(0.5)
                self.channel.write(b"\x7f" * 60 + b"\r")
                await asyncio.sleep(0.5)
        self.ended_early = t.closed
        self.conn.close()

    def report(self):
        return {"index": self.index, "sent": self.sent, "answered": self.answered,
                "wrong": self.wrong, "echo_ms": self.echo_ms, "first_wrong": self.first_wrong,
                "ended_early": self.ended_early, "found_input": self.found_input}


def worker(guests, port, known_hosts_path, seconds, ready_queue, go_pipe, results, workers):
    async def main():
        logins = asyncio.Semaphore(max(1, LOGINS_IN_FLIGHT // workers))
        loop = asyncio.get_running_loop()
        # The word to start comes down a pipe, so that waiting for it takes
        # none of the threads the SSH library's own work runs on.
        go = asyncio.Event()

        def started():
            os.read(go_pipe, 16)
            loop.remove_reader(go_pipe)
            go.set()
        loop.add_reader(go_pipe, started)
        known_hosts = asyncssh.read_known_hosts(known_hosts_path)
        start = {"logins": logins, "ready": lambda: ready_queue.put(1), "go": go.wait}
        sessions = [Guest(*g) for g in guests]
        await asyncio.gather(*(g.run(port, known_hosts, start, seconds) for g in sessions),
                             return_exceptions=True)
        return [g.report() for g in sessions]

    results.put(asyncio.run(main()))


# --- The server ------------------------------------------------------------


def sh(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def account_pids(uid):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/status" % entry) as f:
                    for line in f:
                        if line.startswith("Uid:"):
                            if int(line.split()[1]) == uid:
                                pids.append(int(entry))
                            break
            except OSError:
                pass
    return pids


def remove_account():
    try:
        uid = pwd.getpwnam(ACCOUNT).pw_uid
    except KeyError:
        uid = None
    if uid is not None:
        for _ in range(100):
            pids = account_pids(uid)
            if not pids:
                break
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.05)
        subprocess.run(["userdel", "-f", ACCOUNT], stderr=subprocess.DEVNULL)
    try:
        os.unlink("/etc/security/limits.d/%s.conf" % ACCOUNT)
    except FileNotFoundError:
        pass


class Server:
    """The account, the limits and sshd for one shell."""

    def __init__(self, scratch, shell_program, force_command, nproc=None):
        self.dir = tempfile.mkdtemp(dir=scratch)
        os.chmod(self.dir, 0o755)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home, 0o755)
        if shell_program.startswith("/bin/"):
            self.shell = os.path.realpath(shell_program)
        else:
            self.shell = os.path.join(self.dir, "jivex")
            shutil.copy(shell_program, self.shell)
            os.chmod(self.shell, 0o755)
        remove_account()
        sh("useradd", "-M", "-U", "-d", self.home, "-s", self.shell, ACCOUNT)
        sh("passwd", "-d", ACCOUNT)
        self.uid = pwd.getpwnam(ACCOUNT).pw_uid
        with open(os.path.join(SERVICE, "limits.conf")) as f:
            limits = f.read().replace("\nguest ", "\n" + ACCOUNT + " ")
        if nproc:
            limits += "%s hard nproc %d\n" % (ACCOUNT, nproc)  # pam_limits: the last line holds
        with open("/etc/security/limits.d/%s.conf" % ACCOUNT, "w") as f:
            f.write(limits)
        with open(os.path.join(SERVICE, "jivex-guest.conf")) as f:
            drop_in = f.read()
        for line, by in (("Match User guest", "Match User " + ACCOUNT),
                         ("    ForceCommand /usr/bin/jivex", "    ForceCommand " + force_command)):
            if drop_in.count(line + "\n") != 1:
                sys.exit("ssh_load: the drop-in has no single line %r" % line)
            drop_in = drop_in.replace(line + "\n", by + "\n")
        conf = os.path.join(self.dir, "guest.conf")
        with open(conf, "w") as f:
            f.write(drop_in)
        key = os.path.join(self.dir, "host_key")
        sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key)
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        for _ in range(5):
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                self.port = s.getsockname()[1]
            config = os.path.join(self.dir, "sshd_config")
            with open(config, "w") as f:
                f.write("Include %s\nListenAddress 127.0.0.1:%d\nHostKey %s\nPidFile %s\n"
                        "UsePAM yes\n" % (conf, self.port, key, os.path.join(self.dir, "sshd.pid")))
            self.log_path = os.path.join(self.dir, "sshd.log")
            log = open(self.log_path, "w")
            self.sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=log)
            log.close()
            listening = "Server listening on 127.0.0.1 port %d." % self.port
            while self.sshd.poll() is None:
                with open(self.log_path) as f:
                    if listening in f.read():
                        break
                time.sleep(0.01)
            if self.sshd.poll() is None:
                break
        else:
            sys.exit("ssh_load: sshd did not start:\n" + open(self.log_path).read())
        with open(key + ".pub") as f:
            public = f.read()
        self.known_hosts = os.path.join(self.dir, "known_hosts")
        with open(self.known_hosts, "w") as f:
            f.write("[127.0.0.1]:%d %s" % (self.port, public))

    def stop(self):
        self.sshd.terminate()
        self.sshd.wait()
        remove_account()


# --- Measures on the server's side -----------------------------------------


def read_kib(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def cpu_seconds(pid):
    try:
        return proc_cpu_seconds(pid)
    except OSError:  # the process has ended
        return None


def exe(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def sessions_of(server):
    """The guests' shells, and sshd's processes that serve them: the
    guest's own and, above it, the privileged one."""
    shells, sshds = [], []
    for pid in account_pids(server.uid):
        program = exe(pid)
        if program == server.shell:
            shells.append(pid)
        elif program == SSHD:
            sshds.append(pid)
    for pid in list(sshds):
        try:
            with open("/proc/%d/stat" % pid) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if exe(parent) == SSHD and parent != server.sshd.pid:
                sshds.append(parent)
        except OSError:
            pass
    return shells, sshds


def memory(pids):
    rss = [read_kib("/proc/%d/smaps_rollup" % p, "Rss") for p in pids]
    pss = [read_kib("/proc/%d/smaps_rollup" % p, "Pss") for p in pids]
    rss, pss = [r for r in rss if r is not None], [p for p in pss if p is not None]
    return {"rss_kib": statistics.mean(rss) if rss else 0,
            "rss_max_kib": max(rss) if rss else 0,
            "pss_kib": statistics.mean(pss) if pss else 0,
            "pss_total_kib": sum(pss)}


def machine_busy():
    with open("/proc/stat") as f:
        values = [int(v) for v in f.readline().split()[1:]]
    idle = values[3] + values[4]
    return sum(values), idle


def mem_available_kib():
    return read_kib("/proc/meminfo", "MemAvailable")


# --- A run -----------------------------------------------------------------


def run_one(shell, program, force_command, n, seconds, scratch, found, nproc=None, workers=None):
    server = Server(scratch, program, force_command, nproc)
    workers = []
    try:
        # A few sessions spread over the run type the found inputs, one each.
        typing_found = [k * n // len(found) for k in range(len(found))] if shell == "jivex" else []
        guests = [(i, shell, found[typing_found.index(i) % len(found)] if i in typing_found else None)
                  for i in range(n)]
        ready, results = multiprocessing.Queue(), multiprocessing.Queue()
        count = workers_for(n, workers)
        go_pipes = [os.pipe() for _ in range(count)]
        workers = [multiprocessing.Process(target=worker, args=(guests[w::count], server.port,
                                                                server.known_hosts, seconds,
                                                                ready, go_pipes[w][0], results,
                                                                count))
                   for w in range(count)]
        ramp_start = time.monotonic()
        for w in workers:
            w.start()
        for _ in range(n):
            ready.get(timeout=600)
        ramp = time.monotonic() - ramp_start
        shells, sshds = sessions_of(server)
        cpu_before = {p: cpu_seconds(p) for p in shells + sshds}
        client_before = sum(cpu_seconds(w.pid) or 0 for w in workers)
        busy_before = machine_busy()
        for _, w in go_pipes:
            os.write(w, b"go")
        time.sleep(seconds / 2)
        mem_shells, mem_sshd = memory(shells), memory(sshds)
        available = mem_available_kib()
        time.sleep(seconds / 2)
        cpu_after = {p: cpu_seconds(p) for p in shells + sshds}
        client_after = sum(cpu_seconds(w.pid) or 0 for w in workers)
        busy_after = machine_busy()
        reports = []
        for _ in workers:
            reports += results.get(timeout=seconds + 300)
        for w in workers:
            w.join()
        def spent(pids):
            return [cpu_after[p] - cpu_before[p] for p in pids
                    if cpu_after.get(p) is not None and cpu_before.get(p) is not None]
        total, idle = (a - b for a, b in zip(busy_after, busy_before))
        everyone = [r for r in reports if not r["found_input"]]
        found_reports = [r for r in reports if r["found_input"]]
        echo = [ms for r in everyone for ms in r["echo_ms"]]
        return {
            "shell": shell, "sessions": n, "seconds": seconds, "ramp_s": ramp,
            "shells_seen": len(shells),
            "sent": sum(r["sent"] for r in everyone),
            "answered": sum(r["answered"] for r in everyone),
            "wrong_sessions": sum(1 for r in everyone if r["wrong"]),
            "ended_early": sum(1 for r in everyone if r["ended_early"]),
            "first_wrong": next((r["first_wrong"] for r in everyone if r["first_wrong"]), None),
            "echo_p50_ms": statistics.median(echo) if echo else None,
            "echo_p99_ms": statistics.quantiles(echo, n=100)[98] if len(echo) > 1 else None,
            "echoes": len(echo),
            "memory": mem_shells, "sshd_memory": mem_sshd, "sshd_processes": len(sshds),
            "cpu_s_per_session": statistics.mean(spent(shells)) if shells else None,
            # sshd's two processes for each session together.
            "sshd_cpu_s_per_session": sum(spent(sshds)) / len(shells) if shells else None,
            "machine_busy": 1 - idle / total if total else None,
            "client_cpu_s": client_after - client_before,
            "mem_available_kib": available,
            "found": [{"input": os.path.basename(r["found_input"]), "ended_early": r["ended_early"],
                       "sent": r["sent"], "answered": r["answered"], "wrong": r["wrong"]}
                      for r in found_reports],
        }
    finally:
        for w in workers:
            if w.is_alive():
                w.kill()
                w.join()
        server.stop()


# --- The rows of make bench ------------------------------------------------


def rows(build, sessions="50,100,200", seconds=60):
    """Runs the load under Debian's python3 and turns its report into rows of
    the results table, and the capacity line under it."""
    def left_out(why):
        return [("Guests over SSH, at once", "—", why, "—", "left out")], None
    if os.geteuid() != 0:
        return left_out("needs root, to make its account and run sshd (make bench as root)")
    if not SSHD:
        return left_out("no sshd (tools/install-deps bench)")
    python = "/usr/bin/python3"
    if subprocess.run([python, "-c", "import asyncssh, pyte"], stderr=subprocess.DEVNULL).returncode:
        return left_out("no python3-asyncssh or python3-pyte (tools/install-deps bench)")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "load.json")
        subprocess.run([python, os.path.abspath(__file__), "--build", build, "--sessions", sessions,
                        "--seconds", str(seconds), "--json", out],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            report = json.load(f)
    return table_rows(report)


def table_rows(report):
    runs = {(r["shell"], r["sessions"]): r for r in report}
    counts = sorted({r["sessions"] for r in report})
    table = []

    def verdict(ok):
        return "met" if ok else "**missed**"

    def mib(kib):
        return kib / 1024

    capacity = None
    for n in counts:
        j, b = runs.get(("jivex", n)), runs.get(("bash", n))
        if not j or not b:
            continue
        ok = j["answered"] == j["sent"] and j["wrong_sessions"] == 0 and not j["ended_early"]
        table.append((
            "Guests over SSH, %d at once typing for %g s: keys answered / sessions with a wrong "
            "screen (the guests who type the kept inputs below apart)" % (n, j["seconds"]),
            "%d of %d / %d" % (j["answered"], j["sent"], j["wrong_sessions"]),
            "bash %d of %d / %d" % (b["answered"], b["sent"], b["wrong_sessions"]),
            "all / 0" if n == max(counts) else "—",
            verdict(ok) if n == max(counts) else ("all / 0" if ok else "not all")))
        ratio = j["echo_p99_ms"] / b["echo_p99_ms"]
        if ratio <= 2:
            capacity = n
        table.append((
            "Key to echo through ssh at %d guests, p50 / p99 of %d keys" % (n, j["echoes"]),
            "%.2f / %.2f ms" % (j["echo_p50_ms"], j["echo_p99_ms"]),
            "bash %.2f / %.2f ms, same run" % (b["echo_p50_ms"], b["echo_p99_ms"]),
            "p99 ≤ 2× bash's" if n == 100 else "—",
            "p99 %.2f× bash's%s" % (ratio, ": " + verdict(ratio <= 2) if n == 100 else "")))
        rss, pss = mib(j["memory"]["rss_kib"]), mib(j["memory"]["pss_kib"])
        table.append((
            "Memory and CPU per guest at %d guests: Jivex's RSS / PSS (smaps_rollup), its CPU "
            "and sshd's in %g s" % (n, j["seconds"]),
            "%.1f / %.2f MiB; %.3f s, sshd %.3f s" % (rss, pss, j["cpu_s_per_session"],
                                                     j["sshd_cpu_s_per_session"]),
            "bash %.1f / %.2f MiB, %.3f s; sshd's two processes %.1f / %.2f MiB"
            % (mib(b["memory"]["rss_kib"]), mib(b["memory"]["pss_kib"]), b["cpu_s_per_session"],
               2 * mib(j["sshd_memory"]["rss_kib"]), 2 * mib(j["sshd_memory"]["pss_kib"])),
            "≤ 8 MiB RSS, ≤ 1.5 MiB PSS" if n == 100 else "—",
            verdict(rss <= 8 and pss <= 1.5) if n == 100 else "—"))
    found = [(r["sessions"], f) for r in report if r["shell"] == "jivex" for f in r["found"]]
    if found:
        alive = sum(1 for _, f in found if not f["ended_early"] and f["answered"] > 0)
        others_ok = all(r["answered"] == r["sent"] and r["wrong_sessions"] == 0
                        for r in report if r["shell"] == "jivex")
        table.append((
            "The key decoder's kept inputs (%s) typed by %d guests among the others"
            % (", ".join(sorted({f["input"] for _, f in found})), len(found)),
            "%d of %d sessions went on answering" % (alive, len(found)),
            "the other guests: %s" % ("all keys answered, no wrong screen" if others_ok
                                      else "keys lost or wrong screens"),
            "no session ends; the others do not notice",
            verdict(alive == len(found) and others_ok)))
    top = runs.get(("jivex", max(counts)))
    if top:
        table.append((
            "The machine at %d guests of Jivex" % top["sessions"],
            "%.0f%% of all cores busy; %.1f GiB available"
            % (100 * top["machine_busy"], top["mem_available_kib"] / 2**20),
            "the load's own clients: %.1f s of CPU in %g s" % (top["client_cpu_s"], top["seconds"]),
            "—", "—"))
    line = None
    if capacity:
        line = ("Capacity: this machine held %d guests of Jivex at once%s with p99 key to echo "
                "within 2× bash's in the same run." % (capacity, " (the most measured)"
                                                       if capacity == max(counts) else ""))
    return table, line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--sessions", default="50,100,200")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--shells", default="jivex,bash")
    parser.add_argument("--json", help="also write the report to this file")
    parser.add_argument("--workers", type=int, help="client processes (default: one a hundred "
                        "guests, four at least)")
    parser.add_argument("--nproc", type=int, help="the account's process limit in place of the "
                        "shipped one, to find what the machine runs out of past it")
    args = parser.parse_args()
    # Stopped from outside, it still takes its account and sshd away.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("ssh_load: stopped"))
    if os.geteuid() != 0:
        sys.exit("ssh_load: needs root, to make its throwaway account and run sshd")
    if not SSHD:
        sys.exit("ssh_load: no sshd (tools/install-deps bench)")
    jivex = os.path.abspath(os.path.join(args.build, "jivex"))
    found = sorted(os.path.join(FOUND_INPUTS, f) for f in os.listdir(FOUND_INPUTS)) \
        if os.path.isdir(FOUND_INPUTS) else []
    shells = {"jivex": (jivex, "/usr/bin/jivex"),
              "bash": ("/bin/bash", "exec /bin/bash --norc --noprofile -i")}
    report = []
    fd = os.open(LOCK, os.O_CREAT | os.O_RDWR, 0o600)
    import fcntl
    fcntl.flock(fd, fcntl.LOCK_EX)
    with tempfile.TemporaryDirectory(prefix="jivex-ssh-load-") as scratch:
        os.chmod(scratch, 0o755)
        for n in (int(x) for x in args.sessions.split(",")):
            for shell in args.shells.split(","):
                print("ssh_load: %d guests, %s, %g s ..." % (n, shell, args.seconds),
                      file=sys.stderr, flush=True)
                program, force = shells[shell]
                report.append(run_one(shell, program, force, n, args.seconds, scratch, found,
                                      args.nproc, args.workers))
                r = report[-1]
                print("  logged in in %.1f s; %d of %d keys answered, %d wrong, echo p50 %.2f "
                      "p99 %.2f ms, RSS %.1f PSS %.1f MiB, CPU %.2f s, machine %.0f%% busy"
                      % (r["ramp_s"], r["answered"], r["sent"], r["wrong_sessions"],
                         r["echo_p50_ms"] or -1,
                         r["echo_p99_ms"] or -1, r["memory"]["rss_kib"] / 1024,
                         r["memory"]["pss_kib"] / 1024, r["cpu_s_per_session"] or -1,
                         (r["machine_busy"] or 0) * 100), file=sys.stderr, flush=True)
    text = json.dumps(report, indent=1)
    if args.json:
        with open(args.json, "w") as f:
            f.write(text)
    print(text)


if __name__ == "__main__":
    main()
