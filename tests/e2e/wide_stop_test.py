"""build, verify and stats past 2^64 - 1 stop when they are told: their progress bar
names the pages done of the total and the last one done, and SIGINT or SIGTERM ends them
with 130 or 143 while pages are under way, with every row printed and every file written
whole for the pages said to be done, and nothing of the pages under way. The bar is drawn
on a terminal only, so standard error is a pseudo-terminal read here; every wait is
bounded, and what is waited for is a state (the bar past a page, the child's end), never
a time.

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/e2e/wide_stop_test.py
"""
import fcntl
import os
import re
import select
import signal
import struct
import subprocess
import termios
import time

import pytest

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
# Far beyond what a machine loaded four times over needs.
BOUND = 120
EXIT_BOUND = 20
# Pages near 10^20: page 22222222222222 holds 99999999999999000000 onward.
FIRST = 22222222222222


def start(args, out):
    """zemtar with standard output to `out` and standard error on a pseudo-terminal 200 columns wide."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 200, 0, 0))
    child = subprocess.Popen([ZEMTAR, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=slave)
    os.close(slave)
    return child, master


def read_until(master, child, pattern):
    """The first match of `pattern` in what the terminal shows (None if the child ends or BOUND passes first)."""
    seen = ""
    end = time.monotonic() + BOUND
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                return None
            if not chunk:
                return None
            seen += chunk.decode(errors="replace")
            match = re.search(pattern, seen)
            if match:
                return match
        elif child.poll() is not None:
            return None
    return None


def stop_and_wait(master, child, sig):
    """Signals the child, drains the terminal until it exits (at most EXIT_BOUND seconds),
    and returns its status and what it said after the signal."""
    child.send_signal(sig)
    said = ""
    end = time.monotonic() + EXIT_BOUND
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            if child.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        said += chunk.decode(errors="replace")
    try:
        status = child.wait(timeout=max(0.1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        pytest.fail(f"zemtar {child.args[1:]} did not end within {EXIT_BOUND} s of the signal")
    os.close(master)
    return status, said


def run_and_stop(args, label, total, sig, out):
    """Starts zemtar, waits for its bar to pass a page, stops it with `sig`; its status and words."""
    child, master = start(args, out)
    try:
        bar = rf"{label} \[[#-]+\] ([1-9]\d*)/{total} pages  up to page (\d+)"
        moved = read_until(master, child, bar)
        assert moved, f"the bar of zemtar {' '.join(args)} never passed a page"
        # The bar names the last page done: the list's pages are done in order.
        assert int(moved.group(2)) == FIRST + int(moved.group(1)) - 1, moved.group(0)
        return stop_and_wait(master, child, sig)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def test_stats_stops_with_the_rows_of_the_pages_done(tmp_path):
    total = 300
    with open(tmp_path / "out", "w") as out:
        got, said = run_and_stop(["stats", f"{FIRST}-{FIRST + total - 1}", "--csv", "-j", "2"], "stats", total,
                                 signal.SIGINT, out)
    assert got == 130, said
    stopped = re.search(rf"zemtar stats: stopped after (\d+) of {total} pages; no total is printed", said)
    assert stopped, said
    rows = (tmp_path / "out").read_text().splitlines()
    assert rows[0].startswith("page,first_number,"), rows[:1]
    pages = [int(row.split(",")[0]) for row in rows[1:]]
    assert pages == list(range(FIRST, FIRST + int(stopped.group(1)))), rows
    assert 0 < len(pages) < total


def page_files(folder):
    """Every file under `folder`, as paths relative to it."""
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, files in os.walk(folder) for f in files)


def test_build_stops_with_the_files_of_the_pages_done_and_no_other(tmp_path):
    total = 200
    atlas = tmp_path / "atlas"
    with open(tmp_path / "out", "w") as out:
        got, said = run_and_stop(["build", f"{FIRST}-{FIRST + total - 1}", "-d", str(atlas), "-j", "2"], "build", total,
                                 signal.SIGTERM, out)
    assert got == 143, said
    stopped = re.search(r"zemtar build: stopped after (\d+) pages built \(0 were there already\)", said)
    assert stopped, said
    built = int(stopped.group(1))
    assert 0 < built < total
    # No file half written, none of a page under way: the files of the first `built` pages alone.
    names = [os.path.basename(f) for f in page_files(atlas)]
    assert names == [f"prime{p}.pcx" for p in range(FIRST, FIRST + built)], names
    # Each whole: the last one read back and checked candidate by candidate by the Baillie-PSW test.
    last = FIRST + built - 1
    done = subprocess.run([ZEMTAR, "verify", str(last), "-d", str(atlas)], capture_output=True, text=True, timeout=BOUND)
    assert done.returncode == 0, done.stdout + done.stderr
    assert done.stdout == "1 pages checked: all right (by the Baillie-PSW test)\n", done.stdout


def test_verify_stops_within_its_pages(tmp_path):
    total = 4
    atlas = tmp_path / "atlas"
    made = subprocess.run([ZEMTAR, "build", f"{FIRST}-{FIRST + total - 1}", "-d", str(atlas), "-j", "2"],
                          capture_output=True, text=True, timeout=BOUND)
    assert made.returncode == 0, made.stderr
    with open(tmp_path / "out", "w") as out:
        got, said = run_and_stop(["verify", f"{FIRST}-{FIRST + total - 1}", "-d", str(atlas), "-j", "1"], "verify", total,
                                 signal.SIGINT, out)
    assert got == 130, said
    stopped = re.search(r"zemtar verify: stopped after (\d+) pages checked \(0 of them missing or wrong\)", said)
    assert stopped, said
    assert 0 < int(stopped.group(1)) < total
    assert (tmp_path / "out").read_text() == ""
