#!/usr/bin/env python3
"""What keeping every track costs a Copy job.

Usage: bench/copy_tracks.py [application folder] [seconds per clip] [runs]

Makes three 1080p 30 fps H.264 clips (libx264 -preset ultrafast) twice: plain, with one AAC
sound track; and rich, with two AAC sound tracks, timed-text subtitles and a telemetry track (a
timed-text track whose sample entry is turned into `gpmd` and its handler into `meta`, as action
cameras write it, one sample a second). Then times the headless join of each set with "MP4 -
Original video and audio (no re-encoding)", the two in turns, and prints the medians and the
ratio rich / plain, pair by pair.
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
APP_DIR = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
COPY = "MP4 - Original video and audio (no re-encoding)"


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-y", "-nostdin", "-loglevel", "error"] + args, check=True)


def cues(path, seconds, step, text):
    with open(path, "w") as f:
        t, n = 0.0, 1
        while t < seconds:
            a, b = t, min(t + step, seconds)
            stamp = lambda s: "%02d:%02d:%02d,%03d" % (s // 3600, s % 3600 // 60, s % 60,
                                                        round(s % 1 * 1000))
            f.write(f"{n}\n{stamp(a)} --> {stamp(b)}\n{text} {n}\n\n")
            t, n = b, n + 1


def boxes(d, start, end):
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", d[start:start + 8])
        if size < 8:
            return
        yield start, size, kind
        start += size


def telemetry(path):
    """The last timed-text track becomes telemetry: sample entry gpmd, handler meta."""
    d = bytearray(open(path, "rb").read())
    found = []

    def walk(start, end, handler):
        for at, size, kind in boxes(d, start, end):
            if kind in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
                own = [None] if kind == b"trak" else handler
                walk(at + 8, at + size, own)
            elif kind == b"hdlr" and handler is not None:
                handler[0] = at + 16
            elif kind == b"stsd" and handler and d[at + 20:at + 24] == b"text":
                found.append((at + 20, handler[0]))

    walk(0, len(d), None)
    entry, handler = found[-1]
    d[entry:entry + 4] = b"gpmd"
    d[handler:handler + 4] = b"meta"
    open(path, "wb").write(d)


def clip(folder, name, rich):
    path = os.path.join(folder, name + ".mp4")
    video = ["-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000"]
    if not rich:
        ffmpeg(video + ["-t", str(SECONDS), "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                        "aac", path])
        return path
    subs = os.path.join(folder, name + ".srt")
    tele = os.path.join(folder, name + ".tele.srt")
    cues(subs, SECONDS, 2.5, "line")
    cues(tele, SECONDS, 1.0, "GPS5 ACCL GYRO sample")
    ffmpeg(video + ["-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000", "-i", subs, "-i",
                    tele, "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-t",
                    str(SECONDS), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s",
                    "mov_text", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
                    "language=fra", "-timecode", "01:00:00:00", "-f", "mov", path])
    telemetry(path)
    return path


def join(inputs, output, work):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    subprocess.run([os.path.join(APP_DIR, "orvane-video-joiner"), "--join", "--profile", COPY,
                    "--output", output, "--temp", os.path.join(work, "temp"), "--overwrite",
                    "overwrite"] + inputs, check=True, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    with tempfile.TemporaryDirectory() as work:
        plain = [clip(work, f"plain{i}", False) for i in range(3)]
        rich = [clip(work, f"rich{i}", True) for i in range(3)]
        out = os.path.join(work, "out.mp4")
        times = {"plain": [], "rich": []}
        ratios = []
        join(plain, out, work)  # warm the file cache
        join(rich, out, work)
        for _ in range(RUNS):
            p = join(plain, out, work)
            r = join(rich, out, work)
            times["plain"].append(p)
            times["rich"].append(r)
            ratios.append(r / p)
        streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_type,codec_tag_string", "-of", "csv=p=0", out],
                                 capture_output=True, text=True, check=True).stdout.split()
        print(f"three {SECONDS:.0f} s 1080p clips, {RUNS} runs in turns")
        print(f"plain (picture, sound): median {statistics.median(times['plain']):.2f} s")
        print(f"rich (picture, 2 sound, subtitles, telemetry, timecode): median "
              f"{statistics.median(times['rich']):.2f} s")
        print(f"rich / plain, pair by pair: median {statistics.median(ratios):.3f} "
              f"(min {min(ratios):.3f}, max {max(ratios):.3f})")
        print("tracks of the rich join:", " ".join(streams))


if __name__ == "__main__":
    main()
