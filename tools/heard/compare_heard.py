#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Compares what a sound server played (HEARD, a 16-bit stereo WAV recorded from its
monitor) with the headless run's sound (SONG, from --wav): where in the song the first
sound heard is, and every gap (an underrun: silence put in) or skip (song left out) on
the way, to the end of what both hold.
usage: compare_heard.py HEARD SONG
"""
import array
import struct
import sys


def frames(path):
    b = open(path, "rb").read()
    i = 12
    while i + 8 <= len(b):
        cid, n = b[i:i + 4], struct.unpack("<I", b[i + 4:i + 8])[0]
        if cid == b"data":
            a = array.array("i")  # one stereo frame per item
            a.frombytes(b[i + 8:i + 8 + (len(b) - i - 8) // 4 * 4])
            return a
        i += 8 + n
    sys.exit("compare_heard: no data in " + path)


def main():
    heard, song = frames(sys.argv[1]), frames(sys.argv[2])
    sb = song.tobytes()
    h = next((i for i, v in enumerate(heard) if v), None)
    if h is None:
        sys.exit("compare_heard: nothing was heard")
    window = 256
    s = sb.find(heard[h:h + window].tobytes())
    if s < 0 or s % 4:
        sys.exit("compare_heard: the first sound heard is not in the song")
    s //= 4
    print("first sound heard: song sample %d (%.3f s); the song's first sound is sample %d"
          % (s, s / 44100, next(i for i, v in enumerate(song) if v)))
    gaps, lost, skips = 0, 0, 0
    while h < len(heard) and s < len(song):
        # Runs of equal frames, then find where the song picks up again.
        n = min(len(heard) - h, len(song) - s)
        step = 4096
        while n > 0:
            k = min(step, n)
            if heard[h:h + k] != song[s:s + k]:
                break
            h += k
            s += k
            n -= k
        if n == 0:
            break
        while h < len(heard) and s < len(song) and heard[h] == song[s]:
            h += 1
            s += 1
        # Diverged at h, s: skip silence heard, then find the heard sound in the song again.
        z = h
        while z < len(heard) and heard[z] == 0:
            z += 1
        if z + window > len(heard):
            break  # only silence to the end: the program stopped
        at = sb.find(heard[z:z + window].tobytes(), 4 * max(0, s - 44100))
        if at < 0 or at % 4:
            at = sb.find(heard[z:z + window].tobytes())  # a jump back (PageUp)
        if at < 0 or at % 4:
            print("lost track at heard frame %d (%.3f s)" % (z, z / 44100))
            break
        at //= 4
        if z > h:
            gaps += 1
            lost += z - h
        if at != s + (z - h):
            skips += 1
        print("  at song sample %d: %d frames of silence heard, the song goes on at %d" % (s, z - h, at))
        h, s = z, at
    print("heard to song sample %d (%.3f s); %d gaps (%.1f ms of silence in all), %d skips"
          % (s, s / 44100, gaps, lost * 1000 / 44100, skips))


main()
