#!/bin/sh
# The terminal host's costs, measured in a pseudo-terminal (80x25,
# TERM=xterm-256color) as a user's terminal would see them:
#   - CPU used in 10 s idle at the prompt (from /proc: schedstat, else stat),
#   - bytes written for one character typed at the end of a line,
#   - the time from a key written to the pty until its echo arrives,
#     beside the same for a raw-mode cat as the floor of the pty itself.
# Usage: bench/terminal_bench.sh [path to jivex] [idle seconds]
set -eu
jivex=${1:-build/jivex}
idle_seconds=${2:-10}
[ -x "$jivex" ] || { echo "terminal_bench: no program at $jivex (build first)" >&2; exit 1; }

exec python3 - "$jivex" "$idle_seconds" <<'EOF'
import fcntl, os, pty, select, signal, statistics, struct, sys, termios, time

jivex, idle_seconds = sys.argv[1], float(sys.argv[2])
PROMPT = b"[C:\\]"


def start(argv):
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS", "NO_COLOR")}
        env["TERM"] = "xterm-256color"
        os.execve(argv[0], argv, env)
    return pid, fd


def read_until(fd, done, timeout=5.0):
    out, end = b"", time.monotonic() + timeout
    while not done(out):
        left = end - time.monotonic()
        if left <= 0:
            raise SystemExit("terminal_bench: timed out; output so far %r" % out[-200:])
        if select.select([fd], [], [], left)[0]:
            out += os.read(fd, 65536)
    return out


def drain(fd, quiet):
    """Everything written until nothing comes for `quiet` seconds."""
    out = b""
    while select.select([fd], [], [], quiet)[0]:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        out += chunk
    return out


def cpu_seconds(pid):
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def echo_times(fd, keys, samples, quiet=0.005):
    """Milliseconds from writing each key to the first byte of its echo."""
    times = []
    for i in range(samples):
        key = keys[i % len(keys)]
        t0 = time.perf_counter()
        os.write(fd, key)
        select.select([fd], [], [], 5.0)
        times.append((time.perf_counter() - t0) * 1000)
        drain(fd, quiet)
    return times


def stop(pid, fd):
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)


pid, fd = start([jivex])
read_until(fd, lambda out: PROMPT in out)
drain(fd, 0.2)

# Idle at the prompt.
before = cpu_seconds(pid)
t0 = time.monotonic()
idle_output = drain(fd, idle_seconds)
elapsed = time.monotonic() - t0
if elapsed < idle_seconds:
    idle_output += drain(fd, idle_seconds - elapsed)
    elapsed = time.monotonic() - t0
idle_cpu = (cpu_seconds(pid) - before) / elapsed * 100

# Bytes for a character typed at the end of the line.
sizes = []
for i in range(40):
    os.write(fd, b"abcdefghij"[i % 10 : i % 10 + 1])
    sizes.append(len(drain(fd, 0.03)))
os.write(fd, b"\x1b")  # Esc empties the field again
drain(fd, 0.1)

# Key to echo: a character, then Backspace, so the line never fills up.
times = echo_times(fd, [b"x", b"\x7f"], 400)
stop(pid, fd)

# The same for a raw-mode cat: what the pty and this script cost by themselves.
cat_pid, cat_fd = start(["/bin/sh", "-c", "stty raw -echo; echo ready; exec cat"])
read_until(cat_fd, lambda out: b"ready" in out)
drain(cat_fd, 0.1)
cat_times = echo_times(cat_fd, [b"x"], 400)
stop(cat_pid, cat_fd)


def summary(values):
    q = statistics.quantiles(values, n=10)
    return "median %.3f ms, p10 %.3f ms, p90 %.3f ms" % (statistics.median(values), q[0], q[-1])


print("idle at the prompt for %.1f s: %.3f%% of one core, %d bytes written"
      % (elapsed, idle_cpu, len(idle_output)))
print("bytes per character typed at the end of a line: median %d (min %d, max %d)"
      % (statistics.median(sizes), min(sizes), max(sizes)))
print("key to echo, jivex:        " + summary(times))
print("key to echo, raw-mode cat: " + summary(cat_times))
EOF
