"""The web page past 2^64 - 1: going to 10^20 and to a prime past it shows the number,
its page and the primes beside it as PARI/GP has them (its primes past 2^64 are
Baillie-PSW probable primes, which no number below psi13 fools), and paging goes on
there; psi13 lies outside the atlas."""

import subprocess

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import PER_PAGE, grouped

PSI13 = 3_317_044_064_679_887_385_961_981


def gp(expression):
    return subprocess.run(["gp", "-q"], input=f"print({expression})", check=True, capture_output=True, text=True,
                          timeout=120).stdout.strip()


def type_into_goto(browser, text):
    box = browser.element("goto")
    box.clear()
    box.send_keys(text, Keys.ENTER)


def check_number(browser, n):
    """The panel names n, its page and range, whether it is prime and the primes beside it, as PARI says."""
    page = n // PER_PAGE
    assert browser.text("number") == grouped(n)
    assert browser.text("page") == f"Seite {grouped(page)}"
    assert browser.text("range") == f"Zahlen {grouped(page * PER_PAGE)} bis {grouped(page * PER_PAGE + PER_PAGE - 1)}"
    assert browser.text("prev-prime") == grouped(int(gp(f"precprime({n - 1})")))
    assert browser.text("next-prime") == grouped(int(gp(f"nextprime({n + 1})")))
    # No prime is counted past 2^64 - 1.
    if gp(f"isprime({n})") == "1":
        assert browser.text("number-info") == "Primzahl (nicht gezählt)"
    else:
        assert browser.text("number-info") in ("keine Primzahl", "durch 2, 3 oder 5 teilbar")


@pytest.mark.parametrize("text,n", [("10^20", 10**20), ("1e20+39", 10**20 + 39),
                                    ("100.000.000.000.000.000.039", 10**20 + 39), ("2^80+23", 2**80 + 23)])
def test_go_to_a_number_past_2_64(server, browser, text, n):
    browser.open(server.url + "#n=7")
    browser.settled(n="7")
    type_into_goto(browser, text)
    browser.settled(n=str(n), tileUrl=f"/tiles/{n // PER_PAGE}/{{z}}/{{x}}/{{y}}.png")
    assert browser.hash_params() == {"n": str(n), "z": "0"}
    assert browser.text("goto-msg") == f"Zahl {grouped(n)}"
    check_number(browser, n)
    # No count of the primes below the page is made past 2^64 - 1.
    assert browser.text("fig-before") == "nicht gezählt"


def test_paging_past_2_64(server, browser):
    n = 10**20
    browser.open(server.url + f"#n={n}&z=0")
    browser.settled(n=str(n))
    browser.js("document.getElementById('map').focus()")
    ActionChains(browser.driver).send_keys(Keys.PAGE_DOWN).perform()
    page = n // PER_PAGE + 1
    browser.settled(n=str(n + PER_PAGE), tileUrl=f"/tiles/{page}/{{z}}/{{x}}/{{y}}.png")
    check_number(browser, n + PER_PAGE)


@pytest.mark.parametrize("text", [str(PSI13), "2^82"])
def test_psi13_lies_outside_the_atlas(server, browser, text):
    browser.open(server.url + "#n=100000000000000000000&z=1")
    before = browser.hash_params()
    type_into_goto(browser, text)
    words = f"„{text}“ liegt außerhalb des Atlas (0 bis {grouped(PSI13 - 1)})"
    browser.wait(lambda: browser.text("goto-msg") == words, f"no message for {text!r}: {browser.text('goto-msg')!r}")
    assert browser.hash_params() == before
