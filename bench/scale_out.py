"""The guest service on three machines behind HAProxy, for ssh_load.py: the
scale-out test's set-up (tests/ssh/scale_out_lab: a network namespace for the
balancer and one for each machine), each machine's sshd pinned to two cores
of its own and HAProxy to one, the shipped HAProxy example in front. The
guests go through HAProxy, or straight to the three machines in turn, with
the same load on each, so that the balancer's hop is all that differs."""
import os
import shutil
import socket
import subprocess
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAB = os.path.join(SOURCE, "tests", "ssh", "scale_out_lab")
EXAMPLE = os.path.join(SOURCE, "ssh", "haproxy.cfg")
MACHINES = ("a", "b", "c")
CORES_NEEDED = 8  # two for each machine, one for the balancer, one at least for the clients


def available(way):
    """Why the runs of that way cannot be made here, or None."""
    if way == "haproxy" and not shutil.which("haproxy"):
        return "no HAProxy (tools/install-deps bench)"
    if subprocess.run(["ip", "netns", "list"], capture_output=True).returncode:
        return "no ip netns"
    if way != "single" and (os.cpu_count() or 0) < CORES_NEEDED:
        return "fewer than %d cores" % CORES_NEEDED
    return None


def cpu_list(text):
    """"0,1" or "0-3,6" as a list of cores."""
    cores = []
    for part in text.split(","):
        a, _, b = part.partition("-")
        cores += range(int(a), int(b or a) + 1)
    return cores


def address(m):
    return "10.66.%d.2" % (m + 1)


def target(way, sshd):
    """A maker of ssh_load's targets, sshd starting one (ssh_load.Sshd):
    "single", one machine on the cores asked for; "direct" or "haproxy", the
    three, two cores each, the guests in turn to each or through HAProxy."""
    def make(account, cores):
        return Lab(account, way, sshd, cores)
    return make


def mask(cores):
    """A list of cores as sysfs writes a CPU mask: hex, in words of 32 bits."""
    bits = "%x" % sum(1 << c for c in cores)
    words = [bits[max(0, i - 8):i] for i in range(len(bits), 0, -8)]
    return ",".join(reversed(words))


class Lab:
    def __init__(self, account, way, sshd, cores):
        self.owner = str(os.getpid())
        self.dir = account.dir
        self.sshds, self.haproxy = [], None
        if way == "single":
            machines = [(0, cores)]
        else:
            machines = [(m, "%d,%d" % (2 * m, 2 * m + 1)) for m in range(3)]
        self.cores = sorted({c for _, text in machines for c in cpu_list(text)}
                            | ({6} if way == "haproxy" else set()))
        others = [c for c in range(os.cpu_count()) if c not in self.cores] or self.cores
        subprocess.run([LAB, "up", self.owner], check=True, capture_output=True)
        try:
            # What arrives at a machine is taken in by its own cores, and what
            # comes back by the clients' (receive packet steering): over
            # loopback the sender's call would do the receiver's part too.
            for m, text in machines:
                self.steer(MACHINES[m], "lan", cpu_list(text))
                self.steer("lb", "to-" + MACHINES[m], others)
            self.steer("lb", "lo", others)
            for m, text in machines:
                self.sshds.append(sshd(account, address(m), 22, text, self.netns(MACHINES[m]),
                                       "sshd-" + MACHINES[m]))
            if way == "haproxy":
                self.start_haproxy()
        except BaseException:
            self.stop()
            raise
        self.prefix = ["ip", "netns", "exec", self.netns("lb")]
        self.addresses = ["127.0.0.1:22"] if way == "haproxy" else \
            ["%s:22" % address(m) for m, _ in machines]

    def steer(self, name, device, cores):
        subprocess.run(["ip", "netns", "exec", self.netns(name), "sh", "-c",
                        "echo %s > /sys/class/net/%s/queues/rx-0/rps_cpus" % (mask(cores), device)],
                       check=True, capture_output=True)

    def start_haproxy(self):
        with open(EXAMPLE) as f:
            config = f.read()
        for m in range(3):
            config = config.replace("192.0.2.1%d:22" % (m + 1), address(m) + ":22")
        sock = os.path.join(self.dir, "haproxy.sock")
        path = os.path.join(self.dir, "haproxy.cfg")
        with open(path, "w") as f:
            f.write("global\n    stats socket %s level admin\n\n" % sock + config)
        with open(os.path.join(self.dir, "haproxy.log"), "w") as log:
            self.haproxy = subprocess.Popen(
                ["ip", "netns", "exec", self.netns("lb"), "taskset", "-c", "6", "haproxy", "-db",
                 "-f", path], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + 30
        while self.states(sock).count("UP") < 3:
            if time.monotonic() > deadline or self.haproxy.poll() is not None:
                raise RuntimeError("HAProxy did not see the three machines")
            time.sleep(0.05)

    def netns(self, name):
        return "jivex-lab-%s-%s" % (self.owner, name)

    @staticmethod
    def states(path):
        """The machines' states as HAProxy reports them."""
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.connect(path)
                s.sendall(b"show stat\n")
                answer = b""
                while chunk := s.recv(65536):
                    answer += chunk
        except OSError:
            return []
        return [line.split(",")[17] for line in answer.decode().splitlines()
                if line.startswith("jivex,") and line.split(",")[1] in MACHINES]

    def known_hosts(self, account):
        return "".join("%s %s\n" % (a.rsplit(":", 1)[0], account.public_key)
                       for a in self.addresses)

    def balancer_pids(self):
        return [self.haproxy.pid] if self.haproxy else []

    def stop(self):
        if self.haproxy and self.haproxy.poll() is None:
            self.haproxy.terminate()
            self.haproxy.wait()
        for s in self.sshds:
            s.stop()
        subprocess.run([LAB, "down", self.owner], capture_output=True)
