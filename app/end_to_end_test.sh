#!/usr/bin/env bash
# The application end to end: the start page's actions, the sample world on the recorded clip
# recognising the clip's photograph (the start page then takes a screenshot and, once the world's
# circle was tapped, closes the AR view), the world's drawables on the photograph in the frames
# after recognition and in the screenshot, frames written in lock-step, and two runs with the same
# event stream apart from times and frame numbers; and the world alone, run from its file.
#   end_to_end_test.sh CELLOMAR SOURCE_ROOT
set -euo pipefail
cellomar="$1"
root="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/testdata/app/make_demo_bundle.sh" "$work/material"
# Enough frames for the tracker to load its target and recognise it on the clip; a second in, a
# tap on the world's circle (where the clip keeps it while the target is tracked).
frames=90
printf '1.00 began 1 235 380\n1.05 ended 1 235 380\n' > "$work/taps.txt"
run() {
  "$cellomar" app --www "$work/material/bundle/www" --camera "$work/material/camera.mp4" --loop \
    --location "$work/material/track.gpx" --permissions camera=granted,location=granted,photos=granted \
    --taps "$work/taps.txt" --size 320x568@1 --lockstep --frames "$frames" --screenshot-at "$frames" --out "$1"
}
fail() { echo "end to end: $*" >&2; exit 1; }
for n in 1 2; do
  run "$work/out$n" || fail "run $n exited with $?"
  [ "$(ls "$work/out$n/frames" | wc -l)" -eq "$frames" ] || fail "run $n did not write $frames frames"
  jq -e --argjson frames "$frames" '.worldLoaded == true and .frames == $frames and .errors == 0 and .exitReason == "done"' \
    "$work/out$n/summary.json" > /dev/null || fail "run $n summary: $(cat "$work/out$n/summary.json")"
  [ -f "$work/out$n/screenshots/frame-$(printf %06d "$frames").png" ] || fail "run $n saved no screenshot"
done
events="$work/out1/events.jsonl"
# The page's actions in its order, and the world's load answered to open's callback.
actions="$(jq -r 'select(.kind == "exec") | .action' "$events" | tr '\n' ' ')"
[ "$actions" = "isDeviceSupported requestAccess setErrorHandler setBackButtonCallback onUrlInvoke onJSONObjectReceived open captureScreen close " ] ||
  fail "actions: $actions"
jq -e -s 'map(select(.kind == "delegate" and .name == "NVQuorvelDidLoadWorldNotification")) | length == 1' "$events" > /dev/null ||
  fail "no world loaded event"
open_id="$(jq -r 'select(.kind == "exec" and .action == "open") | .callbackId' "$events")"
jq -e -s --arg id "$open_id" \
  'map(select(.kind == "result" and .callbackId == $id)) | .[0].status == 0 and .[0].keep == true and
   .[1].status == 1 and (.[1].message | test("/www/world/index.html"))' "$events" > /dev/null ||
  fail "open was not answered with the world's URL"
# The world's requests to the scene engine, in its page's order: the tracker and the drawables on
# its target, the geo object, its ready and loaded events, and on recognition the sound, the
# event and the label's fade-in, whose end it tells as "shown"; then the page's click of the tap
# and the circle's "clicked"; the circle's request with its arguments.
requests="$(jq -r 'select(.kind | startswith("bridge.")) | .method' "$events" | sed 's/^AR\.i\.//' | tr '\n' ' ')"
[ "$requests" = "targetCollectionResourceInterface.createTargetCollectionResource imageTrackerInterface.createTracker \
imageResourceInterface.createImageResource imageDrawableInterface.createImageDrawable labelInterface.createLabel \
circleInterface.createCircle htmlDrawableInterface.createHtmlDrawable soundInterface.createSound soundInterface.load \
propertyAnimationInterface.createPropertyAnimation animationInterface.start imageTrackableInterface.createImageTrackable \
geoLocationInterface.createGeoLocation labelInterface.createLabel geoObjectInterface.createGeoObject \
platformInterface.sendJSONObject platformInterface.sendJSONObject soundInterface.play platformInterface.sendJSONObject \
propertyAnimationInterface.createPropertyAnimation animationInterface.start platformInterface.sendJSONObject \
platformInterface.onPlatformClick platformInterface.sendJSONObject " ] ||
  fail "the world's requests: $requests"
jq -e -s 'map(select(.kind == "bridge.async" and .method == "AR.i.circleInterface.createCircle")) | length == 1 and
          (.[0].args.radius == 0.15 and .[0].args.fillColor == "#E04040C0" and (.[0].objectId | type) == "number")' \
  "$events" > /dev/null || fail "the circle's request is not in the log with its arguments"
# The world's tracker recognised the clip's photograph and told the application; the tap reached
# the circle, whose click the world told too.
jq -e -s 'map(select(.kind == "delegate" and .userInfo.JSONObject.event == "recognized" and
                     .userInfo.JSONObject.target == "target")) | length == 1' "$events" > /dev/null ||
  fail "the world did not recognise the photograph"
jq -e -s 'map(select(.kind == "delegate" and .userInfo.JSONObject.event == "clicked")) | length == 1' \
  "$events" > /dev/null || fail "the tap on the circle gave no click"
# The same stream twice, apart from times (the console lines carry times of their own) and each
# run's own output folder (the screenshot's path). The engine's steps are compared as a stream of
# their own: the AR view's teardown runs beside the answer to the page's close. So are the world's
# requests: the engine tells the world of its loaded targets while the application's page hears of
# the world's ready event. And so are the shell's own notices: the start page's load-finished notice
# can come before or after the page's first calls, which its scripts make while it loads. The
# engine's platform calls come from several threads and carry the tracked pose: they are left out.
stream() { jq -c 'select(.kind != "log" and .kind != "engine" and .kind != "shell" and .kind != "platform" and (.kind | startswith("bridge.") | not)) | del(.t, .frame) | if .userInfo.URL then .userInfo.URL |= sub("^.*/bundle/"; "") else . end | if (.message | type) == "string" then .message |= sub("^.*/bundle/"; "") else . end' "$1/events.jsonl" | sed "s|$1/|OUT/|g"; }
steps() { jq -c 'select(.kind == "engine") | del(.t, .frame)' "$1/events.jsonl"; }
requests() { jq -c 'select(.kind | startswith("bridge.")) | del(.t, .frame)' "$1/events.jsonl"; }
notices() { jq -c 'select(.kind == "shell") | del(.t, .frame)' "$1/events.jsonl" | sort; }
diff <(stream "$work/out1") <(stream "$work/out2") >&2 || fail "the two runs differ (above)"
diff <(steps "$work/out1") <(steps "$work/out2") >&2 || fail "the two runs' engine steps differ (above)"
diff <(requests "$work/out1") <(requests "$work/out2") >&2 || fail "the two runs' world requests differ (above)"
diff <(notices "$work/out1") <(notices "$work/out2") >&2 || fail "the two runs' shell notices differ (above)"
# The camera picture is in the screenshot the start page took on recognition (the clip is a
# photograph, never black; the last frame shows the start page again).
shot="$work/out1/screenshots/cellomar/screenshot.png"
[ -f "$shot" ] || fail "the start page's screenshot is missing"
mean="$(convert "$shot" -colorspace Gray -format '%[fx:mean]' info:)"
awk -v m="$mean" 'BEGIN { exit !(m > 0.15) }' || fail "the screenshot is dark (mean $mean)"
# The world's drawables lie over the photograph from recognition until the AR view closes, and
# the screenshot is the first frame drawn after the page asked for it. The probe is the world's
# red circle (fill #E04040, alpha 0xC0): strongly red pixels, counted against the camera-only
# frame the world's scripts had run in (before its targets were loaded nothing can be on them).
frame_of() { jq -s -r "map(select($1)) | .[0].frame // empty" "$events"; }
ready="$(frame_of '.kind == "delegate" and .userInfo.JSONObject.event == "worldReady"')"
recognised="$(frame_of '.kind == "delegate" and .userInfo.JSONObject.event == "recognized"')"
shot_frame="$(frame_of '.kind == "screenshot" and .kNVScreenshotBundleDirectoryKey')"
closed="$(frame_of '.kind == "exec" and .action == "close"')"
[ -n "$ready" ] && [ -n "$recognised" ] && [ -n "$shot_frame" ] && [ -n "$closed" ] ||
  fail "frames of the world's events missing (ready $ready, recognised $recognised, screenshot $shot_frame, close $closed)"
[ "$recognised" -lt "$shot_frame" ] && [ "$shot_frame" -lt "$closed" ] ||
  fail "the screenshot (frame $shot_frame) is not between recognition ($recognised) and close ($closed)"
frame_png() { printf '%s/out1/frames/%06d.png' "$work" "$1"; }
[ "$(compare -metric AE "$(frame_png "$shot_frame")" "$shot" null: 2>&1)" = "0" ] ||
  fail "the screenshot is not frame $shot_frame"
shown=()
for ((f = recognised + 1; f < closed; ++f)); do shown+=("$(frame_png "$f")"); done
/usr/bin/python3 - "$(frame_png "$ready")" "$shot" "${shown[@]}" <<'EOF' || fail "the world's drawables are missing (above)"
import sys
import numpy as np
from skimage import io

def red(path):
    pixels = io.imread(path)[..., :3].astype(int)
    r, g, b = pixels[..., 0], pixels[..., 1], pixels[..., 2]
    return int(((r - g > 64) & (r - b > 64)).sum())

# The circle is about 0.15 of the photograph's width across at 320 pixels: thousands of pixels.
base = red(sys.argv[1])
missing = [(p, n) for p, n in ((p, red(p)) for p in sys.argv[2:]) if n < base + 2000]
for path, n in missing:
    print("no drawable in %s: %d red pixels, camera alone %d" % (path, n, base), file=sys.stderr)
sys.exit(1 if missing else 0)
EOF
# The same world run without the application's pages, from its file: its own target loads from
# its folder and is recognised.
"$cellomar" run --world "$work/material/bundle/www/world/index.html" --camera "$work/material/camera.mp4" --loop \
  --permissions camera=granted,location=granted,photos=granted --size 320x568@1 --lockstep --frames 40 \
  --out "$work/world" || fail "the world run from its file exited with $?"
jq -e -s 'map(select(.kind == "delegate" and .name == "JSONObject") | .object.event) | index("targetsLoaded") != null and
          index("recognized") != null' "$work/world/events.jsonl" > /dev/null ||
  fail "the world run from its file did not load and recognise its own target"
echo "end to end: ok"
