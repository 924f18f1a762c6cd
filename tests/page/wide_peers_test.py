"""The wide page kernel against PARI/GP and gmpy2.

Whole pages near 10^20, near 10^24 and the last page below psi13: the primes the kernel
finds, prime by prime, against PARI/GP's forprime over the same numbers (its list
written to a temporary file), and against the Lucas test of the same candidates. The
primes on either side of each page against PARI's precprime and nextprime. Random
numbers below psi13, primes among them, against gmpy2.is_prime, by both methods.
The probe program is WIDE_PROBE (tests/page/wide_probe.cpp).
"""

import os
import random
import subprocess
import tempfile

import gmpy2
import pytest

PROBE = os.environ["WIDE_PROBE"]
PER_PAGE = 4_500_000
PSI13 = 3_317_044_064_679_887_385_961_981
LAST_PAGE = (PSI13 - 1) // PER_PAGE
PAGES = [10**20 // PER_PAGE, 10**24 // PER_PAGE, LAST_PAGE]


def page_range(page):
    """The first and last number of a page of the wide atlas."""
    first = page * PER_PAGE
    return first, min(first + PER_PAGE - 1, PSI13 - 1)


def probe(*args, stdin=None):
    """The probe's output lines."""
    done = subprocess.run([PROBE, *map(str, args)], input=stdin, capture_output=True, text=True, timeout=900, check=True)
    return done.stdout.split()


def gp(script, out):
    """PARI/GP running `script` on one core, its output into the file `out`; the process."""
    with open(out, "w") as sink:
        return subprocess.Popen(["gp", "-q", "-f", "-s", "200000000"], stdin=subprocess.PIPE, stdout=sink, text=True), script


def run_gp(scripts):
    """Runs each (script, out) of `scripts` side by side; the outputs' lines in order."""
    started = [gp(script, out) for script, out in scripts]
    for process, script in started:
        process.communicate(script, timeout=900)
        assert process.returncode == 0
    result = []
    for _, out in scripts:
        with open(out) as source:
            result.append(source.read().split())
    return result


@pytest.fixture(scope="module")
def peer_pages():
    """PARI's primes of each page of PAGES, each a list of decimal texts."""
    with tempfile.TemporaryDirectory() as folder:
        scripts = []
        for i, page in enumerate(PAGES):
            lo, hi = page_range(page)
            script = f"forprime(p = {lo}, {hi}, print(p)); quit\n"
            scripts.append((script, os.path.join(folder, f"page{i}.txt")))
        yield dict(zip(PAGES, run_gp(scripts)))


@pytest.mark.parametrize("page", PAGES)
def test_page_primes_are_paris(page, peer_pages):
    ours = probe("page", page)
    assert len(ours) == len(peer_pages[page]) > 60_000
    assert ours == peer_pages[page]


@pytest.mark.parametrize("page", PAGES)
def test_page_primes_by_lucas_are_paris(page, peer_pages):
    assert probe("lucas-page", page) == peer_pages[page]


def test_parts_of_a_page_make_the_page(peer_pages):
    page = PAGES[1]
    parts = probe("page", page, 0, 1) + probe("page", page, 1, 70_001) + probe("page", page, 70_001, 150_000)
    assert parts == peer_pages[page]


def test_primes_beside_pages_are_paris():
    pages = PAGES + [2**64 // PER_PAGE, 2**64 // PER_PAGE + 1]
    with tempfile.TemporaryDirectory() as folder:
        lines = []
        for page in pages:
            lo, hi = page_range(page)
            after = f"nextprime({hi + 1})" if page != LAST_PAGE else '"none"'
            lines.append(f"print(precprime({lo - 1}), \" \", {after})")
        (peer,) = run_gp([("\n".join(lines) + "\nquit\n", os.path.join(folder, "borders.txt"))])
    ours = [word for page in pages for word in probe("borders", page)]
    assert ours == peer
    # Past the last page the next prime lies at or past psi13, where nothing is proved.
    assert gmpy2.next_prime(PSI13 - 1) > PSI13


def test_random_numbers_below_psi13_are_gmpy2s():
    rng = random.Random(20270104)
    numbers = [rng.randrange(2**64, PSI13) for _ in range(3000)]
    numbers += [rng.randrange(PSI13 // 10**k, PSI13 - 1) | 1 for k in range(1, 9) for _ in range(250)]
    primes = [int(gmpy2.next_prime(rng.randrange(2**64, PSI13 - 10**6))) for _ in range(1500)]
    numbers += primes + [p + 2 for p in primes] + [p * p for p in primes if p * p < PSI13]
    numbers += list(range(PSI13 - 400, PSI13)) + [2**64 + k for k in range(-300, 300)]
    lines = probe("test", stdin="".join(f"{n}\n" for n in numbers))
    assert len(lines) == 3 * len(numbers)
    found_primes = 0
    for i, n in enumerate(numbers):
        text, wide, lucas = lines[3 * i : 3 * i + 3]
        expected = "1" if gmpy2.is_prime(n, 50) else "0"
        assert (text, wide, lucas) == (str(n), expected, expected)
        found_primes += expected == "1"
    assert found_primes > 1500
