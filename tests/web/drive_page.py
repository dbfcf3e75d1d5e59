#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Plays the web build in headless Chromium, driven through its DevTools protocol.

Serves SITE on 127.0.0.1, opens index.html?autostart, copies the picture's pixels when
its frame number reaches each of FRAMES, presses F11 twice, holds Esc for a moment and
waits for #status to report the run's end. With --files, opens index.html, hands the
page those files as a person picking them would, clicks the start button and waits
for the end. Leaves in OUT:
  shot_N.rgba   the 320x200 picture, r g b a per pixel    shot_N.frame  its frame number
  geometry      stage and picture boxes, in CSS pixels: sx sy sw sh  vx vy vw vh
  fullscreen    1 or 0 for full screen after the first F11, then after the second
  exit_code     #status's data-exit      status  its words      stats.json  the page's
  desktop-front.png, desktop-playing.png   screenshots: before the start (--files), playing
usage: drive_page.py SITE OUT FRAME...      drive_page.py SITE OUT --files FILE...
FC_PAGE_QUERY: more words for the page's address, e.g. picture=webgl or hashes.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

import websocket  # Debian's python3-websocket


def fail(message):
    print("drive_page: " + message, file=sys.stderr)
    sys.exit(1)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Browser:
    def __init__(self, profile):
        chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
        if not chromium:
            fail("no chromium on PATH (set CHROMIUM to its path)")
        args = [chromium, "--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--autoplay-policy=no-user-gesture-required", "--window-size=1280,760",
                "--remote-debugging-port=0", "--remote-allow-origins=*", "--user-data-dir=" + profile]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start as root without it
        args.append("about:blank")
        self.log = open(os.path.join(profile, "chromium.log"), "w")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 30
        while not os.path.exists(port_file) or len(open(port_file).read().split()) < 2:
            if time.time() > deadline or self.proc.poll() is not None:
                fail("chromium did not open its DevTools port")
            time.sleep(0.05)
        port, path = open(port_file).read().split()[:2]
        self.ws = websocket.create_connection("ws://127.0.0.1:%s%s" % (port, path), timeout=60)
        self.next_id = 0
        self.events = []

    def call(self, method, session=None, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    fail("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        # The launcher script may leave the browser itself behind: its whole session goes.
        try:
            os.killpg(self.proc.pid, 9)
        except (ProcessLookupError, PermissionError):
            pass
        self.log.close()


def serve(site):
    """The site on a port of its own, in a thread; the server and its address."""
    server = Server(("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def open_tab(browser, url=None):
    """A new tab with its runtime and page events on, at `url` when one is given."""
    target = browser.call("Target.createTarget", url="about:blank")["targetId"]
    session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    browser.call("Runtime.enable", session)
    browser.call("Page.enable", session)
    if url:
        browser.call("Page.navigate", session, url=url)
    return session


def close(browser, server, profile):
    """The browser, the server and the browser's profile folder, gone."""
    browser.close()
    server.shutdown()
    shutil.rmtree(profile, ignore_errors=True)


def write_console(browser, path):
    """What the page logged and threw, a line each."""
    with open(path, "w") as f:
        for e in browser.events:
            if e.get("method") == "Runtime.consoleAPICalled":
                f.write(" ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"]) + "\n")
            elif e.get("method") == "Runtime.exceptionThrown":
                f.write("exception: %s\n" % json.dumps(e["params"]["exceptionDetails"])[:2000])


def page_calls(browser, session, gesture=False):
    """js(expression) evaluates in the page, wait_for(expression, seconds, what) until truthy."""
    def js(expression, quiet=False):
        r = browser.call("Runtime.evaluate", session, expression=expression, returnByValue=True,
                         awaitPromise=True, userGesture=gesture)
        if "exceptionDetails" in r:
            if quiet:
                return None  # the page is not there yet
            fail("page script failed: %s" % json.dumps(r["exceptionDetails"])[:500])
        return r["result"].get("value")

    def wait_for(expression, seconds, what):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = js(expression, quiet=True)
            if value:
                return value
            time.sleep(0.05)
        fail("timed out waiting for %s; status: %s" % (what, js("document.getElementById('status').textContent", True)))

    return js, wait_for


def finish(js, wait_for, browser):
    wait_for("document.getElementById('status').dataset.exit !== undefined", 30, "the end of the run")
    with open(os.path.join(OUT, "exit_code"), "w") as f:
        f.write(js("document.getElementById('status').dataset.exit") + "\n")
    with open(os.path.join(OUT, "status"), "w") as f:
        f.write(js("document.getElementById('status').textContent") + "\n")
    with open(os.path.join(OUT, "stats.json"), "w") as f:
        f.write(json.dumps(js("FcPage.stats"), indent=1) + "\n")


def main():
    global OUT
    if len(sys.argv) < 4:
        fail("usage: drive_page.py SITE OUT FRAME... | --files FILE...")
    site, out = sys.argv[1], sys.argv[2]
    files = [os.path.abspath(f) for f in sys.argv[4:]] if sys.argv[3] == "--files" else None
    frames = [] if files else [int(f) for f in sys.argv[3:]]
    os.makedirs(out, exist_ok=True)
    OUT = out
    server, base = serve(site)
    query = ([] if files else ["autostart"]) + [w for w in [os.environ.get("FC_PAGE_QUERY", "")] if w]
    url = base + "index.html" + ("?" + "&".join(query) if query else "")

    profile = tempfile.mkdtemp(prefix="fc_web_profile_")
    browser = Browser(profile)
    try:
        session = open_tab(browser, url)

        js, wait_for = page_calls(browser, session)

        if files:
            wait_for("!document.getElementById('start').disabled", 60, "the page to load")
            wait_for("document.getElementById('poster').complete", 10, "the poster")
            shot = browser.call("Page.captureScreenshot", session, format="png")["data"]
            with open(os.path.join(out, "desktop-front.png"), "wb") as f:
                f.write(base64.b64decode(shot))
            root = browser.call("DOM.getDocument", session)["root"]["nodeId"]
            pick = browser.call("DOM.querySelector", session, nodeId=root, selector="#pick")["nodeId"]
            browser.call("DOM.setFileInputFiles", session, nodeId=pick, files=files)
            wait_for("document.getElementById('files').textContent.startsWith('Your files')", 10, "the files")
            js("document.getElementById('start').click()")
            finish(js, wait_for, browser)
            return
        wait_for("document.getElementById('screen').dataset.frame !== undefined", 60, "the first frame")
        for n, k in enumerate(frames, 1):
            wait_for("Number(document.getElementById('screen').dataset.frame) >= %d" % k, k / 70 + 60,
                     "frame %d" % k)
            shot = js("""(() => {
                const c = document.getElementById('screen');
                const d = FcPage.shot();
                let s = '';
                for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
                return {frame: Number(c.dataset.frame), pixels: btoa(s)};
            })()""")
            with open(os.path.join(out, "shot_%d.rgba" % n), "wb") as f:
                f.write(base64.b64decode(shot["pixels"]))
            with open(os.path.join(out, "shot_%d.frame" % n), "w") as f:
                f.write("%d\n" % shot["frame"])
            if n == 1:
                shot = browser.call("Page.captureScreenshot", session, format="png")["data"]
                with open(os.path.join(out, "desktop-playing.png"), "wb") as f:
                    f.write(base64.b64decode(shot))
                box = js("""(() => {
                    const s = document.getElementById('stage').getBoundingClientRect();
                    const v = document.getElementById('view').getBoundingClientRect();
                    return [s.x, s.y, s.width, s.height, v.x, v.y, v.width, v.height].join(' ');
                })()""")
                with open(os.path.join(out, "geometry"), "w") as f:
                    f.write(box + "\n")

        # Full screen on F11 and back, as a person would press it.
        states = []
        for _ in range(2):
            for kind in ("keyDown", "keyUp"):
                browser.call("Input.dispatchKeyEvent", session, type=kind, code="F11", key="F11",
                             windowsVirtualKeyCode=122)
            time.sleep(0.5)
            states.append("1" if js("!!document.fullscreenElement") else "0")
        with open(os.path.join(out, "fullscreen"), "w") as f:
            f.write(" ".join(states) + "\n")

        # A short press: the page holds it for the demo until its next cue wait.
        for kind in ("keyDown", "keyUp"):
            browser.call("Input.dispatchKeyEvent", session, type=kind, code="Escape", key="Escape",
                         windowsVirtualKeyCode=27)
            time.sleep(0.1)
        finish(js, wait_for, browser)
    finally:
        write_console(browser, os.path.join(out, "console"))
        close(browser, server, profile)


if __name__ == "__main__":
    main()
