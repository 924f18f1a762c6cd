"""Searches from the page: the next and previous twin, quadruplet and gap, by button
and by key, each hit as primesieve finds it; a running search can be stopped."""

import json
import os
import sys
import urllib.request

import pytest
from selenium.webdriver.common.action_chains import ActionChains

from conftest import PER_PAGE, grouped, primes_between, tuplets_from

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from published import maximal_gaps as published  # noqa: E402

N = 1_000_000_000_039
E12 = 10**12


def stats(server):
    with urllib.request.urlopen(server.url + "api/stats", timeout=10) as answer:
        return json.load(answer)


def next_quadruplet():
    return tuplets_from(E12 + 1, E12 + 10**7, 4)[0]


def expected_hit(start, kind, backward, k=None):
    """The hit by primesieve: constellations whose first prime is at least start + 1
    (at most start - 1 backwards); for gaps, consecutive primes at least k apart."""
    if kind == "gap":
        primes = primes_between(start - 10**6, start + 10**6)
        gaps = [(p, q) for p, q in zip(primes, primes[1:]) if q - p >= k]
        return [p_q for p_q in gaps if p_q[0] <= start - 1][-1] if backward else \
            [p_q for p_q in gaps if p_q[0] >= start + 1][0]
    size = {"twin": 2, "quadruplet": 4}[kind]
    if backward:
        return tuplets_from(start - 10**7, start - 1, size)[-1]
    return tuplets_from(start + 1, start + 10**7, size)[0]


CASES = [
    # start, what is pressed, kind, backward
    (E12, ("button", "next-quad"), "quadruplet", False),
    (next_quadruplet, ("key", "N"), "quadruplet", True),
    (N, ("key", "t"), "twin", False),
    (N, ("button", "prev-twin"), "twin", True),
    (N, ("button", "next-gap"), "gap", False),
    (N, ("key", "L"), "gap", True),
    # An odd least gap is a fair question: the first gap of at least 3 is even, as primesieve finds.
    (N, ("button", "next-gap"), "gap3", False),
]


@pytest.mark.parametrize("start,press,kind,backward", CASES)
def test_a_search_goes_to_the_hit_primesieve_finds(server, browser, start, press, kind, backward):
    if callable(start):
        start = start()[0]
    browser.open(server.url + f"#n={start}&z=3")
    browser.settled(n=str(start))
    k = 3 if kind == "gap3" else 200
    kind = "gap" if kind == "gap3" else kind
    if kind == "gap":
        browser.element("gap-k").clear()
        browser.element("gap-k").send_keys(str(k))
    hit = expected_hit(start, kind, backward, k=k)
    if press[0] == "button":
        browser.element(press[1]).click()
    else:
        browser.js("document.getElementById('map').focus()")
        ActionChains(browser.driver).send_keys(press[1]).perform()
    first = hit[0]
    browser.settled(n=str(first), search="idle", tileUrl=f"/tiles/{first // PER_PAGE}/{{z}}/{{x}}/{{y}}.png")
    if kind == "gap":
        words = f"Lücke {grouped(hit[1] - hit[0])}: {grouped(hit[0])} bis {grouped(hit[1])}"
    else:
        words = ("Vierling " if kind == "quadruplet" else "Primzahlzwilling ") + grouped(first) + \
            "".join(f" +{m - first}" for m in hit[1:])
    assert browser.text("message") == words
    assert browser.hash_params() == {"n": str(first), "z": "3"}
    assert browser.text("number") == grouped(first)
    if press == ("button", "next-quad"):
        browser.screenshot_for_readme()


def test_a_running_search_stops_and_the_view_stays(server, browser):
    browser.open(server.url + f"#n={N}&z=2")
    browser.settled(n=str(N))
    # The first gap of 1000 lies past 10^15: a search far longer than this test.
    browser.element("gap-k").clear()
    browser.element("gap-k").send_keys("1000")
    browser.element("next-gap").click()
    browser.wait(lambda: browser.state()["search"] == "running" and browser.element("stop").is_enabled(),
                 "the search did not start")
    assert browser.text("message") == f"Suche Lücke nach {grouped(N)} …"
    left = int(stats(server)["searches_left_by_client"])
    browser.element("stop").click()
    browser.wait(lambda: browser.text("message") == "Suche abgebrochen", "the search was not stopped")
    # Stopping closed the request: the server's search ended with its client.
    browser.wait(lambda: stats(server)["searches_running"] == "0" and
                 int(stats(server)["searches_left_by_client"]) == left + 1, "the server's search goes on")
    assert browser.state()["search"] == "idle"
    assert not browser.element("stop").is_enabled()
    assert browser.hash_params() == {"n": str(N), "z": "2"}
    # The server answers the next search at once.
    browser.js("document.getElementById('map').focus()")
    ActionChains(browser.driver).send_keys("t").perform()
    twin = expected_hit(N, "twin", False)
    browser.settled(n=str(twin[0]), search="idle")


def test_a_gap_the_maximal_gaps_rule_out_is_refused_at_once(server, browser):
    """A gap longer than the last maximal gap, or one whose first occurrence lies above
    the start of a backward search, is refused by the server at once and worded here;
    the gap input's hint names the longest gap below 2^64."""
    largest, after = published()[-1]
    first, at = next((g, p) for g, p in published() if g >= 1000)
    browser.open(server.url + f"#n={N}&z=2")
    browser.settled(n=str(N))
    assert browser.element("gap-k").get_attribute("title") == \
        f"Eine ganze Zahl ab 1; keine Lücke zwischen Primzahlen unter 2^64 ist länger als {grouped(largest)} " \
        f"(nach {grouped(after)})"
    timed_out = stats(server)["searches_timed_out"]
    cases = [
        ("prev-gap", largest + 2, f"Suche nicht möglich: keine Lücke von {grouped(largest + 2)} oder mehr liegt unter "
                                  f"2^64: die größte ist {grouped(largest)}, nach {grouped(after)}"),
        ("prev-gap", 1000, f"Suche nicht möglich: keine Lücke von 1.000 oder mehr beginnt bei oder unter "
                           f"{grouped(N - 1)}: die erste ist {grouped(first)}, nach {grouped(at)}"),
    ]
    for button, k, words in cases:
        browser.element("gap-k").clear()
        browser.element("gap-k").send_keys(str(k))
        browser.element(button).click()
        browser.wait(lambda: browser.text("message") == words, f"{button} {k}: {browser.text('message')}")
        assert browser.state()["search"] == "idle"
        assert browser.hash_params() == {"n": str(N), "z": "2"}
    assert stats(server)["searches_timed_out"] == timed_out
    # Forwards the search goes on past 2^64 - 1, to the first published maximal gap past it that long.
    p, gap = 18470057946260698231, 1552
    browser.element("gap-k").clear()
    browser.element("gap-k").send_keys(str(largest + 2))
    browser.element("next-gap").click()
    browser.settled(n=str(p), search="idle")
    assert browser.text("message") == f"Lücke {grouped(gap)}: {grouped(p)} bis {grouped(p + gap)}"
    # In English the hint's numbers are grouped the English way.
    browser.open(server.url + f"#n={N}&z=2&lang=en")
    english = f"A whole number from 1 on; no gap between primes below 2^64 is longer than {largest:,} (after {after:,})"
    browser.wait(lambda: browser.element("gap-k").get_attribute("title") == english,
                 f"the hint is not in English: {browser.element('gap-k').get_attribute('title')}")
