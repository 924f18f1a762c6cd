"""zemtar serve over HTTP, each answer checked against something that is not the server:
primesieve and primecount, the zemtar CLI's own answer to the same question, and ImageMagick
decoding the tiles beside `zemtar export`.

Run by ctest with ZEMTAR (the binary) in the environment:
    ZEMTAR=build/zemtar python3 -m pytest -q tests/serve_api_test.py
"""
import http.client
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from published import maximal_gaps as published_maximal_gaps  # noqa: E402
from published import prime_counts as published_prime_counts  # noqa: E402

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
NUMBERS_PER_PAGE = 4_500_000
LAST_NUMBER = 2**64 - 1
# The time a search may take in the server of these tests: a guard, not a measure. A
# search near 2^64 takes 8 s on two free cores and several times that on a loaded machine
# or in a sanitized build; the test of a search past its limit has a server of its own.
FIND_SECONDS = 240
# The limit of that server.
SHORT_FIND_SECONDS = 4
LAST_PAGE = LAST_NUMBER // NUMBERS_PER_PAGE  # crosses 2^64, the last page of libprimesieve's primes
# The pages shown go on to psi13 - 1, where the 13-base test stops proving primality; the
# last of them ends early there.
PSI13 = 3_317_044_064_679_887_385_961_981
WIDE_LAST_NUMBER = PSI13 - 1
WIDE_LAST_PAGE = WIDE_LAST_NUMBER // NUMBERS_PER_PAGE
OFFSETS = [1, 7, 11, 13, 17, 19, 23, 29]
PAGE = 222222  # holds 10^12
FILE_PAGE = 7  # given a page file by `zemtar build`


def run(*args, timeout=120, input_text=None):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, timeout=timeout, input=input_text).stdout


def run_bytes(*args, timeout=120):
    return subprocess.run(list(args), check=True, capture_output=True, timeout=timeout).stdout


def primes(lo, hi):
    """primesieve's primes in [lo, hi]."""
    if hi < lo:
        return []
    return [int(line) for line in run("primesieve", str(lo), str(hi), "-p").split()]


def gp_primes(lo, hi):
    """PARI/GP's primes in [lo, hi] (past 2^64 Baillie-PSW probable primes, which no
    number below psi13 fools)."""
    if hi < lo:
        return []
    return [int(line) for line in run("gp", "-q", input_text=f"forprime(p={lo},{hi},print(p))").split()]


def gp_next_prime(n):
    """PARI/GP's first prime above n."""
    return int(run("gp", "-q", input_text=f"print(nextprime({n + 1}))").strip())


def primesieve_counts(lo, hi):
    out = run("primesieve", str(lo), str(hi), "-c1", "-c2", "-c3", "-c4", "-c5", "-c6")
    # "Primes: 21", "Twin primes: 7", ... "Prime sextuplets: 0", in that order.
    counts = [int(line.split(":")[1]) for line in out.splitlines() if line.startswith(("Primes:", "Twin primes:", "Prime "))]
    assert len(counts) == 6, out
    return counts


class Server:
    """zemtar serve on 127.0.0.1 and a free port, read from the URL it prints."""

    def __init__(self, atlas, *extra, env=None):
        self.proc = subprocess.Popen([ZEMTAR, "serve", "-d", atlas, "--port", "0", "-j", "2", *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0, env=env)
        line = b""
        deadline = time.monotonic() + 60
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            assert left > 0, "zemtar serve printed no URL"
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                byte = self.proc.stdout.read(1)
                assert byte, "zemtar serve ended: " + self.proc.stderr.read().decode()
                line += byte
        text = line.decode().strip()
        assert text.startswith("zemtar serve: http://127.0.0.1:") and text.endswith("/"), text
        self.port = int(text.rsplit(":", 1)[1].rstrip("/"))

    def request(self, path, method="GET", headers=None, timeout=120):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            conn.request(method, path, headers=headers or {})
            res = conn.getresponse()
            return res.status, {k.lower(): v for k, v in res.getheaders()}, res.read()
        finally:
            conn.close()

    def json(self, path, status=200):
        got, headers, body = self.request(path)
        assert got == status, (path, got, body)
        assert headers["content-type"] == "application/json; charset=utf-8", path
        return json.loads(body)

    def poll(self, path, done, seconds=600):
        """The JSON of path once done(json) holds, asking again at most every 50 ms. The
        bound is wide: a prime count runs at the server's lowest priority, which on a
        machine loaded four times over gets a few thousandths of a core."""
        deadline = time.monotonic() + seconds
        while True:
            status, _, body = self.request(path)
            value = json.loads(body)
            if status == 200 and done(value):
                return value
            assert status in (200, 202), (path, status, body)
            assert time.monotonic() < deadline, f"{path} not done after {seconds} s: {value}"
            time.sleep(0.05)

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture(scope="module")
def atlas():
    with tempfile.TemporaryDirectory() as folder:
        run(ZEMTAR, "build", str(FILE_PAGE), "-d", folder, "-q")
        yield folder


@pytest.fixture(scope="module")
def server(atlas):
    s = Server(atlas, "--find-seconds", str(FIND_SECONDS))
    yield s
    assert s.stop() == 0


def decoded(png_bytes):
    """RGB bytes and size of a PNG, as ImageMagick reads it."""
    with tempfile.NamedTemporaryFile(suffix=".png") as f:
        f.write(png_bytes)
        f.flush()
        size = run("identify", "-format", "%w %h", f.name).split()
        return run_bytes("convert", f.name, "-depth", "8", "rgb:-"), int(size[0]), int(size[1])


def exported(atlas, page, palette):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "p.png")
        run(ZEMTAR, "export", str(page), "-d", atlas, "-o", out, "--palette", palette)
        with open(out, "rb") as f:
            return decoded(f.read())


# ---------------------------------------------------------------- where, pi, pages, groups

WHERE_NUMBERS = [0, 1, 2, 7, 29, 4_499_999, 4_500_000, 10**12, 10**12 + 39, 10**18 + 9,
                 LAST_PAGE * NUMBERS_PER_PAGE - 1, LAST_NUMBER - 2 * 10**6, 2**64 - 59, LAST_NUMBER]


@pytest.mark.parametrize("n", WHERE_NUMBERS)
def test_where_against_primesieve(server, n):
    got = server.json(f"/api/where?n={n}")
    below = primes(max(0, n - 10_000), n - 1) if n > 0 else []
    above = primes(n + 1, min(n + 10_000, LAST_NUMBER))
    # Above the last prime below 2^64 the next is PARI's, past 2^64.
    next_prime = above[0] if above else gp_next_prime(n)
    page, offset = divmod(n, NUMBERS_PER_PAGE)
    row, in_row = divmod(offset, 9600)
    r = n % 30
    candidate = OFFSETS.index(r) if r in OFFSETS else -1
    assert got == {
        "n": str(n), "page": str(page), "row": str(row), "x": str(2 * (in_row // 30)), "group": str(offset // 30),
        "group_start": str(n - r), "right": r >= 15,
        "bit": str(-1 if candidate < 0 else candidate if candidate < 4 else 7 - candidate),
        "prime": primes(n, n) == [n],
        "previous": str(below[-1]) if below else None, "next": str(next_prime),
        "page_first": str(page * NUMBERS_PER_PAGE),
        "page_last": str(page * NUMBERS_PER_PAGE + NUMBERS_PER_PAGE - 1),
    }


def test_where_takes_numbers_as_people_write_them(server):
    for text in ["1e12%2B39", "10%5E12%2B39", "1_000_000_000_039", "1.000.000.000.039"]:
        assert server.json(f"/api/where?n={text}")["n"] == str(10**12 + 39), text


# Each language's grouping with lang=, Python's own f"{n:,}" the peer; the other
# separator is refused as such, and a number past the atlas is named.
@pytest.mark.parametrize("n", [1000, 10**12 + 39, LAST_NUMBER])
def test_where_reads_the_grouping_of_the_language(server, n):
    english, german = f"{n:,}", f"{n:,}".replace(",", ".")
    assert server.json(f"/api/where?lang=en&n={english}")["n"] == str(n)
    assert server.json(f"/api/where?lang=de&n={german}")["n"] == str(n)
    assert server.json(f"/api/where?n={german}")["n"] == str(n)
    for lang, text in (("en", german), ("de", english), ("", english)):
        body = server.json(f"/api/where?lang={lang}&n={text}", status=400)
        assert body["reason"] == "other_grouping" and text in body["error"], body
    assert server.json("/api/where?lang=en&n=4.5e9")["n"] == str(4_500_000_000)


def test_where_refuses_a_number_past_the_atlas(server):
    # The atlas ends at psi13 - 1: 2^64 and psi13 - 1 are in it, psi13 and past it not.
    assert server.json("/api/where?n=2%5E64")["n"] == str(2**64)
    assert server.json(f"/api/where?n={WIDE_LAST_NUMBER}")["n"] == str(WIDE_LAST_NUMBER)
    for text in (str(PSI13), f"{PSI13 - 1}%2B1", "2%5E82"):
        body = server.json(f"/api/where?n={text}", status=404)
        assert "beyond psi13 - 1" in body["error"], body


@pytest.mark.parametrize("n", [0, 1, 2, 3, 4, 5, 6, 7, 8, 4_499_999, 4_500_000, 10**12, 10**12 + 39, 10**15 + 37])
def test_pi_against_primecount(server, n):
    got = server.poll(f"/api/pi?n={n}", lambda v: "pi" in v)
    assert got == {"n": str(n), "pi": run("primecount", str(n)).strip()}


# Beside a published count pi comes from it and a short sieve, where primecount would
# count for minutes: the published count and primesieve's count of the numbers between.
@pytest.mark.parametrize("n,checkpoint", [(10**18 + 3, 10**18), (10**19 - 10**6, 10**19), (LAST_NUMBER - 58, LAST_NUMBER)])
def test_pi_beside_a_published_count(server, n, checkpoint):
    published = published_prime_counts()[checkpoint]
    low, high = sorted((n, checkpoint))
    between = int(run("primesieve", str(low + 1), str(high), "-c1", "-q").strip()) if low < high else 0
    got = server.poll(f"/api/pi?n={n}", lambda v: "pi" in v)
    assert got == {"n": str(n), "pi": str(published + between if n > checkpoint else published - between)}


def test_the_primes_before_the_last_page_are_counted_from_pi_of_2_to_the_64(server):
    first = LAST_PAGE * NUMBERS_PER_PAGE
    got = server.poll(f"/api/page/{LAST_PAGE}", lambda v: not v["counting"])
    on_and_after = int(run("primesieve", str(first), str(LAST_NUMBER), "-c1", "-q").strip())
    assert got["primes_before"] == str(published_prime_counts()[LAST_NUMBER] - on_and_after)


@pytest.mark.parametrize("page", [0, FILE_PAGE, PAGE])
def test_page_figures_against_primesieve(server, page):
    first, last = page * NUMBERS_PER_PAGE, page * NUMBERS_PER_PAGE + NUMBERS_PER_PAGE - 1
    got = server.poll(f"/api/page/{page}", lambda v: not v["counting"])
    # A tuplet counts on the page of its first prime: those that start on the page and
    # end on the next are added, those that start after it taken away.
    counts = [a - b for a, b in zip(primesieve_counts(first, last + 16), primesieve_counts(last + 1, last + 16))]
    listed = primes(first, last + 2000)
    gaps = [(b - a, a) for a, b in zip(listed, listed[1:]) if a <= last]
    widest = max(g for g, _ in gaps)
    on_page = [p for p in listed if p <= last]
    assert got == {
        "page": str(page), "first": str(first), "last": str(last), "from_file": page == FILE_PAGE,
        "file_problem": None,
        "primes": str(counts[0]), "twins": str(counts[1]), "triplets": str(counts[2]),
        "quadruplets": str(counts[3]), "quintuplets": str(counts[4]), "sextuplets": str(counts[5]),
        "max_gap": str(widest), "max_gap_start": str(min(a for g, a in gaps if g == widest)),
        "first_prime": str(on_page[0]), "last_prime": str(on_page[-1]),
        "primes_before": run("primecount", str(first - 1)).strip() if first else "0", "counting": False,
    }


@pytest.mark.parametrize("page,group", [(0, 0), (0, 149_999), (PAGE, 33_334)])
def test_group_against_primesieve_and_primecount(server, page, group):
    start = page * NUMBERS_PER_PAGE + 30 * group
    got = server.poll(f"/api/group/{page}/{group}", lambda v: not v["counting"])
    listed = set(primes(start, start + 29))
    assert got["page"] == str(page) and got["group"] == str(group) and got["start"] == str(start)
    assert (got["row"], got["x"]) == (str(group // 320), str(2 * (group % 320)))
    assert [c["n"] for c in got["candidates"]] == [str(start + o) for o in OFFSETS]
    assert [c["prime"] for c in got["candidates"]] == [start + o in listed for o in OFFSETS]
    for c in got["candidates"]:
        assert c["pi"] == (run("primecount", c["n"]).strip() if c["prime"] else None), c


# The constellations as sets of offsets from their first prime, in the order of the figures.
FORMS = [[(0, 2)], [(0, 2, 6), (0, 4, 6)], [(0, 2, 6, 8)], [(0, 2, 6, 8, 12), (0, 4, 6, 10, 12)], [(0, 4, 6, 10, 12, 16)]]


def test_the_last_page_ends_at_psi13(server):
    """The last page's figures, its last group and a tile of its end against PARI: nothing
    past psi13 - 1 is a number, drawn or counted."""
    first = WIDE_LAST_PAGE * NUMBERS_PER_PAGE
    listed = gp_primes(first, WIDE_LAST_NUMBER)
    lit = set(listed)
    # No prime past psi13 - 1 is proved: the patterns and gaps end at the page's end.
    counts = [len(listed)] + [sum(any(all(p + o in lit for o in f) for f in forms) for p in listed) for forms in FORMS]
    gaps = [(b - a, a) for a, b in zip(listed, listed[1:])]
    widest = max(g for g, _ in gaps)
    got = server.json(f"/api/page/{WIDE_LAST_PAGE}")
    del got["primes_before"], got["counting"]  # no count is known past 2^64 - 1
    assert got == {
        "page": str(WIDE_LAST_PAGE), "first": str(first), "last": str(WIDE_LAST_NUMBER), "from_file": False,
        "file_problem": None,
        "primes": str(counts[0]), "twins": str(counts[1]), "triplets": str(counts[2]),
        "quadruplets": str(counts[3]), "quintuplets": str(counts[4]), "sextuplets": str(counts[5]),
        "max_gap": str(widest), "max_gap_start": str(min(a for g, a in gaps if g == widest)),
        "first_prime": str(listed[0]), "last_prime": str(listed[-1]),
    }
    # The group that holds psi13 - 1: its candidates past it are no numbers.
    last_group = (WIDE_LAST_NUMBER - first) // 30
    start = first + 30 * last_group
    group = server.json(f"/api/group/{WIDE_LAST_PAGE}/{last_group}")
    assert [c["n"] for c in group["candidates"]] == [
        str(start + o) if start + o <= WIDE_LAST_NUMBER else None for o in OFFSETS]
    assert [c["prime"] for c in group["candidates"]] == [start + o in lit for o in OFFSETS]
    # At 8x the cells of the last row's primes are lit, every cell past psi13 - 1 dark.
    row = last_group // 320
    rgb = tile(server, WIDE_LAST_PAGE, 3, 2 * (last_group % 320) * 8 // 256, row * 8 // 256)
    tile_x0 = 2 * (last_group % 320) * 8 // 256 * 256
    for x in range(tile_x0 // 8, tile_x0 // 8 + 32):
        base = first + 9600 * row + 15 * x - (15 if x % 2 else 0)
        order = OFFSETS[:4] if x % 2 == 0 else [17, 19, 23, 29]
        for k, off in enumerate(order):
            tx = x * 8 % 256 + (4 if k % 2 else 0) + 1
            ty = row * 8 % 256 + (4 if k >= 2 else 0) + 1
            white = rgb[(ty * 256 + tx) * 3:(ty * 256 + tx) * 3 + 3] == b"\xff\xff\xff"
            assert white == (base + off in lit), (x, off)
    assert any(first + 9600 * row + 15 * x > WIDE_LAST_NUMBER for x in range(tile_x0 // 8, tile_x0 // 8 + 32))


# The EGA's 16 colours as RGB bytes, and what a page pixel's code is drawn in.
EGA = [bytes(c) for c in [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
                          (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
                          (255, 85, 255), (255, 255, 85), (255, 255, 255)]]
PALETTES = {"twin": [EGA[c] if c >= 12 else EGA[0] for c in range(16)], "codes": EGA}
# A candidate's value in its pixel's code: left pixel 1, 7, 11, 13 -> 1, 2, 4, 8, right 17, 19, 23, 29 -> 8, 4, 2, 1.
WEIGHTS = [1, 2, 4, 8, 8, 4, 2, 1]


@pytest.mark.parametrize("palette", ["twin", "codes"])
def test_the_last_page_past_psi13_is_striped_not_black(server, palette):
    """The last page at zoom 0 against PARI: every pixel that covers a number is its
    code's colour, as on any page; the pixels after psi13 - 1 hold no number and are striped
    grey on black, never the plain black of a place without primes."""
    first = WIDE_LAST_PAGE * NUMBERS_PER_PAGE
    codes = [0] * (640 * 469)
    for p in gp_primes(first, WIDE_LAST_NUMBER):
        group, rest = divmod(p - first, 30)
        i = OFFSETS.index(rest)
        codes[2 * group + (1 if i >= 4 else 0)] += WEIGHTS[i]
    # Pixels of 15 numbers each: the last one that covers a number holds psi13 - 1.
    covered = (WIDE_LAST_NUMBER - first) // 15 + 1
    page = {}
    for ty in range(2):
        for tx in range(3):
            rgb = tile(server, WIDE_LAST_PAGE, 0, tx, ty, palette)
            for y in range(256):
                for x in range(256):
                    page[(tx * 256 + x, ty * 256 + y)] = rgb[(y * 256 + x) * 3:(y * 256 + x) * 3 + 3]
    colours = PALETTES[palette]
    real = [page[(i % 640, i // 640)] for i in range(covered)]
    assert real == [colours[codes[i]] for i in range(covered)]
    assert any(c != EGA[0] for c in real[-640:]), "the last row of numbers holds primes"
    grey = EGA[8]
    past = [(i % 640, i // 640) for i in range(covered, 640 * 469)]
    assert {page[xy] for xy in past} == {grey, EGA[0]}
    # Striped: every run of 8 past pixels in a row shows the grey, so no stretch of it
    # reads as numbers without primes.
    for y in range(covered // 640 + 1, 469):
        for x0 in range(0, 640 - 8, 8):
            assert grey in {page[(x, y)] for x in range(x0, x0 + 8)}, (x0, y)
    # The places below the page's last row stay black.
    assert {page[(x, y)] for x in range(640) for y in range(469, 512)} == {EGA[0]}


# ---------------------------------------------------------------- find

FINDS = [
    ("pattern=quadruplet&from=1e12&count=3", ["quadruplet", "--from", "1e12", "--count", "3"]),
    ("pattern=twin&from=1000000000039&count=4", ["twin", "--from", "1000000000039", "--count", "4"]),
    ("pattern=triplet&from=4499990&count=2", ["triplet", "--from", "4499990", "--count", "2"]),
    ("pattern=sextuplet&from=1e12&count=2&backward=1", ["sextuplet", "--from", "1e12", "--count", "2", "--backward"]),
    ("pattern=quintuplet&from=1e15", ["quintuplet", "--from", "1e15", "--count", "1"]),
    ("pattern=gap&k=250&from=1e12&count=2", ["gap", "250", "--from", "1e12", "--count", "2"]),
    ("pattern=gap&k=100&from=1e12&count=2&backward=1", ["gap", "100", "--from", "1e12", "--count", "2", "--backward"]),
    ("pattern=twin&from=20&count=5&backward=1", ["twin", "--from", "20", "--count", "5", "--backward"]),
    ("pattern=twin&from=2%5E64-1&count=3&backward=1", ["twin", "--from", "2^64-1", "--count", "3", "--backward"]),
    # Both go on past 2^64 - 1.
    ("pattern=twin&from=18446744073709550000&count=5", ["twin", "--from", "18446744073709550000", "--count", "5"]),
]


@pytest.mark.parametrize("query,cli", FINDS)
def test_find_as_the_cli_finds(server, atlas, query, cli):
    got = server.json("/api/find?" + query)
    want = json.loads(run(ZEMTAR, "find", *cli, "-d", atlas, "--json", "-q"))
    count = int(cli[cli.index("--count") + 1])
    if cli[0] == "gap":
        assert [(h["first"], h["end"], h["gap"], h["members"]) for h in got["hits"]] == [
            (str(w["first"]), str(w["end"]), str(w["gap"]), [str(w["first"]), str(w["end"])]) for w in want]
    else:
        assert [h["members"] for h in got["hits"]] == [[str(m) for m in w["members"]] for w in want]
        assert [h["first"] for h in got["hits"]] == [h["members"][0] for h in got["hits"]]
    assert got["complete"] == (len(want) == count)


def test_find_quadruplets_against_primesieve(server):
    got = server.json("/api/find?pattern=quadruplet&from=1e12&count=3")
    listed = run("primesieve", str(10**12), str(10**12 + 10**6), "-p4").split("\n")
    want = [[m.strip() for m in line.strip("()").split(",")] for line in listed if line][:3]
    assert [h["members"] for h in got["hits"]] == want


def test_find_gap_against_primesieve(server):
    got = server.json("/api/find?pattern=gap&k=250&from=1e12")["hits"][0]
    first, end = int(got["first"]), int(got["end"])
    listed = primes(10**12, end)
    assert listed[-2:] == [first, end]
    assert all(b - a < 250 for a, b in zip(listed, listed[1:-1])) and end - first >= 250


def test_find_backward_from_zero_finds_nothing(server):
    assert server.json("/api/find?pattern=twin&from=0&backward=1") == {"pattern": "twin", "hits": [], "complete": False}


def first_maximal_gap_of_at_least(k):
    """The first maximal gap of at least k in the published table, or None past its last."""
    return next(((g, p) for g, p in published_maximal_gaps() if g >= k), None)


# The published maximal gaps prove some gap searches empty: those are refused at once
# (a 400, never a search that runs out of time), with the code and params the page
# words them by. At the border a search that can succeed runs.
def test_find_refuses_a_gap_the_maximal_gaps_rule_out(server):
    largest, after = published_maximal_gaps()[-1]
    first, at = first_maximal_gap_of_at_least(1000)
    cases = [
        (f"pattern=gap&k={largest + 2}&from=0&backward=1", "gap_never_below_2_64",
         {"k": str(largest + 2), "gap": str(largest), "prime": str(after)}),
        ("pattern=gap&k=1000&from=1e15&backward=1", "gap_not_before",
         {"k": "1000", "below": str(10**15), "gap": str(first), "prime": str(at)}),
        (f"pattern=gap&k=1000&from={at - 1}&backward=1", "gap_not_before",
         {"k": "1000", "below": str(at - 1), "gap": str(first), "prime": str(at)}),
    ]
    for query, code, params in cases:
        got = server.json("/api/find?" + query, status=400)
        assert got["code"] == code and got["params"] == params, (query, got)
        assert got["error"].startswith("k: no gap of "), got
    # Backward from the first prime of that maximal gap it is found, and it is primesieve's.
    got = server.json(f"/api/find?pattern=gap&k=1000&from={at}&backward=1")["hits"]
    assert [(h["first"], h["gap"]) for h in got] == [(str(at), str(first))]
    assert primes(at, at + first) == [at, at + first]
    # Forwards the search goes on past 2^64 - 1, to the first published gap past it that long.
    got = server.json(f"/api/find?pattern=gap&k={largest + 2}&from=1e18")["hits"]
    assert [(h["first"], h["gap"]) for h in got] == [("18470057946260698231", "1552")]
    # The command line refuses the same searches.
    for query, code, params in cases:
        words = dict(kv.split("=") for kv in query.split("&"))
        args = ["find", "gap", words["k"], "--from", words["from"]] + (["--backward"] if "backward" in words else ["--to", "2^64-1"])
        refused = subprocess.run([ZEMTAR, *args], capture_output=True, text=True, timeout=60)
        assert refused.returncode == 1 and refused.stderr.startswith("zemtar find: no gap of "), refused


def test_find_stops_at_its_time_limit(atlas):
    # No gap of 1500 lies within reach of 10^18: the search runs into its limit.
    s = Server(atlas, "--find-seconds", str(SHORT_FIND_SECONDS))
    try:
        start = time.monotonic()
        got = s.json("/api/find?pattern=gap&k=1500&from=1e18", status=503)
        assert f"stopped after {SHORT_FIND_SECONDS} s" in got["error"]
        assert time.monotonic() - start < SHORT_FIND_SECONDS + 10
        assert s.json("/api/stats")["searches_running"] == "0"
    finally:
        assert s.stop() == 0


# ---------------------------------------------------------------- tiles


def tile(server, page, z, x, y, palette=None):
    status, headers, body = server.request(f"/tiles/{page}/{z}/{x}/{y}.png" + (f"?palette={palette}" if palette else ""))
    assert status == 200 and headers["content-type"] == "image/png", (status, body[:200])
    assert headers["cache-control"] == "public, max-age=31536000, immutable"
    rgb, w, h = decoded(body)
    assert (w, h) == (256, 256)
    return rgb


@pytest.mark.parametrize("page,palette", [(PAGE, "twin"), (PAGE, "codes"), (PAGE, "primes"), (FILE_PAGE, "twin"), (0, "codes")])
def test_tiles_at_zoom_0_are_the_exported_page(server, atlas, page, palette):
    want, width, height = exported(atlas, page, palette)
    assert (width, height) == (640, 469)
    for x in range(3):
        for y in range(2):
            got = tile(server, page, 0, x, y, palette if palette != "twin" else None)
            for ty in range(256):
                py = 256 * y + ty
                row = got[ty * 768:(ty + 1) * 768]
                if py >= height:
                    assert row == bytes(768), (x, y, ty)
                    continue
                cols = min(256, width - 256 * x)
                assert row[:cols * 3] == want[(py * width + 256 * x) * 3:(py * width + 256 * x + cols) * 3], (x, y, ty)
                assert row[cols * 3:] == bytes((256 - cols) * 3), (x, y, ty)


def test_tile_cells_at_zoom_3_light_the_primes(server):
    # At 8x each page pixel is 8 x 8 tile pixels: four cells of 3 x 3 between black grid
    # lines, the candidates in reading order (left pixel 1 7 / 11 13, right 17 19 / 23 29),
    # a prime's cell white.
    n = 10**12 + 39
    offset = n - PAGE * NUMBERS_PER_PAGE
    row, group = offset // 9600, (offset % 9600) // 30
    start = n - n % 30
    listed = set(primes(start, start + 29))
    left = 2 * group
    rgb = tile(server, PAGE, 3, left * 8 // 256, row * 8 // 256)
    white = b"\xff\xff\xff"
    for pixel in (0, 1):
        order = OFFSETS[:4] if pixel == 0 else [17, 19, 23, 29]
        for k, off in enumerate(order):
            tx = (left + pixel) * 8 % 256 + (4 if k % 2 else 0)
            ty = row * 8 % 256 + (4 if k >= 2 else 0)
            cell = [rgb[((ty + dy) * 256 + tx + dx) * 3:((ty + dy) * 256 + tx + dx) * 3 + 3] for dy in (1, 2, 3) for dx in (1, 2, 3)]
            assert len(set(cell)) == 1
            assert (cell[0] == white) == (start + off in listed), (pixel, off)
            line = [rgb[((ty + d) * 256 + tx) * 3:((ty + d) * 256 + tx) * 3 + 3] for d in range(4)]
            assert set(line) == {b"\0\0\0"}
    assert listed, "the group holds a prime"


def test_tiles_at_every_zoom_and_their_edges(server):
    for z in range(5):
        columns, rows = -(-640 * 2**z // 256), -(-469 * 2**z // 256)
        assert server.request(f"/tiles/{PAGE}/{z}/{columns - 1}/{rows - 1}.png")[0] == 200
        assert server.request(f"/tiles/{PAGE}/{z}/{columns}/0.png")[0] == 404
        assert server.request(f"/tiles/{PAGE}/{z}/0/{rows}.png")[0] == 404


def test_etag_304_and_head(server):
    status, headers, body = server.request(f"/tiles/{PAGE}/1/0/0.png")
    assert status == 200 and headers["etag"].startswith('"')
    status, again, rest = server.request(f"/tiles/{PAGE}/1/0/0.png", headers={"If-None-Match": headers["etag"]})
    assert (status, rest, again["etag"]) == (304, b"", headers["etag"])
    other = server.request(f"/tiles/{PAGE}/1/0/0.png?palette=codes")[1]["etag"]
    assert other != headers["etag"]
    assert server.request(f"/tiles/{PAGE}/1/0/0.png", headers={"If-None-Match": other})[0] == 200
    status, head, nothing = server.request(f"/tiles/{PAGE}/1/0/0.png", method="HEAD")
    assert (status, nothing, head["content-length"], head["etag"]) == (200, b"", str(len(body)), headers["etag"])
    status, head, nothing = server.request("/api/where?n=7", method="HEAD")
    assert status == 200 and nothing == b"" and head["content-type"] == "application/json; charset=utf-8"


def test_one_build_for_many_requests_of_a_new_page(server):
    import concurrent.futures
    page = 10**18 // NUMBERS_PER_PAGE + 17
    before = int(server.json("/api/stats")["pages_built"])
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        got = list(pool.map(lambda i: server.request(f"/tiles/{page}/0/{i % 3}/{i % 2}.png")[0], range(8)))
    assert got == [200] * 8
    assert int(server.json("/api/stats")["pages_built"]) == before + 1


def test_static_files(server):
    checks = [("/leaflet/leaflet.js", "text/javascript; charset=utf-8", "/usr/share/javascript/leaflet/leaflet.js"),
              ("/leaflet/leaflet.css", "text/css; charset=utf-8", "/usr/share/javascript/leaflet/leaflet.css"),
              ("/leaflet/images/marker-icon.png", "image/png", "/usr/share/javascript/leaflet/images/marker-icon.png"),
              ("/chartjs/chart.min.js", "text/javascript; charset=utf-8", "/usr/share/javascript/chart.js/chart.min.js")]
    for path, kind, file in checks:
        status, headers, body = server.request(path)
        with open(file, "rb") as f:
            assert (status, headers["content-type"], body) == (200, kind, f.read()), path
        assert server.request(path, headers={"If-None-Match": headers["etag"]})[0] == 304
    status, headers, body = server.request("/licenses")
    assert status == 200 and headers["content-type"] == "text/plain; charset=utf-8"
    assert b"Vladimir Agafonkin" in body and b"BSD-2-clause" in body
    assert b"Chart.js Contributors" in body and b"Expat" in body
    web = os.path.join(os.environ.get("ZEMTAR_SOURCE_DIR", ""), "src", "serve", "web", "index.html")
    status, headers, body = server.request("/")
    if os.path.exists(web):
        with open(web, "rb") as f:
            assert (status, headers["content-type"], body) == (200, "text/html; charset=utf-8", f.read())


def test_geometry_js_is_the_pages_layout(server):
    """The page's geometry.js, written from the C++ constants at build time, says what this
    test knows of the layout and of the longest gap, and it opens on the first prime of a
    quadruplet primesieve finds."""
    status, headers, body = server.request("/static/geometry.js")
    assert status == 200 and headers["content-type"] == "text/javascript; charset=utf-8"
    values = {}
    for line in body.decode().splitlines():
        if line.startswith("export const "):
            name, _, value = line[len("export const "):].rstrip(";").partition(" = ")
            values[name] = value
    assert values == {
        "PAGE_WIDTH": "640", "PAGE_ROWS": "469", "GROUPS_PER_ROW": "320", "GROUPS_PER_PAGE": str(NUMBERS_PER_PAGE // 30),
        "NUMBERS_PER_PIXEL": "15", "PER_PAGE": f"{NUMBERS_PER_PAGE}n", "PER_GROUP": "30n",
        "OFFSETS": "Object.freeze([" + ", ".join(map(str, OFFSETS)) + "])",
        "LAST_PAGE": f"{WIDE_LAST_PAGE}n", "LAST_NUMBER": f"{WIDE_LAST_NUMBER}n", "START": values.get("START", "missing"),
        # The last maximal gap below 2^64, as the published table has it.
        "LARGEST_GAP": str(published_maximal_gaps()[-1][0]), "LARGEST_GAP_PRIME": f"{published_maximal_gaps()[-1][1]}n",
    }
    start = int(values["START"].rstrip("n"))
    quadruplets = [[int(x) for x in line.strip("()").split(", ")]
                   for line in run("primesieve", str(start - 30), str(start + 30), "-p4").splitlines()]
    assert [start, start + 2, start + 6, start + 8] in quadruplets
    assert server.request("/static/geometry.js", headers={"If-None-Match": headers["etag"]})[0] == 304


# ---------------------------------------------------------------- bad requests


def raw(server, data, timeout=20):
    """The status line of the answer to raw bytes, read until the answer is whole."""
    s = socket.create_connection(("127.0.0.1", server.port), timeout=timeout)
    try:
        s.sendall(data)
        got = b""
        while b"\r\n\r\n" not in got:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        head, _, body = got.partition(b"\r\n\r\n")
        length = [int(line.split(b":")[1]) for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")]
        while length and len(body) < length[0]:
            chunk = s.recv(65536)
            if not chunk:
                break
            body += chunk
        return int(head.split(b" ")[1]), head, body
    finally:
        s.close()


BAD = [
    ("/tiles/-1/0/0/0.png", 400), ("/tiles/0/99/0/0.png", 404), ("/tiles/0/0/3/0.png", 404),
    ("/tiles/+1/0/0/0.png", 400), ("/tiles/0/0/0/0.png?palette=rainbow", 400), ("/tiles/0/0/0/0.gif", 404),
    (f"/tiles/{WIDE_LAST_PAGE + 1}/0/0/0.png", 404), ("/tiles/99999999999999999999999/0/0/0.png", 404),
    (f"/api/where?n={PSI13}", 404), (f"/api/where?n={WIDE_LAST_NUMBER + 1}", 404), ("/api/where?n=1e999", 404),
    ("/api/where?n=abc", 400), ("/api/where?n=-5", 400), ("/api/where", 400),
    ("/api/pi?n=18446744073709551616", 404), (f"/api/page/{WIDE_LAST_PAGE + 1}", 404), ("/api/page/x", 400),
    ("/api/group/0/150000", 404), ("/api/group/0/-1", 400),
    (f"/api/group/{WIDE_LAST_PAGE}/{(WIDE_LAST_NUMBER - WIDE_LAST_PAGE * NUMBERS_PER_PAGE) // 30 + 1}", 404),
    ("/api/find?pattern=gap&k=0", 400), ("/api/find?pattern=gap", 400), ("/api/find?pattern=twin&k=2", 400),
    ("/api/find?pattern=twin&count=1001", 400), ("/api/find?pattern=twin&count=0", 400),
    ("/api/find?pattern=records", 400), ("/api/find?pattern=twin&backward=maybe", 400),
    (f"/api/find?pattern=twin&from={PSI13}", 400),
    ("/static/..%2f..%2fetc%2fpasswd", 404), ("/static/%2e%2e/%2e%2e/etc/passwd", 404), ("/leaflet/../../etc/passwd", 404),
    ("/nothing", 404),
]


@pytest.mark.parametrize("path,status", BAD)
def test_bad_requests(server, path, status):
    got, headers, body = server.request(path)
    assert got == status, (path, body)
    assert headers["content-type"] == "application/json; charset=utf-8"
    assert isinstance(json.loads(body)["error"], str)
    assert server.json("/api/where?n=7")["prime"] is True


# A gap longer than the last maximal gap below 2^64 is refused at once down from below
# it, naming that gap, not searched for to 0 or the search's time limit.
def test_a_gap_longer_than_any_below_2_64_is_refused_at_once(server):
    table = os.path.join(os.environ.get("ZEMTAR_SOURCE_DIR", ""), "data", "maximal-gaps-below-2-64.txt")
    with open(table) as f:
        gap, prime = [line.split() for line in f if line.strip() and not line.startswith("#")][-1]
    for k in (int(gap) + 1, int(gap) + 2, 10**6):
        said = server.json(f"/api/find?pattern=gap&k={k}&from=1e18&backward=1", status=400)["error"]
        assert said == f"k: no gap of {k} or more lies below 2^64: the largest is {gap}, after {prime}", said
    assert server.json("/api/stats")["searches_running"] == "0"


# The patterns a refused one is told are exactly those find answers, the pairs too.
def test_a_refused_pattern_names_every_pattern_find_takes(server):
    said = server.json("/api/find?pattern=records", status=400)["error"]
    named = re.search(r"is none of (.*)$", said).group(1).replace(" and ", ", ").split(", ")
    assert set(named) == {"twin", "triplet", "quadruplet", "quintuplet", "sextuplet", "cousin", "sexy", "gap"}, said
    for pattern in named:
        got = server.json(f"/api/find?pattern={pattern}&count=1" + ("&k=2" if pattern == "gap" else ""))
        assert got["pattern"] == pattern and len(got["hits"]) == 1, got


@pytest.mark.parametrize("data,status", [
    (b"POST /api/where?n=7 HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 405),
    (b"DELETE /tiles/0/0/0/0.png HTTP/1.1\r\nHost: a\r\n\r\n", 405),
    (b"BREW /api/stats HTTP/1.1\r\nHost: a\r\n\r\n", 405),
    (b"GET /api/stats HTTP/1.1\r\nHost: a\r\nX-Big: " + b"a" * 100_000 + b"\r\n\r\n", 413),
    (b"GET /api/stats HTTP/1.1\r\nHost: a\r\n" + b"".join(b"X-%d: %s\r\n" % (i, b"a" * 1000) for i in range(100)) + b"\r\n", 413),
    (b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\nHost: a\r\n\r\n", 413),
    (b"GET /\x01 HTTP/9.9\r\nHost: a\r\n\r\n", 400),
], ids=["post", "delete", "brew", "100kB-header", "100-headers", "9kB-path", "bad-request-line"])
def test_bad_requests_on_the_wire(server, data, status):
    got, head, body = raw(server, data)
    assert got == status, head
    assert json.loads(body)["error"]
    if status == 405:
        assert b"\r\nAllow: GET, HEAD" in head
    assert server.json("/api/where?n=7")["prime"] is True


# No answer is ever a part of its body: one range gets the whole tile with 200, several
# get 416 and no multipart body (a header of 1,000 ranges would make one of their sum).
@pytest.mark.parametrize("ranges,status", [
    ("bytes=0-99", 200), ("bytes=-100", 200), ("bytes=0-1,2-3", 416),
    ("bytes=" + ",".join(f"{i}-{i}" for i in range(1000)), 416),
], ids=["one", "suffix", "two", "1000"])
def test_ranges_are_never_served_in_part(server, ranges, status):
    _, plain_headers, whole = server.request("/tiles/7/0/0/0.png")
    got, headers, body = server.request("/tiles/7/0/0/0.png", headers={"Range": ranges})
    assert got == status, (ranges[:40], headers)
    assert headers.get("accept-ranges") == "none"
    assert "content-range" not in headers
    if status == 200:
        assert body == whole and headers["etag"] == plain_headers["etag"]
    else:
        assert headers["content-type"] == "application/json; charset=utf-8"
        assert json.loads(body)["error"] and len(body) < 200
    assert server.json("/api/where?n=7")["prime"] is True


# ---------------------------------------------------------------- stopping


# A flood of requests for new pages near 2^64, each a build of a second or more, holds
# no more than half the server's 128 connection threads: the rest are told to come back
# (503, Retry-After) at once, a page that is built is served meanwhile, and clients that
# leave give up their places.
def test_a_flood_of_new_pages_leaves_built_pages_served(atlas):
    s = Server(atlas)
    flood = []
    try:
        assert s.request("/tiles/7/0/0/0.png")[0] == 200
        for i in range(100):
            c = socket.create_connection(("127.0.0.1", s.port), timeout=30)
            c.sendall(b"GET /tiles/%d/0/0/0.png HTTP/1.1\r\nHost: a\r\n\r\n" % (LAST_PAGE - i))
            flood.append(c)
        # The waiting ones stay unanswered; those past the bound are answered at once.
        told, deadline = 0, time.monotonic() + 30
        waiting = list(flood)
        while (told == 0 or len(waiting) > 64) and time.monotonic() < deadline:
            ready, _, _ = select.select(waiting, [], [], 1)
            for c in ready:
                head = c.recv(4096)
                waiting.remove(c)
                if head.startswith(b"HTTP/1.1 503") and b"Retry-After: 5" in head:
                    told += 1
        assert told >= 1 and len(waiting) <= 64, (told, len(waiting))
        assert waiting, "every page of the flood was built before the test could look"
        status, _, _ = s.request("/tiles/7/0/1/0.png", timeout=20)
        assert status == 200
    finally:
        for c in flood:
            c.close()
    # The flood's clients have gone and give up their places: a page near 10^12 is soon
    # built for the next one, who may be told to come back until they have.
    deadline = time.monotonic() + 60
    while True:
        status, headers, body = s.request("/api/page/222222")
        if status == 200:
            break
        assert status == 503 and headers.get("retry-after") == "5", (status, body)
        assert time.monotonic() < deadline, "the flood's places were never given up"
        time.sleep(0.05)
    assert json.loads(body)["page"] == "222222"
    assert s.stop() == 0



def cpu_seconds(pid):
    """The user and system time of a process so far, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# A count of the primes below 5 * 10^17, far from every published count, takes
# primecount many seconds on every core it is given: the server gives it no more than
# its own -j 2. Measured over two seconds of the
# count, the process's CPU time stays within two cores (a loaded machine gives less).
def test_a_count_takes_no_more_cores_than_the_server(atlas):
    s = Server(atlas)
    try:
        status, _, body = s.request("/api/pi?n=5e17")
        assert status == 202 and json.loads(body)["counting"] is True, body
        start, before = time.monotonic(), cpu_seconds(s.proc.pid)
        time.sleep(2)
        used, spent = cpu_seconds(s.proc.pid) - before, time.monotonic() - start
        assert used <= 2 * spent * 1.25 + 0.2, (used, spent)
    finally:
        assert s.stop() == 0



def test_a_client_that_leaves_stops_its_search_and_signals_end_it(atlas):
    s = Server(atlas, "--find-seconds", "120")
    try:
        conn = socket.create_connection(("127.0.0.1", s.port), timeout=10)
        conn.sendall(b"GET /api/find?pattern=gap&k=1500&from=1e18 HTTP/1.1\r\nHost: a\r\n\r\n")
        s.poll("/api/stats", lambda v: v["searches_running"] == "1", seconds=30)
        conn.close()
        got = s.poll("/api/stats", lambda v: v["searches_running"] == "0", seconds=30)
        assert got["searches_left_by_client"] == "1" and got["searches_timed_out"] == "0"
    finally:
        assert s.stop(signal.SIGINT) == 0


def test_sigterm_while_a_page_is_built(atlas):
    s = Server(atlas)
    conn = socket.create_connection(("127.0.0.1", s.port), timeout=10)
    conn.sendall(b"GET /tiles/4099276460823/0/0/0.png HTTP/1.1\r\nHost: a\r\n\r\n")
    assert s.stop(signal.SIGTERM) == 0
    conn.close()


@pytest.mark.parametrize("extra,message,status", [
    # The running server holds its port; another one there must not start as if it were free.
    (lambda s: ["--port", str(s.port)], lambda s: b"cannot listen on 127.0.0.1:%d: Address already in use" % s.port, 1),
    # An index named that is not there is a bad argument.
    (lambda s: ["--port", "0", "--db", "/nonexistent/atlas.sqlite"], lambda s: b"there is no index /nonexistent/atlas.sqlite", 2),
])
def test_what_cannot_be_served_fails_at_start_and_says_so(server, atlas, extra, message, status):
    second = subprocess.run([ZEMTAR, "serve", "-d", atlas, *extra(server)], capture_output=True, timeout=30)
    assert second.returncode == status, second
    assert message(server) in second.stderr, second.stderr
    assert second.stdout == b""
    assert server.json("/api/pi?n=100")["pi"] == "25"  # the first goes on
