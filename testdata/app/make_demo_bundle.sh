#!/usr/bin/env bash
# Makes the application bundle the demo and the end-to-end tests run: a copy of app/ (Info.json,
# shell.json, www/) with the sample world's material in www/world/assets/, the camera clip and
# the location track:
#   make_demo_bundle.sh OUTDIR
# OUTDIR/bundle/        the bundle (run with --www OUTDIR/bundle/www)
# OUTDIR/camera.mp4     the sliding photograph (testdata/tracking/make_sequence.py, smooth,
#                       python3-skimage's astronaut over its coffee), encoded by ffmpeg
# OUTDIR/track.gpx      the replayed location, written by gpsbabel
# OUTDIR/taps.txt       a tap on the world's circle two seconds in (the clip keeps the circle
#                       about 235, 380 on a 320 x 568 view while the target is tracked)
# The world's target is the clip's photograph; its sound comes from sound-theme-freedesktop.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source_root="$(cd "$here/../.." && pwd)"
photos=/usr/lib/python3/dist-packages/skimage/data
mkdir -p "$out"
rm -rf "$out/bundle" "$out/sequence"
mkdir -p "$out/bundle" "$out/sequence"
cp "$source_root/app/Info.json" "$source_root/app/shell.json" "$out/bundle/"
cp -r "$source_root/app/www" "$out/bundle/www"
assets="$out/bundle/www/world/assets"
mkdir -p "$assets"
convert "$photos/astronaut.png" -resize 320x320! "$out/sequence/target.png"
convert "$out/sequence/target.png" -quality 92 "$assets/target.jpg"
convert "$photos/coins.png" -resize 64x64! "$assets/marker.png"
cp /usr/share/sounds/freedesktop/stereo/bell.oga "$assets/bell.oga"
/usr/bin/python3 "$source_root/testdata/tracking/make_sequence.py" smooth "$out/sequence/target.png" \
  "$photos/coffee.png" "$out/sequence" > /dev/null
ffmpeg -loglevel error -y -framerate 30 -i "$out/sequence/frame_%03d.png" -c:v libx264 -pix_fmt yuv420p \
  -g 1 "$out/camera.mp4"
# The geo object's place (Munich), a few metres apart.
printf 'lat,lon,alt\n48.137154,11.576124,520\n48.137160,11.576130,520\n' > "$out/sequence/track.csv"
gpsbabel -i unicsv -f "$out/sequence/track.csv" -x transform,trk=wpt,del -o gpx -F "$out/track.gpx"
printf '# time phase id x y\n2.00 began 1 235 380\n2.05 ended 1 235 380\n' > "$out/taps.txt"
rm -rf "$out/sequence"
