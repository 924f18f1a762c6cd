"""zemtar serve past 2^64 - 1 against PARI/GP (its primes past 2^64 are Baillie-PSW
probable primes, which no number below psi13 fools) and primesieve below 2^64: a tile
and the figures of a page near 10^20, the page that crosses 2^64 whole, where numbers
past 2^64 lie, and psi13 refused."""
import os
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from serve_api_test import (EGA, FORMS, LAST_NUMBER, LAST_PAGE, NUMBERS_PER_PAGE, OFFSETS, PSI13, WEIGHTS,  # noqa: E402
                            WIDE_LAST_NUMBER, Server, gp_primes, primes, run, tile)

NEAR_10_20 = 10**20 // NUMBERS_PER_PAGE  # the page that holds 10^20


@pytest.fixture(scope="module")
def server():
    with tempfile.TemporaryDirectory() as folder:
        s = Server(folder)
        yield s
        assert s.stop() == 0


def gp(expression):
    return run("gp", "-q", input_text=f"print({expression})").strip()


def test_a_tile_near_10_20_is_its_primes_as_pari_lists_them(server):
    """The first tile of a page near 10^20 at zoom 0 in the codes palette: each of its
    256 x 256 pixels is the colour of the code PARI's primes give it."""
    first = NEAR_10_20 * NUMBERS_PER_PAGE
    began = time.monotonic()
    rgb = tile(server, NEAR_10_20, 0, 0, 0, "codes")
    print(f"first tile of page {NEAR_10_20}: {time.monotonic() - began:.3f} s")
    codes = [0] * (640 * 256)
    for p in gp_primes(first, first + 256 * 9600 - 1):
        group, rest = divmod(p - first, 30)
        i = OFFSETS.index(rest)
        codes[2 * group + (1 if i >= 4 else 0)] += WEIGHTS[i]
    shown = [rgb[(y * 256 + x) * 3:(y * 256 + x) * 3 + 3] for y in range(256) for x in range(256)]
    assert shown == [EGA[codes[y * 640 + x]] for y in range(256) for x in range(256)]
    assert sum(c != 0 for c in codes) > 10_000


def test_the_figures_of_a_page_near_10_20_are_paris(server):
    first, last = NEAR_10_20 * NUMBERS_PER_PAGE, NEAR_10_20 * NUMBERS_PER_PAGE + NUMBERS_PER_PAGE - 1
    listed = gp_primes(first, last + 2000)
    lit = set(listed)
    on_page = [p for p in listed if p <= last]
    counts = [len(on_page)] + [sum(any(all(p + o in lit for o in f) for f in forms) for p in on_page) for forms in FORMS]
    gaps = [(b - a, a) for a, b in zip(listed, listed[1:]) if a <= last]
    widest = max(g for g, _ in gaps)
    got = server.json(f"/api/page/{NEAR_10_20}")
    assert got == {
        "page": str(NEAR_10_20), "first": str(first), "last": str(last), "from_file": False, "file_problem": None,
        "primes": str(counts[0]), "twins": str(counts[1]), "triplets": str(counts[2]),
        "quadruplets": str(counts[3]), "quintuplets": str(counts[4]), "sextuplets": str(counts[5]),
        "max_gap": str(widest), "max_gap_start": str(min(a for g, a in gaps if g == widest)),
        "first_prime": str(on_page[0]), "last_prime": str(on_page[-1]),
        # No prime count is known past 2^64 - 1, nor carried from a page counted before it.
        "primes_before": None, "counting": False,
    }
    group = server.json(f"/api/group/{NEAR_10_20}/33333")
    start = first + 30 * 33333
    assert group["start"] == str(start)
    assert [c["n"] for c in group["candidates"]] == [str(start + o) for o in OFFSETS]
    assert [c["prime"] for c in group["candidates"]] == [start + o in lit for o in OFFSETS]


def test_the_page_that_crosses_2_64_is_whole(server):
    """Its primes below 2^64 are primesieve's, those past it PARI's."""
    first = LAST_PAGE * NUMBERS_PER_PAGE
    last = first + NUMBERS_PER_PAGE - 1
    below = int(run("primesieve", str(first), str(LAST_NUMBER), "-c1", "-q").strip())
    past = gp_primes(LAST_NUMBER + 1, last)
    got = server.json(f"/api/page/{LAST_PAGE}")
    assert (got["first"], got["last"]) == (str(first), str(last))
    assert got["primes"] == str(below + len(past))
    assert got["last_prime"] == str(past[-1])
    assert got["first_prime"] == str(primes(first, first + 2000)[0])
    # The group of 2^64: its numbers go on past it.
    group = server.json(f"/api/group/{LAST_PAGE}/{(LAST_NUMBER + 1 - first) // 30}")
    start = int(group["start"])
    assert [c["n"] for c in group["candidates"]] == [str(start + o) for o in OFFSETS]
    assert [c["prime"] for c in group["candidates"]] == [gp(f"isprime({start + o})") == "1" for o in OFFSETS]


@pytest.mark.parametrize("n", [2**64, 2**64 + 13, 10**20, 10**20 + 39, 10**24 + 7, WIDE_LAST_NUMBER - 1000, WIDE_LAST_NUMBER])
def test_where_past_2_64_against_pari(server, n):
    got = server.json(f"/api/where?n={n}")
    page, offset = divmod(n, NUMBERS_PER_PAGE)
    r = n % 30
    assert (got["n"], got["page"], got["group"], got["group_start"]) == (str(n), str(page), str(offset // 30), str(n - r))
    assert (got["row"], got["x"]) == (str(offset // 9600), str(2 * (offset % 9600 // 30)))
    assert got["prime"] == (gp(f"isprime({n})") == "1")
    assert got["previous"] == gp(f"precprime({n - 1})")
    following = int(gp(f"nextprime({n + 1})"))
    # No prime at or past psi13 is proved: after the last prime below it there is none.
    assert got["next"] == (str(following) if following < PSI13 else None)
    assert got["page_first"] == str(page * NUMBERS_PER_PAGE)
    assert got["page_last"] == str(min(page * NUMBERS_PER_PAGE + NUMBERS_PER_PAGE - 1, WIDE_LAST_NUMBER))


def test_where_reads_a_number_past_2_64_as_people_write_them(server):
    for text in ["1e20%2B39", "10%5E20%2B39", "100.000.000.000.000.000.039"]:
        assert server.json(f"/api/where?n={text}")["n"] == str(10**20 + 39), text
    assert server.json("/api/where?lang=en&n=100,000,000,000,000,000,039")["n"] == str(10**20 + 39)


@pytest.mark.parametrize("text", [str(PSI13), f"{PSI13}%2B1", "2%5E82", "10%5E30"])
def test_psi13_and_past_it_are_refused_in_words(server, text):
    for lang in ("en", "de"):
        body = server.json(f"/api/where?lang={lang}&n={text}", status=404)
        assert "is beyond psi13 - 1 = 3,317,044,064,679,887,385,961,980" in body["error"], body
