"""zemtar where past 2^64 - 1 against PARI/GP and gmpy2.

For numbers at 2^64 + 1, near 10^20 and 10^24, inside the three maximal gaps known
past 2^64 (../shared/data: 1552, 1572 and 1676) and at the last number below psi13:
the page, row and pixel from plain division, primality against gmpy2.is_prime, the
primes on either side against PARI's precprime and nextprime. Numbers at and past
psi13 are refused with status 2, in words that name the bound.
Run by ctest with ZEMTAR (the binary) in the environment.
"""

import json
import os
import re
import subprocess
import tempfile

import gmpy2
import pytest

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
PER_PAGE = 4_500_000
PSI13 = 3_317_044_064_679_887_385_961_981
# The maximal gaps past 2^64 (OEIS A005250 / A002386): length, prime that begins it.
GAPS = [(1552, 18470057946260698231), (1572, 18571673432051830099), (1676, 20733746510561442863)]
NUMBERS = [2**64 + 1, 10**20 + 39, 10**20 + 40, 10**24 - 3, 10**24 + 7, PSI13 - 1, PSI13 - 168]
NUMBERS += [p + gap // 2 for gap, p in GAPS] + [p for _, p in GAPS]


def zemtar(*args):
    with tempfile.TemporaryDirectory() as folder:
        return subprocess.run([ZEMTAR, "where", *map(str, args), "-d", folder], capture_output=True, text=True, timeout=60)


@pytest.fixture(scope="module")
def pari():
    """PARI's precprime(n - 1) and nextprime(n + 1) of each number of NUMBERS."""
    script = "".join(f"print(precprime({n - 1}));print(nextprime({n + 1}));\n" for n in NUMBERS)
    done = subprocess.run(["gp", "-q", "-f"], input=script, capture_output=True, text=True, timeout=120, check=True)
    lines = [int(x) for x in done.stdout.split()]
    return {n: (lines[2 * i], lines[2 * i + 1]) for i, n in enumerate(NUMBERS)}


@pytest.mark.parametrize("n", NUMBERS)
def test_where_json_against_pari_and_gmpy2(n, pari):
    done = zemtar(n, "--json")
    assert done.returncode == 0, done.stderr
    got = json.loads(done.stdout)
    assert all(isinstance(v, (str, bool)) or v is None for v in got.values())
    assert int(got["number"]) == n
    page, within = divmod(n, PER_PAGE)
    assert int(got["page"]) == page
    assert int(got["row"]) == within // 9600
    assert int(got["x"]) == (within % 9600) // 15
    assert int(got["group_start"]) == n - n % 30
    assert got["prime"] == bool(gmpy2.is_prime(n))
    below, above = pari[n]
    assert int(got["previous"]) == below
    if above < PSI13:
        assert int(got["next"]) == above
    else:
        assert got["next"] is None


@pytest.mark.parametrize("gap,p", GAPS)
def test_where_text_names_the_maximal_gap(gap, p):
    done = zemtar(p + 1, "--no-pi")
    assert done.returncode == 0, done.stderr
    assert f"gap    {gap} after {p}," in done.stdout
    assert f"prev   {p}\n" in done.stdout and f"next   {p + gap}\n" in done.stdout
    assert "pi " not in done.stdout


def test_pi_is_counted_near_2_64_and_its_cost_said_far_from_published_counts():
    done = zemtar(2**64 + 1)
    assert done.returncode == 0
    # pi(2^64 + 1) = pi(2^64) (OEIS A007053): 2^64 + 1 = 274177 * 67280421310721.
    assert "pi     425656284035217743 (primes up to 18446744073709551617)\n" in done.stdout
    done = zemtar(10**21 + 10**15)
    assert done.returncode == 0
    assert re.search(r"^pi     not counted: .* takes about \d+ (minutes|hours) on \d+ cores in primecount; --pi counts it$", done.stdout,
                     re.M), done.stdout


def test_last_number_has_no_next_prime(pari):
    done = zemtar(PSI13 - 1)
    assert done.returncode == 0
    assert int(PSI13 - 1) // PER_PAGE == 737_120_903_262_197_196
    assert "page   737120903262197196 " in done.stdout
    assert f"prev   {pari[PSI13 - 1][0]}\n" in done.stdout
    assert "next   none" in done.stdout


@pytest.mark.parametrize("text", [str(PSI13), str(PSI13 + 1), "1e30", "2^82"])
def test_past_psi13_refused_in_words(text):
    done = zemtar(text)
    assert done.returncode == 2
    assert done.stdout == ""
    assert "beyond psi13 - 1 = 3,317,044,064,679,887,385,961,980" in done.stderr and "13 bases" in done.stderr


def test_past_the_reader_bound_refused_in_words():
    done = zemtar("2^2000")
    assert done.returncode == 2
    assert "passes 2^1024" in done.stderr and "psi13 - 1" in done.stderr


@pytest.mark.parametrize("args", [["count", "1e24", "3317044064679887385961981"], ["pi", "3317044064679887385961981"]])
def test_count_and_pi_refuse_psi13_in_words(args):
    done = subprocess.run([ZEMTAR, *args], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2
    assert done.stdout == ""
    assert "'3317044064679887385961981' is beyond psi13 - 1" in done.stderr
