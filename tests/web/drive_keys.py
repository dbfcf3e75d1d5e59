#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The player's keys on the web page, in headless Chromium (see drive_page.py).

Opens index.html?autostart, and once frame 300 shows: Space (pause), the canvas's frame
number then and 1.5 s later, S (a screenshot, downloaded into OUT), 9 (volume), Space
(resume), then Q, and waits for #status to report the end. Leaves in OUT:
  keys.json   {"paused": [frame, frame later], "notes": [the note after each key],
               "note_gone": whether the note had gone 1.5 s after the pause}
  firechronicle-NNNNNN.png   the screenshot; exit_code, status as drive_page.py
usage: drive_keys.py SITE OUT
"""
import json
import os
import sys
import tempfile
import time

import drive_page
from drive_page import Browser, close, fail, finish, open_tab, page_calls, serve


def main():
    if len(sys.argv) != 3:
        fail("usage: drive_keys.py SITE OUT")
    site, out = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    drive_page.OUT = out
    server, base = serve(site)
    url = base + "index.html?autostart"
    profile = tempfile.mkdtemp(prefix="fc_web_profile_")
    browser = Browser(profile)
    try:
        browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=out)
        session = open_tab(browser, url)

        js, wait_for = page_calls(browser, session)

        def press(code, key):
            for kind in ("keyDown", "keyUp"):
                browser.call("Input.dispatchKeyEvent", session, type=kind, code=code, key=key)
            time.sleep(0.2)

        frame = "Number(document.getElementById('screen').dataset.frame)"
        note = "(() => { const n = document.getElementById('note'); return n && !n.hidden ? n.textContent : ''; })()"
        wait_for(frame + " >= 300", 60, "frame 300")
        notes, paused = [], []
        press("Space", " ")
        notes.append(js(note))
        paused.append(js(frame))
        time.sleep(1.5)
        paused.append(js(frame))
        gone = js(note) == ""
        press("KeyS", "s")
        wait_for(note + ".startsWith('Saved')", 10, "the screenshot")
        notes.append(js(note))
        press("Digit9", "9")
        notes.append(js(note))
        press("Space", " ")
        notes.append(js(note))
        time.sleep(0.5)
        press("KeyQ", "q")
        finish(js, wait_for, browser)
        with open(os.path.join(out, "keys.json"), "w") as f:
            json.dump({"paused": paused, "notes": notes, "note_gone": gone}, f)
    finally:
        close(browser, server, profile)


if __name__ == "__main__":
    main()
