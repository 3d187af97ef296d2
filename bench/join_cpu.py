#!/usr/bin/env python3
"""CPU time of the application itself against the encoder's over one real join job.

Usage: bench/join_cpu.py [application folder] [seconds per clip]

Makes three clips with ffmpeg (different sizes, one without audio), runs the application's
headless join with the "AVI - MPEG-4 and MP3" profile, and samples /proc/<pid>/stat of the
application for its own CPU time (fields utime and stime). The CPU time of the whole process
tree comes from this script's children's resource usage once the application has been waited
for (it includes every encoder run the application waited for); the encoder's share is the
tree's time less the application's own.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
APP_DIR = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
TICK = os.sysconf("SC_CLK_TCK")


def clip(path, size, audio):
    args = ["ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
            f"mandelbrot=size={size}:rate=25", "-t", str(SECONDS)]
    if audio:
        args += ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={SECONDS}"]
    subprocess.run(args + ["-shortest", path], check=True)


def cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime = (int(x) for x in fields[11:13])
    return (utime + stime) / TICK


def main():
    program = os.path.join(APP_DIR, "orvane-video-joiner")
    with tempfile.TemporaryDirectory() as work:
        inputs = []
        for name, size, audio in (("a.avi", "640x480", True), ("b.mp4", "320x240", False),
                                  ("c.mpg", "480x360", True)):
            inputs.append(os.path.join(work, name))
            clip(inputs[-1], size, audio)
        output = os.path.join(work, "joined.avi")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        proc = subprocess.Popen([program, "--join", "--profile", "AVI - MPEG-4 and MP3",
                                 "--output", output, "--temp", os.path.join(work, "temp"),
                                 "--overwrite", "overwrite"] + inputs,
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        own = 0.0
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        while proc.poll() is None:
            try:
                own = cpu(proc.pid)
            except (FileNotFoundError, ProcessLookupError, IndexError):
                pass
            time.sleep(0.02)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        tree = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        children = tree - own
        if proc.returncode != 0:
            sys.exit(f"the join failed with status {proc.returncode}")
        print(f"clips: 3 x {SECONDS:g} s; wall {wall:.2f} s")
        print(f"application CPU {own:.2f} s, encoder CPU {children:.2f} s, "
              f"ratio {100 * own / children:.2f} %")


if __name__ == "__main__":
    main()
