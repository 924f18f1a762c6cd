"""The pseudo-language xx, in builds with the tests: the table of words with every word of
English in brackets. Shown in it, the web page must have no visible word outside brackets,
and the server's error words must be bracketed too: a word that bypasses the table of
words shows up as letters outside brackets. The page's screenshot in xx is kept in the
tests' output folder (ZEMTAR_TEST_OUTPUT)."""

import json
import os
import re
import urllib.error
import urllib.request

import pytest

from conftest import WAIT

# Texts that are no words of the page's own but names: the OEIS's entries and the map
# library's credit. The languages' buttons, each language named in itself, are checked
# against the table's names apart.
NAMES = re.compile(r"^(OEIS A\d{6}|A\d{6}|Leaflet)$")


def unbracketed(text):
    """The letters of text that lie outside every [...] (brackets may nest)."""
    previous = None
    while previous != text:
        previous, text = text, re.sub(r"\[[^\[\]]*\]", " ", text)
    return "".join(re.findall(r"[^\W\d_]+", text))


def test_unbracketed_finds_a_word_outside_brackets():
    assert unbracketed("[Page [1,000th] 5]: 7") == ""
    assert unbracketed("[Page 5] twin") == "twin"
    assert unbracketed("Zahl 5") == "Zahl"


def visible_texts(page):
    """Every text node of the page with a letter that a person sees, and every
    placeholder of a visible field."""
    return page.js("""
        const out = [];
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let n = walker.nextNode(); n; n = walker.nextNode()) {
          const text = n.textContent.trim();
          const e = n.parentElement;
          if (!/\\p{L}/u.test(text) || !e || e.closest('script, style, #languages')) continue;
          if (!e.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
          out.push(text);
        }
        for (const e of document.querySelectorAll('input[placeholder]')) {
          if (e.checkVisibility({ checkVisibilityCSS: true }) && /\\p{L}/u.test(e.placeholder)) out.push(e.placeholder);
        }
        return out;""")


def words_outside_brackets(page):
    return [t for t in visible_texts(page) if unbracketed(t) and not NAMES.match(t)]


def show_view(page, view):
    page.element(f"view-{view}").click()
    page.wait(lambda: page.element(view).is_displayed(), f"the {view} view not shown")


def test_every_word_of_the_page_is_the_tables(server, browser):
    browser.open(server.url + "#n=1000000000039&lang=xx")
    assert browser.js("return document.documentElement.lang") == "xx"
    texts = visible_texts(browser)
    # The panel shows its page and its figures in the pseudo-language.
    assert any(t.startswith("[Page ") for t in texts), texts
    assert words_outside_brackets(browser) == []
    # The languages' buttons: each of the table's languages a person chooses, by its name.
    named = browser.driver.execute_async_script("""
        const done = arguments[0];
        import('/static/wordtable.js').then((t) => done({
          names: t.SHOWN_LANGUAGES.map((l) => t.LANGUAGE[l].language_name),
          shown: [...document.querySelectorAll('#languages button')].map((b) => b.textContent)}),
          (e) => done({error: String(e)}));""")
    assert "error" not in named and named["shown"] == named["names"], named
    # A search's message and a number that is none, said under the go-to box.
    browser.element("next-twin").click()
    browser.wait(lambda: any("[" in t and "1,000,000,000" in t for t in visible_texts(browser)), "no message of the search")
    browser.element("goto").send_keys("nonsense\n")
    browser.wait(lambda: any("nonsense" in t for t in visible_texts(browser)), "no message of the number")
    assert words_outside_brackets(browser) == []
    output = os.environ.get("ZEMTAR_TEST_OUTPUT")
    if output:
        os.makedirs(output, exist_ok=True)
        assert browser.driver.save_screenshot(os.path.join(output, "pseudo-language.png"))
    for view in ("charts", "overview"):
        show_view(browser, view)
        assert words_outside_brackets(browser) == [], view


def error_of(url):
    try:
        with urllib.request.urlopen(url, timeout=WAIT) as reply:
            pytest.fail(f"{url} answered {reply.status}, not an error")
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())["error"]


@pytest.mark.parametrize("path", [
    "api/find?pattern=nope", "api/find", "api/find?pattern=gap", "api/find?pattern=gap&k=2000&from=1e18&backward=1",
    "api/find?pattern=twin&count=0", "api/find?pattern=twin&backward=2", "api/where", "api/series?figure=nope",
    "api/series?figure=twins&from=2&to=1", "api/verify-gap?p=7&g=0", "nope", "api/page/x",
    "api/page/737120903262197197", "api/group/2/999999", "api/group/737120903262197196/140000", "tiles/x/0/0/0.png",
    "tiles/2/9/0/0.png", "tiles/2/0/0/0.gif", "tiles/2/0/x/0.png", "tiles/2/0/5/0.png", "tiles/2/0/0/0.png?palette=nope",
    "static/nope.js",
])
def test_the_servers_error_words_are_the_tables(server, path):
    separator = "&" if "?" in path else "?"
    status, xx = error_of(f"{server.url}{path}{separator}lang=xx")
    assert status in (400, 404)
    assert xx.startswith("[") and xx.endswith("]") and unbracketed(xx) == "", xx
    # The same words in English without the brackets, and English for German as well.
    assert error_of(f"{server.url}{path}")[1] == xx[1:-1]
    assert error_of(f"{server.url}{path}{separator}lang=de")[1] == xx[1:-1]


def test_the_servers_reason_of_a_gap_check_is_the_tables(server):
    def reason(lang):
        url = f"{server.url}api/verify-gap?p=1693182318746371&g=1130{lang}"
        with urllib.request.urlopen(url, timeout=WAIT) as reply:
            return json.loads(reply.read())["reason"]
    xx = reason("&lang=xx")
    # 1693182318746371 begins the maximal gap of 1132: 1693182318747501, 1130 after it, is
    # no prime (primesieve counts none there), which the reason names.
    assert "1693182318747501" in xx and unbracketed(xx) == "", xx
    assert reason("") == re.sub(r"[\[\]]", "", xx)
