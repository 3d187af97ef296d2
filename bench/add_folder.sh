#!/bin/sh
# Adds a folder of 500 small generated clips to the task list and reports files per second and
# the share of the time spent in the media probe.
# Usage: bench/add_folder.sh [build folder]   (default: build-bench beside this script's folder)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
count=500

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_add_folder >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/clips"
# Three different tiny clips; the 500 files are copies under different names and extensions.
ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 \
    -f lavfi -i sine=duration=1 -c:v mpeg4 -c:a libmp3lame -shortest "$work/a.avi"
ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
    -c:v mpeg4 "$work/b.mp4"
ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc2=size=176x144:rate=25:duration=1 \
    -c:v mpeg1video "$work/c.mpg"
i=0
while [ $i -lt $count ]; do
    case $((i % 3)) in
        0) cp "$work/a.avi" "$work/clips/Clip $i.avi" ;;
        1) cp "$work/b.mp4" "$work/clips/clip $i.MP4" ;;
        2) cp "$work/c.mpg" "$work/clips/clip $i.mpg" ;;
    esac
    i=$((i + 1))
done
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/bench_add_folder" "$work/clips"
