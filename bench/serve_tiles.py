#!/usr/bin/env python3
"""zemtar serve's hot tiles beside nginx serving the same bytes as static files, in one run.

    python3 bench/serve_tiles.py --zemtar build/zemtar [--seconds 10] [--atlas DIR]

1. `zemtar serve` on 127.0.0.1 (port 0, the URL it prints) over the atlas folder (a fresh
   temporary one unless --atlas names one): 16 pages near 10^12 are built and their tiles
   of zooms 0 to 2 drawn, 1,696 tiles (mean about 4.6 kB), so that all of them are in its
   tile cache (its /api/stats says so).
2. The same bytes written as files under a temporary folder and served there by Debian's
   nginx (/usr/sbin/nginx) with bench/serve_tiles.nginx.conf: its own pid, logs and
   temporary files in that folder, on a free port of 127.0.0.1, `worker_processes` as many
   as the server's network threads may be (--nginx-workers, "auto" by default).
3. wrk with bench/serve_tiles.lua drives each in turn with the same load: --connections
   keep-alive clients (64) on --wrk-threads threads, every connection going through the
   list of tiles, for --seconds each.
Printed for both: tiles a second, median and p99 latency, errors; then the ratio of
zemtar's tiles a second to nginx's, and the load average of the machine before and after.
Both servers are stopped by their PIDs. Exit status 0 when both answered without errors.
"""
import argparse
import http.client
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST_PAGE = 222222  # near 10^12
PAGES = 16
ZOOMS = range(3)


def tile_paths():
    paths = []
    for page in range(FIRST_PAGE, FIRST_PAGE + PAGES):
        for z in ZOOMS:
            columns, rows = -(-640 * 2**z // 256), -(-469 * 2**z // 256)
            paths += [f"/tiles/{page}/{z}/{x}/{y}.png" for x in range(columns) for y in range(rows)]
    return paths


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(proc, name):
    """SIGTERM to the PID, SIGKILL after 30 s."""
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        print(f"{name} did not end within 30 s of SIGTERM: killed", file=sys.stderr)
        proc.kill()
        proc.wait()


def start_zemtar(zemtar, atlas, log):
    proc = subprocess.Popen([zemtar, "serve", "-d", atlas, "--listen", "127.0.0.1", "--port", "0"], stdout=subprocess.PIPE,
                            stderr=log, bufsize=0)
    line = b""
    deadline = time.monotonic() + 60
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or proc.poll() is not None:
            stop(proc, "zemtar serve")
            sys.exit("zemtar serve printed no URL within 60 s")
        if select.select([proc.stdout], [], [], left)[0]:
            line += proc.stdout.read(1)
    return proc, int(line.decode().strip().rstrip("/").rsplit(":", 1)[1])


def fetch_all(port, paths):
    """Every path over one keep-alive connection: its body, each a PNG answered 200."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    bodies = {}
    try:
        for path in paths:
            conn.request("GET", path)
            res = conn.getresponse()
            body = res.read()
            if res.status != 200 or not body.startswith(b"\x89PNG"):
                sys.exit(f"{path} on port {port}: {res.status} {body[:200]!r}")
            bodies[path] = body
    finally:
        conn.close()
    return bodies


def stats(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        conn.request("GET", "/api/stats")
        return json.loads(conn.getresponse().read())
    finally:
        conn.close()


def start_nginx(folder, bodies, workers):
    root, temp = os.path.join(folder, "root"), os.path.join(folder, "nginx")
    os.makedirs(temp)
    for path, body in bodies.items():
        file = os.path.join(root, path.lstrip("/"))
        os.makedirs(os.path.dirname(file), exist_ok=True)
        with open(file, "wb") as f:
            f.write(body)
    port = free_port()
    with open(os.path.join(HERE, "serve_tiles.nginx.conf")) as f:
        conf = f.read()
    for name, value in (("@USER@", "user root;" if os.geteuid() == 0 else ""), ("@WORKERS@", workers), ("@TEMP@", temp),
                        ("@PORT@", str(port)), ("@ROOT@", root)):
        conf = conf.replace(name, value)
    conf_file = os.path.join(folder, "nginx.conf")
    with open(conf_file, "w") as f:
        f.write(conf)
    out = open(os.path.join(folder, "nginx.out"), "wb")
    proc = subprocess.Popen(["/usr/sbin/nginx", "-p", temp, "-c", conf_file], stdout=out, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while True:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                break
        except OSError:
            if proc.poll() is not None or time.monotonic() > deadline:
                stop(proc, "nginx")
                sys.exit("nginx did not start: " + open(os.path.join(folder, "nginx.out")).read()[-500:])
            time.sleep(0.05)
    return proc, port


def drive(port, list_file, args):
    """wrk on the server: its figures from the script's JSON line."""
    command = ["wrk", "-t", str(args.wrk_threads), "-c", str(args.connections), "-d", f"{args.seconds}s", "--timeout", "10s",
               "-s", os.path.join(HERE, "serve_tiles.lua"), f"http://127.0.0.1:{port}", "--", list_file]
    done = subprocess.run(command, capture_output=True, text=True, timeout=args.seconds + 120, check=False)
    for line in done.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    sys.exit("wrk gave no figures: " + done.stdout[-500:] + done.stderr[-500:])


def show(name, figures):
    rate = figures["requests"] / figures["seconds"]
    errors = sum(figures[k] for k in ("non_2xx", "connect_errors", "read_errors", "write_errors", "timeouts"))
    print(f"{name:14} {rate:10,.0f} tiles/s   median {figures['median_us'] / 1000:7.3f} ms   "
          f"p99 {figures['p99_us'] / 1000:7.3f} ms   errors {errors}")
    return rate, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zemtar", default="build/zemtar")
    parser.add_argument("--atlas", help="the atlas folder (a fresh temporary one by default)")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--wrk-threads", type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    parser.add_argument("--nginx-workers", default="auto")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        sys.exit("wrk is not installed (Debian's wrk; scripts/install-deps.sh test)")
    paths = tile_paths()
    with tempfile.TemporaryDirectory(prefix="serve-tiles-") as folder:
        atlas = args.atlas or os.path.join(folder, "atlas")
        os.makedirs(atlas, exist_ok=True)
        list_file = os.path.join(folder, "tiles.txt")
        with open(list_file, "w") as f:
            f.write("\n".join(paths) + "\n")
        log = open(os.path.join(folder, "zemtar.log"), "wb")
        zemtar, zemtar_port = start_zemtar(args.zemtar, atlas, log)
        nginx = None
        try:
            bodies = fetch_all(zemtar_port, paths)
            cached = int(stats(zemtar_port)["tiles_cached"])
            if cached < len(paths):
                sys.exit(f"only {cached} of the {len(paths)} tiles stayed in zemtar serve's tile cache")
            mean = sum(len(b) for b in bodies.values()) / len(bodies)
            nginx, nginx_port = start_nginx(folder, bodies, args.nginx_workers)
            if fetch_all(nginx_port, paths[:50]) != {p: bodies[p] for p in paths[:50]}:
                sys.exit("nginx answers other bytes than zemtar serve")
            print(f"{len(paths)} tiles of {PAGES} pages at zooms 0 to {ZOOMS[-1]}, mean {mean / 1000:.1f} kB; "
                  f"{args.connections} keep-alive connections on {args.wrk_threads} wrk threads, {args.seconds} s each")
            load_before = os.getloadavg()[0]
            zemtar_rate, zemtar_errors = show("zemtar serve", drive(zemtar_port, list_file, args))
            nginx_rate, nginx_errors = show("nginx", drive(nginx_port, list_file, args))
            load_after = os.getloadavg()[0]
            print(f"ratio {zemtar_rate / nginx_rate:.2f}x nginx's tiles a second; load average {load_before:.1f} before, "
                  f"{load_after:.1f} after, on {os.cpu_count()} cores")
            return 0 if zemtar_errors == 0 and nginx_errors == 0 else 1
        finally:
            if nginx:
                stop(nginx, "nginx")
            stop(zemtar, "zemtar serve")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
