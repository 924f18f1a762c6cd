"""zemtar build, verify, stats and export for pages past 2^64 - 1, against PARI/GP.

The figures of a page near 10^20 and of the last page below psi13 against PARI's
forprime over the same numbers (and the primes after them that finish the patterns
and the largest gap), counted here from PARI's list; a page built and verified, its
file damaged and found so, rebuilt; export's picture naming the page's numbers; and
the wrong inputs, refused in words with status 2.
Run by ctest with ZEMTAR (the binary) in the environment.
"""

import csv
import io
import os
import subprocess
import tempfile

import pytest

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
PER_PAGE = 4_500_000
PSI13 = 3_317_044_064_679_887_385_961_981
LAST_PAGE = (PSI13 - 1) // PER_PAGE
NEAR_1E20 = 10**20 // PER_PAGE
CROSSING = 2**64 // PER_PAGE  # the page that crosses 2^64, whole
# Each pattern's forms, as offsets from its first prime.
FORMS = {
    "twins": [(2,)],
    "triplets": [(2, 6), (4, 6)],
    "quadruplets": [(2, 6, 8)],
    "quintuplets": [(2, 6, 8, 12), (4, 6, 10, 12)],
    "sextuplets": [(4, 6, 10, 12, 16)],
    "cousins": [(4,)],
    "sexy": [(6,)],
}


def zemtar(*args):
    return subprocess.run([ZEMTAR, *map(str, args)], capture_output=True, text=True, timeout=300)


def pari_primes(lo, hi):
    """PARI's primes from lo to hi, and the primes after hi up to 16 past it and the first one."""
    script = f"forprime(p={lo},{hi},print(p));q=nextprime({hi}+1);while(q<={hi}+16,print(q);q=nextprime(q+1));print(q)\n"
    done = subprocess.run(["gp", "-q", "-f", "-s", "200000000"], input=script, capture_output=True, text=True, timeout=600,
                          check=True)
    return [int(x) for x in done.stdout.split()]


def figures_of(page):
    """The page's figures counted from PARI's primes, by the patterns' definitions."""
    lo = page * PER_PAGE
    hi = min(lo + PER_PAGE - 1, PSI13 - 1)
    primes = pari_primes(lo, hi)
    if hi == PSI13 - 1:
        primes = [p for p in primes if p < PSI13]
    members = set(primes)
    on_page = [p for p in primes if p <= hi]
    fig = {"primes": len(on_page), "first_prime": on_page[0], "last_prime": on_page[-1]}
    for name, forms in FORMS.items():
        fig[name] = sum(any(all(p + o in members for o in form) for form in forms) for p in on_page)
    gaps = [(primes[i + 1] - p, p) for i, p in enumerate(on_page) if i + 1 < len(primes)]
    fig["max_gap"] = max(g for g, _ in gaps)
    fig["max_gap_start"] = min(p for g, p in gaps if g == fig["max_gap"])
    return lo, hi, fig


@pytest.mark.parametrize("page", [CROSSING, NEAR_1E20, LAST_PAGE])
def test_stats_against_pari(page):
    done = zemtar("stats", page, "--csv")
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    assert len(rows) == 1
    lo, hi, fig = figures_of(page)
    row = rows[0]
    assert int(row["page"]) == page and int(row["first_number"]) == lo and int(row["last_number"]) == hi
    for key, value in fig.items():
        assert int(row[key]) == value, key


def test_build_verify_damage_rebuild_export():
    page = NEAR_1E20 + 3
    with tempfile.TemporaryDirectory() as folder:
        built = zemtar("build", page, "-d", folder, "-q")
        assert built.returncode == 0, built.stderr
        assert built.stdout == f"1 pages built, 0 already there, in {folder}\n"
        files = [os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs]
        assert [os.path.basename(f) for f in files] == [f"prime{page}.pcx"]
        checked = zemtar("verify", page, "-d", folder, "-q")
        assert checked.returncode == 0 and "all right" in checked.stdout
        with open(files[0], "r+b") as f:
            f.seek(5000)
            byte = f.read(1)
            f.seek(5000)
            f.write(bytes([byte[0] ^ 0x11]))
        damaged = zemtar("verify", page, "-d", folder, "-q")
        assert damaged.returncode == 1 and f"page {page}:" in damaged.stdout
        rebuilt = zemtar("build", page, "-d", folder, "-q")
        assert rebuilt.returncode == 0 and "rebuilt" in rebuilt.stderr
        assert zemtar("verify", page, "-d", folder, "-q").returncode == 0
        png = os.path.join(folder, "page.png")
        exported = zemtar("export", page, "-d", folder, "-o", png)
        assert exported.returncode == 0, exported.stderr
        with open(png, "rb") as f:
            data = f.read()
        assert b"zemtar:first\0" + str(page * PER_PAGE).encode() in data
        assert b"zemtar:last\0" + str(page * PER_PAGE + PER_PAGE - 1).encode() in data


@pytest.mark.parametrize(
    "args,words",
    [
        (["stats", LAST_PAGE + 1], f"beyond the last page {LAST_PAGE}"),
        (["build", f"{LAST_PAGE}-{LAST_PAGE + 1}"], f"beyond the last page {LAST_PAGE}"),
        (["stats", f"4099276460823-4099276460825"], "give them in two runs"),
        (["stats", "--at", str(PSI13)], "beyond psi13 - 1"),
    ],
)
def test_wrong_inputs_refused_in_words(args, words):
    done = zemtar(*args)
    assert done.returncode == 2
    assert words in done.stderr
