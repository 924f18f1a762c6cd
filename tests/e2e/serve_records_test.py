"""zemtar serve's table of maximal gaps and its check of one gap: /api/records against the
published table in data/ (OEIS A005250, A002386) with merits computed here by mpmath, and
the index's word on each derived from page arithmetic; /api/verify-gap against the primes
the primesieve program prints between the gap's ends.

Run by ctest with ZEMTAR (the binary) and ZEMTAR_SOURCE_DIR in the environment:
    ZEMTAR=build/zemtar ZEMTAR_SOURCE_DIR=. python3 -m pytest -q tests/e2e/serve_records_test.py
"""
import json
import os
import subprocess
import sys
import tempfile
import urllib.parse

import mpmath
import pytest

from serve_api_test import Server

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from published import maximal_gaps as published  # noqa: E402
from published import maximal_gaps_past_2_64 as published_past  # noqa: E402

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
SOURCE = os.environ.get("ZEMTAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
NUMBERS_PER_PAGE = 4_500_000
INDEXED_PAGES = 4  # pages 0 to 3, the numbers below 18,000,000
LONGEST = 1550


def run(*args, timeout=120):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, timeout=timeout).stdout


@pytest.fixture(scope="module")
def indexed():
    with tempfile.TemporaryDirectory() as folder:
        run(ZEMTAR, "index", "build", f"0-{INDEXED_PAGES - 1}", "-d", folder, "-q")
        server = Server(folder)
        yield server
        assert server.stop() == 0


@pytest.fixture(scope="module")
def bare():
    with tempfile.TemporaryDirectory() as folder:
        server = Server(folder)
        yield server
        assert server.stop() == 0


def test_records_are_the_published_table_with_their_merits(indexed, bare):
    below = published()
    assert len(below) == 80 and below[-1] == (1550, 18361375334787046697)
    # After them the three published past 2^64, which no index holds.
    past = published_past()
    assert past == [(1552, 18470057946260698231), (1572, 18571673432051830099), (1676, 20733746510561442863)]
    table = below + past
    mpmath.mp.dps = 30
    for server, has_index in ((indexed, True), (bare, False)):
        answer = server.json("/api/records")
        assert answer["index"] is has_index
        rows = answer["records"]
        assert [(int(r["gap"]), int(r["prime"])) for r in rows] == table
        assert [r["status"] for r in rows[len(below):]] == ["past_2_64"] * len(past)
        for r, (gap, prime) in zip(rows, table):
            assert int(r["end"]) == prime + gap and int(r["page"]) == prime // NUMBERS_PER_PAGE
            ln = mpmath.log(prime)
            assert abs(r["merit"] - float(gap / ln)) < 1e-4, r
            assert abs(r["cramer"] - float(gap / ln**2)) < 1e-6, r
    assert indexed.json("/api/records")["index_last_page"] == str(INDEXED_PAGES - 1)
    assert {r["status"] for r in bare.json("/api/records")["records"][:len(below)]} == {"no_index"}


def test_records_say_what_the_index_shows(indexed):
    # A page's row names its largest gap alone: a record is confirmed when it is the last
    # record on its page, shares its page when a later one lies there too, and is not
    # searched past the pages the index holds.
    table = published()
    pages = [prime // NUMBERS_PER_PAGE for _, prime in table]
    want = []
    for i, page in enumerate(pages):
        if page >= INDEXED_PAGES:
            want.append("not_searched")
        elif i + 1 < len(pages) and pages[i + 1] == page:
            want.append("shares_page")
        else:
            want.append("confirmed")
    got = [r["status"] for r in indexed.json("/api/records")["records"]]
    assert got == want + ["past_2_64"] * len(published_past())
    assert {"confirmed", "shares_page", "not_searched"} <= set(want)


def primes_between(lo, hi):
    return [int(x) for x in run("primesieve", str(lo), str(hi), "-p").split()]


@pytest.mark.parametrize("p,g", [
    (2, 1), (7, 4), (7, 6), (1327, 34), (1328, 33), (1693182318746371, 1132), (1693182318746371, 1130),
    (1693182318746373, 1130), (18361375334787046697, 1550), (18361375334787046697, 1548),
    (2**64 - 59 - 1550, 1550), (2**64 - 59, 58),
])
def test_verify_gap_as_primesieve_sees_it(indexed, p, g):
    found = primes_between(p, p + g)
    inside = [q for q in found if p < q < p + g]
    answer = indexed.json(f"/api/verify-gap?p={p}&g={g}")
    assert (int(answer["p"]), int(answer["g"]), int(answer["end"])) == (p, g, p + g)
    assert answer["start_prime"] is (p in found)
    assert answer["end_prime"] is (p + g in found)
    assert int(answer["primes_between"]) == len(inside)
    assert answer["first_between"] == (str(inside[0]) if inside else None)
    consecutive = p in found and p + g in found and not inside
    assert answer["consecutive"] is consecutive
    assert (answer["reason"] == "") is consecutive
    if consecutive:
        assert abs(answer["merit"] - float(g / mpmath.log(p))) < 1e-4


def test_verify_gap_reads_numbers_as_people_write_them(indexed):
    answer = indexed.json("/api/verify-gap?" + urllib.parse.urlencode({"p": "1.693.182.318.746.371", "g": "1132"}))
    assert answer["consecutive"] is True and answer["p"] == "1693182318746371"
    answer = indexed.json("/api/verify-gap?" + urllib.parse.urlencode({"p": "1,693,182,318,746,371", "g": "1e3+132",
                                                                          "lang": "en"}))
    assert answer["consecutive"] is True


@pytest.mark.parametrize("query,status,words", [
    ("p=7&g=0", 400, "at least 1"),
    (f"p=7&g={LONGEST + 1}", 400, str(LONGEST)),
    ("p=7&g=1e30", 400, str(LONGEST)),
    ("p=7&g=abc", 400, "g"),
    ("p=7", 400, "g"),
    ("g=4", 400, "p"),
    ("p=x&g=4", 400, "p"),
    # Past 2^64 - 1 the checks go on to psi13 - 1.
    (f"p={3_317_044_064_679_887_385_961_981}&g=2", 400, "p"),
    (f"p={3_317_044_064_679_887_385_961_980}&g=2", 400, "psi13 - 1"),
])
def test_verify_gap_refuses_bad_input_in_words(indexed, query, status, words):
    got, headers, body = indexed.request("/api/verify-gap?" + query)
    assert got == status, body
    assert headers["content-type"] == "application/json; charset=utf-8"
    error = json.loads(body)["error"]
    assert isinstance(error, str) and words in error, error
    assert indexed.json("/api/verify-gap?p=7&g=4")["consecutive"] is True
