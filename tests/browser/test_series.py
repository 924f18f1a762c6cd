"""The charts and the overview of the indexed pages in Chromium, against a server with a
small index (pages 0-1799 and 1805-1999) and one without: each chart drawn at the height
of a 1920 x 1080 window, a known point's tooltip naming its exact figures as primesieve,
primecount, mpmath's li and the published table of maximal gaps give them, tick labels
that tell their values apart, pi(x) - li(x) only where pi is known, the overview opening
on the deviation and a page's map on a click, both languages."""

import re

import os
import subprocess
import sys

import mpmath
import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import PER_PAGE, Server, chromium, grouped, prime_pi, run

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from published import maximal_gaps as known_gaps  # noqa: E402

HELD = "0-1799,1805-1999"
CHARTS = ["primes", "twins", "quadruplets", "pili", "gaps"]
OEIS = ["A000720", "A001359", "A007530", "A005250", "A002386"]


@pytest.fixture(scope="module")
def indexed(tmp_path_factory):
    binary = os.environ["ZEMTAR"]
    folder = tmp_path_factory.mktemp("indexed")
    subprocess.run([binary, "index", "build", HELD, "-d", str(folder), "-q"], check=True, timeout=300)
    s = Server(binary, folder, tmp_path_factory.mktemp("log") / "serve.err")
    s.db = folder / "atlas.sqlite"
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def english(downloads):
    page = chromium(downloads, "en")
    yield page
    page.driver.quit()


LARGE = (1920, 1080)


@pytest.fixture(scope="module")
def large(downloads):
    """An English browser of a full HD window, where the screenshots are taken."""
    page = chromium(downloads, "en", LARGE)
    yield page
    page.driver.quit()


@pytest.fixture(scope="module")
def large_german(downloads):
    page = chromium(downloads, "de", LARGE)
    yield page
    page.driver.quit()


def screenshot_for_readme(browser, name):
    """docs/NAME.png, only when ZEMTAR_SCREENSHOT=1 (so that ctest never rewrites it)."""
    if os.environ.get("ZEMTAR_SCREENSHOT") != "1":
        return
    browser.js("document.activeElement.blur(); document.getElementById('panel').scrollTop = 0;")
    assert browser.driver.save_screenshot(os.path.join(os.environ["ZEMTAR_SOURCE_DIR"], "docs", f"{name}.png"))


def english_grouped(n):
    return f"{n:,}"


def open_view(browser, url, name):
    """The page at url, then the view chosen by the keyboard from the map's tab, waited for until drawn."""
    browser.open(url)
    tab = browser.element("view-map")
    tab.click()
    steps = {"map": 0, "charts": 1, "overview": 2}[name]
    for _ in range(steps):
        browser.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
    browser.wait(lambda: browser.js(f"return document.getElementById('{name}').dataset.state") == "done", f"{name} not drawn")
    assert browser.js("return document.body.dataset.view") == name
    assert browser.js(f"return document.getElementById('{name}').hidden") is False
    assert browser.js("return document.getElementById('map').hidden") is True


def tooltip(browser, chart, dataset, index):
    """The tooltip of point `index` of a chart's dataset, as Chart.js shows it: title and body lines."""
    return browser.js("""
        const [name, dataset, index] = arguments;
        const chart = window.zemtarCharts[name];
        chart.tooltip.setActiveElements([{datasetIndex: dataset, index}], {x: 0, y: 0});
        chart.update();
        return {title: chart.tooltip.title, body: chart.tooltip.body.flatMap((b) => b.lines)};""", chart, dataset, index)


def point_index(browser, chart, dataset, test):
    """The index of the first point of a dataset whose bucket (b) or record (r) passes `test`, a JS expression."""
    return browser.js(f"""
        const points = window.zemtarCharts[arguments[0]].data.datasets[arguments[1]].data;
        return points.findIndex((p) => {{ const b = p.b, r = p.r; return {test}; }});""", chart, dataset)


def primes_in_pages(first, last):
    return int(run(["primesieve", str(first * PER_PAGE), str(last * PER_PAGE + PER_PAGE - 1), "-c1", "-q"]).split()[-1])


def test_the_charts_draw_and_their_tooltips_give_exact_figures(indexed, english):
    open_view(english, indexed.url, "charts")
    for name in CHARTS:
        size = english.js("const c = window.zemtarCharts[arguments[0]].canvas; return [c.width, c.height, c.isConnected];", name)
        assert size[0] > 100 and size[1] > 100 and size[2], (name, size)
    links = [a.get_attribute("href") for a in english.driver.find_elements(By.CSS_SELECTOR, "#charts a")]
    for entry in OEIS:
        assert f"https://oeis.org/{entry}" in links, links

    # The bucket holding page 7: its primes as primesieve counts them.
    i = point_index(english, "primes", 0, "BigInt(b.first) <= 7n && 7n <= BigInt(b.last)")
    first, last = english.js("const b = window.zemtarCharts.primes.data.datasets[0].data[arguments[0]].b; return [b.first, b.last];", i)
    tip = tooltip(english, "primes", 0, i)
    count = primes_in_pages(int(first), int(last))
    assert f"counted: {english_grouped(count)}" in tip["body"][0], tip
    # The point is the count over li's prediction for the bucket's numbers, by mpmath.
    ratio = english.js("return window.zemtarCharts.primes.data.datasets[0].data[arguments[0]].y", i)
    predicted = mpmath.li(int(last) * PER_PAGE + PER_PAGE) - mpmath.li(int(first) * PER_PAGE)
    assert abs(ratio - count / float(predicted)) < 1e-6, (ratio, count, predicted)
    assert tip["title"] == [f"pages {english_grouped(int(first))} to {english_grouped(int(last))} ({int(last) - int(first) + 1} in the index)"], tip

    # pi(x) - li(x): pi at the end of a bucket from primecount.
    i = point_index(english, "pili", 0, "BigInt(b.last) >= 1000n")
    x = int(english.js("return window.zemtarCharts.pili.data.datasets[0].data[arguments[0]].b.last_number", i))
    tip = tooltip(english, "pili", 0, i)
    assert tip["body"][0] == f"π({english_grouped(x)}) = {english_grouped(prime_pi(x))}", tip
    # After the hole nothing is drawn, and the words say why: pi from 0 is not known there.
    assert english.js("return window.zemtarCharts.pili.data.datasets[0].data.every((p) => BigInt(p.b.last) < 1800n)")
    assert english.text("pili-note") == "Drawn up to page 1,799: the index lacks a page after it, so π(x) is not known beyond."

    # A maximal gap of the published table, marked where it lies.
    gap, prime = next((g, p) for g, p in known_gaps() if p > 500 * PER_PAGE)
    i = point_index(english, "gaps", 2, f"r.prime === '{prime}'")
    assert i >= 0
    tip = tooltip(english, "gaps", 2, i)
    assert tip["body"] == [f"maximal gap {gap} after {english_grouped(prime)}"], tip


def test_the_overview_zooms_in_and_opens_a_page_on_a_click(indexed, english):
    open_view(english, indexed.url, "overview")
    assert english.js("return document.getElementById('overview').dataset.width") == "2"

    def click_cell(index):
        x, y, size = english.js("const c = window.zemtarOverview.cells[arguments[0]]; return [c.x, c.y, c.size];", index)
        canvas = english.element("overview-cells")
        ratio = english.js("const c = arguments[0]; return c.getBoundingClientRect().width / c.width;", canvas)
        left = (x + size / 2) * ratio - canvas.size["width"] / 2
        top = (y + size / 2) * ratio - canvas.size["height"] / 2
        ActionChains(english.driver).move_to_element_with_offset(canvas, int(left), int(top)).click().perform()

    # Cell 21 holds pages 42 and 43; a click zooms into them, one cell a page.
    click_cell(21)
    english.wait(lambda: english.js("return document.getElementById('overview').dataset.width") == "1"
                 and english.js("return document.getElementById('overview').dataset.state") == "done", "not zoomed in")
    assert english.js("return window.zemtarOverview.answer.buckets.map((b) => b.first)") == ["42", "43"]
    click_cell(1)
    english.wait(lambda: english.js("return document.body.dataset.view") == "map", "the map was not opened")
    english.settled()
    assert english.text("page").startswith(f"Page {english_grouped(43)}")
    assert english.js("return document.getElementById('map').hidden") is False


def test_the_overview_opens_on_the_deviation_with_a_legend(indexed, english):
    open_view(english, indexed.url, "overview")
    assert english.js("return document.querySelector('input[name=overview-mode]:checked').value") == "deviation"
    legend = english.text("overview-legend")
    assert re.match(r"^−\d+\.\d\d %\s.*\+\d+\.\d\d %", legend, re.S) and "not in the index" in legend, legend
    # A cell's words give its deviation: pages 2 and 3 by primesieve against mpmath's li.
    english.js("document.getElementById('overview-cells').focus()")
    english.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
    english.wait(lambda: english.js("return document.getElementById('overview-cell').dataset.first") == "2", "cell not chosen")
    words = re.search(r"· ([+−])(\d+\.\d\d) % against the prediction$", english.text("overview-cell"))
    assert words, english.text("overview-cell")
    deviation = float(words.group(2)) * (-1 if words.group(1) == "−" else 1)
    predicted = float(mpmath.li(4 * PER_PAGE) - mpmath.li(2 * PER_PAGE))
    assert abs(deviation - 100 * (primes_in_pages(2, 3) / predicted - 1)) <= 0.005 + 1e-9, (deviation, predicted)
    english.driver.find_element(By.CSS_SELECTOR, "input[name=overview-mode][value=value]").click()
    english.wait(lambda: english.text("overview-legend").startswith("low "), "no legend of the figure per page")
    assert "high" in english.text("overview-legend")
    # The same cell's words by the figure per page: the exact count of its pages.
    english.wait(lambda: "against the prediction" not in english.text("overview-cell"), "the deviation is still named")
    cell = english.text("overview-cell")
    assert english.js("return document.getElementById('overview-cell').dataset.first") == "2"
    assert f"sum {english_grouped(primes_in_pages(2, 3))}" in cell, cell


def test_the_views_speak_german(indexed, browser):
    open_view(browser, indexed.url, "charts")
    assert [browser.text(f"view-{v}") for v in ("map", "charts", "overview")] == ["Karte", "Diagramme", "Übersicht"]
    assert "Primzahlen je Seite" in browser.text("charts")
    i = point_index(browser, "primes", 0, "b.first === '0'")
    tip = tooltip(browser, "primes", 0, i)
    assert tip["body"][0].startswith(f"gezählt: {grouped(primes_in_pages(0, 3))}"), tip
    assert tip["title"][0].startswith("Seiten 0 bis 3"), tip
    # The switch redraws the charts in the other language.
    browser.element("lang-en").click()
    browser.wait(lambda: browser.text("view-charts") == "Charts", "the tabs kept their German words")
    tip = tooltip(browser, "primes", 0, i)
    assert tip["body"][0].startswith(f"counted: {english_grouped(primes_in_pages(0, 3))}"), tip
    browser.element("lang-de").click()
    open_view(browser, indexed.url, "overview")
    assert "Die Seiten des Index" in browser.text("overview")
    assert "Färben nach" in browser.text("overview")


def test_without_an_index_the_page_says_how_to_make_one(server, english):
    open_view(english, server.url, "charts")
    note = english.text("charts-note")
    assert "zemtar index build" in note, note
    # The prediction per page is drawn alone, nothing counted: li's primes of page 0 by mpmath.
    datasets = english.js("return window.zemtarCharts.primes.data.datasets.map((d) => [d.label, d.data.length])")
    assert [d[0] for d in datasets] == ["predicted per page"], datasets
    first = english.js("const p = window.zemtarCharts.primes.data.datasets[0].data[0]; return [p.b.first, p.b.last, p.y];")
    pages = int(first[1]) - int(first[0]) + 1
    assert abs(first[2] - float(mpmath.li(pages * PER_PAGE) - mpmath.li(2)) / pages) < 1e-3 * first[2], first
    # pi(x) - li(x) is not drawn flat where pi is known nowhere: the words stand in its place.
    assert english.js("return window.zemtarCharts.pili === undefined && document.getElementById('chart-pili').hidden")
    assert english.element("pili-note").is_displayed()
    assert english.text("pili-note").startswith("Not drawn: π(x) is known only from an index"), english.text("pili-note")
    assert not english.element("chart-pili").is_displayed()
    open_view(english, server.url, "overview")
    assert "zemtar index build" in english.text("overview-note")
    # Without an index there is no deviation: the prediction per page is shown.
    assert english.js("return document.querySelector('input[name=overview-mode][value=deviation]').disabled")
    assert english.text("overview-legend").startswith("low ")


# A tick label that says nothing: zero written with decimals, or a negative zero.
EMPTY_TICK = re.compile(r"^[-−]?0[.,]0+$|^[-−]0$")


@pytest.mark.parametrize("language", ["en", "de"])
def test_the_tick_labels_tell_their_values_apart(indexed, server, large, large_german, language):
    browser = large if language == "en" else large_german
    for url in (indexed.url, server.url):
        open_view(browser, url, "charts")
        for name in browser.js("return Object.keys(window.zemtarCharts)"):
            for axis in ("x", "y"):
                labels = browser.js("return window.zemtarCharts[arguments[0]].scales[arguments[1]].ticks.map((t) => t.label)", name, axis)
                assert labels and not any(EMPTY_TICK.match(str(t)) for t in labels), (url, name, axis, labels)
                assert len(set(map(str, labels))) == len(labels), (url, name, axis, labels)


def test_the_charts_fill_a_full_hd_window(indexed, large, large_german):
    for browser, name in ((large, "charts"), (large_german, "charts-de")):
        open_view(browser, indexed.url, "charts")
        height = browser.js("return window.innerHeight")
        for chart in CHARTS:
            box = browser.js("return window.zemtarCharts[arguments[0]].canvas.getBoundingClientRect().toJSON()", chart)
            assert box["height"] > 0.3 * height, (chart, box, height)
            assert box["bottom"] <= height, (chart, box, height)
        lowest = browser.js("return window.zemtarCharts.gaps.canvas.getBoundingClientRect().bottom")
        assert lowest > height - 60, (lowest, height)
        screenshot_for_readme(browser, name)
    for browser, name in ((large, "overview"), (large_german, "overview-de")):
        open_view(browser, indexed.url, "overview")
        screenshot_for_readme(browser, name)
