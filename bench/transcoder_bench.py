#!/usr/bin/env python3
"""Times the encoder program asapi.dll against mencoder (one conversion) and against a one-pass
ffmpeg concat (the whole two-step job), with peak memory, PSNR and decodable frame counts.

Usage: bench/transcoder_bench.py [build folder] [runs]
The corpus is generated once with ffmpeg's lavfi sources into $ORVANE_BENCH_DIR
(default /tmp/orvane-transcoder-bench). Needs GNU time (/usr/bin/time); mencoder is optional.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
ASAPI = os.path.join(BUILD, "bin", "asapi.dll")
WORK = os.environ.get("ORVANE_BENCH_DIR", "/tmp/orvane-transcoder-bench")
SIZE = "640:480"
OPTION_STRING = ("-ovc lavc -lavcopts vcodec=mpeg4:vbitrate=1000:mbd=2:autoaspect -oac mp3lame "
                 "-lameopts vbr=2:q=6 -channels 2 -vf scale=640:480 -srate 44100").split()

# Every input keeps its display aspect in the output frame (black bars where it differs), as
# asapi.dll does with autoaspect; the ffmpeg run and the PSNR reference do the same.
W, H = SIZE.split(":")
FIT = (f"scale={SIZE}:flags=bicubic:force_original_aspect_ratio=decrease,"
       f"pad={W}:{H}:(ow-iw)/2:(oh-ih)/2,setsar=1")
# The conversion alone scales to the frame and keeps the display aspect as a flag.
STRETCH = f"scale={SIZE}:flags=bicubic,setsar=1"

CLIP_A = os.path.join(WORK, "a_640x480_25.avi")
CLIP_B = os.path.join(WORK, "b_1280x720_2997.mp4")
CLIP_C = os.path.join(WORK, "c_352x288_noaudio.avi")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-y", "-nostdin", "-loglevel", "error", *args], check=True)


def make_corpus():
    os.makedirs(WORK, exist_ok=True)
    if not os.path.exists(CLIP_A):
        ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=640x480:rate=25",
               "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=44100",
               "-f", "lavfi", "-i", "sine=frequency=550:sample_rate=44100",
               "-filter_complex", "[0:v]noise=alls=6:allf=t[v];[1:a][2:a]amerge=inputs=2[a]",
               "-map", "[v]", "-map", "[a]", "-t", "20",
               "-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame", "-b:a", "160k", CLIP_A)
    if not os.path.exists(CLIP_B):
        ffmpeg("-f", "lavfi", "-i",
               "mandelbrot=size=1280x720:rate=30000/1001:start_x=-0.7436447860:"
               "start_y=0.1318252536:start_scale=2:end_scale=0.02:end_pts=600",
               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
               "-t", "20", "-c:v", "libx264", "-preset", "medium", "-crf", "20",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-ac", "1", CLIP_B)
    if not os.path.exists(CLIP_C):
        ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=352x288:rate=25", "-t", "10",
               "-c:v", "mpeg4", "-q:v", "3", CLIP_C)


def timed(cmd):
    """Runs cmd under GNU time; returns (seconds, peak KB)."""
    res = subprocess.run(["/usr/bin/time", "-f", "TIME %e %M", *cmd], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, errors="replace")
    if res.returncode != 0:
        raise RuntimeError("failed: " + " ".join(cmd) + "\n" + res.stderr[-2000:])
    m = re.findall(r"TIME ([0-9.]+) ([0-9]+)", res.stderr)[-1]
    return float(m[0]), int(m[1])


def frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", path], capture_output=True, text=True).stdout.strip()
    return float(out or 0)


def psnr(output, sources, fit=FIT):
    """Average PSNR of `output` against the sources scaled and timed as the job does."""
    inputs = []
    chains = []
    for i, s in enumerate(sources):
        inputs += ["-i", s]
        chains.append(f"[{i + 1}:v]fps=30,{fit},format=yuv420p[r{i}]")
    refs = "".join(f"[r{i}]" for i in range(len(sources)))
    graph = ";".join(chains) + f";{refs}concat=n={len(sources)}:v=1:a=0[ref];" \
            "[0:v]setsar=1,format=yuv420p[out];[out][ref]psnr"
    res = subprocess.run(["ffmpeg", "-nostdin", "-i", output, *inputs, "-filter_complex", graph,
                          "-f", "null", "-"], capture_output=True, text=True)
    m = re.search(r"PSNR .*average:([0-9.inf]+)", res.stderr)
    return m.group(1) if m else "?"


def median_run(cmds, runs):
    times, mems = [], []
    for _ in range(runs):
        t_total, m_peak = 0.0, 0
        for c in cmds:
            t, m = timed(c)
            t_total += t
            m_peak = max(m_peak, m)
        times.append(t_total)
        mems.append(m_peak)
    return statistics.median(times), max(mems)


def main():
    if not os.path.exists(ASAPI):
        sys.exit(f"build {ASAPI} first (cmake --build {BUILD} --target asapi)")
    make_corpus()
    out = os.path.join(WORK, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    rows = []

    # 1. The conversion command line on the H.264 clip.
    conv = os.path.join(out, "conv_asapi.avi")
    t_ours, m_ours = median_run([[ASAPI, CLIP_B, "-o", conv, "-oac", "mp3lame", "-ovc", "lavc",
                                  "-ofps", "30", "-vf", "scale=" + SIZE]], RUNS)
    rows.append(("conversion 720p H.264 -> AVI", "asapi.dll", t_ours, m_ours, frames(conv),
                 duration(conv), psnr(conv, [CLIP_B], STRETCH)))
    mencoder = shutil.which("mencoder")
    if mencoder:
        mconv = os.path.join(out, "conv_mencoder.avi")
        t_m, m_m = median_run([[mencoder, "-really-quiet", CLIP_B, "-o", mconv, "-oac", "mp3lame",
                                "-ovc", "lavc", "-ofps", "30", "-vf", "scale=" + SIZE]], RUNS)
        rows.append(("conversion 720p H.264 -> AVI", "mencoder", t_m, m_m, frames(mconv),
                     duration(mconv), psnr(mconv, [CLIP_B], STRETCH)))

    # 2. The whole job: two conversions and the join, against ffmpeg's one-pass concat.
    i0, i1 = os.path.join(out, "0.avi"), os.path.join(out, "1.avi")
    joined = os.path.join(out, "all_asapi.avi")
    job = [
        [ASAPI, CLIP_A, "-o", i0, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30", "-vf",
         "scale=" + SIZE],
        [ASAPI, CLIP_B, "-o", i1, "-oac", "mp3lame", "-ovc", "lavc", "-ofps", "30", "-vf",
         "scale=" + SIZE],
        [ASAPI, i0, i1, "-o", joined, *OPTION_STRING],
    ]
    t_job, m_job = median_run(job, RUNS)
    rows.append(("whole job (2 conversions + join)", "asapi.dll", t_job, m_job, frames(joined),
                 duration(joined), psnr(joined, [CLIP_A, CLIP_B])))
    ff_out = os.path.join(out, "all_ffmpeg.avi")
    graph = (f"[0:v]fps=30,{FIT}[v0];[1:v]fps=30,{FIT}[v1];"
             "[0:a]aresample=44100,aformat=channel_layouts=stereo[a0];"
             "[1:a]aresample=44100,aformat=channel_layouts=stereo[a1];"
             "[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]")
    t_ff, m_ff = median_run([["ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", CLIP_A,
                              "-i", CLIP_B, "-filter_complex", graph, "-map", "[v]", "-map",
                              "[a]", "-c:v", "mpeg4", "-b:v", "1000k", "-mbd", "rd", "-c:a",
                              "libmp3lame", "-q:a", "6", "-ac", "2", "-ar", "44100", ff_out]],
                            RUNS)
    rows.append(("whole job (2 conversions + join)", "ffmpeg one pass", t_ff, m_ff,
                 frames(ff_out), duration(ff_out), psnr(ff_out, [CLIP_A, CLIP_B])))

    # 3. Correctness run: the clip without audio joined between the others.
    mixed = os.path.join(out, "mixed.avi")
    t_mix, m_mix = median_run([[ASAPI, CLIP_A, CLIP_C, CLIP_B, "-o", mixed, *OPTION_STRING]], 1)
    rows.append(("join A + C (no audio) + B", "asapi.dll", t_mix, m_mix, frames(mixed),
                 duration(mixed), "-"))

    print(f"median of {RUNS} runs; memory is the peak resident size of any one process")
    print("| run | program | time (s) | peak memory (MB) | decodable frames | duration (s) | PSNR (dB) |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r[0]} | {r[1]} | {r[2]:.2f} | {r[3] / 1024:.0f} | {r[4]} | {r[5]:.2f} | {r[6]} |")
    if mencoder:
        print(f"conversion: asapi.dll / mencoder = {t_ours / t_m:.2f}")
    print(f"whole job: asapi.dll / ffmpeg = {t_job / t_ff:.2f}")


if __name__ == "__main__":
    main()
