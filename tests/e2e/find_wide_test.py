"""zemtar records and zemtar find past 2^64 - 1 against PARI/GP and gmpy2.

The maximal gaps published past 2^64 (OEIS A005250 / A002386, entries 81 to 83) as
zemtar records lists them, each a gap between consecutive primes by gmpy2. Then find:
twins and quadruplets forwards and backwards across the border of the page that
crosses 2^64 and across 2^64 itself, each pattern near 10^20, gaps of at least K near
10^20 both ways and every gap across a page's border, against PARI's primes (forprime,
nextprime, precprime); the gap of 1552 after 18470057946260698231 by records and by gap;
the searches refused (numbers at and past psi13, gaps the table proves absent) with
their words and status; a long search stopped by SIGINT.
Run by ctest with ZEMTAR (the binary) in the environment.
"""

import json
import os
import signal
import subprocess
import tempfile
import time

import gmpy2
import pytest

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
PSI13 = 3_317_044_064_679_887_385_961_981
# The maximal gaps past 2^64 (OEIS A005250 / A002386 entries 81-83): length, prime that begins it.
GAPS = [(1552, 18470057946260698231), (1572, 18571673432051830099), (1676, 20733746510561442863)]


PER_PAGE = 4_500_000
# The first number of the page that crosses 2^64.
CROSSING = 4_099_276_460_824 * PER_PAGE
# Members after the first prime of each form of each pattern, as zemtar find names them.
FORMS = {
    "twin": [(2,)], "triplet": [(2, 6), (4, 6)], "quadruplet": [(2, 6, 8)], "quintuplet": [(2, 6, 8, 12), (4, 6, 10, 12)],
    "sextuplet": [(4, 6, 10, 12, 16)], "cousin": [(4,)], "sexy": [(6,)],
}
# Far beyond what a machine loaded four times over needs.
BOUND = 240


def gp(script, timeout=BOUND):
    done = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=timeout, check=True)
    return [int(x) for x in done.stdout.split()]


def pari_primes(lo, hi):
    """PARI's primes of lo..hi and the one after hi."""
    return gp(f"forprime(p={lo},{hi},print(p));print(nextprime({hi + 1}))")


def pari_hits(pattern, lo, hi):
    """The constellations of `pattern` whose first prime lies in lo..hi, by PARI's primes."""
    primes = pari_primes(lo, hi + 16)
    have = set(primes)
    hits = []
    for p in primes:
        if p > hi:
            break
        for form in FORMS[pattern]:
            if all(p + d in have for d in form):
                hits.append([p] + [p + d for d in form])
                break
    return hits


def find_json(*args):
    done = zemtar("find", *args, "--json", "-q")
    assert done.returncode == 0, done.stderr
    rows = json.loads(done.stdout)
    assert all(isinstance(v, str) for row in rows for k, v in row.items() if k not in ("members", "merit", "cramer"))
    return rows


def members(rows):
    return [[int(m) for m in row["members"]] for row in rows]


def gaps(rows):
    return [(int(r["first"]), int(r["end"]), int(r["gap"])) for r in rows]


def zemtar(*args, timeout=BOUND):
    with tempfile.TemporaryDirectory() as folder:
        return subprocess.run([ZEMTAR, *map(str, args), "-d", folder], capture_output=True, text=True, timeout=timeout)


def test_records_list_the_gaps_past_2_64_after_the_80():
    done = zemtar("records", "--json")
    assert done.returncode == 0, done.stderr
    rows = json.loads(done.stdout)
    assert len(rows) == 83
    past = rows[80:]
    assert [(int(r["gap"]), int(r["prime"])) for r in past] == GAPS
    assert all(r["status"] == "past 2^64" for r in past)
    assert [r["source"] for r in past] == [f"OEIS A005250/A002386 entry {n}" for n in (81, 82, 83)]
    assert int(rows[79]["prime"]) < 2**64 <= int(past[0]["prime"])
    assert int(rows[79]["gap"]) < int(past[0]["gap"])


@pytest.mark.parametrize("gap,p", GAPS)
def test_each_gap_past_2_64_runs_between_consecutive_primes(gap, p):
    assert gmpy2.is_prime(p, 50)
    assert int(gmpy2.next_prime(p)) == p + gap


def test_records_text_marks_them_past_2_64():
    done = zemtar("records")
    assert done.returncode == 0, done.stderr
    for n, (gap, p) in zip((81, 82, 83), GAPS):
        assert any(line.split()[:2] == [str(gap), str(p)] and line.endswith(f"past 2^64 (OEIS A005250/A002386 entry {n})")
                   for line in done.stdout.splitlines())


@pytest.mark.parametrize("pattern,lo,hi", [
    ("twin", CROSSING - 20_000, CROSSING + 20_000),    # across the border of the crossing page
    ("twin", 2**64 - 30_000, 2**64 + 30_000),         # across 2^64
    ("quadruplet", CROSSING - 900_000, 2**64 + 900_000),
])
def test_constellations_across_2_64_against_pari(pattern, lo, hi):
    want = pari_hits(pattern, lo, hi)
    assert len(want) >= 2
    assert members(find_json(pattern, lo, hi)) == want
    assert members(find_json(pattern, lo, hi, "--backward")) == want[::-1]


def test_thirty_twins_from_below_2_64_against_pari():
    lo = 2**64 - 1_000_000
    want = pari_hits("twin", lo, lo + 200_000)[:30]
    assert members(find_json("twin", "--from", lo, "--count", 30)) == want


@pytest.mark.parametrize("pattern,count", [("twin", 5), ("triplet", 5), ("quadruplet", 2), ("cousin", 5), ("sexy", 5)])
def test_each_pattern_near_1e20_against_pari(pattern, count):
    lo = 10**20
    got = members(find_json(pattern, "--from", lo, "--count", count))
    assert len(got) == count
    assert got == pari_hits(pattern, lo, got[-1][0])
    back = members(find_json(pattern, "--from", lo, "--backward", "--count", count))
    assert back == pari_hits(pattern, back[-1][0], lo)[::-1]


# The first quintuplet and sextuplet past 10^20, found by PARI walking the numbers where
# their first prime may lie (30 k + 7 and 30 k + 11; 210 k + 97) with ispseudoprime.
QUINTUPLET = [100000000000024556351 + d for d in (0, 2, 6, 8, 12)]
SEXTUPLET = [100000000001523730387 + d for d in (0, 4, 6, 10, 12, 16)]


@pytest.mark.parametrize("pattern,start,want", [
    ("quintuplet", 10**20, QUINTUPLET),
    ("sextuplet", SEXTUPLET[0] - 700_000, SEXTUPLET),  # 339 pages past 10^20: searched from shortly before
])
def test_rare_patterns_near_1e20_against_pari(pattern, start, want):
    assert members(find_json(pattern, "--from", start, "--count", 1)) == [want]
    assert all(gmpy2.is_prime(m) for m in want)
    assert members(find_json(pattern, "--from", want[0] + 1, "--backward", "--count", 1)) == [want]


def test_the_last_twins_below_psi13_against_pari():
    lo = PSI13 - 100_000
    want = pari_hits("twin", lo, PSI13 - 1)
    assert 0 < len(want) < 1000
    done = zemtar("find", "twin", "--from", lo, "--count", 1000, "--json", "-q")
    assert done.returncode == 0, done.stderr
    assert members(json.loads(done.stdout)) == want
    assert f"zemtar find: no further twin below psi13 ({len(want)} of 1000 found)\n" in done.stderr


@pytest.mark.parametrize("k,count", [(400, 4), (300, 6)])
def test_gaps_near_1e20_against_pari(k, count):
    lo = 10**20
    forward = gaps(find_json("gap", k, "--from", lo, "--count", count))
    primes = pari_primes(lo, forward[-1][0])
    want = [(p, q, q - p) for p, q in zip(primes, primes[1:]) if q - p >= k]
    assert forward == want
    backward = gaps(find_json("gap", k, "--from", lo, "--backward", "--count", count))
    primes = pari_primes(backward[-1][0], lo + 2000)
    want = [(p, q, q - p) for p, q in zip(primes, primes[1:]) if q - p >= k and p <= lo]
    assert backward == want[::-1][:count]


def test_every_gap_across_a_page_border_near_1e20():
    border = (10**20 // PER_PAGE + 1) * PER_PAGE
    lo, hi = border - 3000, border + 3000
    primes = pari_primes(lo, hi)
    want = [(p, q, q - p) for p, q in zip(primes, primes[1:]) if p <= hi]
    assert gaps(find_json("gap", 1, lo, hi)) == want


def test_records_from_1e20_against_pari():
    lo = 10**20
    rows = gaps(find_json("records", "--from", lo, "--count", 8))
    primes = pari_primes(lo, rows[-1][0])
    want, best = [], 0
    for p, q in zip(primes, primes[1:]):
        if q - p > best:
            best = q - p
            want.append((p, q, q - p))
    assert rows == want


def test_the_gap_of_1552_by_records_and_by_gap():
    gap, p = GAPS[0]
    records = zemtar("find", "records", "--from", 18470057946260000000, "--count", 1, "-q")
    assert records.returncode == 0, records.stderr
    assert records.stdout.splitlines()[0] == ("records from 18470057946260000000: the maximal prime gaps, above the largest "
                                              "gap below 18470057946260000000 (1550 after 18361375334787046697, from the "
                                              "published table of maximal gaps)")
    assert records.stdout.splitlines()[1].startswith(f"{p} {p + gap} gap {gap}  page {p // PER_PAGE} ")
    assert f"the next maximal gap beyond {p} is 1572 after 18571673432051830099" in records.stdout
    assert gaps(find_json("gap", 1552, "--from", 18470057946200000000, "--count", 1)) == [(p, p + gap, gap)]
    # From 0 the table proves that none comes before it, and the search starts there.
    assert gaps(find_json("gap", 1552, "--count", 1)) == [(p, p + gap, gap)]
    assert gp(f"print(nextprime({p + 1}))") == [p + gap]


@pytest.mark.parametrize("args,words", [
    (["twin", "--from", PSI13], f"--from: '{PSI13}' is beyond psi13 - 1 = 3,317,044,064,679,887,385,961,980"),
    (["twin", "--from", "1e30"], "--from: '1e30' is beyond psi13 - 1"),
    (["gap", 10, "--from", "1e20", "--to", PSI13 + 5], f"--to: '{PSI13 + 5}' is beyond psi13 - 1"),
    (["twin", 10**20, PSI13], f"A B: '{PSI13}' is beyond psi13 - 1"),
])
def test_numbers_at_and_past_psi13_are_refused(args, words):
    done = zemtar("find", *args)
    assert done.returncode == 2
    assert words in done.stderr and done.stdout == ""


@pytest.mark.parametrize("args,words", [
    (["gap", 1700, "--from", 2**64, "--to", 2 * 10**19],
     "no gap of 1700 or more begins at or below 20000000000000000000: the published maximal gaps rule it out up "
     "to their last, 1676 after 20733746510561442863 (OEIS A005250/A002386)"),
    (["gap", 1560, "--from", 2**64, "--to", "1.85e19"],
     "no gap of 1560 or more begins at or below 18500000000000000000: the first is 1572 after "
     "18571673432051830099, a published maximal gap (OEIS A005250/A002386)"),
    (["gap", 1677, "--from", 20733746510561442863, "--backward"],
     "no gap of 1677 or more begins at or below 20733746510561442863: the published maximal gaps rule it out up "
     "to their last, 1676 after"),
])
def test_gaps_the_table_rules_out_are_refused_at_once(args, words):
    done = zemtar("find", *args, timeout=30)
    assert done.returncode == 1
    assert words in done.stderr and done.stdout == ""


def test_a_gap_past_the_table_is_searched_and_said_so():
    end = GAPS[-1][1]
    lo, hi = end + 1, end + 400_000
    done = zemtar("find", "gap", 1700, lo, hi, "--json", "-q")
    assert done.returncode == 0, done.stderr
    assert ("zemtar find: the published table of maximal gaps ends at 1676 after 20733746510561442863: past it no gap "
            "of 1700 or more is known, and the search goes on there\n") in done.stderr
    primes = pari_primes(lo, hi)
    assert [(p, q) for p, q in zip(primes, primes[1:]) if q - p >= 1700] == [(int(r["first"]), int(r["end"])) for r in json.loads(done.stdout)]


def test_records_past_the_table_are_not_known_as_maximal():
    lo = 3 * 10**19
    done = zemtar("find", "records", "--from", lo, "--count", 3, "-q")
    assert done.returncode == 0, done.stderr
    first = done.stdout.splitlines()[0]
    assert first == (f"records from {lo}: each gap larger than all from {lo} on; they are the maximal prime gaps only "
                     f"with an index of every page below {lo}")
    assert "next maximal gap" not in done.stdout


def test_a_long_search_stops_at_sigint():
    """A gap no page near 2.1e19 holds: the search runs until it is told to stop."""
    with tempfile.TemporaryDirectory() as folder:
        child = subprocess.Popen([ZEMTAR, "find", "gap", "5000", "--from", "2.1e19", "-d", folder, "-q"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # The line said before the first page is searched is the state waited for.
        line = child.stderr.readline()
        assert "the published table of maximal gaps ends at 1676" in line
        child.send_signal(signal.SIGINT)
        asked = time.monotonic()
        out, err = child.communicate(timeout=BOUND)
        took = time.monotonic() - asked
    assert child.returncode == 130
    assert out == ""
    assert "zemtar find: stopped at page " in err and "--from " in err
    # Within a part of a page on an idle machine (some 0.15 s); far more under load.
    assert took < 30
