"""The predictions of `zemtar stats --expected`, `count --expected`, `index show --expected`,
the merits of `find records` and `where`, each checked against values computed here without zemtar: the
counts by the primesieve program, the predictions by mpmath (the Hardy-Littlewood constants
as products over the primes below 10^5 closed by mpmath's prime zeta function, the integrals
of 1/ln^k t and the expected largest gap by mpmath's quadrature), the record gaps by the
published table of maximal prime gaps (OEIS A002386 and A005250).

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/e2e/expected_test.py
"""
import csv
import functools
import io
import json
import os
import re
import subprocess
import tempfile

import pytest
from mpmath import mp, mpf, log, exp, quad, li, primezeta, euler

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
NUMBERS_PER_PAGE = 4_500_000
LAST_PAGE = 4_099_276_460_823
mp.dps = 25

# The constellations as the atlas counts them: each form's offsets from its first prime.
FORMS = {
    "twins": [[0, 2]],
    "triplets": [[0, 2, 6], [0, 4, 6]],
    "quadruplets": [[0, 2, 6, 8]],
    "quintuplets": [[0, 2, 6, 8, 12], [0, 4, 6, 10, 12]],
    "sextuplets": [[0, 4, 6, 10, 12, 16]],
}
# The pairs stats counts after them, on the page of p, whatever primes lie between.
PAIRS = {"cousins": [0, 4], "sexy": [0, 6]}
LAST_NUMBER = 2**64 - 1


def run(*args, timeout=120, check=True):
    result = subprocess.run([ZEMTAR, *args], capture_output=True, text=True, timeout=timeout)
    if check:
        assert result.returncode == 0, result.stderr
    return result


def primesieve_count(a, b, option):
    out = subprocess.run(["primesieve", str(a), str(b), option], capture_output=True, text=True, timeout=60, check=True)
    return int(out.stdout.strip().split()[-1])


@functools.lru_cache(maxsize=None)
def small_primes(limit=100_000):
    sieve = bytearray([1]) * limit
    sieve[0:2] = b"\0\0"
    for p in range(2, int(limit**0.5) + 1):
        if sieve[p]:
            sieve[p * p :: p] = bytearray(len(sieve[p * p :: p]))
    return [p for p in range(limit) if sieve[p]]


@functools.lru_cache(maxsize=None)
def singular_series(offsets):
    """prod_p (1 - w(p)/p) / (1 - 1/p)^k over the primes below 10^5, and the tail above
    as sum_m (k - k^m)/m * sum_{p > 10^5} p^-m from the prime zeta function."""
    k = len(offsets)
    primes = small_primes()
    total = mpf(0)
    for p in primes:
        w = len({h % p for h in offsets})
        total += log(1 - mpf(w) / p) - k * log(1 - mpf(1) / p)
    for m in range(2, 7):
        total += (k - mpf(k) ** m) / m * (primezeta(m) - sum(mpf(p) ** -m for p in primes))
    return exp(total)


def log_integral(k, lo, hi):
    """The integral of dt / ln^k t over lo .. hi + 1, from 2."""
    a, b = max(mpf(lo), 2), mpf(hi) + 1
    points = [a] + [mpf(10) ** e for e in range(1, 20) if a < 10**e < b] + [b]
    return quad(lambda t: 1 / log(t) ** k, points)


def expected_counts(lo, hi, pairs=False):
    # li(hi) - li(lo), li taken as 0 below 2.
    counts = {"primes": li(mpf(hi)) - (li(mpf(lo)) if lo >= 2 else 0)}
    for name, forms in FORMS.items():
        counts[name] = sum(singular_series(tuple(f)) for f in forms) * log_integral(len(forms[0]), lo, hi)
    if pairs:
        for name, offsets in PAIRS.items():
            counts[name] = singular_series(tuple(offsets)) * log_integral(2, lo, hi)
    return counts


def pair_counts(lo, hi):
    """The pairs p, p + 4 and p, p + 6 of primes with p in lo .. hi, from primesieve's primes."""
    primes = [int(x) for x in subprocess.run(["primesieve", str(lo), str(min(hi + 6, LAST_NUMBER)), "-p"],
                                             capture_output=True, text=True, timeout=60, check=True).stdout.split()]
    known = set(primes)
    return {name: sum(1 for q in primes if q <= hi and q + offsets[1] in known) for name, offsets in PAIRS.items()}


def expected_largest_gap(lo, hi):
    """Cramér's model on one page high enough that ln t is one mean m over it: N gaps
    (li's count) exponential of mean m; the expectation of their largest."""
    n = li(mpf(hi) + 1) - li(mpf(lo))
    m = (log(mpf(lo)) + log(mpf(hi) + 1)) / 2
    return quad(lambda g: 1 - exp(-n * exp(-g / m)), [0, m * 5, m * 10, m * 15, m * 25, m * 60])


def close(printed, value):
    """The printed decimal is `value` rounded: one place from 1000, four digits below."""
    printed, value = mpf(printed), mpf(value)
    tolerance = mpf("0.05") if abs(value) >= 1000 else abs(value) * mpf("5e-4")
    return abs(printed - value) <= tolerance + mpf("1e-9")


def first_of(page):
    return page * NUMBERS_PER_PAGE


# Pages low, at 10^12, and the last below 2^64.
PAGES = [1000, 222222, LAST_PAGE]


def integers(value):
    """The command line's JSON with its integers, which it writes as decimal strings, as numbers."""
    if isinstance(value, list):
        return [integers(v) for v in value]
    if isinstance(value, dict):
        return {k: integers(v) for k, v in value.items()}
    if isinstance(value, str) and value.isdigit():
        return int(value)
    return value


def test_stats_gives_each_prediction_and_ratio():
    rows = integers(json.loads(run("stats", ",".join(map(str, PAGES)), "--expected", "--json", "-q").stdout, parse_float=mpf))
    assert [r["page"] for r in rows] == PAGES + ["total"]
    for row in rows[:-1]:
        lo, hi = row["first_number"], row["last_number"]
        assert (lo, hi) == (first_of(row["page"]), first_of(row["page"]) + NUMBERS_PER_PAGE - 1)
        # The counts beside the predictions are primesieve's: primes of the page, twins
        # whose first member is on it.
        assert row["primes"] == primesieve_count(lo, hi, "-c1")
        assert row["twins"] == primesieve_count(lo, hi + 2, "-c2")
        assert {k: row[k] for k in PAIRS} == pair_counts(lo, hi)
        expected = expected_counts(lo, hi, pairs=True)
        expected["max_gap"] = expected_largest_gap(lo, hi)
        assert set(row["expected"]) == set(expected)
        for key, value in expected.items():
            assert close(row["expected"][key], value), (row["page"], key, row["expected"][key], value)
            assert abs(mpf(row["ratio"][key]) - row[key] / value) <= mpf("6e-5"), (row["page"], key)
    # The total's counts are the sums of the pages' predictions.
    total = rows[-1]
    for key in FORMS:
        assert close(total["expected"][key], sum(expected_counts(r["first_number"], r["last_number"])[key] for r in rows[:-1]))
    # Near 2^64 a page's prediction is exact to far below a count of one: the primes and
    # twins to their one printed decimal.
    top = rows[2]
    assert mpf(top["expected"]["primes"]) == mpf("101439.5")
    assert mpf(top["expected"]["twins"]) == mpf("3019.1")


def test_csv_and_text_say_the_same():
    page = "222222"
    data = integers(json.loads(run("stats", page, "--expected", "--json", "-q").stdout, parse_float=mpf))[0]
    table = list(csv.DictReader(io.StringIO(run("stats", page, "--expected", "--csv", "-q").stdout)))
    assert len(table) == 1
    for key in data["expected"]:
        assert mpf(table[0][key + "_expected"]) == mpf(data["expected"][key])
        assert mpf(table[0][key + "_ratio"]) == mpf(data["ratio"][key])
    lines = run("stats", page, "--expected", "-q").stdout.splitlines()
    assert len(lines) == 4 and lines[2].split()[0] == "expected" and lines[3].split()[0] == "ratio"
    shown = ["primes", "twins", "triplets", "quadruplets", "quintuplets", "sextuplets", "max_gap", "cousins", "sexy"]
    assert [mpf(v) for v in lines[2].split()[1:]] == [mpf(data["expected"][k]) for k in shown]
    assert [mpf(v) for v in lines[3].split()[1:]] == [mpf(data["ratio"][k]) for k in shown]
    # Without --expected nothing changes.
    assert "expected" not in run("stats", page, "--csv", "-q").stdout


# Ranges of numbers with what is counted: each count is the primesieve program's (a tuplet
# counts when all its members lie in the range), each prediction mpmath's for the numbers
# of the range, as stats predicts a page's.
COUNT_RANGES = [
    (0, 10**6, "123456"),
    (10**12, 10**12 + 10**8, "124"),
    (LAST_NUMBER - 10**8, LAST_NUMBER, "12"),
]


@pytest.mark.parametrize("lo,hi,kinds", COUNT_RANGES)
def test_count_gives_each_prediction_ratio_and_difference(lo, hi, kinds):
    keys = ["primes", "twins", "triplets", "quadruplets", "quintuplets", "sextuplets"]
    asked = [keys[int(k) - 1] for k in kinds]
    counted = {keys[int(k) - 1]: primesieve_count(lo, hi, f"-c{k}") for k in kinds}
    predicted = expected_counts(lo, hi)
    args = ["count", str(lo), str(hi), f"-c{kinds}", "--expected", "--no-index", "-q"]
    data = integers(json.loads(run(*args, "--json").stdout, parse_float=mpf))
    assert {k: data[k] for k in asked} == counted
    assert set(data["expected"]) == set(data["ratio"]) == set(data["difference"]) == set(asked)
    for key in asked:
        assert close(data["expected"][key], predicted[key]), (key, data["expected"][key], predicted[key])
        assert abs(mpf(data["ratio"][key]) - counted[key] / predicted[key]) <= mpf("6e-5"), key
        assert close(data["difference"][key], counted[key] - predicted[key]), (key, data["difference"][key])
    # CSV and text say the same.
    table = list(csv.DictReader(io.StringIO(run(*args, "--csv").stdout)))
    assert len(table) == 1
    for key in asked:
        for what in ("expected", "ratio", "difference"):
            assert mpf(table[0][f"{key}_{what}"]) == mpf(data[what][key]), (key, what)
    lines = run(*args).stdout.splitlines()
    assert len(lines) == len(asked)
    for line, key in zip(lines, asked):
        said = re.fullmatch(r"[A-Za-z ]+: (\d+)  expected (\S+)  ratio (\S+)  difference (\S+)", line)
        assert said, line
        assert [int(said.group(1))] + [mpf(said.group(i)) for i in (2, 3, 4)] == \
            [counted[key], mpf(data["expected"][key]), mpf(data["ratio"][key]), mpf(data["difference"][key])]
    # Without --expected the lines are primesieve's own.
    assert "expected" not in run("count", str(lo), str(hi), f"-c{kinds}", "--no-index", "-q").stdout


def test_index_ranks_pages_by_their_ratio_to_the_prediction():
    pages = list(range(2000, 2012))
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "atlas.sqlite")
        run("index", "build", f"{pages[0]}-{pages[-1]}", "--db", db, "-q")
        rows = list(csv.DictReader(io.StringIO(run("stats", f"{pages[0]}-{pages[-1]}", "--csv", "-q").stdout)))[:-1]
        assert [int(r["page"]) for r in rows] == pages
        ratios = {}
        for r in rows:
            lo, hi = int(r["first_number"]), int(r["last_number"])
            ratios[int(r["page"])] = int(r["twins"]) / expected_counts(lo, hi)["twins"]
        richest = sorted(pages, key=lambda p: (-ratios[p], p))
        poorest = sorted(pages, key=lambda p: (ratios[p], p))
        top = list(csv.DictReader(io.StringIO(run("index", "show", "--db", db, "--top", "twins", "4", "--expected", "--csv").stdout)))
        assert [int(r["page"]) for r in top] == richest[:4]
        low = run("index", "show", "--db", db, "--top", "twins", "4", "--expected", "--poorest", "--json").stdout
        assert [r["page"] for r in integers(json.loads(low))] == poorest[:4]
        # Without --expected the count alone ranks.
        plain = list(csv.DictReader(io.StringIO(run("index", "show", "--db", db, "--top", "twins", "4", "--csv").stdout)))
        assert [int(r["page"]) for r in plain] == sorted(pages, key=lambda p: (-int(rows[p - pages[0]]["twins"]), p))[:4]
        # The summary's predictions are those of all its pages' numbers: of consecutive
        # pages, li(last) - li(first) for the primes.
        summary = run("index", "show", "--db", db, "--expected").stdout.splitlines()
        said = re.match(r"expected: ([0-9.]+) primes \(([0-9.]+)\), ([0-9.]+) twins", summary[1])
        assert said, summary
        primes = expected_counts(int(rows[0]["first_number"]), int(rows[-1]["last_number"]))["primes"]
        assert close(said.group(1), primes)
        assert abs(mpf(said.group(2)) - sum(int(r["primes"]) for r in rows) / primes) <= mpf("6e-5")
        # --poorest ranks only by the prediction.
        refused = run("index", "show", "--db", db, "--top", "twins", "--poorest", check=False)
        assert refused.returncode == 2 and "--poorest" in refused.stderr and refused.stdout == ""


def check_predicted_row(row):
    """A row with --expected: its counts primesieve's, its predictions mpmath's, each ratio theirs."""
    lo, hi = row["first_number"], row["last_number"]
    assert row["primes"] == primesieve_count(lo, hi, "-c1")
    assert row["twins"] == primesieve_count(lo, hi + 2, "-c2")
    assert {k: row[k] for k in PAIRS} == pair_counts(lo, hi)
    expected = expected_counts(lo, hi, pairs=True)
    expected["max_gap"] = expected_largest_gap(lo, hi)
    assert set(row["expected"]) == set(row["ratio"]) == set(expected)
    for key, value in expected.items():
        assert close(row["expected"][key], value), (row["page"], key, row["expected"][key], value)
        assert abs(mpf(row["ratio"][key]) - row[key] / value) <= mpf("6e-5"), (row["page"], key)


def test_index_show_of_rows_gives_each_prediction_and_ratio_as_stats_does():
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "atlas.sqlite")
        run("index", "build", "2000-2003", "--db", db, "-q")
        for args in (["--page", "2002"], ["--top", "twins", "2"]):
            rows = integers(json.loads(run("index", "show", "--db", db, *args, "--expected", "--json").stdout,
                                       parse_float=mpf))
            assert len(rows) == (1 if args[0] == "--page" else 2)
            for row in rows:
                check_predicted_row(row)
            # The text says the same, with its lines of predictions and ratios under the row.
            lines = run("index", "show", "--db", db, *args, "--expected").stdout.splitlines()
            assert len(lines) == 1 + 3 * len(rows), lines
            shown = ["primes", "twins", "triplets", "quadruplets", "quintuplets", "sextuplets", "max_gap", "cousins", "sexy"]
            for i, row in enumerate(rows):
                counts, predicted, ratios = (line.split() for line in lines[1 + 3 * i : 4 + 3 * i])
                assert int(counts[0]) == row["page"] and [int(v) for v in counts[-2:]] == [row["cousins"], row["sexy"]]
                assert predicted[0] == "expected" and ratios[0] == "ratio"
                assert [mpf(v) for v in predicted[1:]] == [mpf(row["expected"][k]) for k in shown]
                assert [mpf(v) for v in ratios[1:]] == [mpf(row["ratio"][k]) for k in shown]


# The maximal prime gaps up to 10^7 (OEIS A005250 and A002386): the gap and its first prime.
MAXIMAL_GAPS = [(1, 2), (2, 3), (4, 7), (6, 23), (8, 89), (14, 113), (18, 523), (20, 887), (22, 1129), (34, 1327),
                (36, 9551), (44, 15683), (52, 19609), (72, 31397), (86, 155921), (96, 360653), (112, 370261),
                (114, 492113), (118, 1349533), (132, 1357201), (148, 2010733), (154, 4652353)]


def test_records_carry_their_merit_and_cramer_ratio():
    table = list(csv.DictReader(io.StringIO(run("find", "records", "--to", "1e7", "--csv", "-q").stdout)))
    assert [(int(r["gap"]), int(r["first"])) for r in table] == MAXIMAL_GAPS
    for r in table:
        g, p = int(r["gap"]), int(r["first"])
        assert abs(mpf(r["merit"]) - g / log(p)) <= mpf("5e-5")
        assert abs(mpf(r["cramer"]) - g / log(p) ** 2) <= mpf("5e-7")
    hits = integers(json.loads(run("find", "records", "--to", "1e7", "--json", "-q").stdout))
    assert [(h["gap"], round(h["merit"], 2)) for h in hits][-1] == (154, round(float(154 / log(4652353)), 2))
    # The last record's line, before the line that names the next known one.
    text = [line for line in run("find", "records", "--to", "1e7", "-q").stdout.splitlines() if " merit " in line]
    assert text[-1].startswith("4652353 4652507 gap 154") and text[-1].endswith(
        "merit %.2f cramer %.4f" % (154 / log(4652353), 154 / log(4652353) ** 2))


@pytest.mark.parametrize("number", [1000000000039, 1000000000040, 18446744073707999000, 2])
def test_where_gives_the_merit_of_the_gap_around_the_number(number):
    out = run("where", str(number), "--no-pi").stdout
    said = re.search(r"^gap    ([0-9]+) after ([0-9]+), merit ([0-9.]+)$", out, re.M)
    assert said, out
    # The gap from the largest prime up to the number to the next prime, by primesieve.
    below = subprocess.run(["primesieve", str(max(number - 2000, 0)), str(number), "--print"], capture_output=True, text=True,
                           timeout=60, check=True).stdout.split()
    above = subprocess.run(["primesieve", str(number + 1), str(number + 2000), "--print"], capture_output=True, text=True,
                           timeout=60, check=True).stdout.split()
    p, q = int(below[-1]), int(above[0])
    assert (int(said.group(1)), int(said.group(2))) == (q - p, p)
    assert abs(mpf(said.group(3)) - (q - p) / log(p)) <= mpf("0.005")
    # No prime lies below 2, so 0 and 1 sit in no gap.
    assert "gap " not in run("where", "1", "--no-pi").stdout
