#!/usr/bin/env python3
"""A camera take over 4 GB: time and peak memory of joining it, and the joined file checked.

Usage: bench/big_take.py [application folder] [GB per part] [parts] [work folder]

Makes one 10 s 1080p clip at a high bit rate (libx264 -preset ultrafast) with AAC sound, then
each part of an action camera's take (GX010001.MP4, GX020001.MP4, ...) by looping that clip with
a stream copy until the part holds the given size (4.2 GB by default, past what 32-bit chunk
offsets reach), each part's recording time where the one before ends. Joins the take with
`--join --takes` and "MP4 - Original video and audio (no re-encoding)" under /usr/bin/time, and
prints the wall time, the peak memory (largest resident set of the program and its encoder), the
joined file's size, whether its index uses 64-bit chunk offsets (co64) and whether its length is
the parts' together. Needs about four times the take's size free in the work folder.
"""
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
APP_DIR = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin"))
GB = float(sys.argv[2]) if len(sys.argv) > 2 else 4.2
PARTS = int(sys.argv[3]) if len(sys.argv) > 3 else 2
WORK = sys.argv[4] if len(sys.argv) > 4 else tempfile.gettempdir()
COPY = "MP4 - Original video and audio (no re-encoding)"


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-y", "-nostdin", "-loglevel", "error"] + args, check=True)


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "default=nw=1:nk=1", path], capture_output=True, text=True, check=True)
    return float(out.stdout)


def has_box(path, kind):
    """Whether the file's index (its moov box, at the front or the end) holds a box of `kind`."""
    with open(path, "rb") as f:
        size = os.path.getsize(path)
        at = 0
        while at + 8 <= size:
            f.seek(at)
            head = f.read(16)
            box, name = int.from_bytes(head[:4], "big"), head[4:8]
            if box == 1:
                box = int.from_bytes(head[8:16], "big")
            if name == b"moov":
                f.seek(at)
                return kind in f.read(box)
            if box < 8:
                return False
            at += box
    return False


def main():
    folder = tempfile.mkdtemp(prefix="big_take_", dir=WORK)
    try:
        card = os.path.join(folder, "DCIM", "100GOPRO")
        os.makedirs(card)
        clip = os.path.join(folder, "clip.mp4")
        ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi",
                "-i", "anoisesrc=duration=10:sample_rate=48000", "-vf", "noise=alls=40:allf=t",
                "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "80M", "-c:a", "aac", clip])
        loops = max(1, round(GB * 1e9 / os.path.getsize(clip)))
        start = datetime.datetime(2024, 5, 1, 10, 0, 0)
        parts_length = 0.0
        for n in range(1, PARTS + 1):
            part = os.path.join(card, "GX%02d0001.MP4" % n)
            when = (start + datetime.timedelta(seconds=parts_length)).strftime("%Y-%m-%dT%H:%M:%SZ")
            ffmpeg(["-stream_loop", str(loops - 1), "-i", clip, "-c", "copy", "-metadata",
                    "creation_time=" + when, part])
            parts_length += duration(part)
            print("part %s: %.2f GB, %.1f s" % (os.path.basename(part), os.path.getsize(part) / 1e9,
                                                  duration(part)))
        out = os.path.join(folder, "takes")
        began = time.monotonic()
        run = subprocess.run(["/usr/bin/time", "-v", os.path.join(APP_DIR, "orvane-video-joiner"),
                              "--join", "--takes", "--profile", COPY, "--output", out,
                              os.path.join(folder, "DCIM")], capture_output=True, text=True)
        wall = time.monotonic() - began
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            sys.exit("the join failed")
        joined = os.path.join(out, "GX010001.mp4")
        print("joined: %.2f GB in %.1f s (%.0f MB/s), peak memory %s MB" % (
            os.path.getsize(joined) / 1e9, wall, os.path.getsize(joined) / 1e6 / wall,
            int(peak.group(1)) // 1024 if peak else "?"))
        print("64-bit chunk offsets (co64): %s" % ("yes" if has_box(joined, b"co64") else "NO"))
        print("length %.2f s, parts together %.2f s" % (duration(joined), parts_length))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
