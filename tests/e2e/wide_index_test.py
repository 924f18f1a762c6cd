"""zemtar index build, show and merge for pages past 2^64 - 1, and stats --expected there.

Rows of pages near 10^20 against PARI's forprime over the same numbers; the crossing page's
row, whole, against PARI and primesieve; an index written before the atlas went past 2^64,
its crossing page cut at 2^64 - 1 (made here with sqlite3 from primesieve's primes), shown
as it always was, refused as the whole page and rebuilt whole, its old row left as it was;
a build stopped by Ctrl+C soon, its rows whole; the predictions of stats
--expected past 2^64 against PARI's integral.
Run by ctest with ZEMTAR (the binary) in the environment.
"""

import csv
import io
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wide_pages_test import CROSSING, FORMS, NEAR_1E20, PER_PAGE, figures_of, zemtar  # noqa: E402

KEYS = ["primes", "twins", "triplets", "quadruplets", "quintuplets", "sextuplets", "max_gap", "max_gap_start",
        "first_prime", "last_prime"]
HEADER = "         page         first number   primes   twins triplets quadr. quint.  sext.   gap            gap after\n"


def csv_row(done):
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    assert len(rows) == 1
    return rows[0]


def cut_figures():
    """The crossing page as indexes held it before: primesieve's primes up to 2^64 - 1, every pattern and gap ending there."""
    lo = CROSSING * PER_PAGE
    out = subprocess.run(["primesieve", str(lo), str(2**64 - 1), "-p"], capture_output=True, text=True, check=True,
                         timeout=120).stdout
    primes = [int(x) for x in out.split()]
    members = set(primes)
    fig = {"primes": len(primes), "first_prime": primes[0], "last_prime": primes[-1]}
    for name, forms in FORMS.items():
        fig[name] = sum(any(all(p + o in members for o in form) for form in forms) for p in primes)
    gaps = [(primes[i + 1] - p, p) for i, p in enumerate(primes[:-1])]
    fig["max_gap"] = max(g for g, _ in gaps)
    fig["max_gap_start"] = min(p for g, p in gaps if g == fig["max_gap"])
    return fig


def old_index(path, fig):
    """An index as the program wrote it before the atlas went past 2^64, with the one row of the cut crossing page."""
    db = sqlite3.connect(path)
    columns = ", ".join(f"{k} INTEGER NOT NULL" for k in KEYS)
    db.executescript(f"PRAGMA application_id=1514491220; PRAGMA user_version=1; "
                     f"CREATE TABLE pages (page INTEGER PRIMARY KEY, {columns});")
    signed = [v - 2**64 if v >= 2**63 else v for v in (fig[k] for k in KEYS)]  # two's complement above 2^63
    db.execute(f"INSERT INTO pages VALUES ({', '.join('?' * 11)})", [CROSSING, *signed])
    db.commit()
    db.close()
    return [CROSSING, *signed]


def test_old_index_read_as_before_and_its_crossing_page_rebuilt_whole():
    cut = cut_figures()
    assert cut["last_prime"] == 18446744073709551557
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "old.sqlite")
        stored = old_index(path, cut)
        lo = CROSSING * PER_PAGE
        expected_row = (f"{CROSSING:>13} {lo:>20} {cut['primes']:>8} {cut['twins']:>7} {cut['triplets']:>8} "
                        f"{cut['quadruplets']:>6} {cut['quintuplets']:>6} {cut['sextuplets']:>6} {cut['max_gap']:>5} "
                        f"{cut['max_gap_start']:>20}\n")
        shown = zemtar("index", "show", "--db", path, "--top", "gaps", "1")
        assert (shown.returncode, shown.stdout) == (0, HEADER + expected_row), shown.stderr
        summary = zemtar("index", "show", "--db", path)
        assert summary.stdout == (f"1 pages ({CROSSING} to {CROSSING}): {cut['primes']} primes, {cut['twins']} twins, "
                                  f"{cut['quadruplets']} quadruplets, largest gap {cut['max_gap']} after "
                                  f"{cut['max_gap_start']}\n")
        # As the whole page the cut row is refused in words, never shown.
        whole = zemtar("index", "show", "--db", path, "--page", CROSSING)
        assert whole.returncode == 1 and whole.stdout == ""
        assert "only as it was written when the atlas ended at 2^64 - 1" in whole.stderr
        built = zemtar("index", "build", CROSSING, "--db", path, "-q")
        assert (built.returncode, built.stdout) == (0, f"1 pages added, 0 already in {path}\n"), built.stderr
        row = csv_row(zemtar("index", "show", "--db", path, "--page", CROSSING, "--csv"))
        _, hi, fig = figures_of(CROSSING)
        assert int(row["last_number"]) == hi == 18_446_744_073_712_499_999
        for key, value in fig.items():
            if key in KEYS:
                assert int(row[key]) == value, key
        # Among the top pages the whole row stands in the place of the cut one.
        top = csv_row(zemtar("index", "show", "--db", path, "--top", "gaps", "1", "--csv"))
        assert (int(top["page"]), int(top["last_number"]), int(top["max_gap"])) == (CROSSING, hi, fig["max_gap"])
        # primesieve's primes below 2^64 and PARI's from 2^64 on make the whole page's count.
        above = subprocess.run(["gp", "-q", "-f"], input=f"c=0;forprime(p=2^64,{hi},c++);print(c)\n",
                               capture_output=True, text=True, check=True, timeout=120).stdout
        assert int(row["primes"]) == cut["primes"] + int(above)
        # The old row is left byte for byte as it was, in the table the old program reads.
        db = sqlite3.connect(path)
        assert list(db.execute("SELECT * FROM pages")) == [tuple(stored)]
        assert db.execute("SELECT sql FROM sqlite_master WHERE name = 'pages'").fetchone()[0].startswith(
            "CREATE TABLE pages (page INTEGER PRIMARY KEY, primes INTEGER NOT NULL, twins")
        assert db.execute("PRAGMA user_version").fetchone()[0] == 1
        db.close()


def test_rows_near_1e20_against_pari_and_merged():
    pages = [NEAR_1E20, NEAR_1E20 + 1, NEAR_1E20 + 2]
    with tempfile.TemporaryDirectory() as folder:
        a, b, merged = (os.path.join(folder, n) for n in ("a.sqlite", "b.sqlite", "m.sqlite"))
        assert zemtar("index", "build", f"{pages[0]}-{pages[1]}", "--db", a, "--part", "-q").returncode == 0
        assert zemtar("index", "build", pages[2], "--db", b, "--part", "-q").returncode == 0
        other = zemtar("index", "build", pages[2] + 1, "--db", b, "--part", "-q")
        assert other.returncode == 1 and f"is the part for pages {pages[2]}-{pages[2]}" in other.stderr
        done = zemtar("index", "merge", merged, a, b)
        assert (done.returncode, done.stdout) == (0, f"3 pages merged into {merged}\n"), done.stderr
        # A part lost shows as pages no part holds.
        lost = zemtar("index", "merge", os.path.join(folder, "lost.sqlite"), a, "--pages", f"{pages[0]}-{pages[2]}")
        assert lost.returncode == 1
        assert lost.stderr == f"zemtar index merge: 1 pages of {pages[0]}-{pages[2]} are in no part: {pages[2]}\n"
        figures = [figures_of(p)[2] for p in pages]
        for page, fig in zip(pages, figures):
            row = csv_row(zemtar("index", "show", "--db", merged, "--page", page, "--csv"))
            for key in KEYS:
                assert int(row[key]) == fig[key], (page, key)
        largest = max(figures, key=lambda f: (f["max_gap"], -f["max_gap_start"]))
        summary = zemtar("index", "show", "--db", merged)
        assert summary.stdout == (f"3 pages past 2^64 - 1 ({pages[0]} to {pages[2]}): "
                                  f"{sum(f['primes'] for f in figures)} primes, {sum(f['twins'] for f in figures)} twins, "
                                  f"{sum(f['quadruplets'] for f in figures)} quadruplets, largest gap "
                                  f"{largest['max_gap']} after {largest['max_gap_start']}\n")
        summary = json.loads(zemtar("index", "show", "--db", merged, "--json").stdout)
        assert summary["pages"] == "0" and summary["past_2_64"]["pages"] == "3"
        assert summary["past_2_64"]["last_prime"] == str(figures[2]["last_prime"])
        assert summary["past_2_64"]["primes"] == str(sum(f["primes"] for f in figures))


def wide_rows(path):
    try:
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
        rows = [r[0] for r in db.execute("SELECT page FROM wide_pages ORDER BY page")]
        db.close()
        return rows
    except sqlite3.Error:
        return []


def test_a_stopped_build_ends_soon_and_keeps_whole_rows():
    first = NEAR_1E20 + 100
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "i.sqlite")
        build = subprocess.Popen([os.environ.get("ZEMTAR", "zemtar"), "index", "build", f"{first}-{first + 5000}", "--db",
                                  path, "-q", "-j", "2"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            deadline = time.monotonic() + 120
            while not wide_rows(path) and build.poll() is None and time.monotonic() < deadline:
                time.sleep(0.05)
            assert wide_rows(path), "no batch was written"
            build.send_signal(signal.SIGINT)
            asked = time.monotonic()
            out, err = build.communicate(timeout=30)
            took = time.monotonic() - asked
        finally:
            if build.poll() is None:
                build.kill()
                build.wait()
        assert build.returncode == 130, err
        # A tenth of a second on an idle machine (measured by hand); the bound holds on a
        # machine loaded four times over and under the sanitizers, and still tells a stop
        # that waits for the build's end (minutes).
        assert took < 10.0, took
        rows = wide_rows(path)
        assert f"stopped after {len(rows)} new rows" in err
        assert rows == list(range(first, first + len(rows)))
        row = csv_row(zemtar("index", "show", "--db", path, "--page", first, "--csv"))
        fig = figures_of(first)[2]
        assert [int(row[k]) for k in KEYS] == [fig[k] for k in KEYS]


def test_stats_expected_past_2_64_against_pari():
    lo = NEAR_1E20 * PER_PAGE
    hi = lo + PER_PAGE - 1
    row = csv_row(zemtar("stats", NEAR_1E20, "--expected", "--csv"))
    pari = subprocess.run(["gp", "-q", "-f"], input=f"default(realprecision, 40);print(intnum(t={lo},{hi},1/log(t)))\n",
                          capture_output=True, text=True, check=True, timeout=60).stdout
    assert float(row["primes_expected"]) == pytest.approx(float(pari), abs=0.05)
    assert abs(float(row["primes_ratio"]) - 1) < 0.02
    assert abs(float(row["twins_ratio"]) - 1) < 0.1
    assert float(row["primes_ratio"]) == pytest.approx(int(row["primes"]) / float(row["primes_expected"]), abs=1e-4)
