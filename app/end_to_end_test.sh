#!/usr/bin/env bash
# The application end to end: the start page's actions, the sample world on the recorded clip
# recognising the clip's photograph (the start page then takes a screenshot and closes the AR
# view), frames written in lock-step, and two runs with the same event stream apart from times.
#   end_to_end_test.sh CELLOMAR SOURCE_ROOT
set -euo pipefail
cellomar="$1"
root="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/testdata/app/make_demo_bundle.sh" "$work/material"
# Enough frames for the tracker to load its target and recognise it on the clip.
frames=90
run() {
  "$cellomar" app --www "$work/material/bundle/www" --camera "$work/material/camera.mp4" --loop \
    --location "$work/material/track.gpx" --permissions camera=granted,location=granted,photos=granted \
    --size 320x568@1 --lockstep --frames "$frames" --screenshot-at "$frames" --out "$1"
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
# The world's tracker recognised the clip's photograph and told the application.
jq -e -s 'map(select(.kind == "delegate" and .userInfo.JSONObject.event == "recognized" and
                     .userInfo.JSONObject.target == "target")) | length == 1' "$events" > /dev/null ||
  fail "the world did not recognise the photograph"
# The same stream twice, apart from times (the console lines carry times of their own) and each
# run's own output folder (the screenshot's path). The engine's steps are compared as a stream of
# their own: the AR view's teardown runs beside the answer to the page's close. So are the shell's
# own notices: the start page's load-finished notice can come before or after the page's first
# calls, which its scripts make while it loads. The engine's platform calls come from several
# threads and carry the tracked pose: they are left out.
stream() { jq -c 'select(.kind != "log" and .kind != "engine" and .kind != "shell" and .kind != "platform") | del(.t) | if .userInfo.URL then .userInfo.URL |= sub("^.*/bundle/"; "") else . end | if (.message | type) == "string" then .message |= sub("^.*/bundle/"; "") else . end' "$1/events.jsonl" | sed "s|$1/|OUT/|g"; }
steps() { jq -c 'select(.kind == "engine") | del(.t)' "$1/events.jsonl"; }
notices() { jq -c 'select(.kind == "shell") | del(.t)' "$1/events.jsonl" | sort; }
diff <(stream "$work/out1") <(stream "$work/out2") >&2 || fail "the two runs differ (above)"
diff <(steps "$work/out1") <(steps "$work/out2") >&2 || fail "the two runs' engine steps differ (above)"
diff <(notices "$work/out1") <(notices "$work/out2") >&2 || fail "the two runs' shell notices differ (above)"
# The camera picture is in the screenshot the start page took on recognition (the clip is a
# photograph, never black; the last frame shows the start page again).
shot="$work/out1/screenshots/cellomar/screenshot.png"
[ -f "$shot" ] || fail "the start page's screenshot is missing"
mean="$(convert "$shot" -colorspace Gray -format '%[fx:mean]' info:)"
awk -v m="$mean" 'BEGIN { exit !(m > 0.15) }' || fail "the screenshot is dark (mean $mean)"
echo "end to end: ok"
