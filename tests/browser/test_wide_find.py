"""Searches from the page past 2^64 - 1: from 10^20, typed into the go-to field, the next
and the previous twin are the ones PARI/GP finds (its primes past 2^64 are Baillie-PSW
probable primes, which no number below psi13 fools), shown digit for digit."""

import subprocess

import pytest
from selenium.webdriver.common.keys import Keys

from conftest import PER_PAGE, grouped

E20 = 10**20


def pari_twin(start, backward):
    """The first twin whose first prime lies after start (before it, backward), by PARI."""
    step = "precprime(p - 1)" if backward else "nextprime(p + 1)"
    first = "precprime(n - 1)" if backward else "nextprime(n + 1)"
    program = f"n = {start}; p = {first}; while(!isprime(p + 2), p = {step}); print(p)"
    return int(subprocess.run(["gp", "-q"], input=program, check=True, capture_output=True, text=True,
                              timeout=120).stdout.strip())


@pytest.mark.parametrize("button,backward", [("next-twin", False), ("prev-twin", True)])
def test_twins_from_10_20_are_paris_in_full(server, browser, button, backward):
    browser.open(server.url + "#n=7")
    browser.settled(n="7")
    box = browser.element("goto")
    box.clear()
    box.send_keys("10^20", Keys.ENTER)
    browser.settled(n=str(E20))
    first = pari_twin(E20, backward)
    browser.element(button).click()
    browser.settled(n=str(first), search="idle", tileUrl=f"/tiles/{first // PER_PAGE}/{{z}}/{{x}}/{{y}}.png")
    # Every digit of the hit: a JavaScript Number would have rounded it to 10^20.
    assert browser.text("message") == f"Primzahlzwilling {grouped(first)} +2"
    assert browser.text("number") == grouped(first)
    assert browser.hash_params()["n"] == str(first)
