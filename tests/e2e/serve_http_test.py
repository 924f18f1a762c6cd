"""zemtar serve's connections under abuse, each on 127.0.0.1 and bounded in time: heads too
large or carrying a body, hundreds of slow or idle clients beside a normal one, pipelined
requests, what closes a connection, and the limit on open connections. Answers are
checked against primesieve where they carry a number.

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/e2e/serve_http_test.py
"""
import http.client
import json
import os
import select
import socket
import subprocess
import tempfile
import threading
import time

import pytest

from serve_api_test import ZEMTAR, Server, primes

FILE_PAGE = 7
TILE = f"/tiles/{FILE_PAGE}/0/0/0.png"


@pytest.fixture(scope="module")
def atlas():
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([ZEMTAR, "build", str(FILE_PAGE), "-d", folder, "-q"], check=True, timeout=120)
        yield folder


@pytest.fixture(scope="module")
def server(atlas):
    s = Server(atlas)
    assert s.request(TILE)[0] == 200  # the page is read and the tile drawn before the tests time it
    yield s
    assert s.stop() == 0


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def connect(server, timeout=30):
    return socket.create_connection(("127.0.0.1", server.port), timeout=timeout)


def read_to_end(s):
    """All the server sends until it closes (an end or a reset), within the socket's timeout."""
    got = b""
    while True:
        try:
            chunk = s.recv(65536)
        except ConnectionResetError:
            return got
        if not chunk:
            return got
        got += chunk


def answers(data, methods):
    """The answers in data, one a method asked: (status, headers, body); the rest of data after them."""
    out = []
    for method in methods:
        head, sep, data = data.partition(b"\r\n\r\n")
        assert sep, ("an answer is missing", head[:200])
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        headers = {k.lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
        length = 0 if method == "HEAD" or status == 304 else int(headers["content-length"])
        assert len(data) >= length, ("a body is cut short", status)
        out.append((status, headers, data[:length]))
        data = data[length:]
    return out, data


def tile_time(server):
    start = time.monotonic()
    status, headers, body = server.request(TILE, timeout=30)
    assert status == 200 and headers["content-type"] == "image/png" and body.startswith(b"\x89PNG"), status
    return time.monotonic() - start


# ---------------------------------------------------------------- heads refused, memory bounded


def pushed(server, first, piece, pieces, out):
    """Sends first, then piece up to pieces times until the server answers; then reads to its
    close. Appends everything the server sent to out."""
    s = connect(server)
    try:
        try:
            s.sendall(first)
            for _ in range(pieces):
                if select.select([s], [], [], 0)[0]:
                    break
                s.sendall(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server answered and closed while this was sending; its answer is still to read
        out.append(read_to_end(s))
    finally:
        s.close()


TRAP = b"GET /api/where?n=11 HTTP/1.1\r\nHost: a\r\n\r\n"  # a request hidden in a body: never answered
REFUSED = [
    ("64MB-request-line", b"GET /", b"a" * 65536, 1024, 413, "request line"),
    ("10000-headers", b"GET /api/stats HTTP/1.1\r\n", b"".join(b"X-%d: a\r\n" % i for i in range(100)), 100, 413, "100 headers"),
    ("150-headers", b"GET /api/stats HTTP/1.1\r\n" + b"".join(b"X-%d: a\r\n" % i for i in range(150)) + b"\r\n", b"", 0,
     413, "100 headers"),
    ("90kB-of-headers", b"GET /api/stats HTTP/1.1\r\n", b"X-Wide: " + b"w" * 1500 + b"\r\n", 60, 413, "64 kB"),
    ("1MB-header-line", b"GET /api/stats HTTP/1.1\r\nX-Big: ", b"b" * 65536, 16, 413, "header"),
    ("body-on-get", b"GET /api/stats HTTP/1.1\r\nHost: a\r\nContent-Length: %d\r\n\r\n%s" % (len(TRAP), TRAP), b"", 0,
     413, "no body"),
    ("chunked-get", b"GET /api/stats HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n%x\r\n%s\r\n0\r\n\r\n" % (
        len(TRAP), TRAP), b"", 0, 400, "no body"),
]


@pytest.mark.parametrize("first,piece,pieces,status,words", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_a_head_too_large_or_with_a_body_is_refused_and_closed(server, first, piece, pieces, status, words):
    before = rss_mb(server.proc.pid)
    got = []
    threads = [threading.Thread(target=pushed, args=(server, first, piece, pieces, got)) for _ in range(16)]
    for t in threads:
        t.start()
    peak, deadline = before, time.monotonic() + 120
    for t in threads:
        while t.is_alive():
            assert time.monotonic() < deadline, "the server neither answered nor closed"
            peak = max(peak, rss_mb(server.proc.pid))
            t.join(0.05)
    peak = max(peak, rss_mb(server.proc.pid))
    assert len(got) == 16
    for data in got:
        (answer,), rest = answers(data, ["GET"])
        assert answer[0] == status, answer
        assert answer[1]["connection"] == "close" and words in json.loads(answer[2])["error"], answer
        assert rest == b"", rest[:100]  # nothing after it: the body was never read as a request
    assert peak - before < 32, (before, peak)
    assert server.json("/api/where?n=7")["prime"] is True


# ---------------------------------------------------------------- slow and idle clients


def test_slow_clients_lock_nobody_out_and_are_dropped_at_the_head_deadline(server):
    slow, opened = [], {}
    try:
        for _ in range(300):
            s = connect(server)
            s.setblocking(False)
            slow.append(s)
            opened[s] = time.monotonic()
        line = b"GET /api/stats HTTP/1.1\r\nHost: a\r\n"
        sent, closed, times = 0, {}, []
        deadline = time.monotonic() + 40
        while len(closed) < len(slow):
            assert time.monotonic() < deadline, f"{len(slow) - len(closed)} slow clients still open"
            # A byte from each client still open, one every second, never the whole head.
            for s in slow:
                if s not in closed:
                    try:
                        s.send(line[sent % len(line):sent % len(line) + 1])
                    except (BrokenPipeError, ConnectionResetError):
                        closed[s] = time.monotonic()
            sent += 1
            if len(times) < 5:
                times.append(tile_time(server))
            next_byte = time.monotonic() + 1
            while time.monotonic() < next_byte and len(closed) < len(slow):
                ready, _, _ = select.select([s for s in slow if s not in closed], [], [], max(0, next_byte - time.monotonic()))
                for s in ready:
                    try:
                        assert s.recv(4096) == b"", "a slow client was answered"
                    except ConnectionResetError:
                        pass
                    closed[s] = time.monotonic()
        assert max(times) < 1, times
        held = [closed[s] - opened[s] for s in slow]
        assert min(held) > 8 and max(held) < 30, (min(held), max(held))
    finally:
        for s in slow:
            s.close()


def test_idle_kept_connections_lock_nobody_out_and_are_dropped_when_idle(server):
    idle, answered = [], {}
    try:
        for _ in range(300):
            s = connect(server)
            s.sendall(b"GET /api/where?n=7 HTTP/1.1\r\nHost: a\r\n\r\n")
            idle.append(s)
        for s in idle:
            data = b""
            while True:
                data += s.recv(65536)
                if b"\r\n\r\n" in data:
                    head, _, body = data.partition(b"\r\n\r\n")
                    length = int(head.lower().split(b"content-length:")[1].split(b"\r\n")[0])
                    if len(body) >= length:
                        break
            (answer,), _ = answers(data, ["GET"])
            assert answer[0] == 200 and answer[1].get("connection") != "close", answer
            answered[s] = time.monotonic()
        times = [tile_time(server) for _ in range(5)]
        assert max(times) < 1, times
        closed, deadline = {}, time.monotonic() + 30
        while len(closed) < len(idle):
            assert time.monotonic() < deadline, f"{len(idle) - len(closed)} idle connections still open"
            ready, _, _ = select.select([s for s in idle if s not in closed], [], [], 1)
            for s in ready:
                try:
                    assert s.recv(4096) == b"", "an idle connection was sent something"
                except ConnectionResetError:
                    pass
                closed[s] = time.monotonic()
        held = [closed[s] - answered[s] for s in idle]
        assert min(held) > 4 and max(held) < 20, (min(held), max(held))
    finally:
        for s in idle:
            s.close()


# ---------------------------------------------------------------- pipelining and closing


def test_pipelined_requests_are_answered_in_order(server):
    numbers = [2, 4, 7, 10, 11]
    methods = ["GET", "GET", "HEAD", "GET", "GET"]
    data = b"".join(b"%s /api/where?n=%d HTTP/1.1\r\nHost: a\r\n%s\r\n" % (
        m.encode(), n, b"Connection: close\r\n" if i == len(numbers) - 1 else b"") for i, (m, n) in enumerate(zip(methods, numbers)))
    s = connect(server)
    try:
        s.sendall(data)
        got, rest = answers(read_to_end(s), methods)
    finally:
        s.close()
    assert rest == b""
    for (status, headers, body), n, method in zip(got, numbers, methods):
        assert status == 200 and headers["content-type"] == "application/json; charset=utf-8"
        if method == "HEAD":
            assert body == b"" and int(headers["content-length"]) > 0
            continue
        where = json.loads(body)
        assert where["n"] == str(n) and where["prime"] == (primes(n, n) == [n]), where
    assert [h.get("connection") == "close" for _, h, _ in got] == [False] * 4 + [True]


def test_pipelined_answers_from_workers_and_from_the_network_thread_keep_their_order(server):
    # A page's first tile is drawn on a worker, the same tile again comes from the cache on
    # the network thread, as /api/stats does; /api/where is always a worker's.
    paths = ["/api/where?n=7", "/tiles/5/0/1/1.png", "/api/stats", "/tiles/5/0/1/1.png", "/api/where?n=11", "/nowhere",
             "/api/where?n=13"]
    data = b"".join(b"GET %s HTTP/1.1\r\nHost: a\r\n%s\r\n" % (p.encode(), b"Connection: close\r\n" if i == len(paths) - 1 else b"")
                    for i, p in enumerate(paths))
    s = connect(server)
    try:
        s.sendall(data)
        got, rest = answers(read_to_end(s), ["GET"] * len(paths))
    finally:
        s.close()
    assert rest == b"" and [status for status, _, _ in got] == [200, 200, 200, 200, 200, 404, 200]
    for (_, _, body), n in zip([got[0], got[4], got[6]], [7, 11, 13]):
        where = json.loads(body)
        assert where["n"] == str(n) and where["prime"] == (primes(n, n) == [n]), where
    assert got[1][2].startswith(b"\x89PNG") and got[3][2] == got[1][2]
    assert int(json.loads(got[2][2])["requests"]) >= 3
    assert json.loads(got[5][2])["error"] == "no such path: /nowhere"


@pytest.mark.parametrize("data,status,closes", [
    (b"GET /api/where?n=7 HTTP/1.1\r\nHost: a\r\n\r\n", 200, False),
    (b"GET /api/where?n=7 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200, True),
    (b"GET /api/where?n=7 HTTP/1.0\r\n\r\n", 200, True),
    (b"GET /api/where?n=7 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, False),
    (b"POST /api/where?n=7 HTTP/1.1\r\nHost: a\r\nContent-Length: %d\r\n\r\n%s" % (len(TRAP), TRAP), 405, True),
    (b"GET /tiles/7/0/0/0.png HTTP/1.1\r\nHost: a\r\nRange: bytes=0-1,5-9\r\n\r\n", 416, False),
], ids=["1.1", "1.1-close", "1.0", "1.0-keep-alive", "post-with-a-request-in-its-body", "two-ranges"])
def test_what_closes_a_connection(server, data, status, closes):
    s = connect(server, timeout=20)
    try:
        s.sendall(data)
        if closes:
            (answer,), rest = answers(read_to_end(s), ["GET"])
            assert rest == b"", rest[:100]
        else:
            (answer,), _ = answers(read_to_end_or_answer(s), ["GET"])
            # The same connection takes the next request.
            s.sendall(TRAP)
            (second,), _ = answers(read_to_end_or_answer(s), ["GET"])
            assert second[0] == 200 and json.loads(second[2])["n"] == "11"
        assert answer[0] == status, answer
        assert (answer[1].get("connection") == "close") == closes, answer[1]
    finally:
        s.close()


def read_to_end_or_answer(s):
    got = b""
    while True:
        chunk = s.recv(65536)
        assert chunk, "closed before its answer"
        got += chunk
        head, sep, body = got.partition(b"\r\n\r\n")
        if sep and b"content-length:" in head.lower():
            length = int(head.lower().split(b"content-length:")[1].split(b"\r\n")[0])
            if len(body) >= length:
                return got


# ---------------------------------------------------------------- the connection limit


def test_one_past_the_connection_limit_is_told_to_come_back(atlas):
    s = Server(atlas, "--max-connections", "8")
    held = []
    try:
        # Eight heads begun and not ended hold their connections open.
        for _ in range(8):
            c = connect(s)
            c.sendall(b"GET /api/where?n=7 HTTP/1.1\r\nHost: a\r\n")
            held.append(c)
        extra = connect(s)
        extra.sendall(b"GET /api/where?n=7 HTTP/1.1\r\nHost: a\r\n\r\n")
        (answer,), _ = answers(read_to_end(extra), ["GET"])
        extra.close()
        assert answer[0] == 503 and answer[1]["retry-after"] == "5" and answer[1]["connection"] == "close", answer
        assert "connections" in json.loads(answer[2])["error"]
        # Those held are still served.
        held[0].sendall(b"\r\n")
        (first,), _ = answers(read_to_end_or_answer(held[0]), ["GET"])
        assert first[0] == 200 and json.loads(first[2])["prime"] is True
        # One closed makes room for another, once the server has seen it go.
        held.pop().close()
        deadline = time.monotonic() + 30
        for _ in range(100_000):
            status, headers, body = s.request("/api/where?n=11", timeout=10)
            if status == 200 or time.monotonic() > deadline:
                break
            assert status == 503 and headers["retry-after"] == "5", (status, body)
        assert status == 200 and json.loads(body)["prime"] is True
    finally:
        for c in held:
            c.close()
        assert s.stop() == 0
