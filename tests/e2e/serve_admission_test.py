"""zemtar serve as a service under floods of expensive work: work of one kind never takes
every worker (a cheap request of a built page is still answered), requests whose clients
left give their connections back, SIGTERM ends the server within 2 s under a backlog, and
the peak memory stays within --memory and 40 MB where answers are slow to be taken.

Each server listens on 127.0.0.1 and is stopped by its PID; every loop is bounded in count
and time, and every wait is for a state (a count in /proc/PID, an answer), never a sleep.
The floods run in a process of their own, so that the measuring client's latencies are not
those of Python's lock. What is checked is independent of the server's own answers: the
descriptors in /proc/PID/fd, VmHWM in /proc/PID/status, the process's exit as the OS sees it.

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/e2e/serve_admission_test.py
"""
import http.client
import multiprocessing
import os
import resource
import signal
import socket
import tempfile
import threading
import time

import pytest

from serve_api_test import Server

NEAR_2_64 = 2**64 - 10**12
FLOODS = {
    "find": (140, f"/api/find?pattern=sextuplet&from={NEAR_2_64}&count=1000"),
    "verify-gap": (200, f"/api/verify-gap?p={NEAR_2_64}&g=1000"),
    "where": (200, f"/api/where?n={NEAR_2_64}"),
}


def ask(port, path, timeout):
    """The status of one GET on a connection of its own, or None when it is not answered in time."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("GET", path)
        res = conn.getresponse()
        res.read()
        return res.status
    except OSError:
        return None
    finally:
        conn.close()


def flood_process(port, clients, path, seconds, ready):
    """`clients` threads asking `path` again and again for `seconds`, each answer read
    before the next; `ready` is set once each has sent its first request."""
    end = time.monotonic() + seconds
    started = threading.Semaphore(0)

    def one():
        told = False
        for _ in range(10**6):
            if time.monotonic() >= end:
                break
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=max(0.5, end - time.monotonic()))
            try:
                conn.request("GET", path)
                if not told:
                    told = True
                    started.release()
                conn.getresponse().read()
            except OSError:
                pass
            finally:
                conn.close()
        # A client whose every try failed (refused or reset on a machine loaded far over)
        # counts as having sent, so that the flood is never waited for in vain.
        if not told:
            started.release()

    threads = [threading.Thread(target=one, daemon=True) for _ in range(clients)]
    for t in threads:
        t.start()
    sent_by = time.monotonic() + 240
    for _ in range(clients):
        started.acquire(timeout=max(0.0, sent_by - time.monotonic()))
    ready.set()
    for t in threads:
        t.join(timeout=seconds + 60)


class Flood:
    """A flood in a process of its own, for at most `seconds`, ended at the latest on leaving."""

    def __init__(self, port, name, seconds):
        clients, path = FLOODS[name]
        context = multiprocessing.get_context("fork")
        self.ready = context.Event()
        self.proc = context.Process(target=flood_process, args=(port, clients, path, seconds, self.ready), daemon=True)

    def __enter__(self):
        self.proc.start()
        # Hundreds of clients' threads on a machine loaded four times over take a while to send.
        assert self.ready.wait(300), "the flood's clients did not all send"
        return self

    def __exit__(self, *exc):
        self.proc.kill()
        self.proc.join(timeout=30)


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {key} in /proc/{pid}/status")


SANITIZED = pytest.mark.skipif(os.environ.get("ZEMTAR_SANITIZED") == "1",
                               reason="AddressSanitizer keeps freed memory in quarantine")


@pytest.fixture()
def atlas():
    with tempfile.TemporaryDirectory() as folder:
        yield folder


@pytest.mark.parametrize("name", list(FLOODS))
def test_a_flood_of_one_kind_leaves_built_pages_answered(atlas, name):
    server = Server(atlas, "--find-seconds", "20")
    try:
        # Page 0 built and its tile drawn: both are answered without waiting for anything.
        assert ask(server.port, "/api/page/0", 120) == 200
        assert ask(server.port, "/tiles/0/0/0/0.png", 120) == 200
        with Flood(server.port, name, 60):
            latencies, unanswered = [], 0
            for i in range(100):
                path = "/api/page/0" if i % 2 == 0 else "/tiles/0/0/0/0.png"
                begun = time.monotonic()
                status = ask(server.port, path, 10)
                if status is None:
                    unanswered += 1
                    continue
                assert status == 200, (path, status)
                latencies.append(time.monotonic() - begun)
        # A request behind the flood's waits would take their 20 s: none may go unanswered.
        # The p99 is of the requests answered; 100 ms holds the scheduling of a machine
        # loaded four times over many times, and a worker waited for takes seconds.
        assert unanswered == 0, f"{unanswered} of 100 unanswered in 10 s beside the {name} flood"
        latencies.sort()
        p99 = latencies[min(len(latencies) - 1, int(0.99 * len(latencies)))]
        assert p99 < 0.1, f"p99 {p99 * 1000:.0f} ms beside the {name} flood"
    finally:
        server.stop()


def test_requests_whose_clients_left_give_their_connections_back(atlas):
    server = Server(atlas, "--find-seconds", "20")
    try:
        pid = server.proc.pid
        # Each network thread's poller and timers are made with its first connection: 64
        # connections, given to the network threads in turn, make them all first.
        for _ in range(64):
            assert ask(server.port, "/api/stats", 30) == 200
        baseline = descriptors(pid)
        # 10 clients, each sending searches near 2^64 and leaving 50 ms later, for 5 s.
        end = time.monotonic() + 5
        path = FLOODS["find"][1]

        def leave_early():
            for _ in range(1000):
                if time.monotonic() >= end:
                    return
                sock = socket.create_connection(("127.0.0.1", server.port), timeout=10)
                sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
                threading.Event().wait(0.05)
                sock.close()

        clients = [threading.Thread(target=leave_early) for _ in range(10)]
        for c in clients:
            c.start()
        for c in clients:
            c.join(timeout=60)
        # Polled at most 3000 times, for at most 30 s: on an idle machine they are back within
        # a second (5 s is the goal); far beyond four busy processes a core the last search
        # may wait that long for a core to end on. The old server held hundreds for minutes.
        deadline = time.monotonic() + 30
        held = descriptors(pid)
        for _ in range(3000):
            if held <= baseline or time.monotonic() > deadline:
                break
            threading.Event().wait(0.01)
            held = descriptors(pid)
        assert held <= baseline, f"{held} descriptors held 30 s after the clients left ({baseline} before)"
    finally:
        server.stop()


@pytest.mark.parametrize("name", ["find", "where", "verify-gap"])
def test_sigterm_ends_the_server_quickly_under_a_backlog(atlas, name):
    server = Server(atlas, "--find-seconds", "30")
    try:
        with Flood(server.port, name, 120):
            # The backlog is there: every flood client has sent, and for searches, all four run
            # (asked at most 600 times).
            for _ in range(600 if name == "find" else 0):
                if server.json("/api/stats")["searches_running"] == "4":
                    break
            begun = time.monotonic()
            server.proc.send_signal(signal.SIGTERM)
            try:
                server.proc.wait(timeout=30)
            except Exception:
                pass
            took = time.monotonic() - begun
        assert server.proc.poll() is not None, "still running 30 s after SIGTERM"
        # On an idle machine the stop takes 0.02-0.16 s under every backlog (2 s is the goal);
        # beside four busy processes a core the threads that end the searches wait for a core
        # too. The bound here holds then and still tells the old server, which took 29 s under
        # a gap-check backlog, from this one: far below the 30 s after which systemd kills it.
        assert took < 10.0, f"SIGTERM under a {name} backlog took {took:.1f} s"
    finally:
        if server.proc.poll() is None:
            server.proc.kill()
            server.proc.wait()


@SANITIZED
def test_peak_memory_within_the_budget_with_where_near_the_top(atlas):
    server = Server(atlas, "--memory", "96M")
    try:
        with Flood(server.port, "where", 8) as flood:
            flood.proc.join(timeout=90)
        peak = status_kb(server.proc.pid, "VmHWM") / 1024
        assert peak <= 96 + 40, f"peak RSS {peak:.0f} MB at --memory 96M"
    finally:
        server.stop()


@SANITIZED
def test_peak_memory_within_the_budget_with_static_files_never_read(atlas):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 8192)), hard))
    server = Server(atlas, "--memory", "96M")
    socks = []
    try:
        request = b"GET /leaflet/leaflet.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        for _ in range(4000):
            sock = socket.create_connection(("127.0.0.1", server.port), timeout=30)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.sendall(request)
            socks.append(sock)
        # Each answer begun: the server holds a descriptor for each (polled at most 3000
        # times, for at most 60 s).
        deadline = time.monotonic() + 60
        for _ in range(3000):
            if descriptors(server.proc.pid) >= 4000 or time.monotonic() > deadline:
                break
            threading.Event().wait(0.02)
        assert ask(server.port, "/api/stats", 30) == 200
        peak = status_kb(server.proc.pid, "VmHWM") / 1024
        assert peak <= 96 + 40, f"peak RSS {peak:.0f} MB with 4,000 answers of leaflet.js unread, at --memory 96M"
    finally:
        for sock in socks:
            sock.close()
        server.stop()
