"""The record gaps folded in the panel: the table is the published one (data/, OEIS
A005250 and A002386, read here on its own) with merits computed here, reached by the
keyboard; a row's link opens the map at the gap on the page that holds it, and its
Confirm button shows the server's check of the gap, as the primesieve program sees it,
in the language shown. The figures link to their OEIS entries."""

import math
import os
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import PER_PAGE, grouped, primes_between

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from published import maximal_gaps as published  # noqa: E402
from published import maximal_gaps_past_2_64 as published_past  # noqa: E402

SOURCE = os.environ.get("ZEMTAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
P, G = 1_693_182_318_746_371, 1132
START = 1_000_000_000_039


def merit(gap, prime, comma):
    text = f"{gap / math.log(prime):.2f}"
    return text.replace(".", ",") if comma else text


def open_records(server, browser):
    """The records opened with the R key from the map, their rows waited for."""
    browser.open(server.url + f"#n={START}")
    browser.js("document.getElementById('map').focus()")
    ActionChains(browser.driver).send_keys("r").perform()
    browser.wait(lambda: browser.js("return document.getElementById('records').dataset.state") == "done",
                 "the records were not loaded")
    assert browser.js("return document.activeElement === document.querySelector('#records-panel summary')")


def row_of(browser, prime):
    return browser.driver.find_element(By.CSS_SELECTOR, f"#records tr[data-prime='{prime}']")


def test_records_table_links_to_the_gap_and_confirms_it(server, browser):
    open_records(server, browser)
    table = published()
    cells = browser.js("""return [...document.querySelectorAll('#records tbody tr')].map((tr) => [
        tr.cells[0].textContent, tr.querySelector('a.gap-link').textContent, tr.cells[2].textContent,
        tr.querySelector('.record-status').textContent]);""")
    # The published gaps past 2^64 follow, in no index and with no check of the server's.
    assert cells == [[grouped(g), grouped(p), merit(g, p, True), "kein Index"] for g, p in table] + \
        [[grouped(g), grouped(p), merit(g, p, True), "jenseits von 2^64, in keinem Index"] for g, p in published_past()]
    assert browser.js("return [...document.querySelectorAll('#records tbody tr')].map((tr) => "
                      "tr.querySelector('button.confirm').hidden)") == [False] * len(table) + [True] * len(published_past())
    heads = [th.text for th in browser.driver.find_elements(By.CSS_SELECTOR, "#records th")]
    assert heads == ["Lücke", "ab · im Index", "Merit", "Prüfung"]
    assert browser.text("records-note") == "Der Server hat keinen Index zum Vergleich."

    # The keyboard reaches the first row's link from the table's head, in a bounded number of steps.
    for _ in range(6):
        if browser.js("return document.activeElement.classList.contains('gap-link')"):
            break
        ActionChains(browser.driver).send_keys(Keys.TAB).perform()
    assert browser.js("return document.activeElement.textContent") == grouped(table[0][1])

    # The link opens the map at the gap's first prime, on the page that holds it. The
    # primes below that page are counted at the server's lowest priority, which a busy
    # machine may leave waiting for minutes: the map and the number are waited for, not
    # the count.
    row = row_of(browser, P)
    row.find_element(By.CSS_SELECTOR, "a.gap-link").click()
    page = f"Seite {grouped(P // PER_PAGE)}"

    def opened():
        s = browser.state()
        return s["tiles"] == "loaded" and s["moving"] != "yes" and s["n"] == str(P) and browser.text("page") == page
    browser.wait(opened, "the map did not open at the gap")
    assert browser.text("page") == page
    assert browser.text("number") == grouped(P)

    # Confirm: the server's check, worded in German, as primesieve sees the gap.
    assert primes_between(P, P + G) == [P, P + G]
    button = row_of(browser, P).find_element(By.CSS_SELECTOR, "button.confirm")
    assert button.text == "Bestätigen"
    button.click()
    browser.wait(lambda: row_of(browser, P).get_attribute("data-check") in ("consecutive", "not", "failed"),
                 "the check did not come back")
    assert row_of(browser, P).get_attribute("data-check") == "consecutive"
    assert row_of(browser, P).find_element(By.CLASS_NAME, "check").text == \
        f"bestätigt: aufeinanderfolgende Primzahlen, Lücke {grouped(G)}, Merit {merit(G, P, True)}"

    # In English the table and the answer change their words and groupings.
    browser.element("lang-en").click()
    browser.wait(lambda: row_of(browser, P).find_element(By.CLASS_NAME, "check").text.startswith("confirmed"),
                 "the answer was not put into English")
    assert row_of(browser, P).find_element(By.CLASS_NAME, "check").text == \
        f"confirmed: consecutive primes, a gap of {G:,}, merit {merit(G, P, False)}"
    assert row_of(browser, P).find_element(By.CSS_SELECTOR, "button.confirm").text == "Confirm"
    assert row_of(browser, P).find_element(By.CSS_SELECTOR, "a.gap-link").text == f"{P:,}"
    browser.element("lang-de").click()
    browser.wait(lambda: browser.text("page").startswith("Seite"), "the page did not turn German again")


def test_figures_link_to_their_oeis_entries(server, browser):
    browser.open(server.url + f"#n={START}")
    links = browser.js("""const out = {};
        for (const dt of document.querySelectorAll('#figures dt')) {
          const key = dt.dataset.figure || dt.dataset.figureLinks;
          out[key] = [...dt.querySelectorAll('a.oeis')].map((a) => a.href);
        }
        return out;""")
    # The entries as the OEIS numbers them: pi(x), the twin primes, the prime quadruplets,
    # the maximal gaps and their primes.
    want = {"primes": ["A000720"], "primes_before": ["A000720"], "twins": ["A001359"], "quadruplets": ["A007530"],
            "max_gap": ["A005250", "A002386"]}
    for key, ids in want.items():
        assert links[key] == [f"https://oeis.org/{i}" for i in ids], key
    assert browser.driver.find_element(By.CSS_SELECTOR, "#figures a.oeis").get_attribute("title").startswith(
        "Ihr Eintrag in der OEIS")
