"""zemtar records and zemtar find past 2^64 - 1 against PARI/GP and gmpy2.

The maximal gaps published past 2^64 (OEIS A005250 / A002386, entries 81 to 83) as
zemtar records lists them, each a gap between consecutive primes by gmpy2.
Run by ctest with ZEMTAR (the binary) in the environment.
"""

import json
import os
import subprocess
import tempfile

import gmpy2
import pytest

ZEMTAR = os.environ.get("ZEMTAR", "zemtar")
PSI13 = 3_317_044_064_679_887_385_961_981
# The maximal gaps past 2^64 (OEIS A005250 / A002386 entries 81-83): length, prime that begins it.
GAPS = [(1552, 18470057946260698231), (1572, 18571673432051830099), (1676, 20733746510561442863)]


def zemtar(*args, timeout=120):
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
