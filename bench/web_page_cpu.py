#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page's share of the processor while it plays, in headless Chromium.

Serves SITE, opens index.html?autostart (with EXTRA query words, e.g. picture=2d),
lets it play SKIP seconds, then reads the CPU time of each of the browser's processes
from /proc over SECONDS more and prints it as a share of one core, by process type
(renderer, gpu-process, utility, browser), with the page's picture path.
usage: web_page_cpu.py SITE [SECONDS [SKIP [EXTRA]]]     (60 s after 10 s by default)
       web_page_cpu.py --floor [SECONDS [SKIP]]
--floor measures the browser's own floor the same way, on plain pages instead of the
demo: "idle", an empty canvas with a requestAnimationFrame loop; "canvas", a 320x200
canvas given a new picture (putImageData) at every refresh and scaled with sharp pixels
to the box the demo's picture has (811x608 CSS pixels at the page test's window size).
FC_CHROMIUM_ARGS: more of Chromium's flags, and "no:FLAG" leaves one of the page test's
out (no:--disable-gpu composites the page with the GPU process's GL).
FC_CPU_THREADS=1 adds each process type's threads by name ("threads").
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


def processes(session, threads=False):
    """pid -> (type, utime + stime in ticks) of every process in the browser's session;
    with threads, (pid, tid) -> (type/thread name, ticks) of their threads."""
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
        if not threads:
            found[int(pid)] = (kind, int(fields[11]) + int(fields[12]))
            continue
        try:
            for tid in os.listdir("/proc/%s/task" % pid):
                with open("/proc/%s/task/%s/stat" % (pid, tid)) as f:
                    text = f.read()
                name = text[text.index("(") + 1:text.rindex(")")]
                tf = text.rsplit(")", 1)[1].split()
                found[(int(pid), int(tid))] = (kind + "/" + name, int(tf[11]) + int(tf[12]))
        except (OSError, ValueError):
            continue
    return found


# The floor's pages: the same box as the demo's picture, black around it.
FLOOR_PAGES = {
    "idle": """<!doctype html><body style="margin:0;background:#000"><canvas width="320" height="200"></canvas>
<script>const f = () => requestAnimationFrame(f); f();</script>""",
    "canvas": """<!doctype html><body style="margin:0;background:#000">
<canvas width="320" height="200" style="width:811px;height:608px;image-rendering:pixelated"></canvas>
<script>
const c = document.querySelector('canvas').getContext('2d', {alpha: false}), im = c.createImageData(320, 200);
const px = new Uint32Array(im.data.buffer);
let n = 0;
const f = () => {
  n++;
  for (let i = 0; i < px.length; i++) px[i] = 0xff000000 | (i * 7 + n * 1234567);
  c.putImageData(im, 0, 0);
  requestAnimationFrame(f);
};
f();
</script>""",
}


def shares(before, after, seconds):
    share = {}
    for key, (kind, ticks) in after.items():
        used = ticks - before.get(key, (kind, 0))[1]
        share[kind] = share.get(kind, 0) + used / TICKS / seconds
    return share


def with_flags(popen):
    words = shlex.split(os.environ.get("FC_CHROMIUM_ARGS", ""))
    drop = {w[3:] for w in words if w.startswith("no:")}
    more = [w for w in words if not w.startswith("no:")]

    def launch(args, **kw):
        return popen([a for a in args[:-1] if a not in drop] + more + args[-1:], **kw)
    return launch


def measure(browser, url, seconds, skip, demo):
    session = drive_page.open_tab(browser, url)

    def js(expression):
        r = browser.call("Runtime.evaluate", session, expression=expression, returnByValue=True)
        return None if "exceptionDetails" in r else r["result"].get("value")

    frame = "document.getElementById('screen').dataset.frame"
    deadline = time.time() + 60
    while demo and js(frame + " !== undefined") is not True:
        if time.time() > deadline:
            drive_page.fail("the page did not start")
        time.sleep(0.1)
    time.sleep(skip)
    sid = os.getsid(browser.proc.pid)
    threads = os.environ.get("FC_CPU_THREADS") == "1"
    k0 = float(js(frame)) if demo else 0
    t0, before, tb = time.time(), processes(sid), processes(sid, True) if threads else {}
    time.sleep(seconds)
    k1 = float(js(frame)) if demo else 0
    t1, after, ta = time.time(), processes(sid), processes(sid, True) if threads else {}
    share = shares(before, after, t1 - t0)
    result = {
        "seconds": round(t1 - t0, 2),
        "core_share": {k: round(v, 4) for k, v in sorted(share.items())},
        "renderer_plus_gpu": round(share.get("renderer", 0) + share.get("gpu-process", 0), 4),
        "load_average": os.getloadavg()[0],
    }
    if demo:
        result = {"picture": js("FcPage.stats.picture || '2d'"), "frames": int(k1 - k0), **result}
    if threads:
        by_thread = shares(tb, ta, t1 - t0)
        result["threads"] = {k: round(v, 4) for k, v in sorted(by_thread.items(), key=lambda x: -x[1]) if v >= 0.002}
    return result


def main():
    subprocess.Popen = with_flags(subprocess.Popen)
    floor = len(sys.argv) > 1 and sys.argv[1] == "--floor"
    args = sys.argv[2:] if floor else sys.argv[1:]
    if not args and not floor:
        drive_page.fail("usage: web_page_cpu.py SITE [SECONDS [SKIP [EXTRA]]] | --floor [SECONDS [SKIP]]")
    site = None if floor else args.pop(0)
    seconds = float(args[0]) if len(args) > 0 else 60
    skip = float(args[1]) if len(args) > 1 else 10
    extra = ("&" + args[2]) if len(args) > 2 else ""
    if floor:
        site = tempfile.mkdtemp(prefix="fc_web_floor_")
        for name, text in FLOOR_PAGES.items():
            with open(os.path.join(site, name + ".html"), "w") as f:
                f.write(text)
    server, base = drive_page.serve(site)
    profile = tempfile.mkdtemp(prefix="fc_web_cpu_")
    browser = drive_page.Browser(profile)
    try:
        if floor:
            for name in FLOOR_PAGES:
                print(json.dumps({"page": name, **measure(browser, base + name + ".html", seconds, skip, False)}))
                for t in browser.call("Target.getTargets")["targetInfos"]:
                    if t["url"].endswith("/" + name + ".html"):
                        browser.call("Target.closeTarget", targetId=t["targetId"])
        else:
            print(json.dumps(measure(browser, base + "index.html?autostart" + extra, seconds, skip, True)))
    finally:
        drive_page.close(browser, server, profile)
        if floor:
            shutil.rmtree(site, ignore_errors=True)


if __name__ == "__main__":
    main()
