"""The predictions past 2^64 - 1 against PARI/GP.

The integral of dt / ln^k t over a page near 10^20, near 10^24 and below psi13, and over a
wide range, against PARI's intnum at 50 digits; a page's predictions (Expectation::AddWide)
against PARI's integrals times the Hardy-Littlewood constants PARI computes itself, the
small primes one by one and the rest by prodeulerrat. Long double's f(hi) - f(lo) would be
off by up to 6 % near 10^24; the width taken apart keeps 15 digits.
Run by ctest with THEORY_PROBE (the probe program) in the environment.
"""

import math
import os
import subprocess

import pytest

PROBE = os.environ.get("THEORY_PROBE", "theory_wide_probe")
PER_PAGE = 4_500_000
PSI13 = 3_317_044_064_679_887_385_961_981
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


def gp(script):
    done = subprocess.run(["gp", "-q", "-f"], input="default(realprecision, 50);\n" + script, capture_output=True, text=True, timeout=300,
                          check=True)
    return [float(x) for x in done.stdout.replace(" E", "E").split()]


def probe(lines):
    done = subprocess.run([PROBE], input="".join(line + "\n" for line in lines), capture_output=True, text=True,
                          timeout=60, check=True)
    return done.stdout.split("\n")


@pytest.mark.parametrize("lo,width", [(10**20, PER_PAGE), (10**24, PER_PAGE), (PSI13 - PER_PAGE, PER_PAGE - 1),
                                      (10**23, 10**22), (2**64, 1)])
@pytest.mark.parametrize("k", [1, 2, 4, 6])
def test_integral_against_intnum(lo, width, k):
    mine = float(probe([f"{k} {lo} {width}"])[0])
    pari = gp(f"print(intnum(t={lo},{lo + width},1/log(t)^{k}))\n")[0]
    assert mine == pytest.approx(pari, rel=1e-15, abs=0)


def singular_series(offsets):
    """PARI's S(H) for the tuple 0, offsets: the primes below 100 one by one, the rest as prodeulerrat's whole product."""
    h = (0, *offsets)
    k = len(h)
    small = f"prod(i=1,#primes(25),my(p=prime(i),w=#Set(vector({k},j,{list(h)}[j]%p)));(1-w/p)/(1-1/p)^{k})"
    return f"({small}*prodeulerrat((1-{k}/p)/(1-1/p)^{k},1,101))"


@pytest.mark.parametrize("page", [10**20 // PER_PAGE, 10**24 // PER_PAGE, (PSI13 - 1) // PER_PAGE])
def test_page_predictions_against_pari(page):
    lo = page * PER_PAGE
    hi = min(lo + PER_PAGE - 1, PSI13 - 1)
    got = dict(line.split() for line in probe([f"page {lo} {hi}"]) if line)
    script = f"print(intnum(t={lo},{hi},1/log(t)))\nprint(intnum(t={lo},{hi + 1},1/log(t)))\n"
    for name, forms in FORMS.items():
        k = len(forms[0]) + 1
        constant = "+".join(singular_series(form) for form in forms)
        script += f"print(({constant})*intnum(t={lo},{hi + 1},1/log(t)^{k}))\n"
    pari = gp(script)
    assert float(got["primes"]) == pytest.approx(pari[0], rel=1e-15, abs=0)
    for (name, _), value in zip(FORMS.items(), pari[2:]):
        # The constants are right to 12 digits (theory/constellations.h).
        assert float(got[name]) == pytest.approx(value, rel=1e-11, abs=0), name
    # Cramér's model over one page: N gaps (PARI's integral over lo .. hi + 1) of mean m (ln t at the page's middle) give a largest
    # gap of m (gamma + ln N + E1(N)), E1(N) below 10^-40000 here.
    mean = (math.log(lo) + math.log(hi + 1)) / 2
    assert float(got["max_gap"]) == pytest.approx(mean * (0.5772156649015329 + math.log(pari[1])), rel=1e-9, abs=0)
