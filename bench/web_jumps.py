#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Time from a chapter chosen on the web page to its scene's first frame on the page,
in headless Chromium, and the page's memory.

Serves SITE, opens index.html?autostart&scene=FIRST, and after SETTLE seconds in each
scene chooses the chapter of each of SCENES in turn (the next scene, the one before,
...): from the change event to the refresh that draws the scene's first retrace (or a
later one), timed in the page by performance.now() at each requestAnimationFrame. The
same for any build of the page (before parked runs a chapter ended the run and started
again through the fast-forward). Prints one line a jump, then the WebAssembly memory
at the end (it never shrinks: the run's peak), the renderer processes' peak resident
memory, and the page's stats.parking.
SETTLE "parked": before each choice, until the page says every other scene has its run
parked (stats.allParked; the time it took is printed), then a second.
usage: web_jumps.py SITE FIRST SCENES [SETTLE]     e.g. web_jumps.py build-web 2 3,2,3,4,3 3
FC_BINARY: the native program, for the scenes' start times (build/firechronicle).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import drive_page  # noqa: E402  the same browser and server as the page test
import web_page_cpu  # noqa: E402  the browser's processes


def scene_starts():
    """Scene number -> its first retrace, from the native program's --list-scenes."""
    binary = os.environ.get("FC_BINARY", "build/firechronicle")
    listing = subprocess.run([binary, "--list-scenes"], capture_output=True, text=True, check=True).stdout
    starts = {}
    for line in listing.splitlines():
        n, _, at = line.split()
        minutes, seconds = at.split(":")
        starts[int(n)] = int((int(minutes) * 60 + float(seconds)) * 44100 / 630)
    return starts


def main():
    if len(sys.argv) < 4:
        drive_page.fail("usage: web_jumps.py SITE FIRST SCENES [SETTLE]")
    site, first = sys.argv[1], int(sys.argv[2])
    scenes = [int(s) for s in sys.argv[3].split(",")]
    settle = sys.argv[4] if len(sys.argv) > 4 else "3"
    server, base = drive_page.serve(site)
    profile = tempfile.mkdtemp(prefix="fc_web_profile_")
    browser = drive_page.Browser(profile)
    try:
        session = drive_page.open_tab(browser, base + "index.html?autostart&scene=%d" % first)
        js, wait_for = drive_page.page_calls(browser, session)
        wait_for("document.getElementById('screen').dataset.frame !== undefined", 60, "the first frame")
        starts = scene_starts()
        results = []
        for s in scenes:
            if settle == "parked":
                t0 = time.monotonic()
                wait_for("FcPage.stats.allParked === FcPage.stats.scenes.length", 120, "a run parked at every scene")
                print("every scene parked after %.1f s" % (time.monotonic() - t0))
                time.sleep(1)
            else:
                time.sleep(float(settle))
            k0 = starts[s]
            took = js("""new Promise((done) => {
                const pick = document.getElementById('c-chapter'), shown = document.getElementById('screen');
                const before = Number(shown.dataset.frame);
                const t0 = performance.now();
                pick.value = '%d';
                pick.dispatchEvent(new Event('change'));
                const watch = () => {
                    const k = Number(shown.dataset.frame);
                    if (shown.dataset.frame !== undefined && k !== before && k >= %d && k < %d + 200) done([performance.now() - t0, k]);
                    else if (performance.now() - t0 > 20000) done([-1, k]);
                    else requestAnimationFrame(watch);
                };
                requestAnimationFrame(watch);
            })""" % (s, k0, k0))
            results.append(took)
            print("chapter %2d: first frame %6d on the page %7.1f ms after the choice" % (s, took[1], took[0]))
        memory = js("Module.HEAPU8.length")
        peaks = []  # the renderers' peak resident memory, kB
        for pid, (kind, _) in web_page_cpu.processes(os.getsid(browser.proc.pid)).items():
            if kind != "renderer":
                continue
            with open("/proc/%d/status" % pid) as f:
                peaks += [int(line.split()[1]) for line in f if line.startswith("VmHWM:")]
        parking = js("FcPage.stats.parking || null")
        js("Module._fc_quit()")
        time.sleep(0.5)
        parking = js("FcPage.stats.parking || null")
        print("wasm memory: %.1f MB; the renderers' peak resident memory: %s MB" %
              (memory / 1e6, ", ".join("%.1f" % (p / 1e3) for p in sorted(peaks, reverse=True))))
        print("parking: %s" % json.dumps(parking))
    finally:
        drive_page.close(browser, server, profile)


if __name__ == "__main__":
    main()
