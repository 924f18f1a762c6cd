"""zemtar count, verify-gap, pi, nth and where's pi past 2^64 - 1 against PARI/GP,
gmpy2 and the published prime counts (data/oeis-a006880.txt).

Counts of primes and prime k-tuplets (all members in the range, primesieve's forms)
near 10^20, across 2^64 and up to psi13 - 1 against PARI's forprime and isprime; the
three maximal gaps known past 2^64 and wrong ones against gmpy2; pi(x) near 2^64 and
10^20 as a published count and gmpy2's primes between; the k-th prime just past
pi(2^64) and pi(10^20) against gmpy2.next_prime. A long count stops on SIGINT.
Run by ctest with ZEMTAR (the binary) in the environment.
"""

import json
import os
import re
import signal
import subprocess
import sys

import gmpy2
import pytest

sys.path.insert(0, os.path.dirname(__file__))
from count_stop_test import read_until, start, stop_and_wait  # noqa: E402

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
PSI13 = 3_317_044_064_679_887_385_961_981
GAPS = [(1552, 18470057946260698231), (1572, 18571673432051830099), (1676, 20733746510561442863)]
KINDS = ["primes", "twins", "triplets", "quadruplets", "quintuplets", "sextuplets"]

# PARI's counts of lo..hi: primes, and tuplets of primesieve's forms whose members all lie in it.
PARI_COUNTS = """
cnt(a,b)={my(c=vector(6),q=(d)->isprime(d));forprime(p=a,b,c[1]++;
 if(p+2<=b&&q(p+2),c[2]++);
 if(p+6<=b&&q(p+6)&&(q(p+2)||q(p+4)),c[3]++);
 if(p+8<=b&&q(p+2)&&q(p+6)&&q(p+8),c[4]++);
 if(p+12<=b&&((q(p+2)&&q(p+6)&&q(p+8)&&q(p+12))||(q(p+4)&&q(p+6)&&q(p+10)&&q(p+12))),c[5]++);
 if(p+16<=b&&q(p+4)&&q(p+6)&&q(p+10)&&q(p+12)&&q(p+16),c[6]++));c}
"""

RANGES = [(10**20, 10**20 + 10**6), (2**64 - 10**6, 2**64 + 10**6), (PSI13 - 1 - 10**6, PSI13 - 1), (2**64, 2**64 + 100)]


def zemtar(*args, timeout=120):
    return subprocess.run([ZEMTAR, *map(str, args)], capture_output=True, text=True, timeout=timeout)


def published():
    """pi(10^n) from the OEIS text beside the sources, and pi(2^64)."""
    text = open(os.path.join(os.path.dirname(__file__), "..", "..", "data", "oeis-a006880.txt")).read()
    terms = [int(t) for t in re.search(r"^A006880: (.*)$", text, re.M).group(1).split(", ")]
    return {10**n: pi for n, pi in enumerate(terms)}, int(re.search(r"A007053\(64\): (\d+)", text).group(1))


def primes_between(lo, hi):
    """The primes of lo..hi by gmpy2."""
    n, p = 0, gmpy2.next_prime(lo - 1)
    while p <= hi:
        n, p = n + 1, gmpy2.next_prime(p)
    return n


@pytest.fixture(scope="module")
def pari():
    script = PARI_COUNTS.replace("\n", "") + ";\n" + "".join(f"print(cnt({lo},{hi}));\n" for lo, hi in RANGES)
    done = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=600, check=True)
    rows = [[int(x) for x in line.strip("[]").split(",")] for line in done.stdout.splitlines() if line.startswith("[")]
    return dict(zip(RANGES, rows))


@pytest.mark.parametrize("lo,hi", RANGES, ids=["1e20", "across-2^64", "to-psi13-1", "2^64"])
def test_counts_against_pari(lo, hi, pari):
    done = zemtar("count", lo, hi, "-c123456", "--json", "-q")
    assert done.returncode == 0, done.stderr
    got = json.loads(done.stdout)
    assert (got["from"], got["to"]) == (str(lo), str(hi))
    assert [int(got[k]) for k in KINDS] == pari[(lo, hi)]


def test_one_kind_and_text_against_pari(pari):
    lo, hi = RANGES[0]
    done = zemtar("count", f"{lo}..{hi}", "-c2", "-q")
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"Twin primes: {pari[(lo, hi)][1]}\n"


def test_count_refuses_psi13_and_the_predictions():
    done = zemtar("count", 10**20, PSI13)
    assert done.returncode == 2 and "is beyond psi13 - 1" in done.stderr, done.stderr
    done = zemtar("count", 10**20, 10**20 + 10, "--expected")
    assert done.returncode == 2 and "the predictions are not given past 2^64 - 1" in done.stderr, done.stderr


def test_a_long_count_past_2_64_moves_and_stops():
    child, master = start(["count", "1e20", "1e20+1e13", "-c2", "-j", "2"])
    try:
        moved = read_until(master, child, r"count\D*?([1-9]\d*)/(\d+) parts")
        assert moved, "the bar of the count past 2^64 never passed its first part"
        got, said = stop_and_wait(master, child, signal.SIGINT)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert got == 130, said
    assert re.search(r"stopped after counting 100000000000000000000 to \d+ of 100000000000000000000 to 100000010000000000000",
                     said), said


@pytest.mark.parametrize("gap,p", GAPS)
def test_published_gaps_are_consecutive(gap, p):
    assert gmpy2.next_prime(p) == p + gap
    done = zemtar("verify-gap", p, gap, "--json")
    assert done.returncode == 0, done.stderr
    got = json.loads(done.stdout)
    assert got == {"prime": str(p), "gap": str(gap), "consecutive": True, "start_prime": True, "end_prime": True,
                   "primes_between": "0", "first_between": None}
    text = zemtar("verify-gap", p, gap)
    assert text.stdout.startswith(f"{p} and {p + gap} are consecutive primes: a gap of {gap}, merit "), text.stdout


@pytest.mark.parametrize("p,gap", [(GAPS[2][1], GAPS[2][0] + 2), (GAPS[2][1] - 2, GAPS[2][0] + 2),
                                   (GAPS[0][1], 4000), (2**64 - 59, 100)], ids=["end", "start", "between", "across"])
def test_wrong_gaps_say_why(p, gap):
    done = zemtar("verify-gap", p, gap, "--json")
    assert done.returncode == 1, done.stderr
    got = json.loads(done.stdout)
    assert got["consecutive"] is False
    assert got["start_prime"] == bool(gmpy2.is_prime(p)) and got["end_prime"] == bool(gmpy2.is_prime(p + gap))
    between = primes_between(p + 1, p + gap - 1)
    assert int(got["primes_between"]) == between
    assert got["first_between"] == (str(gmpy2.next_prime(p)) if between else None)
    text = zemtar("verify-gap", p, gap)
    assert text.returncode == 1 and text.stdout.startswith(f"no gap of {gap} after {p}: "), text.stdout


def test_a_gap_past_psi13_is_refused():
    done = zemtar("verify-gap", PSI13 - 100, 101)
    assert done.returncode == 2
    assert f"{PSI13 - 100} + 101 lies beyond psi13 - 1" in done.stderr, done.stderr


@pytest.mark.parametrize("x", [2**64, 2**64 + 13, 2**64 + 1_000_003, 10**20, 10**20 - 999_999, 10**20 + 10**6, 10**21 + 3_000,
                               10**22 - 100_001])
def test_pi_from_published_counts_and_gmpy2(x):
    powers, pi_2_64 = published()
    base = max((b for b in [2**64 - 1, *powers] if b <= x and b >= 2**64 - 1), default=None)
    above = min((b for b in powers if b >= x), default=None)
    if base is not None and x - base <= 2 * 10**6:
        want = (pi_2_64 if base == 2**64 - 1 else powers[base]) + primes_between(base + 1, x)
    else:
        want = powers[above] - primes_between(x + 1, above)
    done = zemtar("pi", x, "--json")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {"x": str(x), "pi": str(want)}
    assert "primecount" not in done.stderr


def test_where_counts_pi_near_a_published_count():
    _, pi_2_64 = published()
    done = zemtar("where", 2**64 + 13, "--json")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["pi"] == str(pi_2_64 + 1)
    text = zemtar("where", 2**64 + 1)
    assert f"pi     {pi_2_64} (primes up to {2**64 + 1})\n" in text.stdout, text.stdout


def test_where_says_the_cost_of_a_long_pi():
    done = zemtar("where", 5 * 10**20)
    assert done.returncode == 0, done.stderr
    assert re.search(r"^pi     not counted: pi\(500000000000000000000\) takes about \d+ (minutes|hours) on \d+ cores in primecount; "
                     r"--pi counts it$", done.stdout, re.M), done.stdout
    assert "pi" not in json.loads(zemtar("where", 5 * 10**20, "--json").stdout)


def test_pi_far_from_published_counts_says_its_cost_first():
    child = subprocess.Popen([ZEMTAR, "pi", "5e20", "-j", "1"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        line = child.stderr.readline()
    finally:
        child.kill()
        child.wait()
    assert re.fullmatch(r"zemtar pi: counting with primecount up to 500000000000000000000 \(no published count lies near\); "
                        r"this takes about \d+ (minutes|hours) on 1 cores\n", line), line


@pytest.mark.parametrize("k,after", [(1, 2**64), (10**6, 2**64), (1, 10**20), (0, 10**20), (-1000, 10**20), (1, 10**24)],
                         ids=["2^64+1", "2^64+1e6", "1e20+1", "1e20", "1e20-1000", "1e24+1"])
def test_nth_prime_near_published_counts(k, after):
    powers, pi_2_64 = published()
    pi = pi_2_64 if after == 2**64 else powers.get(after, 18435599767349200867866)
    # The k-th prime after `after`, or the (1 - k)-th at or below it.
    p = after
    for _ in range(k):
        p = gmpy2.next_prime(p)
    if k <= 0:
        p = gmpy2.next_prime(after - 3000 * (1 - k))
        below = [p]
        while below[-1] <= after:
            below.append(gmpy2.next_prime(below[-1]))
        p = below[-2 + k] if k < 0 else below[-2]
    done = zemtar("nth", pi + k, "--json")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == {"k": str(pi + k), "prime": str(p)}


def test_nth_beyond_reach_is_refused_in_words():
    done = zemtar("nth", 10**21)
    assert done.returncode == 2
    assert "as far as libprimecount's nth_prime reaches" in done.stderr and "pi(10^24)" in done.stderr, done.stderr


def test_primes_between_published_counts_past_2_64_by_their_difference():
    powers, pi_2_64 = published()
    done = zemtar("count", 10**20, 10**22, "-c1", "--json")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["primes"] == str(powers[10**22] - powers[10**20])
    done = zemtar("count", 10**22)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"Primes: {powers[10**22]}\n"
    assert "primecount" not in done.stderr


def test_primes_below_a_published_count_by_pi_against_gmpy2():
    lo, hi = 10**20 - 10**6, 10**20
    done = zemtar("count", lo, hi)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"Primes: {primes_between(lo, hi)}\n"
