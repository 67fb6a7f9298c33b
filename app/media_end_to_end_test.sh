#!/usr/bin/env bash
# The media services end to end: the media world (testdata/app/media_world) on a still camera
# picture of its target, run by the application in lock-step. Its HTML page, label, video, sound
# and camera controls each reach their platform service (the event log's platform calls and the
# scripts and JSON objects back), and the page's pixels lie in the composited frames and in the
# start page's screenshot where the engine placed the drawable.
#   media_end_to_end_test.sh CELLOMAR SOURCE_ROOT
set -euo pipefail
cellomar="$1"
root="$2"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; fi
  if [ -n "${MEDIA_END_TO_END_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "media end to end: $*" >&2; exit 1; }

# The target and its clip come from the demo material; the camera holds still on one of the
# clip's pictures, so the drawable stays where the engine first placed it.
"$root/testdata/app/make_demo_bundle.sh" "$work/material" > /dev/null
ffmpeg -loglevel error -y -i "$work/material/camera.mp4" -vf "select=eq(n\,10)" -vframes 1 "$work/still.png"
ffmpeg -loglevel error -y -loop 1 -framerate 30 -i "$work/still.png" -t 3 -c:v libx264 -pix_fmt yuv420p -g 1 \
  "$work/camera.mp4"

# The sound comes from a web server of our own on the loopback interface.
mkdir -p "$work/served"
cp /usr/share/sounds/freedesktop/stereo/bell.oga "$work/served/bell.oga"
/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/served" > "$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$work/server.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the sound's web server did not start: $(cat "$work/server.log")"
sound="http://127.0.0.1:$port/bell.oga"

bundle="$work/bundle"
mkdir -p "$bundle/www"
cp "$root/app/Info.json" "$root/app/shell.json" "$bundle/"
cp "$root/testdata/app/media_world/index.html" "$bundle/www/"
cp -r "$root/testdata/app/media_world/world" "$bundle/www/world"
sed -i "s|@SOUND_URL@|$sound|" "$bundle/www/world/index.html"
cp "$work/material/bundle/www/world/assets/target.jpg" "$bundle/www/world/assets/"
ffmpeg -loglevel error -y -f lavfi -i smptebars=size=160x120:rate=30 -t 2 -c:v libx264 -pix_fmt yuv420p \
  "$bundle/www/world/assets/clip.mp4"

frames=120
out="$work/out"
"$cellomar" app --www "$bundle/www" --camera "$work/camera.mp4" --loop \
  --permissions camera=granted,location=granted,photos=granted --size 320x568@1 --lockstep --frames "$frames" \
  --out "$out" > "$work/run.log" 2>&1 || fail "the run exited with $?: $(tail -5 "$work/run.log")"
events="$out/events.jsonl"
jq -e --argjson frames "$frames" '.worldLoaded == true and .frames == $frames and .errors == 0 and .exitReason == "done"' \
  "$out/summary.json" > /dev/null || fail "summary: $(cat "$out/summary.json")"

# Each service's platform calls, with what the world asked for.
call() { jq -e -s --arg sound "$sound" "map(select(.kind == \"platform\" and $1)) | length > 0" "$events" > /dev/null ||
  fail "no platform call: $1"; }
call '.slot == "htmlRenderer_CreateWithUri" and (.uri | endswith("/www/world/assets/page.html")) and .width == 160 and .height == 80'
call '.slot == "htmlRenderer_UpdateTransformation" and .opacity == 1'
call '.slot == "label_drawText" and .text == "Media" and .width > 0 and .height > 0'
call '.slot == "videoDrawable_createVideoTexture" and (.uri | endswith("/www/world/assets/clip.mp4"))'
call '.slot == "videoDrawable_play" and .times == -1'
call '.slot == "audio_LoadUrl" and .uri == $sound'
call '(.slot == "audio_Play" or .slot == "audio_PlayLoop") and .uri == $sound and .answer > 0'
call '.slot == "platform_SetCameraZoomLevel" and .level == 1.5'
call '.slot == "platform_setFlashlightEnabled" and .enabled == true'
call '.slot == "platform_SetCameraManualFocusDistance" and (.distance - 0.3 | fabs) < 1e-6'
call '.slot == "platform_GetCameraPosition" and .answer == 1'
call '.slot == "platform_GetAvailableCameraPositions" and .answer == [1, 2]'
# The camera answers what it was set to: the lens position read back from the device.
call '.slot == "platform_GetCameraManualFocusDistance" and (.answer - 0.3 | fabs) < 1e-6'
# Scripts back into the world: each object's load and start.
for event in onLoaded onPlaybackStarted; do
  jq -e -s --arg e "$event" 'map(select(.kind == "platform" and .slot == "platform_callJavaScript" and
    (.script | contains($e)))) | length > 0' "$events" > /dev/null || fail "no script back with $event"
done
# What the world told the application.
told() { jq -s -c 'map(select(.kind == "delegate" and .name == "NVQuorvelReceivedJSONObjectNotification") |
  .userInfo.JSONObject)' "$events"; }
for event in worldReady targetsLoaded recognized htmlLoaded videoLoaded videoStarted soundLoaded; do
  told | jq -e --arg e "$event" 'map(select(.event == $e)) | length == 1' > /dev/null ||
    fail "the world did not tell $event: $(told)"
done
told | jq -e 'map(select(.event == "camera")) | .[0] | .position == "back" and .flashlightAvailable == true and
  (.manualFocusDistance - 0.3 | fabs) < 1e-6 and .features.positions == ["back", "front"]' > /dev/null ||
  fail "the camera's answers: $(told)"
told | jq -e 'map(select(.event | test("Failed$|^error$"))) | length == 0' > /dev/null || fail "failures: $(told)"

# The pixels. The engine's matrix of the page's first placement (column-major, the page's unit
# square at +-0.5) puts the page on a quadrilateral of the 320 x 568 view; with the camera still,
# every later frame has it there, give or take the few pixels by which tracking settles the pose. The page is #00C8FF with yellow text; the camera picture is
# grey and the video's bars hold no such blue.
shot="$out/screenshots/media/screenshot.png"
[ -f "$shot" ] || fail "the start page's screenshot is missing"
matrix="$(jq -s -c 'map(select(.kind == "platform" and .slot == "htmlRenderer_UpdateTransformation")) | .[0].matrix' "$events")"
/usr/bin/python3 - "$matrix" "$shot" "$out/frames/000001.png" "$out/frames/$(printf %06d "$frames").png" <<'EOF' ||
import json
import sys

import numpy as np
from skimage import io
from skimage.draw import polygon
from skimage.morphology import binary_dilation, disk

m = np.array(json.loads(sys.argv[1]), dtype=float).reshape(4, 4).T  # column-major storage
width, height = 320, 568
corners = []
for x, y in ((-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)):
    clip = m @ np.array([x, y, 0.0, 1.0])
    ndc = clip[:3] / clip[3]
    corners.append(((ndc[0] + 1) / 2 * width, (1 - ndc[1]) / 2 * height))
corners = np.array(corners)
rows, cols = polygon(corners[:, 1], corners[:, 0], (height, width))
inside = np.zeros((height, width), bool)
inside[rows, cols] = True
near = binary_dilation(inside, disk(12))
# The inner nine tenths: at the edge resampling blends the page with what lies below.
core = np.zeros_like(inside)
centre = corners.mean(axis=0)
shrunk = centre + (corners - centre) * 0.9
r2, c2 = polygon(shrunk[:, 1], shrunk[:, 0], (height, width))
core[r2, c2] = True


def page_pixels(path):
    pixels = io.imread(path)[..., :3].astype(int)
    blue = (np.abs(pixels[..., 0] - 0x00) <= 8) & (np.abs(pixels[..., 1] - 0xC8) <= 8) & (np.abs(pixels[..., 2] - 0xFF) <= 8)
    yellow = (pixels[..., 0] > 200) & (pixels[..., 1] > 200) & (pixels[..., 2] < 80)
    return blue, yellow


problems = []
area = int(core.sum())
if area < 2000:
    problems.append("the page's quadrilateral is too small: %s" % corners.round(1).tolist())
for label, path, shown in (("screenshot", sys.argv[2], True), ("first frame", sys.argv[3], False),
                           ("last frame", sys.argv[4], True)):
    blue, yellow = page_pixels(path)
    if shown:
        covered = int((blue | yellow)[core].sum())
        outside = int(blue[~near].sum())
        if covered < 0.9 * area:
            problems.append("%s: the page covers %d of %d pixels of its place %s" % (label, covered, area, corners.round(1).tolist()))
        if outside > 50:
            problems.append("%s: %d page pixels more than 12 pixels off its place" % (label, outside))
        if int(yellow[core].sum()) < 50:
            problems.append("%s: no text on the page" % label)
    elif int(blue.sum()) > 50:
        problems.append("%s: page pixels before the world ran" % label)
for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
  fail "the page is not where the engine placed it (above)"
echo "media end to end: ok"
