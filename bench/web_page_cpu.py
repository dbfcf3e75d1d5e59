#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page's share of the processor while it plays, in headless Chromium.

Serves SITE, opens index.html?autostart (with EXTRA query words, e.g. picture=2d),
lets it play SKIP seconds, then reads the CPU time of each of the browser's processes
from /proc over SECONDS more and prints it as a share of one core, by process type
(renderer, gpu-process, utility, browser), with the page's picture path.
usage: web_page_cpu.py SITE [SECONDS [SKIP [EXTRA]]]     (60 s after 10 s by default)
FC_CHROMIUM_ARGS: more of Chromium's flags, and "no:FLAG" leaves one of the page test's
out (no:--disable-gpu composites the page with the GPU process's GL).
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import drive_page  # noqa: E402  the same browser and server as the page test

TICKS = os.sysconf("SC_CLK_TCK")


def processes(session):
    """pid -> (type, utime + stime in ticks) of every process in the browser's session."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) != session:  # field 6, the session id
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().replace(b"\0", b" ").split()
        except (OSError, IndexError, ValueError):
            continue
        kind = "browser"
        for a in args:
            if a.startswith(b"--type="):
                kind = a[7:].decode()
        if not any(b"chromium" in a for a in args[:1]):
            kind = "launcher"
        found[int(pid)] = (kind, int(fields[11]) + int(fields[12]))
    return found


def with_flags(popen):
    words = shlex.split(os.environ.get("FC_CHROMIUM_ARGS", ""))
    drop = {w[3:] for w in words if w.startswith("no:")}
    more = [w for w in words if not w.startswith("no:")]

    def launch(args, **kw):
        return popen([a for a in args[:-1] if a not in drop] + more + args[-1:], **kw)
    return launch


def main():
    subprocess.Popen = with_flags(subprocess.Popen)
    site = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    skip = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    extra = ("&" + sys.argv[4]) if len(sys.argv) > 4 else ""
    server, base = drive_page.serve(site)
    url = base + "index.html?autostart" + extra
    profile = tempfile.mkdtemp(prefix="fc_web_cpu_")
    browser = drive_page.Browser(profile)
    try:
        session = drive_page.open_tab(browser, url)

        def js(expression):
            r = browser.call("Runtime.evaluate", session, expression=expression, returnByValue=True)
            return None if "exceptionDetails" in r else r["result"].get("value")

        deadline = time.time() + 60
        while js("document.getElementById('screen').dataset.frame !== undefined") is not True:
            if time.time() > deadline:
                drive_page.fail("the page did not start")
            time.sleep(0.1)
        time.sleep(skip)
        sid = os.getsid(browser.proc.pid)
        k0, t0, before = float(js("document.getElementById('screen').dataset.frame")), time.time(), processes(sid)
        time.sleep(seconds)
        k1, t1, after = float(js("document.getElementById('screen').dataset.frame")), time.time(), processes(sid)
        share = {}
        for pid, (kind, ticks) in after.items():
            used = ticks - before.get(pid, (kind, 0))[1]
            share[kind] = share.get(kind, 0) + used / TICKS / (t1 - t0)
        result = {
            "picture": js("FcPage.stats.picture || '2d'"),
            "seconds": round(t1 - t0, 2),
            "frames": int(k1 - k0),
            "core_share": {k: round(v, 4) for k, v in sorted(share.items())},
            "renderer_plus_gpu": round(share.get("renderer", 0) + share.get("gpu-process", 0), 4),
            "load_average": os.getloadavg()[0],
        }
        print(json.dumps(result))
    finally:
        browser.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
