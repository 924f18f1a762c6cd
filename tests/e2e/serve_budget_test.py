"""zemtar serve within its means, and zemtar pi: the pi command against the primecount
program; a prime count near 1.7 * 10^19 that its visitor left is stopped, its child
process gone and the server idle again; the child ends with the server, even when the
thread that started it never got back to it; a server given --memory 96M keeps its resident
memory within it (and a stated overhead) while asked for many pages and searches.

Run by ctest with ZEMTAR (the binary) and HOLD_SPAWNER_SHIM (the preloaded library that
holds the thread starting a child) in the environment:
    ZEMTAR=build/zemtar HOLD_SPAWNER_SHIM=build/tests/libhold_spawner.so \
        python3 -m pytest -q tests/e2e/serve_budget_test.py
"""
import concurrent.futures
import json
import os
import signal
import subprocess
import tempfile
import time

import pytest

from serve_api_test import Server

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
TICKS = os.sysconf("SC_CLK_TCK")


def run(*args, timeout=120):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout)


# ---------------------------------------------------------------- zemtar pi


@pytest.mark.parametrize("x,plain", [
    ("0", 0), ("1", 1), ("2", 2), ("10", 10), ("1e12", 10**12), ("10^12", 10**12), ("2^40", 2**40),
    ("1_000_000_007", 1_000_000_007), ("1'000", 1000), ("123456789012345", 123456789012345),
])
def test_pi_counts_as_primecount(x, plain):
    expected = run("primecount", str(plain)).stdout.strip()
    assert expected.isdigit()
    got = run(ZEMTAR, "pi", x, "-j", "2")
    assert got.returncode == 0, got.stderr
    assert got.stdout == expected + "\n"
    as_json = run(ZEMTAR, "pi", x, "-j", "2", "--json")
    assert as_json.returncode == 0, as_json.stderr
    assert json.loads(as_json.stdout) == {"x": str(plain), "pi": expected}


@pytest.mark.parametrize("args", [["junk"], [""], ["3317044064679887385961981"], ["1e12", "-j", "x"], []])
def test_pi_refuses_what_is_no_number_below_psi13(args):
    got = run(ZEMTAR, "pi", *args)
    assert got.returncode == 2, (args, got.stdout, got.stderr)
    assert got.stdout == ""
    assert got.stderr.startswith("zemtar: ") and got.stderr.endswith("(try --help)\n"), got.stderr


@pytest.mark.parametrize("memory", ["lots", "512X", "0", "1.5G", "16M", ""])
def test_serve_refuses_a_memory_that_is_no_size_or_too_small(memory):
    got = run(ZEMTAR, "serve", "--port", "0", "--memory", memory, timeout=30)
    assert got.returncode == 2, (memory, got.stdout, got.stderr)
    assert "--memory" in got.stderr and got.stdout == ""


# ---------------------------------------------------------------- the server's processes


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def cpu_seconds(pid):
    """User and system time of the process (its own threads, not its children)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def until(what, seconds, step=0.05):
    """what() once it is true, asked at most every `step` seconds for at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = what()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def command_line(pid):
    """The words of a process's command line, or none once it has gone."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except FileNotFoundError:
        return []


def running(pid):
    """Whether the process is there and not a zombie waiting for whoever reaps it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return False
    return state not in ("Z", "X")


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise AssertionError(key)


@pytest.fixture()
def atlas():
    with tempfile.TemporaryDirectory() as folder:
        yield folder


N_FAR = 17_000_000_000_000_000_000  # primecount takes minutes on every core here


PATIENCE = 3  # seconds, --pi-patience


class Visitor:
    """Asks the server for the count, and keeps the longest time from one request's start
    to the next one's answer: more than the server saw between the two asks."""

    def __init__(self, s):
        self.s = s
        self.sent = None
        self.longest = 0

    def ask(self):
        sent = time.monotonic()
        status, _, body = self.s.request(f"/api/pi?n={N_FAR}")
        assert status == 202, body
        if self.sent is not None:
            self.longest = max(self.longest, time.monotonic() - self.sent)
        self.sent = sent

    def counting_child(self, other_than=()):
        """The server's child and its command line once it runs zemtar pi, asked for
        meanwhile, as a visitor who keeps asking: the server's counting thread has the
        lowest priority, and on a busy machine a count nobody asked for again within the
        patience would be stopped before its child is there."""
        def look():
            self.ask()
            found = [pid for pid in children(self.s.proc.pid) if pid not in other_than]
            words = [command_line(pid) for pid in found]
            return (found, words) if any(w[1:2] == [b"pi"] for w in words) else None
        return until(look, 120) or ([], [])

    def keep_asking(self, seconds):
        """Asks every 0.2 s for `seconds`."""
        kept_until = time.monotonic() + seconds
        while time.monotonic() < kept_until:
            self.ask()
            time.sleep(0.2)


def test_a_count_its_visitor_left_is_stopped(atlas):
    s = Server(atlas, "--pi-patience", str(PATIENCE))
    try:
        visitor = Visitor(s)
        # The count runs in a child process of the server, on its two cores; between
        # its spawn and its exec the child still shows the server's command line.
        child, words = visitor.counting_child()
        assert len(child) == 1, (child, words)
        assert words[0][1:5] == [b"pi", str(N_FAR // 4_500_000 * 4_500_000 - 1).encode(), b"-j", b"2"]
        # A visitor who keeps asking keeps it: two patiences later it still counts. Only
        # where the machine left two asks further apart than the patience may the count
        # have been stopped (its child seen before the starved counting thread got to
        # kill it); then it is looked for again, a few times at most.
        gaps = []
        for _ in range(5):
            visitor.keep_asking(2 * PATIENCE)
            gaps.append(round(visitor.longest, 1))
            if children(s.proc.pid) == child or visitor.longest < PATIENCE:
                break
            visitor.longest = 0
            child, words = visitor.counting_child(other_than=child)
            assert len(child) == 1, (child, words)
        assert children(s.proc.pid) == child, f"the longest times between two asks: {gaps} s"
        # Nobody asks any more: the child goes, and the server is idle again.
        assert until(lambda: not os.path.exists(f"/proc/{child[0]}") or children(s.proc.pid) == [], 60), child
        before = cpu_seconds(s.proc.pid)
        time.sleep(2)
        assert cpu_seconds(s.proc.pid) - before < 0.5
        # Asked again later, it is counted again.
        again, _ = Visitor(s).counting_child()
        assert len(again) == 1 and again != child, again
    finally:
        assert s.stop() == 0
    # The server's end takes the count with it.
    try:
        assert until(lambda: not any(running(pid) for pid in again), 30), again
    finally:
        for pid in again:
            if running(pid):
                os.kill(pid, signal.SIGKILL)  # a count left behind would run for minutes


def test_a_count_ends_with_its_server_though_the_thread_that_started_it_never_got_back(atlas):
    # The thread that starts the count is held once its child is there, before it can
    # note the child down; the server is stopped meanwhile, as happens on a busy machine
    # when a stop comes right after a count begins.
    env = dict(os.environ, LD_PRELOAD=os.environ["HOLD_SPAWNER_SHIM"],
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=0") + ":verify_asan_link_order=0")
    s = Server(atlas, env=env)
    try:
        child, words = Visitor(s).counting_child()
        assert len(child) == 1, (child, words)
    finally:
        assert s.stop() == 0
    try:
        assert until(lambda: not any(running(pid) for pid in child), 30), child
    finally:
        for pid in child:
            if running(pid):
                os.kill(pid, signal.SIGKILL)  # a count left behind would run for minutes


# ---------------------------------------------------------------- memory

MEMORY_MB = 96
# What the process holds beside the budget: its code and libraries, the threads'
# stacks, HTTP buffers and malloc's own keeping.
OVERHEAD_MB = 40


@pytest.mark.skipif(os.environ.get("ZEMTAR_SANITIZED") == "1", reason="AddressSanitizer keeps freed memory in quarantine")
def test_memory_stays_within_the_budget(atlas):
    s = Server(atlas, "--memory", f"{MEMORY_MB}M", "--find-seconds", "4")
    try:
        stats = s.json("/api/stats")
        assert int(stats["memory"]) == MEMORY_MB << 20
        assert int(stats["memory_tiles"]) + int(stats["memory_builds"]) + int(stats["memory_searches"]) <= MEMORY_MB << 20
        # 120 pages near 10^12, two tiles of each, and 4 searches near 10^18 whose prime
        # streams would hold over 100 MB each, all at once.
        first = 10**12 // 4_500_000
        paths = [f"/tiles/{first + 7 * i}/4/{x}/5.png" for i in range(120) for x in (0, 9)]
        searches = [f"/api/find?pattern=gap&k=1200&from={10**18 + i * 10**13}&count=1" for i in range(4)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
            found = pool.map(lambda path: s.request(path, timeout=120)[0], searches + paths)
            statuses = list(found)
        assert all(code in (200, 503) for code in statuses[:4]), statuses[:4]
        assert all(code == 200 for code in statuses[4:]), statuses[4:]
        after = s.json("/api/stats")
        assert int(after["tiles_drawn"]) >= len(paths) // 2
        assert int(after["pages_built"]) >= 100
        peak = status_kb(s.proc.pid, "VmHWM") / 1024
        print(f"peak {peak:.0f} MB")
        assert peak < MEMORY_MB + OVERHEAD_MB, f"peak {peak:.0f} MB"
    finally:
        assert s.stop() == 0
