#!/usr/bin/env python3
"""Joining by stream copy: the Copy profile's whole job against ffmpeg's concat demuxer and
against the "MP4 - H264 and AAC" profile.

Usage: bench/copy_join.py [application folder] [seconds per clip] [runs]
       bench/copy_join.py --index OLD_ENCODER [application folder] [seconds per clip] [runs]

Makes three matching 1080p 30 fps H.264/AAC clips (libx264 -preset ultrafast, 48 kHz stereo)
and one odd 720p 25 fps clip with 44.1 kHz mono sound, then times, as the median of the runs:

1. the three clips: the headless join with "MP4 - Original video and audio (no re-encoding)"
   against `ffmpeg -f concat -c copy` (in turns), and the headless join with "MP4 - H264 and
   AAC";
2. the same plus the odd clip in the middle: the Copy job against the H.264 profile;
3. the peak memory of the encoder copying the three clips into one (/usr/bin/time -v).

It checks that the decoded pictures of the copied parts are the sources' own (frame checksums)
and counts decode errors of the joined files.

With --index it times only the encoder's copy join of the three clips, as the job runs it (with
its packet log), into MP4 and MKV: OLD_ENCODER (an asapi.dll built from an earlier commit,
without chapters and with the MP4 index at the end) against this one (chapters, recording time,
index in room reserved at the front) and against this one with -indexroom 0 (index moved to the
front at the end, which rewrites the file), in turns; medians, and the order of the top-level
boxes of each MP4.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OLD_ENCODER = None
ARGS = sys.argv[1:]
if ARGS[:1] == ["--index"]:
    OLD_ENCODER = os.path.abspath(ARGS[1])
    ARGS = ARGS[2:]
APP_DIR = ARGS[0] if len(ARGS) > 0 else os.path.join(HERE, "..", "build", "bin")
SECONDS = float(ARGS[1]) if len(ARGS) > 1 else 30.0
RUNS = int(ARGS[2]) if len(ARGS) > 2 else 3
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


def top_boxes(path):
    boxes = []
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        pos = 0
        while pos + 8 <= size:
            f.seek(pos)
            head = f.read(16)
            length = int.from_bytes(head[:4], "big")
            if length == 1:
                length = int.from_bytes(head[8:16], "big")
            boxes.append(head[4:8].decode("latin-1"))
            if length < 8:
                break
            pos += length
    return boxes


def matching_clips(work):
    """Three 1080p30 H.264/AAC clips that a Copy job joins without converting."""
    clips = []
    for name, source in (("a.mp4", "testsrc2"), ("b.mp4", "mandelbrot"), ("c.mp4", "life")):
        clips.append(os.path.join(work, name))
        clip(clips[-1], source, "1920x1080", 30, 48000, 2)
    return clips


def index_bench():
    with tempfile.TemporaryDirectory() as work:
        clips = matching_clips(work)
        new = os.path.join(APP_DIR, "asapi.dll")
        log = os.path.join(work, "packets.log")
        variants = (("before", OLD_ENCODER, []), ("now", new, []),
                    ("now, -indexroom 0", new, ["-indexroom", "0"]))
        print(f"{RUNS} runs, median, 3 x {SECONDS:g} s of 1080p30 H.264 + AAC")
        for ext in (".mp4", ".mkv"):
            times = {label: [] for label, _, _ in variants}
            for _ in range(RUNS):
                for label, encoder, extra in variants:
                    out = os.path.join(work, label.replace(" ", "_") + ext)
                    times[label].append(timed([encoder] + clips + [
                        "-o", out, "-ovc", "copy", "-oac", "copy", "-packetlog", log] + extra))
            base = statistics.median(times["before"])
            for label, _, _ in variants:
                t = statistics.median(times[label])
                out = os.path.join(work, label.replace(" ", "_") + ext)
                boxes = " ".join(top_boxes(out)) if ext == ".mp4" else ""
                print(f"{ext[1:].upper()} {label}: {t:.2f} s ({t / base - 1:+.1%}), "
                      f"{os.path.getsize(out) / 1e6:.1f} MB {boxes}")


def main():
    if OLD_ENCODER:
        index_bench()
        return
    with tempfile.TemporaryDirectory() as work:
        clips = matching_clips(work)
        odd = os.path.join(work, "odd.mp4")
        clip(odd, "testsrc2", "1280x720", 25, 44100, 1)

        copied = os.path.join(work, "copied.mp4")
        # In turns, so both see the same load on a machine shared with other work.
        t_copy, t_concat = paired(clips, work, "copied.mp4")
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
        print("load average (1, 5, 15 min): " + " ".join(f"{x:.1f}" for x in os.getloadavg()))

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
