"""A long `zemtar count` stops when it is told: its progress bar moves (the parts are
bounded by their work), and SIGINT or SIGTERM ends it with 130 or 143 while a part, or a
primecount child, is under way. The bar is drawn on a terminal only, so standard error
is a pseudo-terminal read here; every wait is bounded, and what is waited for is a state
(the bar past its first part, a line said), never a time.

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/e2e/count_stop_test.py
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



@pytest.mark.parametrize(
    "kinds,sig,status",
    [("-c12", signal.SIGINT, 130), ("-c2", signal.SIGTERM, 143), ("-c1", signal.SIGINT, 130)],
    ids=["one-pass", "one-kind", "primes-sieved"],
)
def test_a_long_count_moves_and_stops(kinds, sig, status):
    args = ["count", "1e15", kinds, "-j", "2"] + (["--sieve"] if kinds == "-c1" else [])
    child, master = start(args)
    try:
        moved = read_until(master, child, r"count\D*?([1-9]\d*)/(\d+) parts")
        assert moved, f"the bar of zemtar {' '.join(args)} never passed its first part"
        assert int(moved.group(2)) >= 100
        got, said = stop_and_wait(master, child, sig)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert got == status, said
    assert re.search(r"zemtar count: stopped (after counting 0 to \d+ of 0 to 1000000000000000|before any part)", said), said


def pi_children(x):
    """The pids of this build's `zemtar pi x` children still running."""
    binary = os.path.realpath(ZEMTAR)
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cmdline = open(f"/proc/{entry}/cmdline", "rb").read().split(b"\0")
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if exe == binary and cmdline[1:3] == [b"pi", str(x).encode()]:
            pids.append(int(entry))
    return pids


def test_a_count_with_primecount_stops_and_ends_its_child():
    # pi(5 * 10^18) lies far from every published count and takes minutes on two cores:
    # the stop comes while primecount counts.
    x = 5 * 10**18
    child, master = start(["count", "5e18", "-c1", "-j", "2"])
    try:
        said = read_until(master, child, r"counting with primecount, pi\(5000000000000000000\) - pi\(0\)")
        assert said, "zemtar count 5e18 did not say it counts with primecount"
        # The child is started after the line: wait for it, bounded.
        end = time.monotonic() + BOUND
        while time.monotonic() < end and not pi_children(x) and child.poll() is None:
            time.sleep(0.05)
        assert pi_children(x), "no zemtar pi child was started"
        got, said = stop_and_wait(master, child, signal.SIGTERM)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert got == 143, said
    assert "stopped before primecount had counted" in said, said
    assert pi_children(x) == []


def published_counts():
    """pi(10^n) from the OEIS text shipped beside the sources, and pi(2^64)."""
    text = open(os.path.join(os.path.dirname(__file__), "..", "..", "data", "oeis-a006880.txt")).read()
    terms = [int(t) for t in re.search(r"^A006880: (.*)$", text, re.M).group(1).split(", ")]
    return {10**n: pi for n, pi in enumerate(terms) if n <= 19}, int(re.search(r"A007053\(64\): (\d+)", text).group(1))


@pytest.mark.parametrize("lo,hi", [(10**18, 10**19), (10**17 + 1, 10**18), (10**19, 2**64 - 1)])
def test_primes_between_published_counts_need_no_primecount(lo, hi):
    """Primes alone between two published counts are their difference, at once and
    without primecount (which would take minutes up there)."""
    powers, pi_2_64 = published_counts()
    pi = dict(powers)
    pi[2**64 - 1] = pi_2_64
    done = subprocess.run([ZEMTAR, "count", str(lo), str(hi), "-c1", "-j", "2"], capture_output=True, text=True,
                          timeout=BOUND)
    assert done.returncode == 0, done.stderr
    # 10^n (n >= 1) is no prime: the primes below it are pi(10^n).
    below = pi[lo - 1] if lo - 1 in pi else pi[lo]
    assert done.stdout.strip() == f"Primes: {pi[hi] - below}", done.stdout
    assert "primecount" not in done.stderr, done.stderr
