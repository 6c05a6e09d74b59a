#!/usr/bin/env python3
"""marivent-browser.exe under Wine: an archive dropped onto it (given as its
argument) is open in the page that the system's browser is handed
(ShellExecuteW, which Wine passes on to xdg-open), and the page's Quit closes
its box and ends it.

The system's browser here is a stand-in on PATH named xdg-open: it takes the
address, asks the server as the page would, notes what it saw and presses Quit.

Usage: launcher_test.py WINDOWS_RUN PREFIX MARIVENT_BROWSER_EXE MAKE_SAMPLE_EXE"""
import json
import os
import stat
import subprocess
import sys
import tempfile
import textwrap

STAND_IN = textwrap.dedent("""\
    #!/usr/bin/env python3
    import http.client, json, re, sys, urllib.parse
    seen = {"address": sys.argv[1]}
    address = urllib.parse.urlparse(sys.argv[1])
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=30)
    connection.request("GET", address.path + "?" + address.query)
    answer = connection.getresponse()
    answer.read()
    cookie = answer.getheader("Set-Cookie", "").split(";")[0]
    connection.request("GET", "/api/session", headers={"Cookie": cookie})
    answer = connection.getresponse()
    seen["session"] = json.loads(answer.read())
    origin = "http://%s:%d" % (address.hostname, address.port)
    connection.request("POST", "/api/quit", body="", headers={"Cookie": cookie, "Origin": origin})
    answer = connection.getresponse()
    answer.read()
    seen["quit"] = answer.status
    with open(SEEN, "w") as out:
        json.dump(seen, out)
    """)


def windows_path(path):
    # Wine's drive Z: is the host's root folder.
    return "Z:" + path.replace("/", "\\")


def main():
    windows_run, prefix, launcher, make_sample = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as work:
        seen_path = os.path.join(work, "seen.json")
        browser = os.path.join(work, "bin", "xdg-open")
        os.mkdir(os.path.dirname(browser))
        with open(browser, "w") as out:
            out.write(STAND_IN.replace("SEEN", repr(seen_path)))
        os.chmod(browser, stat.S_IRWXU)
        sound = os.path.join(work, "sound.ogg")
        with open(sound, "wb") as out:
            out.write(b"OggS" + bytes(60))
        archive = os.path.join(work, "dropped.arc")
        subprocess.run([windows_run, "--prefix", prefix, make_sample, windows_path(archive),
                        windows_path(sound)], check=True)

        env = dict(os.environ, PATH=os.path.dirname(browser) + os.pathsep + os.environ["PATH"])
        run = subprocess.run([windows_run, "--prefix", prefix, launcher, windows_path(archive)], env=env,
                             timeout=120, stdin=subprocess.DEVNULL)
        if run.returncode != 0:
            sys.exit(f"marivent-browser.exe ended with {run.returncode}")
        if not os.path.exists(seen_path):
            sys.exit("the system's browser was never handed the page")
        with open(seen_path) as seen_file:
            seen = json.load(seen_file)
        names = [archive["name"] for archive in seen["session"]["archives"]]
        if seen["quit"] != 200 or "dropped.arc" not in names:
            sys.exit(f"unexpected: {seen}")
        print("marivent-browser.exe opened", seen["address"].split("?")[0], "with", names)


if __name__ == "__main__":
    main()
