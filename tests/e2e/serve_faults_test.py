"""zemtar serve where its surroundings misbehave, each server on 127.0.0.1 and stopped by its
PID, every wait bounded: an index copied over or cut short while series read it, a log
into a pipe nobody reads or whose reader leaves, slashes encoded in a path, and header
lines folded onto the one before. The index's rows are counted by Python's sqlite3 and
page numbers checked against primesieve.

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/e2e/serve_faults_test.py
"""
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile
import threading
import time

import pytest

from serve_api_test import ZEMTAR, NUMBERS_PER_PAGE, Server, primes

# Rows of the synthetic index: enough that a series reads it for tens of milliseconds.
INDEX_PAGES = 400_000


def synthetic_index(folder):
    """An index of INDEX_PAGES pages: pages 0-99 built by zemtar, every later page a copy of
    one of them moved to its place (its figures kept, its primes and gap moved along)."""
    small = os.path.join(folder, "small.sqlite")
    subprocess.run([ZEMTAR, "index", "build", "0-99", "--db", small, "-q"], check=True, timeout=120)
    big = os.path.join(folder, "big.sqlite")
    shutil.copyfile(small, big)
    db = sqlite3.connect(big)
    rows = db.execute("SELECT * FROM pages ORDER BY page").fetchall()

    def moved():
        for page in range(100, INDEX_PAGES):
            row, shift = rows[page % 100], (page - page % 100) * NUMBERS_PER_PAGE
            yield (page,) + row[1:8] + (row[8] + shift, row[9] + shift, row[10] + shift)

    db.executemany("INSERT INTO pages VALUES (?,?,?,?,?,?,?,?,?,?,?)", moved())
    db.commit()
    db.close()
    return small, big


def wait_reading(pid, path, asking, seconds=10):
    """Waits until process pid reads `path`: holds it open, and mapped if the server maps
    it (looked for in at most 2000 reads of its maps, while `asking` is still answered)."""
    deadline = time.monotonic() + seconds
    folder = "/proc/%d/fd" % pid

    def held():
        for fd in os.listdir(folder):
            try:
                if os.readlink(os.path.join(folder, fd)) == path:
                    return True
            except OSError:
                pass
        return False

    while not held():
        if time.monotonic() > deadline or not asking.is_alive():
            return False
    for _ in range(2000):
        with open("/proc/%d/maps" % pid) as maps:
            if path in maps.read() or not asking.is_alive():
                break
    return True


class LoggingServer(Server):
    """zemtar serve --log with its standard error on `stderr` (a descriptor)."""

    def __init__(self, atlas, stderr):
        self.proc = subprocess.Popen([ZEMTAR, "serve", "-d", atlas, "--port", "0", "-j", "2", "--log"],
                                     stdout=subprocess.PIPE, stderr=stderr, bufsize=0)
        line = b""
        deadline = time.monotonic() + 60
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            assert left > 0 and self.proc.poll() is None, "zemtar serve printed no URL"
            if select.select([self.proc.stdout], [], [], left)[0]:
                line += self.proc.stdout.read(1)
        self.port = int(line.decode().strip().rsplit(":", 1)[1].rstrip("/"))


def log_lines(fd):
    """The lines waiting in the pipe `fd` now."""
    os.set_blocking(fd, False)
    got = b""
    try:
        while chunk := os.read(fd, 65536):
            got += chunk
    except BlockingIOError:
        pass
    return got.decode().splitlines()


def raw(server, data, timeout=30):
    """What the server answers to the bytes `data`, read until it closes."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=timeout) as s:
        s.sendall(data)
        got = b""
        while chunk := s.recv(65536):
            got += chunk
        return got


def status_of(answer):
    return int(answer.split(b" ", 2)[1])


@pytest.fixture(scope="module")
def atlas():
    with tempfile.TemporaryDirectory() as folder:
        yield folder


def test_an_index_copied_over_or_cut_short_under_a_series_is_refused_in_words(atlas):
    small, big = synthetic_index(atlas)
    served = os.path.join(atlas, "served.sqlite")
    shutil.copyfile(big, served)
    server = Server(atlas, "--db", served)
    try:
        series = "/api/series?figure=primes&points=1000"
        assert server.json(series)["buckets"][-1]["last"] == str(INDEX_PAGES - 1)
        answers = []
        for round in range(6):
            asking = threading.Thread(target=lambda: answers.append(server.request(series, timeout=60)))
            asking.start()
            assert wait_reading(server.proc.pid, served, asking), "no series opened the index"
            # While it reads: cut short and copied over in place, as truncate and cp change
            # a file (the same inode, shorter for a while), until it is answered.
            for _ in range(100):
                os.truncate(served, 1 << 20)
                shutil.copyfile(small if round % 2 else big, served)
                if not asking.is_alive():
                    break
            asking.join(90)
            assert not asking.is_alive(), "a series was not answered"
            assert server.proc.poll() is None, "the server ended with %s" % server.proc.returncode
            shutil.copyfile(big, served)
        for status, headers, body in answers:
            assert status == 200 or (status >= 500 and "error" in json.loads(body)), (status, body[:200])
        # Replaced the safe way, beside it and renamed over it: served again, every row.
        beside = os.path.join(atlas, ".served.sqlite.new")
        shutil.copyfile(small, beside)
        os.rename(beside, served)
        rows = sqlite3.connect(served).execute("SELECT count(*) FROM pages").fetchone()[0]
        buckets = server.json(series)["buckets"]
        assert sum(int(b["pages"]) for b in buckets) == rows == 100
    finally:
        assert server.stop() == 0


@pytest.fixture(scope="module")
def server(atlas):
    s = Server(atlas)
    yield s
    assert s.stop() == 0


def test_an_encoded_slash_is_part_of_its_segment_and_every_segment_is_decoded(server):
    status, _, tile = server.request("/tiles/5/0/0/0.png")
    assert status == 200 and tile.startswith(b"\x89PNG")
    for path in ("/tiles/5%2f0/0/0.png", "/tiles/5%2F0/0/0.png", "/static/leaflet%2fleaflet.js"):
        status, headers, body = server.request(path)
        assert status in (400, 404) and "error" in json.loads(body), (path, status, body[:80])
    assert server.json("/api/page/7%2F8", 400)["error"] == "'7/8' is not a page (digits 0 to 737120903262197196)"
    # Encoded letters and digits are still read as themselves, segment by segment.
    page = server.json("/api/p%61ge/%37")
    assert int(page["primes"]) == len(primes(7 * NUMBERS_PER_PAGE, 8 * NUMBERS_PER_PAGE - 1))


def test_raw_bytes_of_no_utf8_come_back_as_valid_json(server):
    answer = raw(server, b"GET /api/page/\xff\xfe%C0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    assert status_of(answer) == 400
    error = json.loads(answer.partition(b"\r\n\r\n")[2].decode("utf-8"))["error"]
    assert "is not a page" in error and "\ufffd" in error


def test_a_folded_header_line_is_refused(server):
    plain = b"GET /api/stats HTTP/1.1\r\nHost: x\r\nX-Note: one\r\nConnection: close\r\n\r\n"
    assert status_of(raw(server, plain)) == 200
    for fold in (b" two", b"\ttwo", b"  "):
        folded = plain.replace(b"X-Note: one\r\n", b"X-Note: one\r\n" + fold + b"\r\n")
        answer = raw(server, folded)
        assert status_of(answer) == 400, (fold, answer[:200])
        assert b"folded" in answer.partition(b"\r\n\r\n")[2]
    assert server.proc.poll() is None


F_SETPIPE_SZ = 1031


def test_a_log_nobody_reads_holds_no_request_and_stops_no_signal(atlas):
    read_end, write_end = os.pipe()
    fcntl.fcntl(read_end, F_SETPIPE_SZ, 4096)  # the least a pipe holds: full after a hundred lines
    server = LoggingServer(atlas, write_end)
    os.close(write_end)
    try:
        pages = range(1000, 1300)
        for page in pages:
            status, _, body = server.request("/api/page/%d" % page, timeout=20)
            assert status == 200, (page, status, body[:200])
        assert int(json.loads(body)["primes"]) == len(primes(1299 * NUMBERS_PER_PAGE, 1300 * NUMBERS_PER_PAGE - 1))
        stats = server.json("/api/stats")
        assert int(stats["log_lines_dropped"]) > 0, stats
        # What the pipe holds and what was dropped are every page the server built.
        written = [line for line in log_lines(read_end) if line.startswith("zemtar serve: built page ")]
        assert len(written) + int(stats["log_lines_dropped"]) == int(stats["pages_built"]) >= len(pages), (len(written), stats)
        # Once the pipe is full again, SIGTERM still ends the server, within a few seconds.
        for page in range(2000, 2200):
            assert server.request("/api/page/%d" % page, timeout=20)[0] == 200
        server.proc.send_signal(signal.SIGTERM)
        assert server.proc.wait(timeout=10) == 0
    finally:
        if server.proc.poll() is None:
            server.proc.kill()
            server.proc.wait()
        os.close(read_end)


def test_a_log_whose_reader_leaves_ends_no_server(atlas):
    read_end, write_end = os.pipe()
    reader = subprocess.Popen(["head", "-n", "2"], stdin=read_end, stdout=subprocess.PIPE)
    os.close(read_end)
    server = LoggingServer(atlas, write_end)
    os.close(write_end)
    try:
        page = 3000
        while reader.poll() is None and page < 3500:  # until the reader has taken its lines and gone
            assert server.request("/api/page/%d" % page, timeout=20)[0] == 200
            page += 1
        assert reader.wait(timeout=20) == 0 and len(reader.stdout.read().splitlines()) == 2
        for later in range(page, page + 20):
            assert server.request("/api/page/%d" % later, timeout=20)[0] == 200
        assert server.proc.poll() is None, "the server ended with %s" % server.proc.returncode
        assert int(server.json("/api/stats")["log_lines_dropped"]) >= 20
    finally:
        assert server.stop() == 0
