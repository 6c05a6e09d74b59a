#!/usr/bin/env python3
"""The browser's page in a real headless Chromium, against `marivent browse`.

Opens the demo's sample archive, walks the list by keyboard, checks an image's
size and an audio entry's duration, extracts a selection, replaces an image,
saves the archive and reads it back with `marivent list` and `marivent cat`.

Usage: page_test.py MARIVENT MAKE_SAMPLE
Exit 77 (skipped) when Chromium, its driver, Selenium or Pillow is missing.
With MARIVENT_SCREENSHOT=FILE the window is saved there, showing a picture.
"""
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    from PIL import Image
    from selenium import webdriver
    from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as missing:
    print(f"skipped: {missing} (Debian: python3-selenium, python3-pil)")
    sys.exit(77)

MARIVENT = MAKE_SAMPLE = None
BG_NAME = "bg/背景.bmp"  # 320 x 240, 24-bit
WAVE_NAME = "se/効果音.dat"  # half a second of WAVE
VORBIS_NAME = "bgm"  # one second of Ogg Vorbis, encoded by the build


def find_browser():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver") or ("/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
    return chromium, driver


def start_browser(chromium, driver, profile):
    options = Options()
    options.binary_location = chromium
    arguments = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}", "--window-size=1400,900", "--lang=en-US"]
    # Chromium's sandbox cannot start as root (CI); elsewhere it stays on.
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")
    for argument in arguments:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": "en-US,en"})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver), options=options)


def start_server(folder, archive):
    """`marivent browse` on ARCHIVE; answers the process and the address it printed."""
    environment = dict(os.environ, HOME=folder, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    environment.pop("LANGUAGE", None)
    log = open(os.path.join(folder, "server.log"), "w")
    server = subprocess.Popen([MARIVENT, "browse", "--no-open", archive], stdout=subprocess.PIPE,
                              stderr=log, env=environment, text=True)
    found = {}
    printed = threading.Event()

    def read_address():
        for line in server.stdout:
            match = re.search(r"http://127\.0\.0\.1:\d+/\S*", line)
            if match and not printed.is_set():
                found["address"] = match.group(0)
                printed.set()
        printed.set()  # ended without an address

    threading.Thread(target=read_address, daemon=True).start()
    printed.wait(30)
    if "address" not in found:
        server.kill()
        log.close()
        with open(log.name) as printed_log:
            raise RuntimeError(f"marivent browse printed no address; stderr: {printed_log.read()}")
    return server, found["address"]


def run(*arguments):
    return subprocess.run([MARIVENT, *arguments], capture_output=True, check=True).stdout


def runs_past_their_row():
    """A 4 x 2 RLE8 bitmap whose first run, of 5, overflows its row."""
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    pixels = bytes([5, 1])
    info = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def picture(seed, size):
    """An opaque image that no sample entry holds, different for each seed."""
    width, height = size
    image = Image.new("RGB", size)
    image.putdata([((x * 7 + seed) & 255, (y * 5) & 255, (x ^ y) & 255) for y in range(height) for x in range(width)])
    return image


class BrowserPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        chromium, driver = find_browser()
        cls.work = tempfile.mkdtemp(prefix="marivent-page-")
        cls.archive = os.path.join(cls.work, "sample.arc")
        subprocess.run([MAKE_SAMPLE, cls.archive], check=True)
        cls.server, address = start_server(cls.work, cls.archive)
        try:
            cls.browser = start_browser(chromium, driver, os.path.join(cls.work, "profile"))
        except Exception:
            cls.server.kill()
            raise
        cls.browser.get(address)
        cls.wait_for(lambda b: b.execute_script("return document.body.dataset.ready === 'true'"))
        cls.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "11")

    @classmethod
    def tearDownClass(cls):
        logs = cls.browser.get_log("browser")
        cls.browser.quit()
        if cls.server.poll() is None:
            cls.server.kill()
            cls.server.wait()
        for entry in logs:
            if entry["level"] == "SEVERE":
                print("browser:", entry["message"], file=sys.stderr)
        with open(os.path.join(cls.work, "server.log")) as log:
            for line in log:
                print("server:", line.rstrip(), file=sys.stderr)
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def wait_for(cls, condition, timeout=15, what="the page"):
        try:
            return WebDriverWait(cls.browser, timeout).until(condition)
        except TimeoutException:
            raise AssertionError(f"timed out waiting for {what}") from None

    # --- helpers -------------------------------------------------------------

    def js(self, script, *arguments):
        return self.browser.execute_script(script, *arguments)

    def grid(self):
        return self.browser.find_element(By.ID, "entries")

    def focused_name(self):
        return self.js("""const id = document.getElementById('entries').getAttribute('aria-activedescendant');
                          return id && document.getElementById(id).querySelector('.name-text').textContent;""")

    def shown_entry(self):
        """The name of the entry in the preview once it has been drawn."""
        return self.js("""const body = document.getElementById('preview-body');
                          return body.dataset.entry ? document.getElementById('preview-name').textContent : null;""")

    def wait_preview(self, name):
        self.wait_for(lambda b: self.shown_entry() == name, what=f"the preview of {name}")

    def fact(self, key):
        return self.js("const dd = document.querySelector(`#preview-facts [data-fact='${arguments[0]}']`);"
                       "return dd && dd.textContent;", key)

    def row(self, name):
        """The list's row of NAME as it is now (the list draws its rows anew on every change)."""
        row = self.js("""return [...document.querySelectorAll('#entries .grid-rows .grid-row')]
                           .find((row) => row.querySelector('.name-text').textContent === arguments[0]) || null""",
                      name)
        if row is None:
            raise AssertionError(f"no row {name}")
        return row

    def click_row(self, name, control=False):
        for _ in range(5):
            try:
                chain = webdriver.ActionChains(self.browser)
                if control:
                    chain = chain.key_down(Keys.CONTROL)
                chain = chain.click(self.row(name))
                if control:
                    chain = chain.key_up(Keys.CONTROL)
                chain.perform()
                return
            except StaleElementReferenceException:
                continue
        raise AssertionError(f"the row {name} kept being drawn anew")

    def crumb(self):
        """The last step of the path above the list: where the list is."""
        return self.js("return document.querySelector('#crumbs [aria-current]')?.textContent ?? null")

    def shown_archive(self):
        """The id of the archive the list shows, from its rows' ids (entry-ARCHIVE-INDEX)."""
        row_id = self.js("return document.querySelector('#entries .grid-rows .grid-row').id")
        return re.match(r"entry-(.+)-\d+$", row_id).group(1)

    def row_marked(self, name):
        return self.js("""const row = [...document.querySelectorAll('#entries .grid-rows .grid-row')]
                            .find((row) => row.querySelector('.name-text').textContent === arguments[0]);
                          return !!row && !!row.querySelector('.badge.replaced')""", name)

    def notices(self):
        return [n.text for n in self.browser.find_elements(By.CSS_SELECTOR, "#notices .notice-text")]

    def clear_notices(self):
        self.js("document.getElementById('notices').replaceChildren()")

    def go_to_top(self):
        self.js("document.querySelector('#tree [role=treeitem] .place').click()")
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "11")

    # --- the tests, in order: each leaves the page as the next expects ----------

    def test_1_keyboard_walk_and_previews(self):
        grid = self.grid()
        grid.click()
        grid.send_keys(Keys.HOME)
        self.assertEqual(self.focused_name(), "readme.txt")
        self.wait_preview("readme.txt")
        self.assertIn("Marivent sample archive.", self.browser.find_element(By.ID, "preview-body").text)

        grid.send_keys(Keys.ARROW_DOWN)
        self.assertEqual(self.focused_name(), BG_NAME)
        self.wait_preview(BG_NAME)
        self.wait_for(lambda b: self.js("const i = document.querySelector('#preview-body img.picture');"
                                        "return i && i.complete && i.naturalWidth > 0;"), what="the picture")
        self.assertEqual(self.js("const i = document.querySelector('#preview-body img.picture');"
                                 "return [i.naturalWidth, i.naturalHeight];"), [320, 240])
        self.assertEqual((self.fact("width"), self.fact("height")), ("320 px", "240 px"))
        self.assertEqual(self.fact("bitDepth"), "24")

        for _ in range(3):
            grid.send_keys(Keys.ARROW_DOWN)
        self.wait_preview("sprite/glow.bmp")
        self.assertEqual(self.fact("alpha"), "yes")
        screenshot = os.environ.get("MARIVENT_SCREENSHOT")
        if screenshot:
            self.wait_for(lambda b: self.js("const i = document.querySelector('#preview-body img.picture');"
                                            "return i && i.complete && i.naturalWidth > 0;"))
            self.browser.save_screenshot(screenshot)

        for _ in range(3):
            grid.send_keys(Keys.ARROW_DOWN)
        self.wait_preview(WAVE_NAME)
        self.assertAlmostEqual(float(self.js(
            "return document.querySelector(\"#preview-facts [data-fact='duration']\").dataset.seconds")), 0.5, places=2)
        # The browser's own player read the same length from the bytes (through range requests).
        self.wait_for(lambda b: self.js("return document.querySelector('#preview-body audio').readyState >= 1"),
                      what="the audio's metadata")
        self.assertAlmostEqual(self.js("return document.querySelector('#preview-body audio').duration"), 0.5, places=2)

        # The Ogg Vorbis entry: its length by the server, and the browser decodes it.
        grid.send_keys(Keys.ARROW_DOWN)
        self.wait_preview(VORBIS_NAME)
        self.assertAlmostEqual(float(self.js(
            "return document.querySelector(\"#preview-facts [data-fact='duration']\").dataset.seconds")), 1.0, places=2)
        self.wait_for(lambda b: self.js("const a = document.querySelector('#preview-body audio');"
                                        "return a && a.readyState >= 1 && a.src.includes('/entries/8/');"),
                      what="the Vorbis entry's metadata")
        self.assertAlmostEqual(self.js("return document.querySelector('#preview-body audio').duration"), 1.0, delta=0.05)

        grid.send_keys(Keys.END)
        self.assertEqual(self.focused_name(), "nested.arc")
        grid.send_keys(Keys.ENTER)
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "2",
                      what="the nested archive's listing")
        self.assertEqual(self.crumb(), "nested.arc")
        self.grid().send_keys(Keys.BACKSPACE)
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "11")

    def test_2_filter_uses_the_include_rules(self):
        box = self.browser.find_element(By.ID, "filter")
        box.send_keys("bg/", Keys.ENTER)
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-shown") == "3",
                      what="the filtered list")
        names = [row.find_element(By.CLASS_NAME, "name-text").text
                 for row in self.browser.find_elements(By.CSS_SELECTOR, "#entries .grid-rows .grid-row")]
        self.assertEqual(sorted(names), sorted([BG_NAME, "bg/palette.bmp", "bg/bands_rle.bmp"]))
        box.send_keys(Keys.ESCAPE)
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-shown") == "11")

    def test_2b_thumbnails_of_the_images(self):
        self.browser.find_element(By.ID, "tab-thumbs").click()
        self.wait_for(lambda b: len(b.find_elements(By.CSS_SELECTOR, "#thumbs .thumb")) == 6, what="the tiles")
        self.wait_for(lambda b: self.js("return [...document.querySelectorAll('#thumbs img')]"
                                        ".every((i) => i.complete && i.naturalWidth > 0)"), what="the thumbnails")
        sizes = self.js("return [...document.querySelectorAll('#thumbs img')].map((i) => [i.naturalWidth, i.naturalHeight])")
        self.assertTrue(all(0 < w <= 160 and 0 < h <= 160 for w, h in sizes), sizes)
        self.browser.find_element(By.ID, "tab-list").click()

    def test_3_extract_a_selection(self):
        self.click_row("bg/palette.bmp")
        self.click_row("sprite/rgb565.bmp", control=True)
        self.assertEqual(self.browser.find_element(By.ID, "counts").get_attribute("data-selected"), "2")
        output = os.path.join(self.work, "out")
        field = self.browser.find_element(By.ID, "output")
        field.clear()
        field.send_keys(output)
        Select(self.browser.find_element(By.ID, "format")).select_by_value("png")
        start = self.browser.find_element(By.ID, "extract-start")
        self.assertIn("2", start.text)
        progress = self.browser.find_element(By.ID, "job-progress")
        self.assertFalse(progress.is_displayed(), "a progress bar before any job")
        start.click()
        self.wait_for(lambda b: b.find_element(By.ID, "job-summary").get_attribute("data-state") in ("done", "stopped",
                                                                                                 "refused"),
                      timeout=60, what="the extraction's summary")
        summary = self.browser.find_element(By.ID, "job-summary")
        self.assertEqual(summary.get_attribute("data-state"), "done", summary.text)
        self.assertEqual(summary.get_attribute("data-files"), "2")
        self.assertTrue(summary.text)
        # The progress stays, and counts the two entries picked, not the archive's eleven.
        self.assertTrue(progress.is_displayed())
        self.assertEqual((progress.get_attribute("value"), progress.get_attribute("max")), ("2", "2"))
        written = sorted(os.path.relpath(os.path.join(folder, name), output)
                         for folder, _, names in os.walk(output) for name in names)
        self.assertEqual(written, ["sample_arc/bg/palette.png", "sample_arc/sprite/rgb565.png"])
        with Image.open(os.path.join(output, "sample_arc/bg/palette.png")) as image:
            self.assertEqual(image.size, (128, 96))

    def test_4_replace_refuse_undo_and_save(self):
        replacement = os.path.join(self.work, "new-bg.png")
        picture(3, (320, 240)).save(replacement)
        wrong_size = os.path.join(self.work, "wrong.png")
        picture(9, (10, 10)).save(wrong_size)

        # Another size is refused with the server's reason, and nothing is marked.
        self.click_row("bg/palette.bmp")
        self.wait_preview("bg/palette.bmp")
        self.clear_notices()
        self.browser.find_element(By.ID, "replace-file").send_keys(wrong_size)
        self.wait_for(lambda b: self.browser.find_elements(By.CSS_SELECTOR, "#notices .notice.error"),
                      what="the refusal")
        self.assertTrue(self.notices()[0].strip())
        self.assertFalse(self.row_marked("bg/palette.bmp"))

        # A fitting picture replaces the entry; its preview shows the new picture.
        self.click_row(BG_NAME)
        self.wait_preview(BG_NAME)
        self.browser.find_element(By.ID, "replace-file").send_keys(replacement)
        self.wait_for(lambda b: self.row_marked(BG_NAME), what="the replaced mark")
        self.wait_for(lambda b: self.js("const i = document.querySelector('#preview-body img.picture');"
                                        "return i && i.complete && i.naturalWidth > 0 && /v=[1-9]/.test(i.src);"),
                      what="the new preview")
        pixel = self.js("""const i = document.querySelector('#preview-body img.picture');
                           const c = document.createElement('canvas'); c.width = i.naturalWidth; c.height = i.naturalHeight;
                           const g = c.getContext('2d'); g.drawImage(i, 0, 0);
                           return Array.from(g.getImageData(17, 11, 1, 1).data.slice(0, 3));""")
        self.assertEqual(tuple(pixel), picture(3, (320, 240)).getpixel((17, 11)))

        # Undo and replace again: the mark goes and comes back.
        self.browser.find_element(By.ID, "undo").click()
        self.wait_for(lambda b: not self.row_marked(BG_NAME), what="the undo")
        self.browser.find_element(By.ID, "replace-file").send_keys(replacement)
        self.wait_for(lambda b: self.row_marked(BG_NAME), what="the mark again")

        saved = os.path.join(self.work, "saved.arc")
        self.browser.find_element(By.ID, "save-as").click()
        path = self.browser.find_element(By.ID, "save-path")
        path.clear()
        path.send_keys(saved, Keys.ENTER)
        self.wait_for(lambda b: not b.find_element(By.ID, "save-dialog").get_attribute("open"), what="the save")
        self.assertTrue(os.path.isfile(saved))

        original = json.loads(run("list", "--json", self.archive))[0]["entries"]
        written = json.loads(run("list", "--json", saved))[0]["entries"]
        self.assertEqual([(e["name"], e["kind"]) for e in written], [(e["name"], e["kind"]) for e in original])
        with Image.open(io.BytesIO(run("cat", "-f", "png", saved, BG_NAME))) as image:
            self.assertEqual(image.size, (320, 240))
            self.assertEqual(list(image.convert("RGB").getdata()), list(picture(3, (320, 240)).getdata()))
        # Untouched entries are the same bytes.
        for name in ("bg/palette.bmp", WAVE_NAME, "nested.arc/inner.txt"):
            self.assertEqual(run("cat", saved, name), run("cat", self.archive, name), name)

    def test_4b_open_by_drop_and_by_the_chooser(self):
        # A file dropped onto the page is uploaded and opened: here the nested archive's bytes.
        self.go_to_top()
        archive = self.shown_archive()
        self.browser.execute_async_script("""const done = arguments[arguments.length - 1];
            fetch(`/api/archives/${arguments[0]}/entries/10/raw`).then((r) => r.blob()).then((blob) => {
              const files = new DataTransfer();
              files.items.add(new File([blob], 'dropped.arc'));
              for (const type of ['dragenter', 'dragover', 'drop'])
                document.body.dispatchEvent(new DragEvent(type, {dataTransfer: files, bubbles: true, cancelable: true}));
              done();
            });""", archive)
        self.wait_for(lambda b: self.crumb() == "dropped.arc",
                      what="the dropped archive")
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "2")
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#tree > [role=treeitem]")), 2)

        # The chooser starts at home (the test's folder) and opens the archive picked there.
        self.browser.find_element(By.ID, "open-browse").click()
        self.wait_for(lambda b: b.find_elements(By.CSS_SELECTOR, "#chooser-items [role=option]"), what="the chooser")
        names = [item.text for item in self.browser.find_elements(By.CSS_SELECTOR, "#chooser-items [role=option]")]
        self.assertIn("sample.arc", names)
        items = self.browser.find_element(By.ID, "chooser-items")
        for _ in range(names.index("sample.arc")):
            items.send_keys(Keys.ARROW_DOWN)
        items.send_keys(Keys.ENTER)
        self.wait_for(lambda b: not b.find_element(By.ID, "chooser").get_attribute("open"), what="the choice")
        self.wait_for(lambda b: self.crumb() == "sample.arc")
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "11")

    def test_4c_what_is_wrong_is_said(self):
        folder = os.path.join(self.work, "faults")
        os.makedirs(folder)
        with open(os.path.join(folder, "runs.bmp"), "wb") as file:
            file.write(runs_past_their_row())
        with open(os.path.join(folder, "note.txt"), "w") as file:
            file.write("a note\n")
        faults = os.path.join(self.work, "faults.arc")
        run("pack", "-o", faults, folder)
        cut = os.path.join(self.work, "cut.arc")
        with open(faults, "rb") as whole, open(cut, "wb") as part:
            part.write(whole.read()[:-2])

        # A cut archive: what is wrong with it, and a button that opens its whole entries.
        self.clear_notices()
        field = self.browser.find_element(By.ID, "open-path")
        field.clear()
        field.send_keys(cut, Keys.ENTER)
        self.wait_for(lambda b: b.find_elements(By.CSS_SELECTOR, "#notices .notice.error"), what="the refusal")
        self.assertIn("truncated: the index needs", self.notices()[0])
        offer = self.browser.find_element(By.CSS_SELECTOR, "#notices .notice.error .notice-action")
        self.assertIn("1 of 2", offer.text)
        offer.click()
        self.wait_for(lambda b: self.crumb() == "cut.arc", what="the salvaged archive")
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "1")
        # One entry is said in the singular.
        self.assertTrue(self.browser.find_element(By.ID, "counts").text.startswith("1 entry, "),
                        self.browser.find_element(By.ID, "counts").text)
        # The tree marks it as what it is.
        self.assertEqual(self.js("return [...document.querySelectorAll('#tree .badge.salvaged')]"
                                 ".map((b) => b.closest('.place').querySelector('.place-name').textContent)"),
                         ["cut.arc"])

        # A bitmap whose pixels cannot be decoded: its preview and its thumbnail say why.
        field.clear()
        field.send_keys(faults, Keys.ENTER)
        self.wait_for(lambda b: self.crumb() == "faults.arc")
        self.wait_for(lambda b: b.find_element(By.ID, "counts").get_attribute("data-total") == "2")
        self.click_row("runs.bmp")
        reason = "damaged pixel data: a run goes past the end of its row"
        self.wait_for(lambda b: reason in self.js(
            "return document.querySelector('#preview-body .entry-error')?.textContent ?? ''"),
                      what="the preview's reason")
        self.browser.find_element(By.ID, "tab-thumbs").click()
        self.wait_for(lambda b: reason in self.js(
            "return document.querySelector('#thumbs .thumb-fault')?.textContent ?? ''"),
                      what="the thumbnail's reason")
        self.browser.find_element(By.ID, "tab-list").click()
        self.go_to_top()

    def test_5_language_follows_the_switch(self):
        self.clear_notices()
        missing = os.path.join(self.work, "missing.arc")
        field = self.browser.find_element(By.ID, "open-path")
        field.clear()
        field.send_keys(missing, Keys.ENTER)
        self.wait_for(lambda b: self.browser.find_elements(By.CSS_SELECTOR, "#notices .notice.error"))
        english = self.notices()[0]

        Select(self.browser.find_element(By.ID, "language")).select_by_value("ja")
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").text, "Marivent ブラウザ")
        self.assertEqual(self.js("return document.documentElement.lang"), "ja")
        self.clear_notices()
        self.browser.find_element(By.ID, "open-submit").click()
        self.wait_for(lambda b: self.browser.find_elements(By.CSS_SELECTOR, "#notices .notice.error"))
        japanese = self.notices()[0]
        self.assertNotEqual(japanese, english)
        self.assertTrue(re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", japanese), japanese)
        Select(self.browser.find_element(By.ID, "language")).select_by_value("en")

    def test_5b_a_narrow_window_keeps_everything_in_reach(self):
        self.browser.set_window_size(360, 800)
        try:
            self.wait_for(lambda b: self.js("return innerWidth") < 400, what="the narrow window")
            # Nothing sticks out sideways: every control of the top bar is on the page.
            self.assertLessEqual(self.js("return document.documentElement.scrollWidth"),
                                 self.js("return document.documentElement.clientWidth"))
            for control in ("open-submit", "open-browse", "quit"):
                right = self.js("return document.getElementById(arguments[0]).getBoundingClientRect().right",
                                control)
                self.assertLessEqual(right, self.js("return document.documentElement.clientWidth"), control)
            # The names in the list keep room to be read.
            name = self.row(BG_NAME).find_element(By.CSS_SELECTOR, ".c-name")
            self.assertGreater(name.size["width"], 150)
            # And the index of two digits is shown whole, not cut to "1…".
            index = self.row("nested.arc").find_element(By.CSS_SELECTOR, ".c-index")
            self.assertLessEqual(self.js("return arguments[0].scrollWidth", index),
                                 self.js("return arguments[0].clientWidth", index))
        finally:
            self.browser.set_window_size(1400, 900)

    def test_6_quit_ends_the_server(self):
        self.browser.find_element(By.ID, "quit").click()
        self.wait_for(lambda b: b.find_elements(By.CSS_SELECTOR, "main.ended"), what="the ended page")
        # At once, though the browser keeps its connections open (it waited
        # their 5 s keep-alive time-out); the bound leaves room for a busy machine.
        self.assertEqual(self.server.wait(timeout=3), 0)
        # No script of the page failed on the way (refused requests are expected).
        failures = [entry["message"] for entry in self.browser.get_log("browser")
                    if entry["level"] == "SEVERE" and "Failed to load resource" not in entry["message"]]
        self.assertEqual(failures, [])


def main():
    global MARIVENT, MAKE_SAMPLE
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    MARIVENT, MAKE_SAMPLE = sys.argv[1], sys.argv[2]
    chromium, driver = find_browser()
    if not chromium or not driver:
        print("skipped: chromium or chromedriver not on PATH (Debian: chromium, chromium-driver)")
        return 77
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(BrowserPage)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
