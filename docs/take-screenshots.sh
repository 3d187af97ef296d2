#!/usr/bin/env bash
# Takes the README's pictures of the windows under Xvfb and saves them as PNG in docs/.
# Run after a build (./run or ./test). Needs xvfb-run and ffmpeg (both installed by ./test).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$here/build" --target orvane-screenshots -j"$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A private copy of the application folder: the pictures must not change the user's preferences.
cp -r "$here/build/bin" "$work/app"
rm -f "$work/app/Preferences.ini"
mkdir -p "$work/clips"
for n in 1 2 3; do
  ffmpeg -nostdin -y -loglevel error -f lavfi -i "mandelbrot=size=640x480:rate=25" \
    -f lavfi -i "sine=frequency=$((300 + n * 110))" -t $((n * 5 + 20)) \
    -c:v mpeg4 -q:v 4 -c:a libmp3lame "$work/clips/Holiday part $n.avi"
done

xvfb-run -a -s "-screen 0 1280x800x24" \
  "$here/build/app/orvane-screenshots" "$here/docs" "$work/app" "$work/clips"
ls "$here"/docs/*.png
