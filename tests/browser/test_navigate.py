"""Paging, going to a number and the address: each move shows the right page and
number (checked against primesieve and primecount), and the address says where the
view is, so that Back and a copied link return to it."""

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import PER_PAGE, grouped, prime_pi, primes_between

N = 1_000_000_000_039
PAGE = N // PER_PAGE


def view(browser):
    """What says where the view is: the address, the panel's page and number, the map's centre and zoom."""
    return browser.js("""
        const c = window.zemtarMap.getCenter();
        return {hash: location.hash, page: document.getElementById('page').textContent,
                number: document.getElementById('number').textContent,
                centre: [c.lat, c.lng], zoom: window.zemtarMap.getZoom(), history: history.length};""")


def check_number(browser, n):
    """The panel names n, whether it is prime, its index and the primes beside it, as primesieve and primecount say."""
    around = primes_between(max(0, n - 5000), n + 5000)
    before = [p for p in around if p < n]
    after = [p for p in around if p > n]
    assert browser.text("number") == grouped(n)
    assert browser.text("prev-prime") == grouped(before[-1])
    assert browser.text("next-prime") == grouped(after[0])
    if n in around:
        assert browser.text("number-info") == f"die {grouped(prime_pi(n))}. Primzahl"
    else:
        assert browser.text("number-info") in ("keine Primzahl", "durch 2, 3 oder 5 teilbar")


def test_page_keys_show_the_pages_beside_and_back_returns(server, browser):
    browser.open(server.url + f"#n={N}&z=0")
    browser.js("document.getElementById('map').focus()")
    for key, page in ((Keys.PAGE_DOWN, PAGE + 1), (Keys.PAGE_DOWN, PAGE + 2), (Keys.PAGE_UP, PAGE + 1)):
        ActionChains(browser.driver).send_keys(key).perform()
        n = N + (page - PAGE) * PER_PAGE
        browser.settled(n=str(n), tileUrl=f"/tiles/{page}/{{z}}/{{x}}/{{y}}.png")
        assert browser.hash_params() == {"n": str(n), "z": "0"}
        assert browser.text("page") == f"Seite {grouped(page)}"
        assert browser.text("range") == f"Zahlen {grouped(page * PER_PAGE)} bis {grouped(page * PER_PAGE + PER_PAGE - 1)}"
        check_number(browser, n)
    # Back goes to the pages before, in turn.
    for page in (PAGE + 2, PAGE + 1, PAGE):
        browser.driver.back()
        n = N + (page - PAGE) * PER_PAGE
        browser.settled(n=str(n), tileUrl=f"/tiles/{page}/{{z}}/{{x}}/{{y}}.png")
        assert browser.text("page") == f"Seite {grouped(page)}"
    browser.driver.forward()
    browser.settled(n=str(N + PER_PAGE))


GOOD = [
    ("10^12+39", N),
    ("1e12", 10**12),
    ("1.000.000.000.039", N),
    ("4.5e9", 4_500_000_000),
    ("2^50", 2**50),
    ("1_000_039", 1_000_039),
]
BAD = [
    ("zwölf", "Keine Zahl: „zwölf“"),
    ("1e12+", "Keine Zahl: „1e12+“"),
    ("2^82", "„2^82“ liegt außerhalb des Atlas (0 bis 3.317.044.064.679.887.385.961.980)"),
    ("3317044064679887385961981", "„3317044064679887385961981“ liegt außerhalb des Atlas (0 bis 3.317.044.064.679.887.385.961.980)"),
]


def type_into_goto(browser, text):
    box = browser.element("goto")
    box.clear()
    box.send_keys(text, Keys.ENTER)


@pytest.mark.parametrize("text,n", GOOD)
def test_go_to_a_number_as_written(server, browser, text, n):
    browser.open(server.url + "#n=7")
    browser.settled(n="7")
    type_into_goto(browser, text)
    browser.settled(n=str(n))
    assert browser.hash_params() == {"n": str(n), "z": "0"}
    assert browser.text("page") == f"Seite {grouped(n // PER_PAGE)}"
    assert browser.text("goto-msg") == f"Zahl {grouped(n)}"
    check_number(browser, n)
    # A jump is a step in the history: Back returns to 7.
    browser.driver.back()
    browser.settled(n="7")


@pytest.mark.parametrize("text,words", BAD)
def test_a_bad_number_is_named_and_the_view_stays(server, browser, text, words):
    browser.open(server.url + f"#n={N}&z=1")
    before = view(browser)
    type_into_goto(browser, text)
    browser.wait(lambda: browser.text("goto-msg") == words, f"no message for {text!r}: {browser.text('goto-msg')!r}")
    assert view(browser) == before


def test_a_copied_address_reopens_the_same_view(server, browser):
    browser.open(server.url + f"#n={N}&z=2")
    steps = browser.js("return history.length")
    browser.js("document.getElementById('map').focus()")
    # A pan selects the group at the centre and says so in the address, in place:
    # Back is not for pans.
    for key in (Keys.ARROW_RIGHT, Keys.ARROW_DOWN):
        before = browser.hash_params()["n"]
        ActionChains(browser.driver).send_keys(key).perform()
        browser.wait(lambda: browser.hash_params()["n"] != before and browser.state()["moving"] == "no",
                     "a pan left the address as it was")
        browser.settled(n=browser.hash_params()["n"])
    ActionChains(browser.driver).send_keys("+").perform()
    browser.settled(zoom="3")
    browser.wait(lambda: browser.hash_params()["z"] == "3", "the address did not follow the zoom")
    here = view(browser)
    assert here["history"] == steps
    address = browser.driver.current_url
    first = browser.driver.current_window_handle
    browser.driver.switch_to.new_window("tab")
    try:
        browser.open(address)
        there = view(browser)
        assert {k: there[k] for k in ("hash", "page", "number", "zoom")} == \
               {k: here[k] for k in ("hash", "page", "number", "zoom")}
        # The centre was the pan's; the link centres the selected pair of pixels.
        assert abs(there["centre"][0] - here["centre"][0]) <= 1 and abs(there["centre"][1] - here["centre"][1]) <= 2
        check_number(browser, int(browser.hash_params()["n"]))
    finally:
        browser.driver.close()
        browser.driver.switch_to.window(first)


def test_an_address_typed_in_moves_the_view(server, browser):
    browser.open(server.url + f"#n={N}&z=0")
    browser.js("location.hash = '#n=2e12&z=1'")
    browser.settled(n=str(2 * 10**12), zoom="1")
    # The address is written back as the page writes it.
    browser.wait(lambda: browser.hash_params() == {"n": str(2 * 10**12), "z": "1"}, "address not rewritten")
    assert browser.text("page") == f"Seite {grouped(2 * 10**12 // PER_PAGE)}"


def test_every_control_is_reached_by_tab_and_shows_its_focus(server, browser):
    browser.open(server.url + f"#n={N}&z=0")
    browser.js("document.activeElement.blur(); window.focus()")
    reached = []
    for _ in range(60):
        ActionChains(browser.driver).send_keys(Keys.TAB).perform()
        focused = browser.js("""
            const e = document.activeElement, s = getComputedStyle(e);
            return [e.id, s.outlineStyle, parseFloat(s.outlineWidth)];""")
        if focused[0] in reached:
            break
        if focused[0]:
            reached.append(focused[0])
            assert focused[1] != "none" and focused[2] >= 2, f"no focus to be seen on #{focused[0]}: {focused}"
    for control in ["map", "zoom-in", "zoom-out", "goto", "goto-go", "prev-page", "next-page", "prev-twin",
                    "next-twin", "prev-quad", "next-quad", "prev-gap", "next-gap", "gap-k", "save-png", "palette-twin"]:
        assert control in reached, f"#{control} is not reached by Tab: {reached}"
