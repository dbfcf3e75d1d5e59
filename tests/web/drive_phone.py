#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page on a phone, in headless Chromium at 390x844 with touch (see drive_page.py).

In order, on one browser:
  front    index.html before a start: what it says, its poster and links (screenshot
           phone-front.png); a tap on the start button, the time to the first picture
  controls a tap on the picture shows the controls, two still seconds hide them; the
           play/pause, mute and volume controls by touch; Tab reaches every control
           (screenshot phone-controls.png)
  chapter  a scene chosen from the chapters: the address names it, the run jumps there
           (the picture copied as chapter.rgba/.frame); the stop control ends the run
  deeplink index.html?scene=war-picture, started by Enter on its button (deeplink.rgba/
           .frame); turned on its side (phone-landscape.png)
  folder   a folder dropped onto the page is searched (DROP: a folder), then started
  offline  the server stopped, the page reloaded: the worker's copy plays
  file     index.html opened from file://
Leaves OUT/phone.json with what each step saw, the shots and the screenshots.
usage: drive_phone.py SITE OUT DROP
"""
import base64
import json
import os
import shutil
import sys
import tempfile
import time

import drive_page
from drive_page import Browser, fail, open_tab, page_calls, serve, write_console


def main():
    if len(sys.argv) != 4:
        fail("usage: drive_phone.py SITE OUT DROP")
    site, out, drop = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    drive_page.OUT = out
    server, base = serve(site)
    profile = tempfile.mkdtemp(prefix="fc_web_profile_")
    browser = Browser(profile)
    seen = {}
    try:
        session = open_tab(browser)
        browser.call("Emulation.setDeviceMetricsOverride", session, width=390, height=844, deviceScaleFactor=2,
                     mobile=True, screenOrientation={"type": "portraitPrimary", "angle": 0})
        browser.call("Emulation.setTouchEmulationEnabled", session, enabled=True, maxTouchPoints=5)

        js, wait_for = page_calls(browser, session, gesture=True)

        def navigate(url):
            browser.call("Page.navigate", session, url=url)
            time.sleep(0.3)

        def centre(selector):
            return js("(() => { const r = document.querySelector('%s').getBoundingClientRect();"
                      " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % selector)

        def tap(selector):
            x, y = centre(selector)
            browser.call("Input.dispatchTouchEvent", session, type="touchStart", touchPoints=[{"x": x, "y": y}])
            browser.call("Input.dispatchTouchEvent", session, type="touchEnd", touchPoints=[])
            time.sleep(0.2)

        def key(code, name, vk=0, text=""):
            for kind in ("keyDown", "keyUp"):
                browser.call("Input.dispatchKeyEvent", session, type=kind, code=code, key=name,
                             windowsVirtualKeyCode=vk, **({"text": text} if kind == "keyDown" and text else {}))
            time.sleep(0.1)

        def screenshot(name):
            data = browser.call("Page.captureScreenshot", session, format="png")["data"]
            with open(os.path.join(out, name), "wb") as f:
                f.write(base64.b64decode(data))

        frame = "Number(document.getElementById('screen').dataset.frame)"

        def shot(name):
            s = js("""(() => {
                const d = FcPage.shot();
                let s = '';
                for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
                return {frame: Number(document.getElementById('screen').dataset.frame), pixels: btoa(s)};
            })()""")
            with open(os.path.join(out, name + ".rgba"), "wb") as f:
                f.write(base64.b64decode(s["pixels"]))
            with open(os.path.join(out, name + ".frame"), "w") as f:
                f.write("%d\n" % s["frame"])

        def ended():
            wait_for("document.getElementById('status').dataset.exit !== undefined", 30, "the end of the run")
            return [js("document.getElementById('status').dataset.exit"),
                    js("document.getElementById('status').textContent")]

        # --- front ---
        navigate(base + "index.html")
        wait_for("!document.getElementById('start').disabled", 60, "the page to load")
        wait_for("document.getElementById('poster').complete", 10, "the poster")
        seen["front"] = js("""(async () => {
            const ok = async (u) => (await fetch(u, {method: 'HEAD'})).ok;
            const links = [...document.querySelectorAll('a[href], link[rel=icon], link[rel=manifest]')]
                .map((a) => a.getAttribute('href'));
            return {title: document.title, words: document.getElementById('intro').innerText,
                    about: document.getElementById('about').innerText,
                    poster: document.getElementById('poster').naturalWidth,
                    links: Object.fromEntries(await Promise.all(links.map(async (h) => [h, await ok(h)])))};
        })()""")
        screenshot("phone-front.png")
        tap("#start")
        wait_for("FcPage.stats.clickToFirstPictureMs !== null", 30, "the first picture")
        seen["tap_to_first_picture_ms"] = js("FcPage.stats.clickToFirstPictureMs")

        # --- controls ---
        wait_for(frame + " >= 300", 60, "frame 300")
        seen["view_width"] = js("document.getElementById('view').getBoundingClientRect().width")
        shown = "document.getElementById('stage').classList.contains('controls')"
        tap("#view")
        c = {"after_tap": js(shown)}
        time.sleep(2.6)
        c["after_still"] = js(shown)
        tap("#view")
        tap("#c-play")
        c["play_label_paused"] = js("document.getElementById('c-play').getAttribute('aria-label')")
        a = js(frame)
        time.sleep(0.8)
        c["paused_frames"] = [a, js(frame)]
        tap("#c-play")
        tap("#c-mute")
        c["muted"] = js("document.getElementById('c-mute').getAttribute('aria-pressed')")
        c["note"] = js("document.getElementById('note').textContent")
        tap("#c-mute")
        c["labels"] = js("[...document.querySelectorAll('#controls button, #controls input, #controls select')]"
                         ".map((e) => e.getAttribute('aria-label'))")
        js("document.getElementById('start').blur(); document.body.focus()")
        reached = []
        for _ in range(12):
            key("Tab", "Tab", 9)
            reached.append(js("document.activeElement ? document.activeElement.id : ''"))
        c["tab"] = reached
        c["shown_while_focused"] = js(shown)
        c["fullscreen"] = js("!!document.fullscreenElement")
        screenshot("phone-controls.png")
        seen["controls"] = c

        # --- chapter: balls, a jump during the run (no run is parked there: the fast-forward) ---
        jumps = js("FcPage.stats.jumps.length")
        js("(() => { const s = document.getElementById('c-chapter'); s.value = '6';"
           " s.dispatchEvent(new Event('change')); })()")
        wait_for("new URLSearchParams(location.search).get('scene') === 'balls'", 10, "the address")
        seen["chapter_address"] = js("location.search")
        wait_for("FcPage.stats.jumps.length > %d && FcPage.stats.jumps[%d].firstFrame !== null" % (jumps, jumps), 60,
                 "the chapter's start")
        seen["chapter_first_frame"] = js("FcPage.stats.jumps[%d].firstFrame" % jumps)
        time.sleep(1.0)
        shot("chapter")
        tap("#view")
        tap("#c-stop")
        seen["stop"] = ended()

        # --- deep link, started by Enter on the button ---
        navigate(base + "index.html?scene=war-picture")
        wait_for("!document.getElementById('start').disabled", 60, "the page to load")
        seen["deeplink_button"] = js("document.getElementById('start').textContent")
        js("document.getElementById('start').focus()")
        key("Enter", "Enter", 13, "\r")
        wait_for("document.getElementById('stage').classList.contains('running')", 10, "Enter to start")
        wait_for("FcPage.stats.firstFrame !== null", 60, "the deep link's first frame")
        seen["deeplink_first_frame"] = js("FcPage.stats.firstFrame")
        time.sleep(1.0)
        shot("deeplink")
        screenshot("phone-playing.png")
        # On its side: the picture as high as the screen.
        browser.call("Emulation.setDeviceMetricsOverride", session, width=844, height=390, deviceScaleFactor=2,
                     mobile=True, screenOrientation={"type": "landscapePrimary", "angle": 90})
        time.sleep(0.5)
        seen["landscape_view"] = js("(() => { const r = document.getElementById('view').getBoundingClientRect();"
                                    " return [r.y, r.height]; })()")
        screenshot("phone-landscape.png")
        browser.call("Emulation.setDeviceMetricsOverride", session, width=390, height=844, deviceScaleFactor=2,
                     mobile=True, screenOrientation={"type": "portraitPrimary", "angle": 0})
        js("Module._fc_quit()")
        ended()

        # --- a dropped folder ---
        navigate(base + "index.html")
        wait_for("!document.getElementById('start').disabled", 60, "the page to load")
        x, y = centre("#stage")
        for kind in ("dragEnter", "dragOver", "drop"):
            browser.call("Input.dispatchDragEvent", session, type=kind, x=x, y=y,
                         data={"items": [], "files": [drop], "dragOperationsMask": 1})
        wait_for("document.getElementById('files').textContent.startsWith('Your files')", 20, "the folder's files")
        seen["folder_files"] = js("document.getElementById('files').textContent")
        tap("#start")
        seen["folder_run"] = ended()

        # --- offline: the worker's copy ---
        seen["worker"] = wait_for("navigator.serviceWorker.controller ? navigator.serviceWorker.controller.state : ''",
                                  20, "the service worker")
        server.shutdown()
        server.server_close()
        navigate(base + "index.html?autostart")
        wait_for("!document.getElementById('start').disabled", 60, "the page to load offline")
        wait_for(frame + " >= 100", 60, "frame 100 offline")
        seen["offline_frame"] = js(frame)
        js("Module._fc_quit()")
        ended()

        # --- opened from a file ---
        navigate("file://" + site + "/index.html")
        wait_for("document.getElementById('status').dataset.file", 20, "the file:// words")
        seen["file"] = js("document.getElementById('status').textContent")
    finally:
        with open(os.path.join(out, "phone.json"), "w") as f:
            json.dump(seen, f, indent=1)
        write_console(browser, os.path.join(out, "console"))
        browser.close()
        try:
            server.shutdown()
        except Exception:
            pass
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
