"""Where the page's messages stand and what they say: a search's words beside the search
buttons in a 1366 x 768 window without scrolling, the go-to line's words gone once
something else is done, and both said again in the other language when it is chosen."""

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from conftest import chromium, grouped, tuplets_from

N = 1_000_000_000_039
SMALL = (1366, 768)


def en(n):
    return f"{n:,}"


@pytest.fixture(scope="module")
def small(downloads):
    page = chromium(downloads, "de", SMALL)
    yield page
    page.driver.quit()


@pytest.fixture(scope="module")
def small_english(downloads):
    page = chromium(downloads, "en", SMALL)
    yield page
    page.driver.quit()


def type_into_goto(page, text):
    box = page.element("goto")
    box.clear()
    box.send_keys(text + Keys.ENTER)


def in_view(page, element_id):
    """Whether the element is shown whole inside the window, with nothing scrolled."""
    return page.js("""
        const r = document.getElementById(arguments[0]).getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth
          && document.getElementById('panel').scrollTop === 0 && window.scrollY === 0;""", element_id)


def twin_after(n):
    return tuplets_from(n + 1, n + 10**6, 2)[0]


# In each language: the words of a search, its twin as primesieve finds it, beside the buttons.
@pytest.mark.parametrize("language,number,gone_to,twin_word,picture", [
    ("de", grouped, "Zahl", "Primzahlzwilling", "search"),
    ("en", en, "Number", "twin", "search-en"),
])
def test_a_search_speaks_beside_its_buttons_and_the_go_to_words_go(server, small, small_english, language, number, gone_to,
                                                                   twin_word, picture):
    page = small if language == "de" else small_english
    # The window's frame takes some of its height, as a browser's bars do on a screen of that size.
    width, height = page.js("return [window.innerWidth, window.innerHeight]")
    assert width == SMALL[0] and height <= SMALL[1]
    page.open(server.url + "#n=7&z=0")
    page.settled(n="7")
    type_into_goto(page, number(N))
    page.settled(n=str(N))
    assert page.text("goto-msg") == f"{gone_to} {number(N)}"
    assert in_view(page, "goto-msg")
    page.element("next-twin").click()
    twin = twin_after(N)
    page.settled(n=str(twin[0]), search="idle")
    assert page.text("message") == f"{twin_word} {number(twin[0])} +2"
    assert page.text("goto-msg") == ""
    assert in_view(page, "message") and in_view(page, "next-twin")
    page.screenshot_for_readme(picture)


def test_the_go_to_words_go_when_a_search_starts(server, small):
    small.open(server.url + f"#n={N}&z=0")
    small.settled(n=str(N))
    type_into_goto(small, "zwölf")
    small.wait(lambda: small.text("goto-msg") == "Keine Zahl: „zwölf“", "no message for a bad number")
    # A search that runs longer than the test looks: its words replace the go-to line's.
    small.element("gap-k").clear()
    small.element("gap-k").send_keys("1000")
    small.element("next-gap").click()
    small.wait(lambda: small.state()["search"] == "running", "the search did not start")
    assert small.text("message") == f"Suche Lücke nach {grouped(N)} …"
    assert small.text("goto-msg") == ""
    assert in_view(small, "message")
    small.element("stop").click()
    small.wait(lambda: small.text("message") == "Suche abgebrochen", "the search was not stopped")
    # A click on the map selects another number: the go-to line said nothing of it.
    type_into_goto(small, "zwölf")
    small.wait(lambda: small.text("goto-msg") == "Keine Zahl: „zwölf“", "no message for a bad number")
    map_element = small.element("map")
    ActionChains(small.driver).move_to_element_with_offset(map_element, 10, 10).click().perform()
    small.wait(lambda: small.text("goto-msg") == "", "the go-to words linger after a click on the map")


CHANGES = [
    # what is done, its words in German, in English
    ("hit", lambda t: f"Primzahlzwilling {grouped(t[0])} +2", lambda t: f"twin {en(t[0])} +2"),
    ("searching", lambda t: f"Suche Lücke nach {grouped(N)} …", lambda t: f"Looking for a gap after {en(N)} …"),
    ("bad number", lambda t: "Keine Zahl: „zwölf“", lambda t: "Not a number: “zwölf”"),
    ("gone to", lambda t: f"Zahl {grouped(N)}", lambda t: f"Number {en(N)}"),
]


@pytest.mark.parametrize("what,german,english", CHANGES, ids=[c[0] for c in CHANGES])
def test_the_messages_are_said_again_in_the_language_chosen(server, small, what, german, english):
    small.open(server.url + f"#n={N}&z=0&lang=de")
    small.settled(n=str(N))
    twin = twin_after(N)
    line = "goto-msg" if what in ("bad number", "gone to") else "message"
    if what == "hit":
        small.element("next-twin").click()
        small.settled(n=str(twin[0]), search="idle")
    elif what == "searching":
        small.element("gap-k").clear()
        small.element("gap-k").send_keys("1000")
        small.element("next-gap").click()
        small.wait(lambda: small.state()["search"] == "running", "the search did not start")
    elif what == "bad number":
        type_into_goto(small, "zwölf")
    else:
        small.open(server.url + "#n=7&z=0&lang=de")
        small.settled(n="7")
        type_into_goto(small, str(N))
        small.settled(n=str(N))
    small.wait(lambda: small.text(line) == german(twin), f"no German words: {small.text(line)!r}")
    small.element("lang-en").click()
    small.wait(lambda: small.text(line) == english(twin), f"not said again in English: {small.text(line)!r}")
    small.element("lang-de").click()
    small.wait(lambda: small.text(line) == german(twin), f"not said again in German: {small.text(line)!r}")
    if what == "searching":
        small.element("stop").click()
        small.wait(lambda: small.state()["search"] == "idle", "the search was not stopped")
