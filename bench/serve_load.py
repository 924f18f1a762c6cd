#!/usr/bin/env python3
"""zemtar serve under attack and under load, on 127.0.0.1 only, every part bounded in time.

    python3 bench/serve_load.py --zemtar build/zemtar [--seconds 60] [--shapes none,slow,...]
    python3 bench/serve_load.py --zemtar build/zemtar --load [--seconds 30]

Attacks (the default): for each shape a fresh server on a free port; 16 pages near 10^12
are built and their tiles of zooms 0 to 2 drawn, then 64 normal clients, each on a
keep-alive connection, fetch those tiles for --seconds while the attack runs (it starts
--ramp seconds ahead of them). Printed per shape: the clients' median and p99 latency,
their errors and tiles served, the server's peak memory (VmHWM, and VmRSS sampled every
0.1 s when it died), its CPU (cores) during the shape and for --after seconds once the
attack's connections are closed, and the goals: p99 under 50 ms, peak memory within the
server's --memory budget when it takes one, a median tile under 5 ms without attack.
A shape whose server dies is reported so; the next shape has a fresh server anyway.

  none          no attack
  ranges        Range headers of 2,000 ranges (a line under 8 kB) and of --ranges, on tiles and files
  long-line     --line-connections sending request lines of --line-mb MB in pieces, again and again
  headers       --header-connections sending --header-count small headers a request
  slow          --slow-connections trickling a byte every --slow-interval s
  keepalive     --idle-connections that ask once and stay open and silent
  pipeline      5 pipelined requests, then a GET whose body is itself a request
  new-pages     --new-page-clients asking for tiles of new pages near 2^64 (each a build)
  pi-abandoned  /api/pi near 1.7e19, the client leaving at once
  searches      rounds of 4 searches near 2^64 at once
  where-top     --where-clients asking /api/where near 2^64 again and again, each on its connection
  unread-static --unread-connections asking for leaflet.js (431 kB) once and never reading the answer
  find-flood    140 clients of /api/find near 2^64 at once, each on a new connection a request
  gap-flood     200 clients of /api/verify-gap near 2^64 at once, the same
  where-flood   200 clients of /api/where near 2^64 at once, the same
  abandoned     10 clients at a time sending /api/find near 2^64 and closing 50 ms later
  series-flood  200 clients of /api/series with points=5000 over an index of 2,000 pages
                (built by the zemtar under test before its server starts, and named by --db)

The server's open descriptors (/proc/PID/fd) are printed per shape: once the hot tiles are
drawn, their most while the attack runs, and --after seconds after its connections closed.

Exit status 0 when every goal is met and no server died.

--load: the plain load of earlier runs.
1. `zemtar build` of one page near 10^12, timed, beside the first tile of a page near
   10^12 the server has not built yet.
2. 64 clients, each on a keep-alive connection, fetch tiles of random pages of 200 pages
   near 10^12 at random zooms for 30 s: errors, tiles a second, latency median and p99;
   then 10 s of tiles of 32 pages the server keeps built.
3. 8 clients ask at once for tiles of one new page near 10^18: all answered, the page
   built once (the server's /api/stats and its --log lines).
4. The same with page files for those pages in the atlas folder (made by `zemtar build`).
The server's peak memory (VmHWM) is printed after each run.
"""
import argparse
import collections
import http.client
import json
import multiprocessing
import os
import random
import re
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PAGE_NEAR_1E12 = 222222
PAGES = 200
PAGE_NEAR_1E18 = 10**18 // 4_500_000 + 101


class ServerGone(Exception):
    pass


class Server:
    def __init__(self, zemtar, atlas, extra=(), log=True):
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([zemtar, "serve", "-d", atlas, "--port", "0", *(["--log"] if log else []), *extra],
                                     stdout=subprocess.PIPE, stderr=self.log, bufsize=0)
        line = b""
        deadline = time.monotonic() + 60
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                self.stop(quiet=True)
                raise ServerGone("zemtar serve printed no URL: " + " | ".join(self.log_lines()[-3:]))
            if select.select([self.proc.stdout], [], [], left)[0]:
                line += self.proc.stdout.read(1)
        self.port = int(line.decode().strip().rstrip("/").rsplit(":", 1)[1])

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)

    def get(self, path, conn=None):
        own = conn is None
        conn = conn or self.connect()
        try:
            conn.request("GET", path)
            res = conn.getresponse()
            return res.status, res.read()
        finally:
            if own:
                conn.close()

    def stats(self):
        return json.loads(self.get("/api/stats")[1])

    def alive(self):
        return self.proc.poll() is None

    def ended(self):
        """How the server ended: "status N" or the signal that ended it."""
        code = self.proc.poll()
        if code is None:
            return "running"
        if code < 0:
            try:
                return signal.Signals(-code).name
            except ValueError:
                return f"signal {-code}"
        return f"status {code}"

    def memory_mb(self, field):
        """A memory figure of the server's /proc status, VmRSS (resident now) or VmHWM (its peak)."""
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1]) / 1024
        except OSError:
            pass
        return float("nan")

    def peak_rss_mb(self):
        return self.memory_mb("VmHWM")

    def rss_mb(self):
        return self.memory_mb("VmRSS")

    def cpu_seconds(self):
        """The CPU time of all the server's threads so far (user and system), nan once it has gone."""
        try:
            with open(f"/proc/{self.proc.pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            return float("nan")

    def log_lines(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace").splitlines()

    def stop(self, quiet=False):
        """SIGTERM to the server's PID, SIGKILL after 30 s; how it ended."""
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            status = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = "killed after 30 s"
        if status != 0 and not quiet:
            print(f"  zemtar serve ended with {status}")
        return status


def random_tile(rng, pages=PAGES):
    z = rng.randrange(5)
    columns, rows = -(-640 * 2**z // 256), -(-469 * 2**z // 256)
    page = PAGE_NEAR_1E12 + rng.randrange(pages)
    return f"/tiles/{page}/{z}/{rng.randrange(columns)}/{rng.randrange(rows)}.png"


def client_process(port, seeds, end, pages):
    """Clients on threads of one process, each on its own keep-alive connection, until the
    monotonic time `end`: their latencies and errors."""
    latencies, errors = [], []
    lock = threading.Lock()

    def client(seed):
        rng = random.Random(seed)
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        mine, bad = [], []
        try:
            while time.monotonic() < end:
                path = random_tile(rng, pages)
                start = time.perf_counter()
                try:
                    conn.request("GET", path)
                    res = conn.getresponse()
                    body = res.read()
                except (OSError, http.client.HTTPException) as e:
                    bad.append(f"{path}: {e!r}")
                    conn.close()
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
                    continue
                mine.append(time.perf_counter() - start)
                if res.status != 200 or not body.startswith(b"\x89PNG"):
                    bad.append(f"{path}: {res.status}")
        finally:
            conn.close()
            with lock:
                latencies.extend(mine)
                errors.extend(bad)

    threads = [threading.Thread(target=client, args=(seed,)) for seed in seeds]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=end - time.monotonic() + 180)
    return latencies, errors


def tile_load(server, clients, seconds, pages=PAGES):
    # Python's clients share a lock per process: 8 processes of threads keep the client
    # side from being what is measured.
    processes = min(8, clients)
    end = time.monotonic() + seconds
    before = server.stats()
    started = time.monotonic()
    # The server's resident memory every second while the clients run: flat once its
    # page store and tile cache are full.
    rss, done = [], threading.Event()

    def sample():
        while not done.wait(1.0):
            rss.append(server.rss_mb())

    sampler = threading.Thread(target=sample)
    sampler.start()
    with multiprocessing.get_context("fork").Pool(processes) as pool:
        parts = pool.starmap(client_process, [(server.port, list(range(i, clients, processes)), end, pages)
                                              for i in range(processes)])
    took = time.monotonic() - started
    done.set()
    sampler.join()
    after = server.stats()
    latencies = sorted(x for part in parts for x in part[0])
    errors = [e for part in parts for e in part[1]]
    p = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000 if latencies else float("nan")
    print(f"  {clients} clients on tiles of {pages} pages, {took:.1f} s: {len(latencies)} tiles ({len(latencies) / took:.0f}/s), "
          f"{len(errors)} errors{': ' + errors[0] if errors else ''}")
    print(f"  tile latency median {p(0.5):.2f} ms, p99 {p(0.99):.2f} ms, max {p(1.0):.1f} ms")
    shown = rss[9::10] or rss[-1:]  # a run under 10 s shows its last sample
    print("  resident memory every 10 s: " + (", ".join(f"{x:.0f}" for x in shown) or "none sampled") + " MB"
          + (f"; after the first minute between {min(rss[60:]):.0f} and {max(rss[60:]):.0f} MB" if len(rss) > 60 else ""))
    print(f"  pages built {int(after['pages_built']) - int(before['pages_built'])}, read from files "
          f"{int(after['pages_read']) - int(before['pages_read'])}, tiles drawn "
          f"{int(after['tiles_drawn']) - int(before['tiles_drawn'])}, cached {after['tiles_cached']} "
          f"({int(after['tile_cache_bytes']) / 2**20:.1f} MB)")
    return len(errors)


def one_new_page(server, page, clients=8):
    before = server.stats()
    barrier = threading.Barrier(clients)
    results = [None] * clients

    def client(i):
        barrier.wait(timeout=30)
        start = time.perf_counter()
        status, body = server.get(f"/tiles/{page}/0/{i % 3}/{i % 2}.png")
        results[i] = (status, time.perf_counter() - start, body.startswith(b"\x89PNG"))

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    after = server.stats()
    ok = all(r is not None and r[0] == 200 and r[2] for r in results)
    built = int(after["pages_built"]) - int(before["pages_built"])
    read = int(after["pages_read"]) - int(before["pages_read"])
    logged = [line for line in server.log_lines() if re.search(rf"(built|read) page {page} ", line)]
    times = sorted(r[1] for r in results if r)
    print(f"  {clients} clients at once on page {page}: {'all 200' if ok else 'ERRORS ' + repr(results)}, "
          f"first tile {times[0] * 1000:.0f} ms, last {times[-1] * 1000:.0f} ms; built {built}, read {read}; "
          f"log: {' | '.join(logged)}")
    return 0 if ok and built + read == 1 and len(logged) == 1 else 1


def timed_build(zemtar, atlas, page):
    start = time.perf_counter()
    subprocess.run([zemtar, "build", str(page), "-d", atlas, "-q"], check=True, timeout=300)
    return time.perf_counter() - start


def load_run(args):
    """The tile load and the new pages, without and with page files (--load)."""
    failures = 0
    with tempfile.TemporaryDirectory() as empty, tempfile.TemporaryDirectory() as scratch, \
            tempfile.TemporaryDirectory() as files:
        print("zemtar serve under load; machine:", os.cpu_count(), "cores")

        print("\nno page files")
        server = Server(args.zemtar, empty)
        try:
            fresh = PAGE_NEAR_1E12 + PAGES + 7
            build = timed_build(args.zemtar, scratch, fresh + 1)
            start = time.perf_counter()
            status, _ = server.get(f"/tiles/{fresh}/0/0/0.png")
            first = time.perf_counter() - start
            start = time.perf_counter()
            server.get(f"/tiles/{fresh}/0/0/0.png")
            again = time.perf_counter() - start
            print(f"  zemtar build of page {fresh + 1} (a whole process, file written): {build * 1000:.0f} ms; "
                  f"first tile of new page {fresh}: {first * 1000:.0f} ms (status {status}), ratio {first / build:.2f}; "
                  f"the same tile again {again * 1000:.2f} ms")
            failures += tile_load(server, args.clients, args.seconds)
            # Pages the server keeps: each one asked for once, then random tiles of them.
            for page in range(PAGE_NEAR_1E12, PAGE_NEAR_1E12 + 32):
                server.get(f"/api/page/{page}")
            failures += tile_load(server, args.clients, min(args.seconds, 10), pages=32)
            failures += one_new_page(server, PAGE_NEAR_1E18)
            print(f"  peak memory of the server (VmHWM): {server.peak_rss_mb():.0f} MB")
        finally:
            server.stop()

        print(f"\npage files for pages {PAGE_NEAR_1E12}..{PAGE_NEAR_1E12 + PAGES - 1} and {PAGE_NEAR_1E18 + 1}")
        subprocess.run([args.zemtar, "build", f"{PAGE_NEAR_1E12}-{PAGE_NEAR_1E12 + PAGES - 1}", "-d", files, "-q"],
                       check=True, timeout=600)
        far = timed_build(args.zemtar, files, PAGE_NEAR_1E18 + 1)
        print(f"  zemtar build of page {PAGE_NEAR_1E18 + 1} (near 10^18): {far * 1000:.0f} ms")
        server = Server(args.zemtar, files)
        try:
            failures += tile_load(server, args.clients, args.seconds)
            failures += one_new_page(server, PAGE_NEAR_1E18 + 1)
            print(f"  peak memory of the server (VmHWM): {server.peak_rss_mb():.0f} MB")
        finally:
            server.stop()
    print("\nall answered" if failures == 0 else f"\n{failures} problems")
    return 1 if failures else 0


# ---------------------------------------------------------------------------------------
# Attack shapes beside normal clients.

# The last page of the atlas (its last number below 2^64) and numbers near 2^64.
LAST_PAGE = 4_099_276_460_823
NEAR_2_64 = 2**64 - 10**12
NEAR_1_7E19 = 17 * 10**18
LAST_NUMBER = (LAST_PAGE + 1) * 4_500_000 - 1
# The normal clients' tiles: zooms 0 to 2 of pages near 10^12 that the server has built
# before the clock starts, so that each of them is a tile the server has at hand.
HOT_PAGES = range(PAGE_NEAR_1E12, PAGE_NEAR_1E12 + 16)
HOT_ZOOMS = range(3)
# A refused connection or a server that has gone is asked again after this pause, so
# that a dead server is not hammered in a tight loop.
RETRY_PAUSE = 0.05


def hot_tiles():
    tiles = []
    for page in HOT_PAGES:
        for z in HOT_ZOOMS:
            columns, rows = -(-640 * 2**z // 256), -(-469 * 2**z // 256)
            tiles += [f"/tiles/{page}/{z}/{x}/{y}.png" for x in range(columns) for y in range(rows)]
    return tiles


def warm(server, tiles, threads=8):
    """Every hot tile asked for once (and so its page built): the paths that were not a PNG."""
    bad, lock = [], threading.Lock()

    def fetch(part):
        conn = server.connect()
        try:
            for path in part:
                status, body = server.get(path, conn)
                if status != 200 or not body.startswith(b"\x89PNG"):
                    with lock:
                        bad.append(f"{path}: {status}")
        except (OSError, http.client.HTTPException) as e:
            with lock:
                bad.append(repr(e))
        finally:
            conn.close()

    for page in HOT_PAGES:
        server.get(f"/api/page/{page}")
    workers = [threading.Thread(target=fetch, args=(tiles[i::threads],)) for i in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join(timeout=300)
    return bad


def normal_process(port, seeds, start, end, tiles, timeout):
    """Normal clients on threads of one process, each on its own keep-alive connection,
    fetching random hot tiles from `start` to `end` (monotonic times): each request's
    latency (failed ones too, a timeout with its full wait), the tiles served and the
    errors. A kept connection the server has closed between two requests is asked
    again once on a new one, as a browser does."""
    latencies, served, errors, examples = [], 0, 0, []
    lock = threading.Lock()

    def client(seed):
        nonlocal served, errors
        rng = random.Random(seed)
        conn, used = None, 0
        mine, ok, bad, seen = [], 0, 0, []
        time.sleep(max(0.0, start - time.monotonic()))
        for _ in range(10**7):
            if time.monotonic() >= end:
                break
            path = rng.choice(tiles)
            began = time.perf_counter()
            failure = None
            for attempt in range(2):
                if conn is None:
                    conn, used = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout), 0
                try:
                    conn.request("GET", path)
                    res = conn.getresponse()
                    body = res.read()
                    used += 1
                    failure = None if res.status == 200 and body.startswith(b"\x89PNG") else f"status {res.status}"
                    if res.will_close:
                        conn.close()
                        conn = None
                    break
                except (OSError, http.client.HTTPException) as e:
                    conn.close()
                    conn = None
                    failure = repr(e)
                    reused_and_closed = used > 0 and isinstance(
                        e, (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError))
                    if not reused_and_closed or attempt == 1:
                        if isinstance(e, ConnectionRefusedError):
                            time.sleep(RETRY_PAUSE)
                        break
            mine.append(time.perf_counter() - began)
            if failure is None:
                ok += 1
            else:
                bad += 1
                if len(seen) < 3:
                    seen.append(f"{path}: {failure}")
        if conn is not None:
            conn.close()
        with lock:
            latencies.extend(mine)
            served += ok
            errors += bad
            examples.extend(seen)

    threads = [threading.Thread(target=client, args=(seed,)) for seed in seeds]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=max(0.0, end - time.monotonic()) + 2 * timeout + 30)
    return latencies, served, errors, examples[:3]


class Raw:
    """One connection of an attack, as plain bytes: requests are written as they are, and
    answers read by their Content-Length."""

    def __init__(self, attack, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", attack.port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.attack = attack
        attack.track(self.sock)
        self.buf = bytearray()

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self, deadline):
        left = min(deadline, self.attack.end + 1) - time.monotonic()
        if left <= 0:
            raise TimeoutError("no answer in time")
        self.sock.settimeout(left)
        data = self.sock.recv(1 << 16)
        if not data:
            return False
        self.buf += data
        return True

    def response(self, deadline):
        """The status of the next answer, its body read past; None when the server closed first."""
        while b"\r\n\r\n" not in self.buf:
            if len(self.buf) > 1 << 20 or not self._fill(deadline):
                return None
        end = self.buf.index(b"\r\n\r\n")
        lines = bytes(self.buf[:end]).split(b"\r\n")
        del self.buf[:end + 4]
        status = int(lines[0].split()[1])
        length = 0
        for line in lines[1:]:
            key, _, value = line.partition(b":")
            if key.strip().lower() == b"content-length":
                length = int(value)
        while len(self.buf) < length:
            if not self._fill(deadline):
                break
        del self.buf[:length]
        return status

    def closed_by_server(self, wait):
        """True when, within `wait` seconds, the server has closed (or reset) the
        connection or answered; an answer is left to be read."""
        try:
            return bool(select.select([self.sock], [], [], max(0.0, wait))[0])
        except OSError:
            return True

    def close(self):
        self.attack.untrack(self.sock)
        self.sock.close()


class Attack:
    """The attack's threads and connections: counted outcomes, and every connection
    closed when the attack stops."""

    def __init__(self, port, end, tiles, args, pid=None):
        self.port, self.end, self.tiles, self.args, self.pid = port, end, tiles, args, pid
        self.stopped = threading.Event()
        self.lock = threading.Lock()
        self.socks = set()
        self.counts = collections.Counter()
        self.threads = []
        self.rng = random.Random(7)

    def running(self):
        return not self.stopped.is_set() and time.monotonic() < self.end

    def count(self, key, n=1):
        with self.lock:
            self.counts[key] += n

    def track(self, sock):
        with self.lock:
            self.socks.add(sock)

    def untrack(self, sock):
        with self.lock:
            self.socks.discard(sock)

    def open(self, timeout=10):
        """A new connection, or None (counted) when the server takes none."""
        try:
            return Raw(self, timeout)
        except OSError as e:
            self.count(f"no connection ({type(e).__name__})")
            self.stopped.wait(RETRY_PAUSE)
            return None

    def spawn(self, target, *args):
        def guarded():
            try:
                target(*args)
            except Exception as e:  # an attack thread's own fault is counted, not fatal
                self.count(f"attack thread failed: {e!r}")

        thread = threading.Thread(target=guarded, daemon=True)
        thread.start()
        self.threads.append(thread)

    def failed(self, e):
        self.count(type(e).__name__)

    def stop(self):
        """Stops every thread and closes every connection; the threads still running after 30 s."""
        self.stopped.set()
        with self.lock:
            socks = list(self.socks)
        for sock in socks:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        deadline = time.monotonic() + 30
        for thread in self.threads:
            thread.join(timeout=max(0.0, deadline - time.monotonic()))
        with self.lock:
            for sock in self.socks:
                sock.close()
            self.socks.clear()
        return sum(t.is_alive() for t in self.threads)

    def summary(self):
        with self.lock:
            return ", ".join(f"{key} {n}" for key, n in sorted(self.counts.items(), key=lambda kv: -kv[1]))


def request(path, extra=b""):
    return b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + b"\r\n"


def ask_each(a, build, per_connection=10**6, wait=10):
    """One attack thread's loop: on a connection, request after request built by
    `build()`, each answer's status counted; a new connection when the server closes."""
    for _ in range(10**7):
        if not a.running():
            return
        conn = a.open()
        if conn is None:
            continue
        try:
            for _ in range(per_connection):
                if not a.running():
                    return
                conn.send(build())
                status = conn.response(time.monotonic() + wait)
                if status is None:
                    a.count("closed" if a.running() else "unanswered at the end")
                    break
                a.count(str(status))
        except OSError as e:
            a.failed(e)
        finally:
            conn.close()


def attack_ranges(a):
    """Range headers of thousands of ranges on a hot tile and on the page's own files;
    one form stays within a header line of 8 kB, the other does not."""
    short = b"Range: bytes=" + b",".join(b"0-0" for _ in range(2000)) + b"\r\n"
    long = b"Range: bytes=" + b",".join(b"%d-%d" % (i, i) for i in range(a.args.ranges)) + b"\r\n"
    targets = ["/static/main.js", "/leaflet/leaflet.js", "/static/style.css"]
    for i in range(a.args.attackers):
        rng = random.Random(i)
        a.spawn(ask_each, a, lambda rng=rng: request(rng.choice(a.tiles if rng.random() < 0.5 else targets),
                                                     rng.choice((short, long))))


def send_huge(a, head, piece, total, tail):
    """One connection: `head`, then `piece` until `total` bytes are sent, then `tail`,
    and the answer; counted is the answer and how far the server let it come."""
    conn = a.open()
    if conn is None:
        return
    sent = 0
    try:
        conn.send(head)
        while sent < total and a.running():
            if conn.closed_by_server(0):
                break
            conn.send(piece)
            sent += len(piece)
        if a.running():
            conn.send(tail)
        status = conn.response(time.monotonic() + 10)
        a.count("answered " + str(status) if status is not None else "closed" if a.running() else "cut at the end")
        a.count("MB sent", sent >> 20)
    except OSError as e:
        a.failed(e)
        a.count("MB sent", sent >> 20)
    finally:
        conn.close()


def attack_long_line(a):
    """Connections each sending a request line of --line-mb MB in pieces of 64 kB, again
    and again."""
    piece = b"a" * (64 << 10)
    for _ in range(a.args.line_connections):
        def loop():
            for _ in range(10**6):
                if not a.running():
                    return
                send_huge(a, b"GET /", piece, a.args.line_mb << 20, b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        a.spawn(loop)


def attack_headers(a):
    """Connections each sending --header-count small headers after a request line, again
    and again."""
    per_piece = 8192
    piece = b"".join(b"a%d: b\r\n" % (i % 1000) for i in range(per_piece))
    total = a.args.header_count // per_piece * len(piece)
    for _ in range(a.args.header_connections):
        def loop():
            for _ in range(10**6):
                if not a.running():
                    return
                send_huge(a, request("/static/main.js")[:-2], piece, total, b"\r\n")
        a.spawn(loop)


def attack_slow(a):
    """--slow-connections connections each sending one byte of an endless header block
    every --slow-interval seconds; a closed one is opened again."""
    stream = request("/static/main.js")[:-2] + b"X-Slow: 1\r\n" * 100_000

    def one(phase):
        # All connect at once; their bytes are spread over the interval.
        for attempt in range(10**6):
            if not a.running():
                return
            conn = a.open()
            if conn is None:
                continue
            opened = time.monotonic()
            try:
                for i in range(len(stream)):
                    conn.send(stream[i:i + 1])
                    wait = phase if i == 0 and attempt == 0 else a.args.slow_interval
                    if conn.closed_by_server(min(wait, a.end - time.monotonic())):
                        a.count("closed by the server")
                        a.count("seconds held", round(time.monotonic() - opened))
                        break
                    if not a.running():
                        a.count("open at the end")
                        return
            except OSError as e:
                a.failed(e)
            finally:
                conn.close()

    for i in range(a.args.slow_connections):
        a.spawn(one, a.args.slow_interval * i / a.args.slow_connections)


def attack_keepalive(a):
    """--idle-connections connections that each ask for one tile and then stay open and
    silent; one the server closes is opened again."""
    def one(seed):
        rng = random.Random(seed)
        for _ in range(10**6):
            if not a.running():
                return
            conn = a.open()
            if conn is None:
                continue
            try:
                conn.send(request(rng.choice(a.tiles)))
                status = conn.response(time.monotonic() + 10)
                a.count("answered " + str(status) if status is not None else "closed before answering")
                if status is None:
                    continue
                opened = time.monotonic()
                if conn.closed_by_server(a.end - time.monotonic()):
                    a.count("idle ones closed by the server")
                    a.count("idle seconds held", round(time.monotonic() - opened))
                elif not a.stopped.is_set():
                    a.count("open at the end")
            except OSError as e:
                a.failed(e)
            finally:
                conn.close()

    for i in range(a.args.idle_connections):
        a.spawn(one, i)


def attack_pipeline(a):
    """Connections that send 5 pipelined requests for tiles, then a GET with a body that is
    itself a request, and count the answers: a 7th answer is the body taken for a request."""
    smuggled = request("/api/stats")

    def one(seed):
        rng = random.Random(seed)
        for _ in range(10**7):
            if not a.running():
                return
            conn = a.open()
            if conn is None:
                continue
            try:
                burst = b"".join(request(rng.choice(a.tiles)) for _ in range(5))
                burst += request(rng.choice(a.tiles), b"Content-Length: %d\r\n" % len(smuggled)) + smuggled
                conn.send(burst)
                answers = 0
                for _ in range(7):
                    status = conn.response(time.monotonic() + 10)
                    if status is None:
                        break
                    answers += 1
                    a.count(str(status))
                a.count(f"connections with {answers} answers")
            except OSError as e:
                a.failed(e)
            finally:
                conn.close()

    for i in range(a.args.attackers):
        a.spawn(one, i)


def attack_new_pages(a):
    """Clients asking for tiles of pages near 2^64 that nobody asked for before: each a
    page build."""
    for i in range(a.args.new_page_clients):
        rng = random.Random(1000 + i)
        a.spawn(ask_each, a, lambda rng=rng: request(f"/tiles/{LAST_PAGE - rng.randrange(10**7)}/0/0/0.png"),
                10**6, 150)


def attack_pi_abandoned(a):
    """Clients that ask /api/pi for numbers near 1.7e19 and leave at once, each at a new page."""
    def one(seed):
        rng = random.Random(seed)
        for _ in range(10**7):
            if not a.running():
                return
            conn = a.open()
            if conn is None:
                continue
            try:
                conn.send(request(f"/api/pi?n={NEAR_1_7E19 + rng.randrange(10**15)}"))
                a.count("asked and left")
            except OSError as e:
                a.failed(e)
            finally:
                conn.close()
            a.stopped.wait(0.05)

    for i in range(4):
        a.spawn(one, 2000 + i)


# Four searches near 2^64 that take long: rare patterns and a large gap, forward and backward.
SEARCHES = [
    f"/api/find?pattern=sextuplet&from={NEAR_2_64}&count=1000",
    f"/api/find?pattern=gap&k=1500&from={NEAR_2_64}&count=1000",
    f"/api/find?pattern=quadruplet&from={LAST_NUMBER}&backward=1&count=1000",
    f"/api/find?pattern=twin&from={NEAR_2_64}&count=1000",
]


def attack_searches(a):
    """Rounds of 4 searches near 2^64 at once, each round after the last one's answers."""
    def search(path):
        conn = a.open()
        if conn is None:
            return
        try:
            conn.send(request(path))
            status = conn.response(time.monotonic() + 3600)
            a.count(str(status) if status is not None else "closed" if a.running() else "unanswered at the end")
        except OSError as e:
            a.failed(e)
        finally:
            conn.close()

    def rounds():
        for _ in range(10**4):
            if not a.running():
                return
            workers = [threading.Thread(target=search, args=(path,), daemon=True) for path in SEARCHES]
            for w in workers:
                w.start()
            for w in workers:
                w.join(timeout=max(0.0, a.end - time.monotonic()) + 5)
            a.count("rounds")

    a.spawn(rounds)


def attack_where_top(a):
    """--where-clients clients asking where numbers near 2^64 lie, each answer read before the next."""
    for i in range(a.args.where_clients):
        rng = random.Random(3000 + i)
        a.spawn(ask_each, a, lambda rng=rng: request(f"/api/where?n={LAST_NUMBER - rng.randrange(10**12)}"), 10**6, 60)


def attack_unread_static(a):
    """--unread-connections connections that each ask for leaflet.js once and never read
    the answer; one the server closes is opened again."""
    def one():
        for _ in range(10**6):
            if not a.running():
                return
            conn = a.open()
            if conn is None:
                continue
            try:
                conn.send(request("/leaflet/leaflet.js"))
                a.count("asked, never read")
                # The answer's first bytes arrive and are left unread until the attack ends.
                a.stopped.wait(max(0.0, a.end - time.monotonic()))
            except OSError as e:
                a.failed(e)
            finally:
                conn.close()

    for _ in range(a.args.unread_connections):
        a.spawn(one)


FIND_NEAR_2_64 = f"/api/find?pattern=sextuplet&from={NEAR_2_64}&count=1000"
SERIES_FIGURES = ["primes", "twins", "quadruplets", "max_gap"]
SERIES_PAGES = 2000


def flood(a, clients, path_of, wait):
    """`clients` threads that send their first request together, each request on a
    connection of its own (as the pages of many visitors do), the answer read before the
    next one is sent; `path_of(i)` is client i's path."""
    barrier = threading.Barrier(clients)

    def one(i):
        try:
            barrier.wait(timeout=30)
        except threading.BrokenBarrierError:
            pass
        for _ in range(10**7):
            if not a.running():
                return
            conn = a.open()
            if conn is None:
                continue
            try:
                conn.send(request(path_of(i)))
                status = conn.response(time.monotonic() + wait)
                a.count(str(status) if status is not None else "closed" if a.running() else "unanswered at the end")
            except OSError as e:
                a.failed(e)
            finally:
                conn.close()

    for i in range(clients):
        a.spawn(one, i)


def attack_find_flood(a):
    """140 clients asking for sextuplets near 2^64 at once, again and again."""
    flood(a, 140, lambda i: FIND_NEAR_2_64, 60)


def attack_gap_flood(a):
    """200 clients asking to check a gap near 2^64 at once, again and again."""
    flood(a, 200, lambda i: f"/api/verify-gap?p={NEAR_2_64}&g=1000", 60)


def attack_where_flood(a):
    """200 clients asking where one number near 2^64 lies, at once, again and again."""
    flood(a, 200, lambda i: f"/api/where?n={NEAR_2_64}", 60)


def attack_abandoned(a):
    """10 clients at a time, each sending a search near 2^64 and closing its connection
    50 ms later, again and again."""
    def one():
        for _ in range(10**7):
            if not a.running():
                return
            conn = a.open()
            if conn is None:
                continue
            try:
                conn.send(request(FIND_NEAR_2_64))
                a.count("asked and left after 50 ms")
                a.stopped.wait(0.05)
            except OSError as e:
                a.failed(e)
            finally:
                conn.close()

    for _ in range(10):
        a.spawn(one)


def attack_series_flood(a):
    """200 clients asking for a series of 5,000 points of the shape's index at once,
    again and again, each of one of four figures."""
    flood(a, 200, lambda i: f"/api/series?figure={SERIES_FIGURES[i % len(SERIES_FIGURES)]}&points=5000", 60)


def series_index(args, scratch):
    """The server's arguments naming an index of pages 0 to 1,999, built once a run by the
    zemtar under test (on at most 6 threads)."""
    db = os.path.join(scratch, "series.sqlite")
    if not os.path.exists(db):
        os.makedirs(os.path.join(scratch, "pages"), exist_ok=True)
        subprocess.run([args.zemtar, "index", "build", f"0-{SERIES_PAGES - 1}", "-d", os.path.join(scratch, "pages"),
                        "--db", db, "-q", "-j", "6"], check=True, timeout=600)
    return ["--db", db]


# What a shape needs of its server beyond the run's arguments, made before it starts.
PREPARE = {"series-flood": series_index}


def descriptors(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return float("nan")


SHAPES = {
    "none": None,
    "ranges": attack_ranges,
    "long-line": attack_long_line,
    "headers": attack_headers,
    "slow": attack_slow,
    "keepalive": attack_keepalive,
    "pipeline": attack_pipeline,
    "new-pages": attack_new_pages,
    "pi-abandoned": attack_pi_abandoned,
    "searches": attack_searches,
    "where-top": attack_where_top,
    "unread-static": attack_unread_static,
    "find-flood": attack_find_flood,
    "gap-flood": attack_gap_flood,
    "where-flood": attack_where_flood,
    "abandoned": attack_abandoned,
    "series-flood": attack_series_flood,
}


def size_mb(text):
    """Megabytes of a size as a command line writes it: 512, 512M, 2G, 1.5GiB, 800MB (a
    bare number is megabytes)."""
    m = re.fullmatch(r"\s*([0-9]+(?:\.[0-9]+)?)\s*([KMGT]?)(?:i?B)?\s*", text, re.IGNORECASE)
    if not m:
        return None
    scale = {"": 1, "K": 1 / 1024, "M": 1, "G": 1024, "T": 1024 ** 2}[m.group(2).upper()]
    return float(m.group(1)) * scale


def memory_budget(zemtar, asked):
    """The --memory argument to give the server and the budget in MB; (None, None) when
    the server takes no --memory. Without `asked`, the server's own default (from its
    --help) is the budget."""
    try:
        text = subprocess.run([zemtar, "serve", "--help"], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None, None
    lines = text.splitlines()
    at = next((i for i, l in enumerate(lines) if re.search(r"--memory\b", l)), None)
    if at is None:
        return None, None
    if asked:
        return ["--memory", asked], size_mb(asked)
    # CLI11 shows a default as "--memory SIZE=2G", a description may say "(default: 2G)".
    shown = " ".join(lines[at:at + 2])
    default = re.search(r"--memory\b[^=\s]*\s*\S*=(\S+)", shown) or \
        re.search(r"default:?\s*([0-9.]+\s*[KMGT]?i?B?)\b", shown, re.IGNORECASE)
    return [], size_mb(default.group(1)) if default else None


class Figures:
    def __init__(self, shape):
        self.shape = shape
        self.served = self.errors = 0
        self.p50 = self.p99 = float("nan")
        self.peak = self.sampled = float("nan")
        self.cpu_during = self.cpu_after = float("nan")
        self.server = "ok"
        self.attack = ""
        self.examples = []
        self.load = os.getloadavg()[0]
        self.fds = (float("nan"),) * 3  # once the tiles are drawn, the most under attack, after it


class Sampler:
    """The server's resident memory and open descriptors every 0.1 s on a thread of its
    own, until stopped."""

    def __init__(self, server):
        self.server, self.rss, self.fds = server, [], []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        for _ in range(10**7):
            self.rss.append(self.server.rss_mb())
            self.fds.append(descriptors(self.server.proc.pid))
            if self.done.wait(0.1):
                return

    def stop(self):
        self.done.set()
        self.thread.join()


def end_shape(f, server, attack):
    """The attack stopped and the server too: how it ended goes into f."""
    if attack:
        attack.stop()
    was_alive = server.alive()
    status = server.stop(quiet=True)
    if was_alive and status != 0:
        f.server += f"; stopped with {status}"
    if not was_alive:
        tail = [line for line in server.log_lines() if line.strip()][-1:]
        f.server += (": " + tail[0][:120]) if tail else ""


def run_shape(shape, args, atlas, tiles, memory_args, scratch):
    """One shape on a fresh server: the figures of its normal clients and of the server."""
    f = Figures(shape)
    try:
        own = PREPARE[shape](args, scratch) if shape in PREPARE else []
        server = Server(args.zemtar, atlas, extra=[*memory_args, *args.server_arg, *own], log=False)
    except (ServerGone, subprocess.SubprocessError, OSError) as e:
        f.server = str(e)
        return f
    attack = None
    try:
        bad = warm(server, tiles)
        if bad:
            f.server = f"warm-up failed: {bad[0]}"
            return f
        clients = args.clients
        processes = min(8, clients)
        begin = time.monotonic() + 1.0
        start = begin + (args.ramp if SHAPES[shape] else 0.0)
        end = start + args.seconds
        fds_before = descriptors(server.proc.pid)
        with multiprocessing.get_context("fork").Pool(processes) as pool:
            pending = pool.starmap_async(normal_process, [(server.port, list(range(i, clients, processes)), start, end,
                                                           tiles, args.client_timeout) for i in range(processes)])
            sampler = Sampler(server)
            cpu_begin = server.cpu_seconds()
            if SHAPES[shape]:
                attack = Attack(server.port, end, tiles, args, server.proc.pid)
                attack.stopped.wait(max(0.0, begin - time.monotonic()))
                SHAPES[shape](attack)
            try:
                parts = pending.get(timeout=end - time.monotonic() + 2 * args.client_timeout + 60)
            except multiprocessing.TimeoutError:
                parts = []
                f.server = "normal clients did not finish"
        cpu_end, cpu_end_at = server.cpu_seconds(), time.monotonic()
        f.cpu_during = (cpu_end - cpu_begin) / max(1e-9, cpu_end_at - begin)
        if attack:
            left = attack.stop()
            f.attack = attack.summary() + (f"; {left} attack threads still running" if left else "")
        # What the server goes on doing once the attack's connections are closed.
        after_begin, after_at, during = server.cpu_seconds(), time.monotonic(), len(sampler.fds)
        sampler.done.wait(args.after)
        f.cpu_after = (server.cpu_seconds() - after_begin) / max(1e-9, time.monotonic() - after_at)
        sampler.stop()
        f.fds = (fds_before, max(sampler.fds[:during], default=float("nan")), descriptors(server.proc.pid))
        latencies = sorted(x for part in parts for x in part[0])
        f.served = sum(part[1] for part in parts)
        f.errors = sum(part[2] for part in parts)
        f.examples = [e for part in parts for e in part[3]][:3]
        if latencies:
            f.p50 = statistics.median(latencies) * 1000
            f.p99 = latencies[min(len(latencies) - 1, int(0.99 * len(latencies)))] * 1000
        f.peak = server.peak_rss_mb()
        f.sampled = max((x for x in sampler.rss if x == x), default=float("nan"))
        if not server.alive():
            f.server = "died: " + server.ended()
            f.peak = f.sampled
    finally:
        end_shape(f, server, attack)
    return f


def attack_run(args):
    shapes = args.shapes.split(",") if args.shapes else list(SHAPES)
    unknown = [s for s in shapes if s not in SHAPES]
    if unknown:
        sys.exit(f"unknown shapes: {', '.join(unknown)} (there are {', '.join(SHAPES)})")
    memory_args, budget = memory_budget(args.zemtar, args.memory)
    version = subprocess.run([args.zemtar, "--version"], capture_output=True, text=True, timeout=30).stdout.strip()
    print(f"zemtar serve under attack: {args.zemtar} ({version}), {os.cpu_count()} cores, "
          f"load average {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print(f"  {args.clients} normal clients on {len(hot_tiles())} hot tiles of {len(HOT_PAGES)} built pages, "
          f"{args.seconds:g} s a shape (the attack {args.ramp:g} s ahead), a fresh server each shape; "
          f"CPU after: the server's cores in use {args.after:g} s after the attack's connections closed; "
          f"fds: the server's descriptors with the tiles drawn, their most under attack, {args.after:g} s after")
    if memory_args is None:
        print("  memory budget: no budget (the server takes no --memory)")
    else:
        print(f"  memory budget: {budget:.0f} MB" if budget else "  memory budget: unknown (--memory has no default shown)",
              f"({' '.join(memory_args) or 'its default'})")
    if args.memory and memory_args is None:
        print(f"  (--memory {args.memory} not given to a server that does not take it)")
    tiles = hot_tiles()
    rows = []
    old_stack = threading.stack_size(512 << 10)
    try:
        with tempfile.TemporaryDirectory() as atlas, tempfile.TemporaryDirectory() as scratch:
            for shape in shapes:
                f = run_shape(shape, args, atlas, tiles, memory_args or [], scratch)
                rows.append(f)
                print(f"  {shape}: {f.served} served, {f.errors} errors, p50 {f.p50:.2f} ms, p99 {f.p99:.1f} ms, "
                      f"peak {f.peak:.0f} MB, server {f.server}", flush=True)
    finally:
        threading.stack_size(old_stack)

    print()
    head = ("shape", "served", "errors", "p50 ms", "p99 ms", "peak MB", "CPU", "CPU after", "fds", "load", "server",
            "goals")
    table = []
    missed = 0
    for f in rows:
        goals = [("p99<50ms", f.p99 < 50)]
        if budget:
            goals.append((f"mem<{budget:.0f}MB", f.peak <= budget))
        if f.shape == "none":
            goals.append(("p50<5ms", f.p50 < 5))
        missed += sum(not ok for _, ok in goals) + (f.server != "ok")
        goal_text = " ".join(f"{name} {'ok' if ok else 'MISSED'}" for name, ok in goals)
        if not budget:
            goal_text += " mem: no budget" if memory_args is None else " mem: budget unknown"
        table.append((f.shape, str(f.served), str(f.errors), f"{f.p50:.2f}", f"{f.p99:.1f}", f"{f.peak:.0f}",
                      f"{f.cpu_during:.1f}", f"{f.cpu_after:.1f}", "/".join(f"{x:.0f}" for x in f.fds),
                      f"{f.load:.1f}", f.server[:40], goal_text))
    widths = [max(len(row[i]) for row in [head] + table) for i in range(len(head))]
    for row in [head] + table:
        print("  ".join(cell.ljust(w) if i in (0, 10, 11) else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))))
    print("\nwhat the attacks got:")
    for f in rows:
        if f.attack:
            print(f"  {f.shape}: {f.attack}")
    for f in rows:
        if f.examples:
            print(f"  {f.shape}, first errors of normal clients: {' | '.join(f.examples)}")
        if len(f.server) > 40:
            print(f"  {f.shape}, server: {f.server}")
    print(f"\nload average at the end {' '.join(f'{x:.1f}' for x in os.getloadavg())}; "
          + ("all goals met" if not missed else f"{missed} goals missed"))
    return 1 if missed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zemtar_path", nargs="?", metavar="ZEMTAR", help="the zemtar binary (or --zemtar)")
    parser.add_argument("--zemtar", help="the zemtar binary whose server is put under attack")
    parser.add_argument("--seconds", type=float, default=None, help="seconds a shape (60; with --load 30)")
    parser.add_argument("--clients", type=int, default=64, help="normal clients")
    parser.add_argument("--shapes", help="a comma list of: " + ", ".join(SHAPES) + " (default all)")
    parser.add_argument("--load", action="store_true", help="the tile load and new pages instead of the attacks")
    parser.add_argument("--memory", help="the server's --memory (default: its own), if it takes one")
    parser.add_argument("--server-arg", action="append", default=[], help="one more argument for zemtar serve")
    parser.add_argument("--ramp", type=float, default=2, help="seconds the attack runs before the clients start")
    parser.add_argument("--after", type=float, default=5, help="seconds the server's CPU is watched after an attack")
    parser.add_argument("--client-timeout", type=float, default=10, help="a normal client's wait for an answer")
    parser.add_argument("--attackers", type=int, default=8, help="connections of ranges and pipeline")
    parser.add_argument("--ranges", type=int, default=5000, help="ranges in the long Range header")
    parser.add_argument("--line-connections", type=int, default=8)
    parser.add_argument("--line-mb", type=int, default=64, help="MB of each long request line")
    parser.add_argument("--header-connections", type=int, default=8)
    parser.add_argument("--header-count", type=int, default=300_000, help="small headers a request")
    parser.add_argument("--slow-connections", type=int, default=300)
    parser.add_argument("--slow-interval", type=float, default=8, help="seconds between two bytes of a slow one")
    parser.add_argument("--idle-connections", type=int, default=300)
    parser.add_argument("--where-clients", type=int, default=200, help="clients of /api/where near 2^64")
    parser.add_argument("--unread-connections", type=int, default=4000, help="connections never reading leaflet.js")
    parser.add_argument("--new-page-clients", type=int, default=96, help="more than half the server's 128 connections")
    args = parser.parse_args()
    args.zemtar = args.zemtar or args.zemtar_path
    if not args.zemtar:
        parser.error("name the zemtar binary (--zemtar PATH)")
    if args.load:
        args.seconds = 30 if args.seconds is None else args.seconds
        return load_run(args)
    args.seconds = 60 if args.seconds is None else args.seconds
    return attack_run(args)


if __name__ == "__main__":
    sys.exit(main())
