#!/usr/bin/env python3
"""zemtar serve under load, on 127.0.0.1 only, every part bounded in time.

    python3 bench/serve_load.py build/zemtar [--seconds 30] [--clients 64]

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
import http.client
import json
import multiprocessing
import os
import random
import re
import select
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PAGE_NEAR_1E12 = 222222
PAGES = 200
PAGE_NEAR_1E18 = 10**18 // 4_500_000 + 101


class Server:
    def __init__(self, zemtar, atlas):
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([zemtar, "serve", "-d", atlas, "--port", "0", "--log"],
                                     stdout=subprocess.PIPE, stderr=self.log, bufsize=0)
        line = b""
        deadline = time.monotonic() + 60
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or self.proc.poll() is not None:
                sys.exit("zemtar serve printed no URL")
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

    def memory_mb(self, field):
        """A memory figure of the server's /proc status, VmRSS (resident now) or VmHWM (its peak)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
        return float("nan")

    def peak_rss_mb(self):
        return self.memory_mb("VmHWM")

    def rss_mb(self):
        return self.memory_mb("VmRSS")

    def log_lines(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace").splitlines()

    def stop(self):
        self.proc.terminate()
        try:
            status = self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            status = "killed after 30 s"
        if status != 0:
            print(f"  zemtar serve ended with {status}")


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("zemtar")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--clients", type=int, default=64)
    args = parser.parse_args()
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


if __name__ == "__main__":
    sys.exit(main())
