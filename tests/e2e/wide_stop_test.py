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
import os
import re
import signal
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from terminal import BOUND, ZEMTAR, read_until, start, stop_and_wait  # noqa: E402

# Pages near 10^20: page 22222222222222 holds 99999999999999000000 onward.
FIRST = 22222222222222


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
