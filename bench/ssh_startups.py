#!/usr/bin/python3
"""Logins to the guest service, as the drop-in's start-up limits let them in:
a sshd of this run's own on 127.0.0.1 with the shipped drop-in and limits,
pinned to two cores (taskset), and a throwaway account whose login shell is
Jivex. Every guest is OpenSSH's own client, run without a terminal: it logs
in, and Jivex answers "jivex: needs a terminal" (the whole login, PAM and the
limits included, and Jivex started); a client refused before that ends with
status 255. The clients run on the other cores. Run as root.

    bench/ssh_startups.py [--build DIR] [--json FILE]

- A class behind one address: 50 guests from 127.0.0.1, once spread evenly
  over 5 s and once all in the same instant; how many got in.
- Logins a second: 300 logins, 32 at a time, from two addresses; the CPU of
  the clients beside the server's; and the same with asyncssh's client beside
  OpenSSH's, both on the key exchange they share.

bench/suite.py adds these rows to its table through rows().
"""
import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ssh_load  # noqa: E402
from ssh_load import sh  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVICE = os.path.join(SOURCE, "ssh")
SSHD = shutil.which("sshd", path="/usr/sbin:/usr/local/sbin:" + os.environ.get("PATH", ""))
SSH = shutil.which("ssh")
# Fixed, so that a run that was killed leaves an account the next removes.
ACCOUNT = "jivex-bench-logins"
REFUSAL = b"jivex: needs a terminal\n"
SERVER_CORES = "0,1"
CLASS = 50             # guests behind one address
CLASS_SECONDS = 5.0    # arriving within
LOGINS = 300           # for the rate
LOGINS_AT_ONCE = 32
KEX = "curve25519-sha256"  # for the cross-check, which both clients have


def remove_account():
    ssh_load.remove_account(ACCOUNT)


def children_cpu_seconds():
    usage = os.times()
    return usage.children_user + usage.children_system


def process_cpu_seconds(pid):
    """User and system time of a process and its reaped children."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return sum(int(v) for v in fields[11:15]) / os.sysconf("SC_CLK_TCK")


class Server:
    def __init__(self, jivex, scratch):
        self.dir = scratch
        os.chmod(self.dir, 0o755)
        home = os.path.join(self.dir, "home")
        os.mkdir(home, 0o755)
        shell = os.path.join(self.dir, "jivex")
        shutil.copy(jivex, shell)
        os.chmod(shell, 0o755)
        remove_account()
        sh("useradd", "-M", "-U", "-d", home, "-s", shell, ACCOUNT)
        sh("passwd", "-d", ACCOUNT)
        with open(os.path.join(SERVICE, "limits.conf")) as f:
            limits = f.read().replace("\nguest ", "\n" + ACCOUNT + " ")
        with open("/etc/security/limits.d/%s.conf" % ACCOUNT, "w") as f:
            f.write(limits)
        with open(os.path.join(SERVICE, "jivex-guest.conf")) as f:
            drop_in = f.read()
        if drop_in.count("Match User guest\n") != 1:
            sys.exit("ssh_startups: the drop-in has no single Match User guest")
        conf = os.path.join(self.dir, "guest.conf")
        with open(conf, "w") as f:
            f.write(drop_in.replace("Match User guest\n", "Match User %s\n" % ACCOUNT))
        key = os.path.join(self.dir, "host_key")
        sh("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key)
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write("Include %s\nListenAddress 127.0.0.1:%d\nHostKey %s\nPidFile %s\nUsePAM yes\n"
                    % (conf, self.port, key, os.path.join(self.dir, "sshd.pid")))
        self.log_path = os.path.join(self.dir, "sshd.log")
        with open(self.log_path, "w") as log:
            self.sshd = subprocess.Popen(["taskset", "-c", SERVER_CORES, SSHD, "-D", "-e", "-f", config],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        listening = "Server listening on 127.0.0.1 port %d." % self.port
        while self.sshd.poll() is None:
            with open(self.log_path) as f:
                if listening in f.read():
                    break
            time.sleep(0.01)
        else:
            sys.exit("ssh_startups: sshd did not start:\n" + open(self.log_path).read())
        with open(key + ".pub") as f:
            public = f.read()
        known_hosts = os.path.join(self.dir, "known_hosts")
        with open(known_hosts, "w") as f:
            f.write("[127.0.0.1]:%d %s" % (self.port, public))
        self.client_config = os.path.join(self.dir, "ssh_config")
        with open(self.client_config, "w") as f:
            f.write("Host guest-service\n  HostName 127.0.0.1\n  Port %d\n  User %s\n"
                    "  UserKnownHostsFile %s\n  GlobalKnownHostsFile /dev/null\n"
                    "  StrictHostKeyChecking yes\n  BatchMode yes\n  PubkeyAuthentication no\n"
                    "  IdentityAgent none\n  ControlMaster no\n  ControlPath none\n"
                    "  UpdateHostKeys no\n  LogLevel ERROR\n" % (self.port, ACCOUNT, known_hosts))

    def stop(self):
        self.sshd.terminate()
        self.sshd.wait()
        remove_account()


def client_cores():
    cores = sorted(os.sched_getaffinity(0) - {0, 1})
    return ",".join(map(str, cores)) if cores else SERVER_CORES


def guest(server, source="127.0.0.1", options=()):
    """One OpenSSH client's login, started now."""
    return subprocess.Popen(["taskset", "-c", client_cores(), SSH, "-F", server.client_config,
                             "-b", source, *options, "-T", "guest-service"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)


def outcome(p):
    out, _ = p.communicate(timeout=120)
    return "in" if p.returncode == 1 and out == REFUSAL else out.decode(errors="replace").strip()


def a_class(server, spread_seconds):
    """CLASS guests from one address, started evenly over spread_seconds."""
    clients = []
    t0 = time.monotonic()
    for i in range(CLASS):
        wait = t0 + spread_seconds * i / CLASS - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        clients.append(guest(server))
    results = [outcome(p) for p in clients]
    refused = sorted({r for r in results if r != "in"})
    return {"guests": CLASS, "within_s": spread_seconds, "in": results.count("in"),
            "refused_saw": refused}


def login_rate(server, options=()):
    """LOGINS logins, LOGINS_AT_ONCE at a time, half from each of two addresses."""
    server_cpu = process_cpu_seconds(server.sshd.pid)
    clients_cpu = children_cpu_seconds()
    running, done, failed = [], 0, 0
    t0 = time.monotonic()
    started = 0
    while done < LOGINS:
        while started < LOGINS and len(running) < LOGINS_AT_ONCE:
            running.append(guest(server, "127.0.0.%d" % (1 + started % 2), options))
            started += 1
        p = running.pop(0)
        failed += outcome(p) != "in"
        done += 1
    seconds = time.monotonic() - t0
    return {"logins": LOGINS, "at_once": LOGINS_AT_ONCE, "seconds": seconds,
            "per_second": LOGINS / seconds, "failed": failed,
            # sshd's children (every login's processes) are reaped by it.
            "server_cpu_s": process_cpu_seconds(server.sshd.pid) - server_cpu,
            "clients_cpu_s": children_cpu_seconds() - clients_cpu}


def asyncssh_logins(port, known_hosts, count, at_once, results):
    """count logins, at_once at a time, with asyncssh: a client of another make."""
    import asyncio
    import warnings
    warnings.filterwarnings("ignore")  # the crypto library's notes on old ciphers
    import asyncssh

    async def one(limit, hosts):
        async with limit:
            async with asyncssh.connect("127.0.0.1", port, username=ACCOUNT, known_hosts=hosts,
                                        client_keys=None, agent_path=None, config=[],
                                        kex_algs=[KEX]) as conn:
                done = await conn.run(stdin=asyncssh.DEVNULL)
                return done.exit_status == 1 and done.stderr == REFUSAL.decode()

    async def main():
        limit = asyncio.Semaphore(at_once)
        hosts = asyncssh.read_known_hosts(known_hosts)
        return await asyncio.gather(*(one(limit, hosts) for _ in range(count)),
                                    return_exceptions=True)
    results.put(sum(r is True for r in asyncio.run(main())))


def cross_check(server):
    """Logins a second with both kinds of client on the same key exchange
    (curve25519: asyncssh has no sntrup761), OpenSSH's from this process and
    asyncssh's from four of its own."""
    import importlib.util
    import multiprocessing
    if not importlib.util.find_spec("asyncssh"):
        return None  # Debian's python3 has it (python3-asyncssh)
    openssh = login_rate(server, ["-o", "KexAlgorithms=" + KEX])
    results = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=asyncssh_logins, args=(
        server.port, os.path.join(server.dir, "known_hosts"), LOGINS // 4, LOGINS_AT_ONCE // 4,
        results)) for _ in range(4)]
    t0 = time.monotonic()
    for w in workers:
        w.start()
        os.sched_setaffinity(w.pid, set(map(int, client_cores().split(","))))
    got_in = sum(results.get() for _ in workers)
    seconds = time.monotonic() - t0
    for w in workers:
        w.join()
    return {"openssh_per_second": openssh["per_second"],
            "asyncssh_per_second": (LOGINS // 4 * 4) / seconds,
            "asyncssh_failed": LOGINS // 4 * 4 - got_in}


def measure(build):
    jivex = os.path.join(build, "jivex")
    if os.geteuid() != 0 or not SSHD or not SSH or not shutil.which("taskset"):
        return {"error": "needs root, sshd, ssh and taskset"}
    scratch = tempfile.mkdtemp(prefix="jivex-logins-")
    server = Server(jivex, scratch)
    try:
        return {"spread": a_class(server, CLASS_SECONDS), "instant": a_class(server, 0),
                "rate": login_rate(server), "cross_check": cross_check(server)}
    finally:
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def rows(build):
    """The suite's rows: (what, Jivex, peers, target, verdict)."""
    r = measure(build)
    if "error" in r:
        return [("Guest logins", "—", r["error"], "—", "left out")]
    spread, instant, rate, check = r["spread"], r["instant"], r["rate"], r["cross_check"]

    def class_row(c, how):
        return ("%d from one address %s: all in" % (c["guests"], how),
                "%d of %d in" % (c["in"], c["guests"]),
                "refused: " + "; ".join(c["refused_saw"]) if c["refused_saw"] else "—",
                "all %d" % c["guests"], "met" if c["in"] == c["guests"] else "**missed**")
    found = [
        class_row(spread, "within %.0f s" % spread["within_s"]),
        class_row(instant, "in the same instant"),
        ("Logins a second, sshd on two cores", "%.1f/s" % rate["per_second"],
         "%d at a time, %d failed; sshd %.1f ms of CPU a login, OpenSSH's client %.1f ms "
         "(its sntrup761 key, on other cores)"
         % (rate["at_once"], rate["failed"], rate["server_cpu_s"] / rate["logins"] * 1000,
            rate["clients_cpu_s"] / rate["logins"] * 1000), "—", "—"),
    ]
    if not check:
        found.append(("Logins a second, two clients", "—", "asyncssh not installed", "—",
                      "left out"))
    else:
        agree = abs(check["asyncssh_per_second"] / check["openssh_per_second"] - 1) <= 0.25
        found.append(("Logins a second, two clients on curve25519",
                      "OpenSSH %.1f/s" % check["openssh_per_second"],
                      "asyncssh %.1f/s, %d failed" % (check["asyncssh_per_second"],
                                                      check["asyncssh_failed"]),
                      "within 25%", "met" if agree else "**missed**"))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--json")
    args = parser.parse_args()
    report = measure(args.build)
    text = json.dumps(report, indent=2)
    if args.json:
        with open(args.json, "w") as f:
            f.write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
