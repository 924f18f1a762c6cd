"""The atlas's web page in a headless Chromium against a real `zemtar serve`.

Each test module gets its own server (on 127.0.0.1, a port of its own choosing) and
browser. The answers the page shows are checked against the primesieve and
primecount programs; every wait waits for the state it checks, with a bound.
"""

import base64
import json
import os
import re
import selectors
import signal
import subprocess
import time

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# Seconds for any one state. A page settles once the primes below it are counted, at the
# server's lowest priority, which on a machine loaded four times over gets a few
# thousandths of a core: a count that takes a second on a free core then takes minutes.
WAIT = 600
WINDOW = (1400, 900)

PER_PAGE = 4_500_000
OFFSETS = [1, 7, 11, 13, 17, 19, 23, 29]
# A candidate's value in its pixel's code: left pixel 1, 7, 11, 13 -> 1, 2, 4, 8,
# right pixel 17, 19, 23, 29 -> 8, 4, 2, 1.
WEIGHTS = [1, 2, 4, 8, 8, 4, 2, 1]
# The EGA's 16 colours as RGB.
EGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
       (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
       (255, 85, 255), (255, 255, 85), (255, 255, 255)]
TWIN_PALETTE = [EGA[c] if c >= 12 else EGA[0] for c in range(16)]


def grouped(n):
    """1000000000039 -> '1.000.000.000.039', as the page writes numbers."""
    return f"{n:,}".replace(",", ".")


# ---- the peers ----

def run(args, timeout=120):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout).stdout


def primes_between(a, b):
    """The primes in [a, b], by the primesieve program."""
    return [int(line) for line in run(["primesieve", str(a), str(b), "-p"]).split()]


def tuplets_from(a, b, k):
    """primesieve's prime k-tuplets in [a, b], each as a list of its members."""
    return [[int(x) for x in re.findall(r"\d+", line)] for line in run(["primesieve", str(a), str(b), f"-p{k}"]).splitlines()]


def tuplet_count(a, b, k):
    return int(run(["primesieve", str(a), str(b), f"-c{k}", "-q"]).split()[-1])


def prime_pi(n):
    """pi(n) by the primecount program."""
    return int(run(["primecount", str(n)]).split()[-1])


def page_codes(page):
    """The 640 x 469 pixel codes of a page after page 0, from primesieve's primes of the page."""
    assert page > 0, "page 0 marks 1 in the place of 2, 3 and 5"
    first = page * PER_PAGE
    codes = [[0] * 640 for _ in range(469)]
    for p in primes_between(first, first + PER_PAGE - 1):
        offset = p - first
        group, rest = divmod(offset, 30)
        i = OFFSETS.index(rest)
        row, column = divmod(group, 320)
        codes[row][2 * column + (1 if i >= 4 else 0)] += WEIGHTS[i]
    return codes


def read_ppm(data):
    """A binary PPM (P6, maxval 255) as rows of (r, g, b)."""
    fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    assert fields and fields.group(3) == b"255", "not an 8-bit PPM"
    width, height = int(fields.group(1)), int(fields.group(2))
    pixels = data[fields.end():]
    assert len(pixels) == width * height * 3
    return [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def decode_png(path):
    """A PNG as rows of RGB, decoded by netpbm's pngtopnm."""
    return read_ppm(subprocess.run(["pngtopnm", path], check=True, capture_output=True, timeout=60).stdout)


# ---- the server ----

class Server:
    def __init__(self, binary, folder, errors, options=()):
        # Standard error goes to a file: a pipe nobody reads could fill and stop the server.
        self.errors = open(errors, "w+b")
        self.process = subprocess.Popen([binary, "serve", "--port", "0", "-d", str(folder), *options],
                                        stdout=subprocess.PIPE, stderr=self.errors)
        self.url = self._read_url()

    def _read_url(self):
        """The URL line the server prints on start, waited for with a bound."""
        pattern = re.compile(rb"^zemtar serve: (http://127\.0\.0\.1:\d+/)$")
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + WAIT
        line = b""
        while time.monotonic() < deadline:
            if not selector.select(timeout=deadline - time.monotonic()):
                break
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                break
            line += chunk
            if b"\n" in line:
                first = line.split(b"\n", 1)[0]
                match = pattern.match(first)
                assert match, f"unexpected first line from zemtar serve: {first!r}"
                return match.group(1).decode()
        self.process.kill()
        self.process.wait(timeout=WAIT)
        self.errors.seek(0)
        raise AssertionError(f"zemtar serve printed no URL: {line!r} {self.errors.read()!r}")

    def stop(self):
        """SIGTERM ends the server cleanly: status 0."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=WAIT)
                raise AssertionError("zemtar serve did not end on SIGTERM")
        self.errors.close()
        return self.process.returncode


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    binary = os.environ.get("ZEMTAR")
    if not binary:
        pytest.fail("ZEMTAR must name the zemtar binary")
    s = Server(binary, tmp_path_factory.mktemp("atlas"), tmp_path_factory.mktemp("log") / "serve.err")
    yield s
    assert s.stop() == 0, f"zemtar serve ended with status {s.process.returncode}"


# ---- the browser ----

@pytest.fixture(scope="module")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


def chromium(downloads, language, window=WINDOW):
    """A headless Chromium whose languages (navigator.languages, Accept-Language) are
    `language`, its window `window` (width, height) pixels."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size={window[0]},{window[1]}", "--force-device-scale-factor=1", f"--lang={language}"]:
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(WAIT)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    return Page(driver)


@pytest.fixture(scope="module")
def browser(downloads):
    """The browser of the tests that read the page's German words."""
    page = chromium(downloads, "de")
    yield page
    page.driver.quit()


class Page:
    """The atlas page in the browser, with waits for its states."""

    def __init__(self, driver):
        self.driver = driver
        self.responses = []  # (url, status) of every response the browser got

    def open(self, url):
        """Loads the page afresh (a URL that differs only in its hash would not reload it)."""
        self.driver.get("about:blank")
        self.driver.get(url)
        self.settled()

    def wait(self, condition, message, timeout=WAIT):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.05).until(lambda d: condition(), message)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def state(self):
        return self.js("""
            const d = (id) => document.getElementById(id).dataset;
            return {tiles: document.body.dataset.tiles, tileUrl: document.body.dataset.tileUrl,
                    zoom: document.body.dataset.zoom, n: d('number').n, number: d('number').state,
                    cells: d('cells').state, group: d('cells').group, figures: d('figures').state,
                    search: document.body.dataset.search, moving: document.body.dataset.moving,
                    hash: location.hash};""")

    def settled(self, **expected):
        """Waits until the map stands still with its tiles in and the panel is filled
        (nothing being counted), and every expected field of state() has its value."""
        def done():
            s = self.state()
            return (s["tiles"] == "loaded" and s["moving"] != "yes" and s["number"] == "done" and s["cells"] == "done"
                    and s["figures"] == "done" and all(s.get(k) == v for k, v in expected.items()))
        try:
            self.wait(done, "page not settled")
        except Exception:
            raise AssertionError(f"page not settled on {expected}: {self.state()}")
        return self.state()

    def hash_params(self):
        return dict(p.split("=", 1) for p in self.js("return location.hash").lstrip("#").split("&") if "=" in p)

    def tile_pixels(self, zoom):
        """The tiles of zoom `zoom` the map shows, as the browser decoded them:
        {(x, y): (url, rows of RGB)}."""
        shown = self.driver.execute_async_script("""
            const [zoom, done] = arguments;
            const out = [];
            for (const img of document.querySelectorAll('#map img.leaflet-tile-loaded')) {
              const m = new URL(img.src).pathname.match(/^\\/tiles\\/(\\d+)\\/(\\d+)\\/(\\d+)\\/(\\d+)\\.png$/);
              if (!m || Number(m[2]) !== zoom) continue;
              const c = document.createElement('canvas');
              c.width = img.naturalWidth;
              c.height = img.naturalHeight;
              const ctx = c.getContext('2d');
              ctx.drawImage(img, 0, 0);
              const data = ctx.getImageData(0, 0, c.width, c.height).data;
              let bin = '';
              for (let i = 0; i < data.length; i += 0x8000) bin += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
              out.push([img.src, Number(m[3]), Number(m[4]), c.width, c.height, btoa(bin)]);
            }
            done(out);""", zoom)
        tiles = {}
        for url, x, y, w, h, data in shown:
            raw = base64.b64decode(data)
            rows = [[tuple(raw[(r * w + c) * 4:(r * w + c) * 4 + 3]) for c in range(w)] for r in range(h)]
            alpha = {raw[i] for i in range(3, len(raw), 4)}
            assert alpha == {255}, f"tile {url} is not opaque"
            assert (x, y) not in tiles or tiles[(x, y)][0] == url, f"two tiles at {(x, y)}"
            tiles[(x, y)] = (url, rows)
        return tiles

    def network(self):
        """The responses since the last call, taken from Chromium's performance log."""
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.responseReceived":
                response = message["params"]["response"]
                self.responses.append((response["url"], response["status"]))
        return self.responses

    def screenshot_for_readme(self, name="serve"):
        """docs/NAME.png, only when ZEMTAR_SCREENSHOT is set (so ctest never rewrites it)."""
        target = os.environ.get("ZEMTAR_SCREENSHOT")
        if not target:
            return
        if target == "1":
            target = os.path.join(os.environ["ZEMTAR_SOURCE_DIR"], "docs", f"{name}.png")
        os.makedirs(os.path.dirname(os.path.abspath(target)), exist_ok=True)
        self.js("document.getElementById('panel').scrollTop = 0; document.activeElement.blur();")
        assert self.driver.save_screenshot(target)
