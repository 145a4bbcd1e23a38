"""A program in a pseudo-terminal, as a user's terminal runs it: what it
writes is kept as bytes with the time each read came in, keys go in as the
terminal would send them, and its CPU time and peak memory come from /proc.
"""
import fcntl
import os
import pty
import resource
import select
import signal
import struct
import termios
import time

# What a terminal adds to the environment; the rest is the caller's.
TERMINAL_ENV_DROP = ("LINES", "COLUMNS", "NO_COLOR", "TMUX", "COLORTERM")


class TimedOut(Exception):
    pass


class PtySession:
    def __init__(self, argv, env=None, rows=25, columns=80, answers=None, limits=None):
        """answers: the terminal's replies to queries it is sent, as
        {query: reply}; limits: the program's resource limits, as
        {resource.RLIMIT_AS: bytes}."""
        environment = {k: v for k, v in os.environ.items() if k not in TERMINAL_ENV_DROP}
        environment["TERM"] = "xterm-256color"
        environment.update(env or {})
        self.answers = answers or {}
        self.output = bytearray()
        self.started = time.perf_counter()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                for limit, value in (limits or {}).items():
                    resource.setrlimit(limit, (value, value))
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)

    def send(self, keys):
        os.write(self.fd, keys)

    def _read(self, timeout):
        """One read of what is there within timeout; b"" if nothing came."""
        if not select.select([self.fd], [], [], max(timeout, 0))[0]:
            return b""
        try:
            chunk = os.read(self.fd, 1 << 16)
        except OSError:  # EIO: the program closed its side
            chunk = b""
        if not chunk:
            raise EOFError("the program's terminal closed")
        start = max(0, len(self.output) - 16)
        self.output += chunk
        for query, reply in self.answers.items():
            if query in self.output[start:]:
                os.write(self.fd, reply)
        return chunk

    def wait_for(self, text, timeout=10.0, since=None):
        """Reads until text appears after offset since (default: the output
        so far); returns the time it was complete."""
        start = len(self.output) if since is None else since
        # A match may straddle two reads: search from a little before the new part.
        deadline = time.monotonic() + timeout
        while True:
            found = self.output.find(text, start)
            if found >= 0:
                return time.perf_counter()
            start = max(start, len(self.output) - len(text) + 1)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimedOut("no %r within %.0f s; last output %r"
                               % (text, timeout, bytes(self.output[-300:])))
            self._read(min(left, 0.5))

    def drain(self, quiet):
        """Everything written until nothing comes for quiet seconds."""
        start = len(self.output)
        while self._read(quiet):
            pass
        return bytes(self.output[start:])

    def cpu_seconds(self):
        return proc_cpu_seconds(self.pid)

    def context_switches(self):
        return proc_context_switches(self.pid)

    def peak_kib(self):
        return proc_peak_kib(self.pid)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(self.fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def proc_field(pid, file, name):
    """A number of the process's /proc file: the first one after "name:"."""
    with open("/proc/%d/%s" % (pid, file)) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s in /proc/%d/%s" % (name, pid, file))


def proc_bytes_read(pid):
    """The bytes the process has read so far, from any file."""
    return proc_field(pid, "io", "rchar")


def proc_peak_kib(pid):
    """The process's peak resident set (VmHWM), in KiB."""
    return proc_field(pid, "status", "VmHWM")


def proc_rss_kib(pid):
    """The process's resident set now (VmRSS), in KiB."""
    return proc_field(pid, "status", "VmRSS")


def proc_threads(pid):
    """The ids of the process's threads now."""
    return sorted(os.listdir("/proc/%d/task" % pid))


def proc_context_switches(pid):
    """Voluntary and involuntary context switches of every thread of the
    process: each is a wake-up, whatever woke it. A thread that ended takes
    its count with it."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except OSError:  # the thread ended meanwhile
            pass
    return total


def proc_cpu_seconds(pid):
    """CPU time of every thread of the process, in nanosecond resolution
    where the kernel keeps scheduler statistics, else in clock ticks."""
    try:
        total = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
