#!/usr/bin/env python3
"""Joining by stream copy: the Copy profile's whole job against ffmpeg's concat demuxer and
against the "MP4 - H264 and AAC" profile.

Usage: bench/copy_join.py [application folder] [seconds per clip] [runs]

Makes three matching 1080p 30 fps H.264/AAC clips (libx264 -preset ultrafast, 48 kHz stereo)
and one odd 720p 25 fps clip with 44.1 kHz mono sound, then times, as the median of the runs:

1. the three clips: the headless join with "MP4 - Original video and audio (no re-encoding)",
   `ffmpeg -f concat -c copy`, and the headless join with "MP4 - H264 and AAC";
2. the same plus the odd clip in the middle: the Copy job against the H.264 profile;
3. the peak memory of the encoder copying the three clips into one (/usr/bin/time -v).

It checks that the decoded pictures of the copied parts are the sources' own (frame checksums)
and counts decode errors of the joined files.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
APP_DIR = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
COPY = "MP4 - Original video and audio (no re-encoding)"
ENCODE = "MP4 - H264 and AAC"
MKV_COPY = "MKV - Original video and audio (no re-encoding)"


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-y", "-nostdin", "-loglevel", "error"] + args, check=True)


def clip(path, source, size, fps, rate, channels, seconds=None):
    ffmpeg(["-f", "lavfi", "-i", f"{source}=size={size}:rate={fps}", "-f", "lavfi", "-i",
            f"sine=frequency=440:sample_rate={rate}", "-t", str(seconds or SECONDS), "-c:v",
            "libx264",
            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", str(channels),
            path])


def timed(args, env=None):
    start = time.monotonic()
    subprocess.run(args, check=True, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def join(profile, inputs, output, work):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return timed([os.path.join(APP_DIR, "orvane-video-joiner"), "--join", "--profile", profile,
                  "--output", output, "--temp", os.path.join(work, "temp"), "--overwrite",
                  "overwrite"] + inputs, env)


def checksums(path):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5",
                          "-"], check=True, capture_output=True, text=True).stdout
    return [line.rsplit(",", 1)[1].strip() for line in out.splitlines()
            if line and not line.startswith("#")]


def decode_errors(path):
    err = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    return len([line for line in err.splitlines() if line.strip()])


def median(f):
    return statistics.median(f() for _ in range(RUNS))


def concat(clips, work, output):
    listing = os.path.join(work, "list.txt")
    with open(listing, "w") as f:
        f.writelines(f"file '{c}'\n" for c in clips)
    return timed(["ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "concat", "-safe", "0",
                  "-i", listing, "-c", "copy", output])


def paired(clips, work, name):
    """The Copy job and ffmpeg's concat on the same files, run in turns; medians and ratio."""
    ext = os.path.splitext(name)[1]
    ours, theirs = [], []
    for _ in range(RUNS):
        ours.append(join(COPY if ext == ".mp4" else MKV_COPY, clips,
                         os.path.join(work, name), work))
        theirs.append(concat(clips, work, os.path.join(work, "concat" + ext)))
    return statistics.median(ours), statistics.median(theirs)


def main():
    with tempfile.TemporaryDirectory() as work:
        clips = []
        for name, source in (("a.mp4", "testsrc2"), ("b.mp4", "mandelbrot"), ("c.mp4", "life")):
            clips.append(os.path.join(work, name))
            clip(clips[-1], source, "1920x1080", 30, 48000, 2)
        odd = os.path.join(work, "odd.mp4")
        clip(odd, "testsrc2", "1280x720", 25, 44100, 1)
        listing = os.path.join(work, "list.txt")
        with open(listing, "w") as f:
            f.writelines(f"file '{c}'\n" for c in clips)

        copied = os.path.join(work, "copied.mp4")
        t_copy = median(lambda: join(COPY, clips, copied, work))
        t_concat = median(lambda: timed(["ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f",
                                         "concat", "-safe", "0", "-i", listing, "-c", "copy",
                                         os.path.join(work, "concat.mp4")]))
        t_encode = median(lambda: join(ENCODE, clips, os.path.join(work, "encoded.mp4"), work))
        same = checksums(copied) == sum((checksums(c) for c in clips), [])

        mixed = os.path.join(work, "mixed.mp4")
        with_odd = [clips[0], odd, clips[1], clips[2]]
        t_mixed = median(lambda: join(COPY, with_odd, mixed, work))
        t_mixed_encode = median(lambda: join(ENCODE, with_odd, os.path.join(work, "me.mp4"), work))

        run = subprocess.run(["/usr/bin/time", "-v", os.path.join(APP_DIR, "asapi.dll")] + clips +
                             ["-o", os.path.join(work, "mem.mp4"), "-ovc", "copy", "-oac", "copy"],
                             capture_output=True, text=True, check=True)
        peak_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr)[1])

        print(f"{RUNS} runs, median, {SECONDS:g} s per clip")
        print(f"three 1080p clips: Copy job {t_copy:.2f} s, ffmpeg concat {t_concat:.2f} s, "
              f"H.264 profile {t_encode:.2f} s")
        print(f"  Copy / concat = {t_copy / t_concat:.2f}, Copy / H.264 profile = "
              f"{t_copy / t_encode:.3f}, copied pictures identical: {same}, decode errors: "
              f"{decode_errors(copied)}")
        print(f"with the odd 720p clip: Copy job {t_mixed:.2f} s, H.264 profile "
              f"{t_mixed_encode:.2f} s, ratio {t_mixed / t_mixed_encode:.2f}, decode errors: "
              f"{decode_errors(mixed)}")
        print(f"encoder peak memory, copy join of the three clips: {peak_kb / 1024:.0f} MB")

        short = []
        for seconds, source in ((10, "testsrc2"), (12, "mandelbrot"), (14, "life")):
            short.append(os.path.join(work, f"short{seconds}.mp4"))
            clip(short[-1], source, "1920x1080", 30, 48000, 2, seconds)
        small = []
        for k in range(12):
            small.append(os.path.join(work, f"small{k:02}.mp4"))
            clip(small[-1], ("testsrc2", "mandelbrot", "life")[k % 3], "320x180", 30, 48000, 2, 9)
        for label, files in (("three short 1080p clips", short), ("a dozen 320x180 clips", small)):
            for name in ("short.mkv", "short.mp4"):
                ours, theirs = paired(files, work, name)
                print(f"{label}, {name[-3:].upper()}: Copy job {ours:.2f} s, ffmpeg concat "
                      f"{theirs:.2f} s, ratio {ours / theirs:.2f}")


if __name__ == "__main__":
    main()
