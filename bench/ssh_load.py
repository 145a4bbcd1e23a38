#!/usr/bin/python3
"""Many guests at once through the guest service: a sshd of this run's own,
pinned to two cores, with the shipped drop-in and limits and a throwaway
account whose login shell is Jivex; then the same with bash as the shell.
Each guest types a scripted session at a person's pace (a key every 200 ms)
for the given time. Run as root, with Debian's python3 and python3-pyte, and
build/bench/guest_load (libssh) and guest_load_libssh2 built (tools/install-deps
bench).

    bench/ssh_load.py [--build DIR] [--sessions 100,500,...] [--seconds 30] [--json FILE]

The guests are played by guest_load, one lean process that drives them all
and emulates no screen: it times each key to its echo and keeps every byte,
and the screens are checked here with pyte after the timed part. A few guests
among them are played by guest_load_libssh2, a second client of another SSH
implementation timed the same way (from the write to the kernel's stamp of
the echo's arrival), whose p99 must agree; a few more by OpenSSH's own ssh in
a pseudo-terminal, played from here, for reference (their times count the
pseudo-terminal and the player's wake-ups besides). The sizes go up until
the first at which Jivex's p99 key to echo passes 10 ms or twice bash's (or
a key is lost, or a screen is wrong): the capacity line is the size before.
A few sessions of each Jivex run also type the inputs kept in
fuzz/regressions/key_decoder/ (what a terminal sent that broke an earlier key
decoder), one input a session, and are reported apart.

Prints a JSON report: for each run, the keys sent and answered, the sessions
with a wrong screen, key-to-echo (p50, p99) of each client, memory (RSS, PSS
from smaps_rollup) and CPU per session, where the two cores' time went, and
the client's CPU beside the server's.
"""
import argparse
import fcntl
import json
import multiprocessing
import os
import pty
import pwd
import re
import selectors
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scale_out  # noqa: E402
from scale_out import cpu_list  # noqa: E402
from pty_session import proc_cpu_seconds  # noqa: E402

try:  # Debian's python3 has it; suite.py, run by another, only formats the rows
    import pyte
except ImportError:
    pyte = None

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVICE = os.path.join(SOURCE, "ssh")
FOUND_INPUTS = os.path.join(SOURCE, "fuzz", "regressions", "key_decoder")
SSHD = shutil.which("sshd", path="/usr/sbin:/usr/local/sbin:" + os.environ.get("PATH", ""))
SSH = shutil.which("ssh")
# Fixed, so that a run that was killed leaves an account the next removes.
ACCOUNT = "jivex-bench-guest"
LOCK = "/run/lock/jivex-guest-bench.lock"

KEY_GAP_MS = 200        # a person's pace: 5 keys a second
ANSWER_WITHIN_MS = 10000  # a key or a reply that takes longer is not answered
LOGINS_IN_FLIGHT = 8    # at once, well within the drop-in's logins in progress per address
P99_BOUND_MS = 10.0     # what a guest still takes for an immediate echo
# Both clients ahead of the machine's other work on their cores, so that a
# busy machine delays them less than the server they measure.
CLIENT = ["nice", "-n", "-10"]
# The ciphers a guest's OpenSSH client takes first: the one measured unless
# another is asked for.
DEFAULT_CIPHER = "chacha20-poly1305@openssh.com"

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


# --- What a guest types ------------------------------------------------------
#
# A program is a list of steps: after GAP ms (counted from the step before's
# answer) send SEND, and wait for EXPECT among the printed characters that
# come after it; then CHECK must hold of the screen as it stands before the
# next step (checked after the timed part). The first step is the first
# prompt; the steps from LOOP on repeat until the time is over.


def step(send, expect, check, timed=False, gap=KEY_GAP_MS, within=ANSWER_WITHIN_MS, found=False):
    return {"send": send.encode() if isinstance(send, str) else send, "expect": expect,
            "check": check, "timed": timed, "gap": gap, "within": within, "found": found}


def typed(word, line_start, echo):
    """A word a key at a time, each timed to its echo."""
    return [step(ch, ch, (echo, line_start + word[: i + 1]), timed=True)
            for i, ch in enumerate(word)]


def jivex_round():
    steps = []
    for word, lines in WORDS:
        steps += typed(word, PROMPT, "row-ends")
        steps.append(step(ENTER, PROMPT, ("reply", word, lines)))
    steps.append(step(F1, "HELP", ("help", True)))
    # Esc alone: the decoder waits a moment for more before taking it, and
    # what comes back is the screen beneath, so nothing is waited for.
    steps.append(step(ESC, "", ("help", False), gap=1000))
    return steps


def jivex_program(found=None, seconds=30):
    first = [step("", PROMPT, ("row1", PROMPT), within=60000)]
    if not found:
        return {"steps": first + jivex_round(), "loop": 1}
    # The found input a third of the way in (a round takes about 9 s), as
    # the terminal sent it (after the fuzz target's three bytes of set-up),
    # then Esc, and a fresh line.
    with open(found, "rb") as f:
        data = f.read()[3:]
    rounds = max(0, round(seconds / 3 / 9))
    steps = first + jivex_round() * rounds + [
        step(data, "", None, gap=1000, found=True),
        step(ESC, "", None, gap=1000),
        step("\x7f" * 60 + ENTER, PROMPT, ("cursor-row", PROMPT), within=5000)]
    return {"steps": steps + jivex_round(), "loop": len(steps)}


def bash_program():
    steps = [step("", BASH_PROMPT, ("bash-prompt",), within=60000)]
    for word, _ in WORDS:
        steps += typed(word, BASH_PROMPT, "row-ends")
        steps.append(step(ENTER, BASH_PROMPT, ("bash-prompt",)))
    return {"steps": steps, "loop": 1}


def write_script(path, seconds, programs, guests):
    with open(path, "w") as f:
        f.write("seconds %g\n" % seconds)
        for name, program in programs.items():
            f.write("program %s\n" % name)
            for i, s in enumerate(program["steps"]):
                if i == program["loop"]:
                    f.write("loop\n")
                f.write("step %d %d %d %s %s\n" % (s["gap"], s["timed"], s["within"],
                                                   s["send"].hex() or "-",
                                                   s["expect"].encode().hex() or "-"))
        for index, name, delay in guests:
            f.write("guest %d %s %d\n" % (index, name, delay))


def program_step(program, n):
    steps, loop = program["steps"], program["loop"]
    return n if n < len(steps) else loop + (n - len(steps)) % (len(steps) - loop)


# --- The second client: OpenSSH's ssh in a pseudo-terminal -------------------

ESCAPES = re.compile(rb"\x1b(?:\[[\x20-\x3f]*[\x40-\x7e]|[\]P][^\x07\x1b]*(?:\x07|\x1b\\)|[O()].|.)"
                     rb"|[\x00-\x09\x0b\x0c\x0e-\x1f]", re.S)


def ssh_in_ptys(guests, programs, ssh_argv, out, seconds, ready, go):
    """Plays the guests as guest_load does, each through `ssh -tt` in an
    80x25 pseudo-terminal of its own, and writes the same files. ready gets
    one item when all are at their first prompt; go is a pipe to read the
    start from."""
    sel = selectors.DefaultSelector()
    state = {}
    pending = list(guests)

    def start(index, name, delay):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                os.execve(ssh_argv[0], ssh_argv, dict(os.environ, TERM="xterm-256color"))
            finally:
                os._exit(127)
        g = {"index": index, "program": programs[name], "delay": delay, "pid": pid, "fd": fd,
             "log": bytearray(), "steps": [], "played": 0, "since": 0, "waiting": False,
             "due": None, "end": "ok", "at_prompt": False}
        state[fd] = g
        sel.register(fd, selectors.EVENT_READ, g)
        begin(g, None)
    going, go_at, left, said_ready = False, 0.0, len(guests), False
    sel.register(go, selectors.EVENT_READ, None)
    while left:
        # Logins a few at a time, within the per-address start-up limit.
        while pending and sum(not g["at_prompt"] and not g.get("gone")
                              for g in state.values()) < LOGINS_IN_FLIGHT // 2:
            start(*pending.pop(0))
        now = time.perf_counter()
        due = [g["due"] for g in state.values() if g["due"] is not None]
        timeout = max(0.0, min(due) - now) if due else 1.0
        for key, _ in sel.select(min(timeout, 1.0)):
            g = key.data
            if g is None:
                os.read(go, 16)
                sel.unregister(go)
                going, go_at = True, time.perf_counter()
                for h in state.values():
                    if h["at_prompt"] and h["played"] == 1:
                        h["due"] = go_at + h["delay"] / 1e6
                continue
            try:
                chunk = os.read(g["fd"], 65536)
            except OSError:
                chunk = b""
            at = time.perf_counter()
            if not chunk:
                g["end"] = "ok" if g["end"] == "ok-done" else "closed"
                g["due"], g["gone"] = None, True
                sel.unregister(g["fd"])
                left -= 1
                continue
            g["log"] += chunk
            if g["waiting"]:
                s = g["program"]["steps"][g["steps"][-1][0]]
                printed = ESCAPES.sub(b"", bytes(g["log"][g["since"]:]))
                if s["expect"].encode() in printed:
                    g["waiting"] = False
                    g["steps"][-1][2] = (at - go_at) * 1e6 if going else -1
                    g["steps"][-1][4] = len(g["log"])
                    if g["played"] == 1:
                        g["at_prompt"] = True
                        g["due"] = go_at + g["delay"] / 1e6 if going else None
                    else:
                        g["due"] = at + s["gap"] / 1000
        if not said_ready and not pending and all(h["at_prompt"] or h.get("gone")
                                                  for h in state.values()):
            said_ready = True
            ready.put(1)
        now = time.perf_counter()
        for g in state.values():
            if g["due"] is None or g["due"] > now or g.get("gone") or g["end"] != "ok":
                continue
            g["due"] = None
            if g["waiting"]:  # not answered in time: the next step all the same
                g["waiting"] = False
                if g["played"] == 1:  # never at its prompt
                    os.kill(g["pid"], signal.SIGHUP)
                    continue
                g["due"] = now + g["program"]["steps"][g["steps"][-1][0]]["gap"] / 1000
            elif going and now - go_at >= seconds:
                os.kill(g["pid"], signal.SIGHUP)
                g["end"] = "ok-done"
            else:
                begin(g, go_at if going else None)
    for g in state.values():
        os.waitpid(g["pid"], 0)
        base = os.path.join(out, str(g["index"]))
        with open(base + ".log", "wb") as f:
            f.write(g["log"])
        with open(base + ".steps", "w") as f:
            f.writelines("%d %d %d %d %d\n" % tuple(p) for p in g["steps"])
    with open(os.path.join(out, "ssh-guests-%d" % guests[0][0]), "w") as f:
        f.writelines("%d %s\n" % (g["index"], "closed" if g["end"] == "closed" else "ok")
                     for g in state.values())


def begin(g, go_at):
    n = g["played"]
    k = program_step(g["program"], n)
    s = g["program"]["steps"][k]
    g["played"] += 1
    g["since"] = len(g["log"])
    now = time.perf_counter()
    g["steps"].append([k, (now - go_at) * 1e6 if go_at else -1, -1, len(g["log"]), 0])
    if s["send"]:
        os.write(g["fd"], s["send"])
    g["waiting"] = bool(s["expect"])
    g["due"] = now + (s["within"] if g["waiting"] else s["gap"]) / 1000


# --- Screens, checked after the timed part -----------------------------------


def wrong(check, screen):
    """What is wrong with the screen for the check, or None."""
    rows = [line.rstrip() for line in screen.display]
    cursor = screen.cursor.y
    kind = check[0]
    if kind == "row1":
        ok = rows[0] == check[1]
    elif kind == "row-ends":
        ok = rows[cursor].endswith(check[1].rstrip())
    elif kind == "cursor-row":
        ok = rows[cursor] == check[1]
    elif kind == "reply":
        # The word's line, a blank, the reply's lines, a blank and the next
        # prompt; rows scroll up once the screen is full.
        _, word, lines = check
        want = [PROMPT + word, ""] + lines + ["", PROMPT]
        ok = cursor + 1 >= len(want) and rows[cursor + 1 - len(want): cursor + 1] == want
    elif kind == "help":
        shown = " HELP " in "".join(screen.display)
        ok = shown == check[1] and (shown or rows[cursor] == PROMPT)
    elif kind == "bash-prompt":
        line = rows[cursor]
        ok = line.endswith(BASH_PROMPT.rstrip()) and screen.cursor.x == len(line) + 1
    else:
        raise ValueError(kind)
    return None if ok else {"check": list(check), "screen": rows}


def check_guest(job):
    """One guest's session replayed through pyte: each step's check on the
    screen as it stood just before the next step was sent."""
    out, index, program, found = job
    base = os.path.join(out, str(index))
    try:
        with open(base + ".log", "rb") as f:
            log = f.read()
        with open(base + ".steps") as f:
            played = [[int(x) for x in line.split()] for line in f]
    except OSError:
        played, log = [], b""
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    fed = 0
    report = {"index": index, "found": found, "sent": 0, "answered": 0, "echo_ms": [],
              "wrong": 0, "first_wrong": None, "after_found": [0, 0]}
    found_at = None
    for i, (k, sent, answered, at_send, _) in enumerate(played):
        s = program["steps"][k]
        until = played[i + 1][3] if i + 1 < len(played) else len(log)
        stream.feed(log[fed:until])
        fed = until
        if s["found"]:
            found_at = i
        if sent >= 0 and s["timed"]:
            report["sent"] += 1
            if answered >= 0:
                report["answered"] += 1
                report["echo_ms"].append((answered - sent) / 1000)
            if found_at is not None:
                report["after_found"][0] += 1
                report["after_found"][1] += answered >= 0
        # The last step may have been cut off by the end of the time.
        if s["check"] and (i + 1 < len(played) or answered >= 0 or not s["expect"]):
            bad = wrong(s["check"], screen)
            if bad:
                report["wrong"] += 1
                if report["first_wrong"] is None:
                    report["first_wrong"] = dict(bad, step=i)
    return report


# --- The server --------------------------------------------------------------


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


def remove_account(account=ACCOUNT):
    """The account, its processes and its limits gone: also what a run that
    was killed left behind."""
    try:
        uid = pwd.getpwnam(account).pw_uid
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
        subprocess.run(["userdel", "-f", account], stderr=subprocess.DEVNULL)
    try:
        os.unlink("/etc/security/limits.d/%s.conf" % account)
    except FileNotFoundError:
        pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Account:
    """The throwaway account with the shipped limits (the process limit
    raised for the guests at hand: the shipped 512 holds 250) and a drop-in
    copy for it."""

    def __init__(self, scratch, shell_program, force_command, guests, drop_in_extra=""):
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
        # pam_limits: the last line holds. Two processes a guest, a third
        # while bash runs a command, and room.
        limits += "%s hard nproc %d\n" % (ACCOUNT, 3 * guests + 100)
        with open("/etc/security/limits.d/%s.conf" % ACCOUNT, "w") as f:
            f.write(limits)
        with open(os.path.join(SERVICE, "jivex-guest.conf")) as f:
            drop_in = f.read()
        for line, by in (("Match User guest", "Match User " + ACCOUNT),
                         ("    ForceCommand /usr/bin/jivex", "    ForceCommand " + force_command)):
            if drop_in.count(line + "\n") != 1:
                sys.exit("ssh_load: the drop-in has no single line %r" % line)
            drop_in = drop_in.replace(line + "\n", by + "\n")
        self.drop_in = os.path.join(self.dir, "guest.conf")
        with open(self.drop_in, "w") as f:
            f.write(drop_in_extra + drop_in)
        self.host_key = os.path.join(self.dir, "host_key")
        sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", self.host_key)
        with open(self.host_key + ".pub") as f:
            self.public_key = f.read().strip()
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)

    def close(self):
        remove_account()


class Sshd:
    """sshd with the account's drop-in, on address:port, pinned to cores
    and run inside a network namespace when given one."""

    def __init__(self, account, address, port, cores, netns=None, name="sshd"):
        self.address, self.port = address, port
        config = os.path.join(account.dir, name + "_config")
        with open(config, "w") as f:
            f.write("Include %s\nListenAddress %s:%d\nHostKey %s\nPidFile %s\nUsePAM yes\n"
                    % (account.drop_in, address, port, account.host_key,
                       os.path.join(account.dir, name + ".pid")))
        self.log_path = os.path.join(account.dir, name + ".log")
        command = [SSHD, "-D", "-e", "-f", config]
        if cores:
            command = ["taskset", "-c", cores] + command
        if netns:
            command = ["ip", "netns", "exec", netns] + command
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        listening = "Server listening on %s port %d." % (address, port)
        while self.process.poll() is None:
            with open(self.log_path) as f:
                if listening in f.read():
                    return
            time.sleep(0.01)
        raise RuntimeError("sshd did not start:\n" + open(self.log_path).read())

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


# --- Measures on the server's side -------------------------------------------


def read_kib(path, field):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def user_system(pid):
    """CPU seconds of a process (all its threads, from the scheduler's
    count), and the user and system ticks it is split by; or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return proc_cpu_seconds(pid), int(fields[11]), int(fields[12])
    except OSError:
        return None


def exe(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def parent(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except OSError:
        return None


def sessions_of(account, listeners):
    """The guests' shells, and sshd's processes that serve them: the guest's
    own and, above it, the privileged one; the listeners themselves too."""
    shells, sshds = [], []
    for pid in account_pids(account.uid):
        program = exe(pid)
        if program == account.shell:
            shells.append(pid)
        elif program == SSHD:
            sshds.append(pid)
    for pid in list(sshds):
        above = parent(pid)
        if above and exe(above) == SSHD and above not in listeners:
            sshds.append(above)
    return shells, sshds + list(listeners)


def memory(pids):
    rss = [read_kib("/proc/%d/smaps_rollup" % p, "Rss") for p in pids]
    pss = [read_kib("/proc/%d/smaps_rollup" % p, "Pss") for p in pids]
    rss, pss = [r for r in rss if r is not None], [p for p in pss if p is not None]
    return {"rss_kib": statistics.mean(rss) if rss else 0,
            "pss_kib": statistics.mean(pss) if pss else 0}


def cores_time(cores):
    """Per field of /proc/stat, the seconds of the given cores together."""
    names = ("user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal")
    wanted = {"cpu%d" % c for c in cores}
    total = dict.fromkeys(names, 0.0)
    with open("/proc/stat") as f:
        for line in f:
            fields = line.split()
            if fields[0] in wanted:
                for name, value in zip(names, fields[1:]):
                    total[name] += int(value) / os.sysconf("SC_CLK_TCK")
    return total


def mem_available_kib():
    return read_kib("/proc/meminfo", "MemAvailable")


# --- A run -------------------------------------------------------------------


def ms(value):
    return "%.2f" % value if value is not None else "—"


def spread(indices, k):
    """k of the indices, evenly over them."""
    indices = list(indices)
    return [indices[j * len(indices) // k + len(indices) // k // 2] for j in range(k)] if k else []


def percentile(values, p):
    return statistics.quantiles(values, n=100, method="inclusive")[p - 1] if len(values) > 1 else None


class Target:
    """Where the guests go: one sshd on 127.0.0.1, or what a caller made
    (the balancer and its machines in network namespaces)."""

    def __init__(self, account, cores):
        self.sshds = [Sshd(account, "127.0.0.1", free_port(), cores)]
        self.cores = cpu_list(cores)
        self.addresses = ["127.0.0.1:%d" % self.sshds[0].port]
        self.prefix = []  # what the clients run under

    def known_hosts(self, account):
        return "".join("[%s]:%s %s\n" % (*a.rsplit(":", 1), account.public_key)
                       for a in self.addresses)

    def balancer_pids(self):
        return []

    def stop(self):
        for s in self.sshds:
            s.stop()


def run_one(shell, program_path, force_command, n, args, scratch, found, variant=None,
            make_target=None):
    """n guests: a few played by the second client (libssh2's), a few by
    OpenSSH's ssh in a pty, the rest by guest_load. variant: {"cipher": ...,
    "compression": ..., "drop_in": ...}."""
    variant = variant or {}
    account = Account(scratch, program_path, force_command, n, variant.get("drop_in", ""))
    target = None
    client = None
    second = None  # the second client, libssh2's
    in_ptys = []  # the processes of ssh in ptys, and the pipe to start each
    try:
        target = (make_target or args.target)(account, args.cores)
        cores = target.cores
        out = tempfile.mkdtemp(dir=account.dir)
        known_hosts = os.path.join(account.dir, "known_hosts")
        with open(known_hosts, "w") as f:
            f.write(target.known_hosts(account))

        # The programs, and who plays which: a few found inputs spread over
        # the lean client's guests; the other clients' guests type the plain
        # program, evenly among the rest. The second client's are enough for
        # their p99 to stand on a thousand keys and more.
        programs = {"plain": jivex_program() if shell == "jivex" else bash_program()}
        second_client = os.path.join(args.build, "bench", "guest_load_libssh2")
        by_second = min(args.second_client, max(1, n // 4)) \
            if os.access(second_client, os.X_OK) else 0
        second_guests = set(spread(range(n), by_second))
        by_ssh = min(args.ssh_client, max(1, n // 10)) if SSH else 0
        ssh_guests = set(spread([i for i in range(n) if i not in second_guests], by_ssh))
        lean = [i for i in range(n) if i not in ssh_guests | second_guests]
        names, found_of = {}, {}
        if shell == "jivex":
            for k, path in enumerate(found):
                name = "found%d" % k
                programs[name], found_of[name] = jivex_program(path, args.seconds), path
                names[lean[k * len(lean) // len(found)]] = name
        # Guests do not type in step: their starts (in microseconds) fall
        # evenly over a key gap, so that their keys do too, and are spread
        # over five seconds by whole key gaps. (Starts evenly over the five
        # seconds would put 25 guests on each point of the gap, typing at
        # once.)
        plan = [(i, names.get(i, "plain"),
                 i * KEY_GAP_MS * 1000 // n + KEY_GAP_MS * 1000 * (i % 25)) for i in range(n)]
        script = os.path.join(account.dir, "script")
        write_script(script, args.seconds, programs, [g for g in plan if g[0] in lean])

        client_cores = [c for c in range(os.cpu_count()) if c not in cores]
        if not client_cores:
            print("ssh_load: no core left beside the server's: the clients share its cores, and "
                  "the figures say less", file=sys.stderr, flush=True)
            client_cores = cores
        # guest_load's threads on cores of their own (the last, which a
        # machine's other pinned work takes least), the other clients on the rest.
        lean_cores = client_cores[-args.threads:]
        other_cores = client_cores[:-args.threads] or client_cores
        ready = multiprocessing.Queue()
        if ssh_guests:
            config = os.path.join(account.dir, "ssh_config")
            host, port = target.addresses[0].rsplit(":", 1)
            with open(config, "w") as f:
                f.write("Host guest\n  HostName %s\n  Port %s\n  User %s\n  UserKnownHostsFile %s\n"
                        "  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
                        "  BatchMode yes\n  PubkeyAuthentication no\n  IdentityAgent none\n"
                        "  ControlMaster no\n  ControlPath none\n  EscapeChar none\n"
                        "  LogLevel ERROR\n  Ciphers %s\n  Compression %s\n"
                        % (host, port, ACCOUNT, known_hosts, variant.get("cipher", DEFAULT_CIPHER),
                           variant.get("compression", "no")))
            argv = target.prefix + CLIENT + ["taskset", "-c", ",".join(map(str, other_cores)),
                                             SSH, "-F", config, "-tt", "guest"]
            argv = [shutil.which(argv[0])] + argv[1:]
            # Five guests a process, so that one guest's bytes seldom wait
            # for another's in the same loop.
            theirs = [g for g in plan if g[0] in ssh_guests]
            for k in range(0, len(theirs), 5):
                r, w = os.pipe()
                in_ptys.append((multiprocessing.Process(
                    target=ssh_in_ptys, args=(theirs[k:k + 5], programs, argv, out, args.seconds,
                                              ready, r)), w))
                in_ptys[-1][0].start()
                ready.get(timeout=300)  # in turn, within the start-up limit per address
        if second_guests:
            script2 = os.path.join(account.dir, "script-libssh2")
            write_script(script2, args.seconds, programs,
                         [g for g in plan if g[0] in second_guests])
            second = subprocess.Popen(
                target.prefix + CLIENT + ["taskset", "-c", ",".join(map(str, other_cores)),
                                          second_client, "--script", script2, "--out", out,
                                          "--user", ACCOUNT, "--known-hosts", known_hosts,
                                          "--to", ",".join(target.addresses),
                                          "--compression", variant.get("compression", "no")],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if not second.stdout.readline().startswith("ready"):
                raise RuntimeError("guest_load_libssh2 ended before its guests were in")

        command = target.prefix + CLIENT + [
            "taskset", "-c", ",".join(map(str, lean_cores)),
            os.path.join(args.build, "bench", "guest_load"), "--script", script, "--out", out,
            "--user", ACCOUNT, "--known-hosts", known_hosts, "--to", ",".join(target.addresses),
            "--threads", str(args.threads)] + (
                ["--window-us", str(args.window_us)] if args.window_us is not None else
                ["--keys-per-wake", str(args.keys_per_wake)]) + [
            "--logins", str(LOGINS_IN_FLIGHT), "--cipher", variant.get("cipher", DEFAULT_CIPHER),
            "--compression", variant.get("compression", "no")]
        ramp_start = time.monotonic()
        client = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = client.stdout.readline().split()
        if not line or line[0] != "ready":
            raise RuntimeError("guest_load ended before its guests were in")
        logged_in, refused = int(line[1]), int(line[2])
        ramp = time.monotonic() - ramp_start

        listeners = [s.process.pid for s in target.sshds]
        shells, sshds = sessions_of(account, listeners)
        balancer = target.balancer_pids()
        watched = shells + sshds + [client.pid] + balancer
        before = {p: user_system(p) for p in watched}
        client_before = proc_cpu_seconds(client.pid)
        second_before = proc_cpu_seconds(second.pid) if second else 0
        core_before = cores_time(cores)
        for started in filter(None, (client, second)):
            started.stdin.write("go\n")
            started.stdin.flush()
        for _, go in in_ptys:
            os.write(go, b"go")
        t0 = time.monotonic()
        time.sleep(args.seconds / 2)
        mem_shells, mem_sshd = memory(shells), memory([p for p in sshds if p not in listeners])
        available = mem_available_kib()
        time.sleep(max(0, args.seconds - (time.monotonic() - t0)))
        after = {p: user_system(p) for p in watched}
        client_after = proc_cpu_seconds(client.pid)
        second_after = proc_cpu_seconds(second.pid) if second else 0
        core_after = cores_time(cores)
        elapsed = time.monotonic() - t0
        for started, name in ((client, "guest_load"), (second, "guest_load_libssh2")):
            if started and started.stdout.readline().strip() != "done":
                raise RuntimeError(name + " did not finish")
            if started:
                started.wait()
        for process, _ in in_ptys:
            process.join(timeout=120)

        def spent(pids):
            """User and system seconds of the processes together: their
            time, split as their ticks are."""
            total = user = system = 0
            for p in pids:
                if before.get(p) and after.get(p):
                    total += after[p][0] - before[p][0]
                    user += after[p][1] - before[p][1]
                    system += after[p][2] - before[p][2]
            kernel = system / (user + system) if user + system else 0.0
            return total * (1 - kernel), total * kernel
        jivex_cpu, sshd_cpu = spent(shells), spent(sshds)
        cores_spent = {k: core_after[k] - core_before[k] for k in core_after}

        with open(os.path.join(out, "guests")) as f:
            ends = dict(line.rstrip("\n").split(" ", 1) for line in f)
        with open(os.path.join(out, "client")) as f:
            counts = {name: float(value) for name, value in (line.split() for line in f)}
        negotiated = None
        if second:
            with open(os.path.join(out, "guests-libssh2")) as f:
                ends.update(dict(line.rstrip("\n").split(" ", 1) for line in f))
            with open(os.path.join(out, "client-libssh2")) as f:
                negotiated = f.read().split(None, 1)[1].strip()
        failures = sorted({e for e in ends.values() if e != "ok"})
        if failures:  # and what sshd said of it
            for sshd in target.sshds:
                with open(sshd.log_path, errors="replace") as f:
                    failures += sorted({line.strip() for line in f
                                        if re.search(r"error|fatal|fail|refus", line, re.I)})[:5]
        for name in os.listdir(out):
            if name.startswith("ssh-guests"):
                with open(os.path.join(out, name)) as f:
                    ends.update(dict(line.split() for line in f))
        jobs = [(out, i, programs[name], name != "plain") for i, name, _ in plan]
        with multiprocessing.Pool(max(1, min(len(jobs), os.cpu_count() - len(cores)))) as pool:
            reports = pool.map(check_guest, jobs, chunksize=8)
        for r in reports:
            r["ended_early"] = ends.get(str(r["index"]), "none") not in ("ok",)
            r["by"] = "ssh" if r["index"] in ssh_guests else \
                "libssh2" if r["index"] in second_guests else "guest_load"

        everyone = [r for r in reports if not r["found"]]
        echo = [ms for r in everyone if r["by"] == "guest_load" for ms in r["echo_ms"]]
        echo_second = [ms for r in everyone if r["by"] == "libssh2" for ms in r["echo_ms"]]
        echo_ssh = [ms for r in everyone if r["by"] == "ssh" for ms in r["echo_ms"]]
        server_cpu = sum(jivex_cpu) + sum(sshd_cpu)
        return {
            "shell": shell, "sessions": n, "seconds": args.seconds, "variant": variant.get("name"),
            "ramp_s": ramp, "logged_in": logged_in + len(ssh_guests) + len(second_guests),
            "refused": refused,
            "failures": failures,
            "shells_seen": len(shells),
            "sent": sum(r["sent"] for r in everyone),
            "answered": sum(r["answered"] for r in everyone),
            "wrong_sessions": sum(1 for r in everyone if r["wrong"]),
            "wrong_by": {by: sum(1 for r in everyone if r["wrong"] and r["by"] == by)
                         for by in ("guest_load", "libssh2", "ssh")},
            "ended_early": sum(1 for r in everyone if r["ended_early"]),
            "first_wrong": next((dict(r["first_wrong"], guest=r["index"], by=r["by"])
                                 for r in everyone if r["first_wrong"]), None),
            "echo_p50_ms": statistics.median(echo) if echo else None,
            "echo_p99_ms": percentile(echo, 99),
            "echoes": len(echo),
            "second_guests": len(second_guests),
            "second_negotiated": negotiated,
            "second_echo_p50_ms": statistics.median(echo_second) if echo_second else None,
            "second_echo_p99_ms": percentile(echo_second, 99),
            "second_echoes": len(echo_second),
            "second_cpu_s": second_after - second_before,
            "ssh_guests": len(ssh_guests),
            "ssh_echo_p50_ms": statistics.median(echo_ssh) if echo_ssh else None,
            "ssh_echo_p99_ms": percentile(echo_ssh, 99),
            "ssh_echoes": len(echo_ssh),
            "memory": mem_shells, "sshd_memory": mem_sshd,
            "sessions_seen": len(shells),
            # CPU seconds over the timed part: user, system.
            "jivex_cpu": jivex_cpu, "sshd_cpu": sshd_cpu,
            "balancer_cpu": spent(balancer),
            "cpu_s_per_session": sum(jivex_cpu) / len(shells) if shells else None,
            # sshd's two processes for each session together, the listener's share too.
            "sshd_cpu_s_per_session": sum(sshd_cpu) / len(shells) if shells else None,
            "client_cpu_s": client_after - client_before,
            # guest_load's own count of the typing: wake-ups, keys, reads, rusage.
            "client_counts": counts,
            # The lean client's share of what it measures, guest for guest.
            "client_share": ((client_after - client_before) / len(lean)) /
                            (server_cpu / len(shells)) if shells and server_cpu else None,
            "cores": ",".join(map(str, cores)), "cores_s": cores_spent, "link": args.link, "elapsed_s": elapsed,
            "mem_available_kib": available,
            "found": [{"input": os.path.basename(found_of[name]),
                       "ended_early": r["ended_early"], "sent": r["after_found"][0],
                       "answered": r["after_found"][1], "wrong": r["wrong"]}
                      for r, (_, name, _) in zip(reports, plan) if r["found"]],
        }
    finally:
        if client and client.poll() is None:
            client.kill()
            client.wait()
        if second and second.poll() is None:
            second.kill()
            second.wait()
        for process, _ in in_ptys:
            if process.is_alive():
                process.kill()
                process.join()
        if target:
            target.stop()
        account.close()


def held(j, b):
    """Whether a size is held: every key answered, every screen right, and
    Jivex's p99 within the bound and within twice bash's."""
    return (j["answered"] == j["sent"] and not j["wrong_sessions"] and not j["ended_early"]
            and j["echo_p99_ms"] is not None and b["echo_p99_ms"] is not None
            and j["echo_p99_ms"] <= P99_BOUND_MS and j["echo_p99_ms"] <= 2 * b["echo_p99_ms"])


# --- The rows of make bench --------------------------------------------------


def rows(build, sessions=None, seconds=None):
    """Runs the load under Debian's python3 and turns its report into rows of
    the results table, and the capacity line under it."""
    def left_out(why):
        return [("Guests over SSH, at once", "—", why, "—", "left out")], None
    if os.geteuid() != 0:
        return left_out("needs root, to make its account and run sshd (make bench as root)")
    if not SSHD:
        return left_out("no sshd (tools/install-deps bench)")
    if not os.access(os.path.join(build, "bench", "guest_load"), os.X_OK):
        return left_out("guest_load not built (libssh-dev: tools/install-deps bench)")
    python = "/usr/bin/python3"
    if subprocess.run([python, "-c", "import pyte"], stderr=subprocess.DEVNULL).returncode:
        return left_out("no python3-pyte (tools/install-deps bench)")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "load.json")
        command = [python, os.path.abspath(__file__), "--build", build, "--json", out]
        if sessions:
            command += ["--sessions", sessions]
        if seconds:
            command += ["--seconds", str(seconds)]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            report = json.load(f)
    return table_rows(report)


def logins_a_second(r):
    """guest_load's logins (the other clients' came before) over its ramp."""
    return (r["logged_in"] - r["ssh_guests"] - r.get("second_guests", 0)) / r["ramp_s"]


def table_rows(report):
    plain = [r for r in report if not r.get("variant")]
    runs = {(r["shell"], r["sessions"]): r for r in plain}
    counts = sorted({r["sessions"] for r in plain if ("bash", r["sessions"]) in runs
                     and ("jivex", r["sessions"]) in runs})
    table = []

    def verdict(ok):
        return "met" if ok else "**missed**"

    def mib(kib):
        return kib / 1024

    cores = plain[0]["cores"] if plain else "0,1"
    capacity, failed = None, None
    for n in counts:
        j, b = runs[("jivex", n)], runs[("bash", n)]
        ok = held(j, b)
        if ok and failed is None:
            capacity = n
        elif failed is None:
            failed = n
        table.append((
            "Guests on two pinned cores (%s), %d typing for %g s: key to echo p50 / p99 (keys "
            "answered of sent; sessions with a wrong screen)" % (cores, n, j["seconds"]),
            "%s / %s ms (%d of %d; %d)" % (ms(j["echo_p50_ms"]), ms(j["echo_p99_ms"]),
                                          j["answered"], j["sent"], j["wrong_sessions"]),
            "bash %s / %s ms (%d of %d; %d)" % (ms(b["echo_p50_ms"]), ms(b["echo_p99_ms"]),
                                               b["answered"], b["sent"], b["wrong_sessions"]),
            "p99 ≤ %g ms and ≤ 2× bash's; all answered, none wrong" % P99_BOUND_MS,
            "%s× bash's: %s" % ("%.2f" % (j["echo_p99_ms"] / b["echo_p99_ms"])
                                if j["echo_p99_ms"] and b["echo_p99_ms"] else "—", verdict(ok))))
    if counts:
        shares = [(n, s, runs[(s, n)]["client_share"]) for n in counts for s in ("jivex", "bash")]
        table.append((
            "The load client's CPU against the server's (sshd and the shell), guest for guest, "
            "at %s guests" % ", ".join(map(str, counts)),
            ", ".join("%.2f" % runs[("jivex", n)]["client_share"] for n in counts),
            "bash's runs: " + ", ".join("%.2f" % runs[("bash", n)]["client_share"] for n in counts),
            "≤ 0.25 at every size", verdict(all(x is not None and x <= 0.25 for _, _, x in shares))))
        def beside(key, within):
            """The rows' figures of another client's p99 beside guest_load's."""
            pairs = [(n, runs[("jivex", n)]) for n in counts
                     if runs[("jivex", n)].get(key) and runs[("jivex", n)]["echo_p99_ms"]]
            apart = ["%+.0f%%" % (100 * (r[key] / r["echo_p99_ms"] - 1)) for _, r in pairs]
            ok = all(abs(r[key] / r["echo_p99_ms"] - 1) <= within for _, r in pairs)
            return (pairs, ", ".join("%s ms" % ms(r[key]) for _, r in pairs),
                    "guest_load " + ", ".join("%s ms" % ms(r["echo_p99_ms"]) for _, r in pairs),
                    ", ".join(apart), ok)
        pairs, theirs, ours, apart, ok = beside("second_echo_p99_ms", 0.25)
        if pairs:
            table.append((
                "The second client, libssh2's (%d guests among the others, %s), timed as "
                "guest_load is: its p99 key to echo beside guest_load's, Jivex at %s guests"
                % (pairs[-1][1]["second_guests"], pairs[-1][1]["second_negotiated"],
                   ", ".join(str(n) for n, _ in pairs)),
                theirs, ours, "within 25%", "%s: %s" % (apart, verdict(ok))))
        pairs, theirs, ours, apart, _ = beside("ssh_echo_p99_ms", 0)
        if pairs:
            table.append((
                "For reference, OpenSSH's ssh in a pseudo-terminal (%d guests): its p99 key to "
                "echo, which counts its own pseudo-terminal and wake-ups too, Jivex at %s guests"
                % (pairs[-1][1]["ssh_guests"], ", ".join(str(n) for n, _ in pairs)),
                theirs, ours, "—", apart))
    if counts:
        table.append((
            "Logins on two cores, %d at a time: guests logged in a second, at %s guests"
            % (LOGINS_IN_FLIGHT, ", ".join(map(str, counts))),
            ", ".join("%.0f" % logins_a_second(runs[("jivex", n)]) for n in counts),
            "bash " + ", ".join("%.0f" % logins_a_second(runs[("bash", n)]) for n in counts),
            "—", "—"))
    top = runs.get(("jivex", capacity)) if capacity else None
    if top:
        per_minute = 60 / top["seconds"]
        table.append((
            "Per guest at %d guests, the most held: Jivex's RSS / PSS (smaps_rollup), sshd's two "
            "processes'; CPU a guest-minute of each" % capacity,
            "Jivex %.1f / %.2f MiB, %.3f s" % (mib(top["memory"]["rss_kib"]),
                                               mib(top["memory"]["pss_kib"]),
                                               top["cpu_s_per_session"] * per_minute),
            "sshd %.1f / %.2f MiB, %.3f s; bash %.1f / %.2f MiB, %.3f s"
            % (2 * mib(top["sshd_memory"]["rss_kib"]), 2 * mib(top["sshd_memory"]["pss_kib"]),
               top["sshd_cpu_s_per_session"] * per_minute,
               mib(runs[("bash", capacity)]["memory"]["rss_kib"]),
               mib(runs[("bash", capacity)]["memory"]["pss_kib"]),
               runs[("bash", capacity)]["cpu_s_per_session"] * per_minute),
            "≤ 8 MiB RSS, ≤ 1.5 MiB PSS",
            verdict(mib(top["memory"]["rss_kib"]) <= 8 and mib(top["memory"]["pss_kib"]) <= 1.5)))
        c, wall = top["cores_s"], top["elapsed_s"] * len(cpu_list(top["cores"]))
        busy = sum(v for k, v in c.items() if k not in ("idle", "iowait"))

        def share(cpu):
            return "%.0f%% (%.0f%% in the kernel)" % (100 * sum(cpu) / wall, 100 * cpu[1] / wall)
        table.append((
            "Where the two cores' time went at %d guests, as shares of both" % capacity,
            "sshd %s, Jivex %s" % (share(top["sshd_cpu"]), share(top["jivex_cpu"])),
            "the cores' own count: busy %.0f%%, of which softirq %.0f%% (network receive); "
            "idle %.0f%%" % (100 * busy / wall, 100 * c["softirq"] / wall,
                            100 * (c["idle"] + c["iowait"]) / wall),
            "—", "—"))
    found = [(r["sessions"], f) for r in plain if r["shell"] == "jivex" for f in r["found"]]
    if found:
        alive = sum(1 for _, f in found if not f["ended_early"] and f["answered"] == f["sent"] > 0)
        others_ok = all(r["answered"] == r["sent"] and r["wrong_sessions"] == 0
                        for r in plain if r["shell"] == "jivex" and r["sessions"] in counts
                        and (capacity is None or r["sessions"] <= capacity))
        table.append((
            "The key decoder's kept inputs (%s) typed by %d guests among the others"
            % (", ".join(sorted({f["input"] for _, f in found})), len(found)),
            "%d of %d sessions went on answering" % (alive, len(found)),
            "the other guests: %s" % ("all keys answered, no wrong screen" if others_ok
                                      else "keys lost or wrong screens"),
            "no session ends; the others do not notice",
            verdict(alive == len(found) and others_ok)))
    for r in (r for r in report if r.get("variant") and r["variant"] != "balanced"):
        base = runs.get(("jivex", r["sessions"]))
        if not base:
            continue
        per_minute = 60 / r["seconds"]
        server = (sum(r["jivex_cpu"]) + sum(r["sshd_cpu"])) / r["sessions_seen"] * per_minute
        server_base = (sum(base["jivex_cpu"]) + sum(base["sshd_cpu"])) / base["sessions_seen"] \
            * per_minute
        table.append((
            "Jivex at %d guests on two cores, %s: p99 key to echo; server CPU a guest-minute"
            % (r["sessions"], VARIANTS[r["variant"]]["what"]),
            "%s ms; %.3f s" % (ms(r["echo_p99_ms"]), server),
            "as shipped (%s, no compression) %s ms; %.3f s" % (DEFAULT_CIPHER.split("@")[0],
                                                              ms(base["echo_p99_ms"]), server_base),
            "—", "%+.0f%% CPU; %s" % (100 * (server / server_base - 1),
                                      "held" if held(r, runs[("bash", r["sessions"])]) else
                                      "not held")))
    balanced = {r["variant_target"]: r for r in report if r.get("variant") == "balanced"}
    if "haproxy" in balanced and "direct" in balanced:
        h, d = balanced["haproxy"], balanced["direct"]
        table.append((
            "Through HAProxy (leastconn) to three machines (network namespaces, two cores each), "
            "%d guests: key to echo p50 / p99" % h["sessions"],
            "%s / %s ms" % (ms(h["echo_p50_ms"]), ms(h["echo_p99_ms"])),
            "direct to the three, the same guests: %s / %s ms; HAProxy's CPU %.2f s in %g s"
            % (ms(d["echo_p50_ms"]), ms(d["echo_p99_ms"]), sum(h["balancer_cpu"]), h["seconds"]),
            "—", "%+.2f ms at p99" % (h["echo_p99_ms"] - d["echo_p99_ms"])
            if h["echo_p99_ms"] and d["echo_p99_ms"] else "—"))
    line = None
    if capacity:
        line = ("Capacity: on two cores (sshd and its children pinned to %s), %d guests of Jivex "
                "at once%s with p99 key to echo ≤ %g ms and ≤ 2× bash's in the same pinning%s."
                % (cores, capacity, " (the most measured)" if capacity == max(counts) else "",
                   P99_BOUND_MS, "; %d did not hold" % failed if failed else ""))
    elif counts:
        line = "Capacity: on two cores, %d guests of Jivex did not hold." % counts[0]
    return table, line


# What the drop-in could change, measured at one size beside it as shipped.
VARIANTS = {
    "compression": {"what": "every guest's client asking for compression (ssh -C) and the "
                            "server taking it, as sshd does without the drop-in's Compression no",
                    "compression": "yes", "drop_in": "Compression yes\n"},
    "compression-refused": {"what": "every guest's client asking for compression, refused by the "
                                    "drop-in's Compression no",
                            "compression": "yes"},
    "aes-gcm": {"what": "aes128-gcm, the cipher a guest's client takes where the drop-in leaves "
                        "out chacha20-poly1305",
                "cipher": "aes128-gcm@openssh.com"},
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--sessions", default="100,500,1000,1500,2000",
                        help="the sizes, in order; the run stops after the first not held")
    parser.add_argument("--seconds", type=float, default=30, help="typing time of each run")
    parser.add_argument("--cores", default="0,1", help="the cores sshd and its children run on")
    parser.add_argument("--shells", default="jivex,bash")
    parser.add_argument("--variants", default="compression,compression-refused,aes-gcm",
                        help="drop-in changes measured at the first size not held (or the last)")
    parser.add_argument("--balanced", type=int, default=300,
                        help="guests through HAProxy to three machines (0: none)")
    parser.add_argument("--second-client", type=int, default=30,
                        help="guests played by the second client (libssh2's), at most")
    parser.add_argument("--ssh-client", type=int, default=10,
                        help="guests played by OpenSSH's ssh in a pty, at most")
    parser.add_argument("--threads", type=int, default=1, help="guest_load's threads")
    parser.add_argument("--window-us", type=int,
                        help="guest_load's window for the keys it sends together (its own: "
                             "about three keys' worth)")
    parser.add_argument("--keys-per-wake", type=float, default=2,
                        help="the keys guest_load's window holds, about")
    parser.add_argument("--json", help="also write the report to this file")
    args = parser.parse_args()
    # Stopped from outside, it still takes its account, sshd and namespaces
    # away: once, since a stop sent to the process group comes again to the
    # helpers it runs meanwhile.
    def stopped(*_):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        sys.exit("ssh_load: stopped")
    signal.signal(signal.SIGTERM, stopped)
    if os.geteuid() != 0:
        sys.exit("ssh_load: needs root, to make its throwaway account and run sshd")
    if not SSHD or not pyte:
        sys.exit("ssh_load: needs sshd and python3-pyte (tools/install-deps bench)")
    args.build = os.path.abspath(args.build)
    if not os.access(os.path.join(args.build, "bench", "guest_load"), os.X_OK):
        sys.exit("ssh_load: no %s/bench/guest_load (build with libssh-dev)" % args.build)
    jivex = os.path.join(args.build, "jivex")
    found = sorted(os.path.join(FOUND_INPUTS, f) for f in os.listdir(FOUND_INPUTS)) \
        if os.path.isdir(FOUND_INPUTS) else []
    shells = {"jivex": (jivex, "/usr/bin/jivex"),
              "bash": ("/bin/bash", "exec /bin/bash --norc --noprofile -i")}
    report = []
    fd = os.open(LOCK, os.O_CREAT | os.O_RDWR, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)

    def run(shell, n, variant=None, **more):
        print("ssh_load: %d guests, %s%s, %g s ..." % (n, shell, ", " + variant["name"]
                                                      if variant else "", args.seconds),
              file=sys.stderr, flush=True)
        program, force = shells[shell]
        r = run_one(shell, program, force, n, args, scratch, found, variant, **more)
        report.append(r)
        print("  logged in in %.1f s (%d refused); %d of %d keys answered, %d wrong, %d ended; "
              "echo p50 %s p99 %s ms (libssh2 %s, ssh %s); client %.2f of the server; "
              "Jivex %.1f s, sshd %.1f s"
              % (r["ramp_s"], r["refused"], r["answered"], r["sent"], r["wrong_sessions"],
                 r["ended_early"], ms(r["echo_p50_ms"]), ms(r["echo_p99_ms"]),
                 ms(r["second_echo_p99_ms"]), ms(r["ssh_echo_p99_ms"]),
                 r["client_share"] or -1, sum(r["jivex_cpu"]), sum(r["sshd_cpu"])),
              file=sys.stderr, flush=True)
        if r["failures"]:
            print("  ended: " + "; ".join(r["failures"]), file=sys.stderr, flush=True)
        if r["first_wrong"]:
            print("  first wrong screen: %s" % json.dumps(r["first_wrong"], ensure_ascii=False),
                  file=sys.stderr, flush=True)
        return r

    with tempfile.TemporaryDirectory(prefix="jivex-ssh-load-") as scratch:
        os.chmod(scratch, 0o755)
        # One machine in a network namespace of its own, as a guest's
        # machine and the server are apart; over loopback where that cannot be.
        why_not = scale_out.available("single")
        args.target = scale_out.target("single", Sshd) if not why_not else Target
        if why_not:
            print("ssh_load: over loopback: " + why_not, file=sys.stderr)
        args.link = "loopback" if why_not else "veth"
        sizes = [int(x) for x in args.sessions.split(",")]
        at = sizes[-1]
        for n in sizes:
            got = {shell: run(shell, n) for shell in args.shells.split(",")}
            if "jivex" in got and "bash" in got and not held(got["jivex"], got["bash"]):
                at = n
                break
        for name in filter(None, args.variants.split(",")):
            run("jivex", at, dict(VARIANTS[name], name=name))
        why_not = scale_out.available("haproxy") if args.balanced else None
        if why_not:
            print("ssh_load: no runs through HAProxy: " + why_not, file=sys.stderr)
        elif args.balanced:
            # Behind the balancer every guest comes from its address.
            for way in ("direct", "haproxy"):
                r = run("jivex", args.balanced,
                        {"name": "balanced", "drop_in": "PerSourceMaxStartups none\n"},
                        make_target=scale_out.target(way, Sshd))
                r["variant_target"] = way
    text = json.dumps(report, indent=1)
    if args.json:
        with open(args.json, "w") as f:
            f.write(text)
    print(text)


if __name__ == "__main__":
    main()
