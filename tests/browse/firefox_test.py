#!/usr/bin/env python3
"""The page in Firefox (Debian's firefox-esr, headless), driven through the
remote protocol built into Firefox itself (Marionette), since Debian has no
driver for it: the sample opens, a picture shows at its size, the Ogg Vorbis
and WAVE entries play with their durations, and Quit ends the server.

Usage: firefox_test.py MARIVENT MAKE_SAMPLE   (exit 77: skipped without firefox-esr)"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time


class Marionette:
    """Firefox's remote protocol: "length:json" messages over TCP."""

    def __init__(self, port):
        deadline = time.monotonic() + 60
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)
        self.buffer = b""
        self.last = 0
        self.receive()  # Firefox's greeting

    def receive(self):
        while b":" not in self.buffer:
            self.buffer += self.sock.recv(65536)
        length, rest = self.buffer.split(b":", 1)
        while len(rest) < int(length):
            rest += self.sock.recv(65536)
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def command(self, name, parameters=None):
        self.last += 1
        data = json.dumps([0, self.last, name, parameters or {}]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        _, _, error, result = self.receive()
        if error:
            raise RuntimeError(f"{name}: {error}")
        return result

    def js(self, script):
        return self.command("WebDriver:ExecuteScript", {"script": script, "args": []})["value"]

    def wait_for(self, script, what):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            value = self.js(script)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for {what}")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def main():
    marivent, make_sample = sys.argv[1:3]
    firefox = shutil.which("firefox-esr") or shutil.which("firefox")
    if not firefox:
        print("skipped: no firefox-esr (Debian: firefox-esr)")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        sample = os.path.join(work, "sample.arc")
        subprocess.run([make_sample, sample], check=True)
        env = dict(os.environ, HOME=work)
        server = subprocess.Popen([marivent, "browse", "--no-open", sample], stdout=subprocess.PIPE,
                                  text=True, env=env)
        profile = os.path.join(work, "profile")
        os.mkdir(profile)
        control = free_port()
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            prefs.write(f'user_pref("marionette.port", {control});\n')
        browser = subprocess.Popen([firefox, "--headless", "--no-remote", "--marionette", "--profile", profile],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            address = re.search(r"http://\S+", server.stdout.readline()).group(0)
            page = Marionette(control)
            page.command("WebDriver:NewSession", {"capabilities": {}})
            page.command("WebDriver:SetWindowRect", {"width": 1280, "height": 800})
            page.command("WebDriver:Navigate", {"url": address})
            page.wait_for("return document.getElementById('counts').dataset.total == '11'", "the sample's list")

            def choose(index):
                page.js(f"document.querySelector(\".grid-row[data-index='{index}']\").click()")

            choose(1)  # bg/背景.bmp, 320 x 240
            size = page.wait_for("const i = document.querySelector('#preview-body img.picture');"
                                 "return i && i.complete && i.naturalWidth > 0 && [i.naturalWidth, i.naturalHeight];",
                                 "the picture")
            check(size == [320, 240], f"picture of {size}")
            for index, seconds in ((8, 1.0), (7, 0.5)):  # bgm (Ogg Vorbis), se/効果音.dat (WAVE)
                choose(index)
                duration = page.wait_for(
                    "const a = document.querySelector('#preview-body audio');"
                    f"return a && a.src.includes('/entries/{index}/') && a.readyState >= 1 && a.duration;",
                    f"the sound of entry {index}")
                check(abs(duration - seconds) < 0.05, f"entry {index} lasts {duration} s, not {seconds}")
            screenshot = os.environ.get("MARIVENT_SCREENSHOT")
            if screenshot:
                import base64
                with open(screenshot, "wb") as out:
                    out.write(base64.b64decode(page.command("WebDriver:TakeScreenshot")["value"]))
            page.js("document.getElementById('quit').click()")
            check(server.wait(timeout=10) == 0, "the server did not end with 0 after Quit")
            page.command("WebDriver:DeleteSession")
        finally:
            browser.terminate()
            browser.wait()
            if server.poll() is None:
                server.terminate()
                server.wait()
    print("the page works in", firefox)


if __name__ == "__main__":
    main()
