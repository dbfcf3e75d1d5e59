#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Jumps on the web page, in headless Chromium (see drive_page.py).

Opens index.html?autostart&scene=FIRST&jumpshots; once the run for the scene after it
stands parked and the scene has played a second, PageDown; once the run for the scene
before the new one stands parked, the chapter of that scene (back); then the chapter of
the last scene, at once (as a rule no run is parked there yet: the fast-forward); once the run for
the scene before the last stands parked, PageUp; once the page says every other scene
has its run parked (stats.allParked), the chapter of the second scene (far behind, a
run parked in the page's idle time); then Q. Leaves in
OUT:
  jumps.json     the page's stats.jumps (scene, parked, firstFrame, keyToFirstFrameMs,
                 handedMs), and its stats.parking
  jump_N.rgba    the first picture on the page after jump N, 320x200 r g b a
  jump_N.frame   its frame number;  exit_code, status, stats.json as drive_page.py
usage: drive_jumps.py SITE OUT FIRST
FC_PAGE_QUERY: more words for the page's address.
"""
import base64
import json
import os
import sys
import tempfile
import time

import drive_page
from drive_page import Browser, close, fail, finish, open_tab, page_calls, serve, write_console


def main():
    if len(sys.argv) != 4:
        fail("usage: drive_jumps.py SITE OUT FIRST")
    site, out, first = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    drive_page.OUT = out
    server, base = serve(site)
    query = ["autostart", "scene=%d" % first, "jumpshots"] + [w for w in [os.environ.get("FC_PAGE_QUERY", "")] if w]
    url = base + "index.html?" + "&".join(query)
    profile = tempfile.mkdtemp(prefix="fc_web_profile_")
    browser = Browser(profile)
    try:
        session = open_tab(browser, url)
        js, wait_for = page_calls(browser, session)
        on_show = "(FcPage.stats.scenes.length ? FcPage.stats.scenes[FcPage.stats.scenes.length - 1].index : -1)"

        def parked(scene):
            return ("FcPage.stats.parked.some((p) => p[0] === %d && p[1] === FcPage.stats.scenes.length)" % scene)

        def jumped(n):
            wait_for("FcPage.stats.jumps.length >= %d && FcPage.stats.jumps[%d].shot" % (n, n - 1), 60,
                     "jump %d's first frame" % n)
            shot = js("""(() => {
                const j = FcPage.stats.jumps[%d];
                let s = '';
                for (let i = 0; i < j.shot.length; i += 8192) s += String.fromCharCode.apply(null, j.shot.subarray(i, i + 8192));
                return {frame: j.firstFrame, pixels: btoa(s)};
            })()""" % (n - 1))
            with open(os.path.join(out, "jump_%d.rgba" % n), "wb") as f:
                f.write(base64.b64decode(shot["pixels"]))
            with open(os.path.join(out, "jump_%d.frame" % n), "w") as f:
                f.write("%d\n" % shot["frame"])

        def chapter(scene):
            js("""(() => {
                const p = document.getElementById('c-chapter');
                p.value = '%d';
                p.dispatchEvent(new Event('change'));
            })()""" % scene)

        wait_for(on_show + " === %d" % first, 60, "scene %d" % first)
        wait_for(parked(first + 1), 60, "the run for scene %d to park" % (first + 1))
        shown_at = js("FcPage.stats.scenes.length")
        time.sleep(1.0)
        if js("FcPage.stats.scenes.length") != shown_at:
            fail("scene %d ended before the jump" % first)
        for kind in ("keyDown", "keyUp"):
            browser.call("Input.dispatchKeyEvent", session, type=kind, code="PageDown", key="PageDown",
                         windowsVirtualKeyCode=34)
        jumped(1)
        wait_for(parked(first), 60, "the run for scene %d to park" % first)
        chapter(first)
        jumped(2)
        last = js("document.getElementById('c-chapter').options.length - 1")
        chapter(last)
        jumped(3)
        wait_for(parked(last - 1), 60, "the run for scene %d to park" % (last - 1))
        for kind in ("keyDown", "keyUp"):
            browser.call("Input.dispatchKeyEvent", session, type=kind, code="PageUp", key="PageUp",
                         windowsVirtualKeyCode=33)
        jumped(4)
        wait_for("FcPage.stats.allParked === FcPage.stats.scenes.length", 60, "a run parked at every scene")
        chapter(2)
        jumped(5)
        js("FcPage.stats.jumps.forEach((j) => delete j.shot)")
        for kind in ("keyDown", "keyUp"):
            browser.call("Input.dispatchKeyEvent", session, type=kind, code="KeyQ", key="q")
        finish(js, wait_for, browser)
        jumps = js("FcPage.stats.jumps")
        with open(os.path.join(out, "jumps.json"), "w") as f:
            json.dump({"jumps": jumps, "parking": js("FcPage.stats.parking"), "last": last}, f, indent=1)
    finally:
        write_console(browser, os.path.join(out, "console"))
        close(browser, server, profile)


if __name__ == "__main__":
    main()
