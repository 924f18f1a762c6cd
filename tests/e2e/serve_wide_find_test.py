"""zemtar serve's searches past 2^64 - 1 against PARI/GP (its primes past 2^64 are
Baillie-PSW probable primes, which no number below psi13 fools): /api/find's twins and
quadruplets forwards and backwards across 2^64 and near 10^20, a gap past 2^64 and the
gap searches the published table rules out, /api/verify-gap on the three published
maximal gaps past 2^64 and on gaps that are none, and psi13 refused in words."""
import os
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from serve_api_test import LAST_NUMBER, PSI13, Server, run  # noqa: E402

TWO_64 = LAST_NUMBER + 1
E20 = 10**20
QUADRUPLET = (0, 2, 6, 8)
TWIN = (0, 2)

# OEIS A005250 / A002386, entries 81 to 83: the maximal gaps past 2^64.
PUBLISHED = [(18470057946260698231, 1552), (18571673432051830099, 1572), (20733746510561442863, 1676)]


@pytest.fixture(scope="module")
def server():
    with tempfile.TemporaryDirectory() as folder:
        s = Server(folder, "--find-seconds", "120")
        yield s
        assert s.stop() == 0


def gp(program):
    return run("gp", "-q", input_text=program).split()


def pari_tuplets(lo, hi, form):
    """The constellations of `form` whose first prime lies in [lo, hi], by PARI's isprime
    over every number of the right residue (twins past 5 begin at 11, 17 or 29 mod 30,
    quadruplets at 11 mod 30)."""
    residues = (11, 17, 29) if form == TWIN else (11,)
    test = " && ".join(f"isprime(n + {o})" for o in form)
    found = []
    for r in residues:
        start = lo + (r - lo) % 30
        found += [int(n) for n in gp(f"forstep(n = {start}, {hi}, 30, if({test}, print(n)))")]
    return sorted(found)


def hits_of(server, query):
    got = server.json(f"/api/find?{query}")
    assert got["complete"] is True, got
    # Every number is a string: a reader in JavaScript would lose the digits past 2^53.
    for hit in got["hits"]:
        assert all(isinstance(m, str) for m in hit["members"]) and isinstance(hit["first"], str), hit
    return [[int(m) for m in hit["members"]] for hit in got["hits"]]


SEARCHES = [
    # from, form, count, backward, the numbers PARI looks through
    (TWO_64 - 2000, TWIN, 8, False, 40_000),
    (TWO_64 + 3000, TWIN, 8, True, 40_000),
    (TWO_64 - 2_500_000, QUADRUPLET, 3, False, 4 * 10**6),
    (TWO_64 + 400_000, QUADRUPLET, 3, True, 4 * 10**6),
    (E20, TWIN, 6, False, 40_000),
    (E20, TWIN, 6, True, 40_000),
    (E20, QUADRUPLET, 2, False, 4 * 10**6),
    (E20, QUADRUPLET, 2, True, 4 * 10**6),
]


@pytest.mark.parametrize("start,form,count,backward,reach", SEARCHES)
def test_find_past_2_64_finds_what_pari_finds(server, start, form, count, backward, reach):
    pattern = "twin" if form == TWIN else "quadruplet"
    query = f"pattern={pattern}&from={start}&count={count}" + ("&backward=1" if backward else "")
    got = hits_of(server, query)
    if backward:
        listed = pari_tuplets(start - reach, start, form)[::-1][:count]
    else:
        listed = pari_tuplets(start, start + reach, form)[:count]
    assert len(listed) == count, "PARI's window holds too few"
    assert got == [[p + o for o in form] for p in listed]
    # The searches that start below 2^64 go on past it, and those past it come back below.
    if abs(start - TWO_64) < 10**7:
        assert any(p < TWO_64 for p in listed) and any(p >= TWO_64 for p in listed)


def test_a_gap_past_2_64_is_the_published_one(server):
    got = server.json("/api/find?pattern=gap&k=1552&from=2%5E64")
    p, gap = PUBLISHED[0]
    assert got["hits"] == [{"first": str(p), "members": [str(p), str(p + gap)], "end": str(p + gap), "gap": str(gap)}]
    assert gp(f"print(nextprime({p + 1}))") == [str(p + gap)]


def test_a_gap_the_published_table_rules_out_is_refused(server):
    # The first gap of 1600 or more is 1676 after 20733746510561442863: none begins below it.
    body = server.json("/api/find?pattern=gap&k=1600&from=2e19&backward=1", status=400)
    assert body["error"] == ("no gap of 1600 or more begins at or below 20000000000000000000: the first is 1676 after "
                             "20733746510561442863, a published maximal gap (OEIS A005250/A002386)"), body


@pytest.mark.parametrize("p,gap", PUBLISHED)
def test_verify_gap_on_the_published_gaps_past_2_64(server, p, gap):
    got = server.json(f"/api/verify-gap?p={p}&g={gap}")
    assert (got["p"], got["end"], got["consecutive"], got["primes_between"]) == (str(p), str(p + gap), True, "0")
    assert gp(f"print(nextprime({p + 1}))") == [str(p + gap)]


def test_verify_gap_past_2_64_says_what_is_wrong(server):
    p, gap = PUBLISHED[2]
    # A gap two shorter ends on no prime.
    got = server.json(f"/api/verify-gap?p={p}&g={gap - 2}")
    assert got["consecutive"] is False and got["end_prime"] is (gp(f"print(isprime({p + gap - 2}))") == ["1"])
    assert got["end_prime"] is False and got["reason"] == f"{p + gap - 2} is not prime"
    # From it to the prime after the next, one prime lies between.
    after, beyond = (int(n) for n in gp(f"q = nextprime({p + 1}); print(q); print(nextprime(q + 1))"))
    got = server.json(f"/api/verify-gap?p={p}&g={beyond - p}")
    assert (got["consecutive"], got["primes_between"], got["first_between"]) == (False, "1", str(after))
    # Across 2^64: the last prime below it and the first past it.
    below, above = (int(n) for n in gp(f"print(precprime({TWO_64 - 1})); print(nextprime({TWO_64}))"))
    got = server.json(f"/api/verify-gap?p={below}&g={above - below}")
    assert got["consecutive"] is True and got["end"] == str(above)


@pytest.mark.parametrize("query", [f"/api/find?pattern=twin&from={PSI13}", f"/api/find?pattern=twin&from={PSI13}%2B1",
                                   "/api/find?pattern=gap&k=2&from=2%5E82", f"/api/verify-gap?p={PSI13}&g=2"])
def test_psi13_is_refused_in_words(server, query):
    body = server.json(query, status=400)
    assert "is beyond psi13 - 1 = 3,317,044,064,679,887,385,961,980" in body["error"], body


def test_a_check_that_ends_past_psi13_is_refused(server):
    body = server.json(f"/api/verify-gap?p={PSI13 - 1}&g=2", status=400)
    assert body["error"].startswith(f"{PSI13 - 1} + 2 lies beyond psi13 - 1"), body
