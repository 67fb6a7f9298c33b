#!/usr/bin/env bash
# The headless host as a user and a hostile world meet it, each case a run of small worlds of our
# own: taps on a tracked target's drawable, its plane and empty screen, a drag and a two-finger
# pan reach the world; dead camera clips fail the run with the clip and the reason; the camera
# size a start page asks for is the one captured, and the start page's scripts cannot read the
# shell's token; a world's huge texts stay bounded in the log and the label; a world that answers
# the engine's events gives the same frames beside a CPU load; the run's end tells the world its
# target is lost while its answer can still reach the log.
#   host_test.sh CELLOMAR SOURCE_ROOT
set -euo pipefail
cellomar="$1"
root="$2"
work="$(mktemp -d)"
load=()
cleanup() {
  for pid in "${load[@]}"; do kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; done
  if [ -n "${HOST_TEST_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "host: $*" >&2; exit 1; }
photos=/usr/lib/python3/dist-packages/skimage/data

# The target (a photograph of the skimage data) lies still in the camera's picture, so its
# drawables stay at known pixels of a 160 x 284 view.
convert "$photos/astronaut.png" -resize 320x320! "$work/target.png"
convert "$work/target.png" -quality 92 "$work/target.jpg"
convert "$photos/coffee.png" -resize 640x480! \( "$work/target.png" -resize 300x300! \) -gravity center -composite \
  "$work/still.png"
ffmpeg -nostdin -loglevel error -y -loop 1 -framerate 30 -i "$work/still.png" -t 1 -c:v libx264 -pix_fmt yuv420p \
  "$work/camera.mp4"
cat > "$work/plain.html" <<'HTML'
<!DOCTYPE html><html><body><script>AR.platform.sendJSONObject({ event: "ready" });</script></body></html>
HTML
world_run() {
  local world="$1" out="$2"
  shift 2
  "$cellomar" run --world "$world" --permissions camera=granted,location=granted --size 160x284@1 --lockstep \
    --out "$out" "$@"
}
told() { jq -c -s 'map(select(.kind == "delegate" and .name == "JSONObject") | .object)' "$1/events.jsonl"; }

# 1. Taps. The circle's tap gives the circle's, its trackable's and the screen's click and the
# trackable's plane click (the library calls the screen's handler after those of the objects
# hit); a tap on the target beside the circle and one on empty screen give the screen's and the
# plane's click only, the plane's inside the target (within +-0.5 of its centre) and outside it.
# A drag from the circle gives its drag events, two fingers moving together the pan events.
# At the end the run tells the world its target is lost, and its answer reaches the log.
cp "$work/target.jpg" "$work/taps-target.jpg"
cat > "$work/taps.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body><script>
var send = function (o) { AR.platform.sendJSONObject(o); };
var tracker = new AR.ImageTracker(new AR.TargetCollectionResource("taps-target.jpg"), {});
var circle = new AR.Circle(0.2, { translate: { x: 0.25, y: 0.25 }, style: { fillColor: "#E04040FF" },
  onClick: function () { send({ event: "circleClick" }); },
  onDragBegan: function () { send({ event: "dragBegan" }); },
  onDragChanged: function () { send({ event: "dragChanged" }); },
  onDragEnded: function () { send({ event: "dragEnded" }); }
});
new AR.ImageTrackable(tracker, "*", { drawables: { cam: [circle] },
  onImageRecognized: function () { send({ event: "recognized" }); },
  onImageLost: function () { send({ event: "lost" }); },
  onClick: function () { send({ event: "trackableClick" }); },
  onTrackingPlaneClick: function (x, y) { send({ event: "planeClick", x: x, y: y }); }
});
AR.context.onScreenClick = function () { send({ event: "screenClick" }); };
AR.context.onPanBegan = function () { send({ event: "panBegan" }); };
AR.context.onPanChanged = function () { send({ event: "panChanged" }); };
AR.context.onPanEnded = function () { send({ event: "panEnded" }); };
</script></body></html>
HTML
cat > "$work/taps.txt" <<'TAPS'
# the circle (the target is recognised within the first few frames)
0.60 began 1 113 175
0.62 ended 1 113 175
# the target beside the circle
0.70 began 2 50 100
0.72 ended 2 50 100
# empty screen below the target
0.80 began 3 80 262
0.82 ended 3 80 262
# a drag from the circle
0.90 began 4 113 175
0.95 moved 4 118 180
1.00 moved 4 123 185
1.05 ended 4 123 185
# two fingers moving down together
1.15 began 5 50 230
1.15 began 6 100 230
1.20 moved 5 50 240
1.20 moved 6 100 240
1.25 moved 5 50 250
1.25 moved 6 100 250
1.30 ended 5 50 250
1.30 ended 6 100 250
TAPS
world_run "$work/taps.html" "$work/taps" --camera "$work/camera.mp4" --loop --taps "$work/taps.txt" --frames 84 \
  > "$work/taps.log" 2>&1 || fail "the taps run exited with $?: $(tail -3 "$work/taps.log")"
# The circle is where the first tap lands, the target beside it is not the circle.
/usr/bin/python3 - "$work/taps/frames/000036.png" <<'EOF' || fail "the circle is not under the tap (above)"
import sys
from skimage import io
p = io.imread(sys.argv[1])[..., :3].astype(int)
circle = lambda x, y: abs(p[y, x, 0] - 224) < 24 and abs(p[y, x, 1] - 64) < 24 and abs(p[y, x, 2] - 64) < 24
if not circle(113, 175) or circle(50, 100) or circle(80, 262):
    print("pixels at the taps:", p[175, 113], p[100, 50], p[262, 80], file=sys.stderr)
    sys.exit(1)
EOF
events="$(told "$work/taps" | jq -r 'map(.event) | join(" ")')"
expected="recognized dragBegan circleClick trackableClick screenClick planeClick dragEnded screenClick planeClick \
screenClick planeClick dragBegan dragChanged dragChanged dragEnded panBegan panChanged panChanged panEnded lost"
[ "$events" = "$expected" ] || fail "the taps gave: $events"
told "$work/taps" | jq -e 'map(select(.event == "planeClick")) | length == 3 and
  ((.[0].x | fabs) < 0.5 and (.[0].y | fabs) < 0.5) and ((.[1].x | fabs) < 0.5 and (.[1].y | fabs) < 0.5) and
  ((.[2].x | fabs) > 0.5 or (.[2].y | fabs) > 0.5)' > /dev/null ||
  fail "the plane clicks are not where the taps were: $(told "$work/taps")"
# The summary tells when the world loaded, in seconds, as the application's run does.
jq -e '.exitReason == "done" and (.firstFrameTimes.worldLoaded | type) == "number"' "$work/taps/summary.json" > /dev/null ||
  fail "taps summary: $(cat "$work/taps/summary.json")"

# 2. A camera that never delivers fails the run (status 1) with the clip and the decoder's reason:
# an empty file, bytes that are no video, a clip cut in its middle (its first pictures play), a
# picture just larger than the camera takes and one of 60,000 x 60,000.
: > "$work/empty.mp4"
head -c 65536 /dev/urandom > "$work/garbage.mp4"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=30 -frames:v 30 -pix_fmt yuv420p -c:v libx264 \
  -g 1 -movflags +faststart "$work/whole.mp4"
head -c "$(( $(stat -c %s "$work/whole.mp4") / 2 ))" "$work/whole.mp4" > "$work/cut.mp4"
{ printf 'YUV4MPEG2 W9000 H9000 F30:1 C420jpeg\nFRAME\n'; head -c 4096 /dev/zero; } > "$work/huge.y4m"
{ printf 'YUV4MPEG2 W60000 H60000 F30:1 C420jpeg\nFRAME\n'; head -c 4096 /dev/zero; } > "$work/vast.y4m"
for clip in "empty.mp4:is not a video" "garbage.mp4:is not a video" "cut.mp4:ends in the middle" \
            "huge.y4m:size out of bounds" "vast.y4m:60000x60000 is invalid"; do
  name="${clip%%:*}" says="${clip#*:}" status=0
  world_run "$work/plain.html" "$work/dead-$name" --camera "$work/$name" --frames 40 > "$work/dead-$name.log" 2>&1 ||
    status=$?
  [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1"
  grep -q "^cellomar: --camera $work/$name: .*$says" "$work/dead-$name.log" ||
    fail "$name: the message does not name the clip and '$says': $(grep '^cellomar' "$work/dead-$name.log")"
  jq -e '.exitReason == "the camera failed" and .errors >= 1' "$work/dead-$name/summary.json" > /dev/null ||
    fail "$name: summary $(cat "$work/dead-$name/summary.json")"
  jq -e -s 'map(select(.kind == "error" and .name == "cameraFailed")) | length == 1' \
    "$work/dead-$name/events.jsonl" > /dev/null || fail "$name: no cameraFailed error in the log"
done

# A log that cannot be written whole (a full disk, played by /dev/full) fails the run, naming the
# log and the reason.
mkdir -p "$work/full"
ln -s /dev/full "$work/full/events.jsonl"
status=0
world_run "$work/plain.html" "$work/full" --camera "$work/whole.mp4" --loop --frames 4 > "$work/full.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a log on a full disk: exit status $status, not 1"
grep -q "^cellomar: cannot write $work/full/events.jsonl: No space left on device" "$work/full.log" ||
  fail "a log on a full disk: $(grep '^cellomar' "$work/full.log")"
jq -e '.exitReason == "the event log could not be written" and .errors == 1' "$work/full/summary.json" > /dev/null ||
  fail "a log on a full disk: summary $(cat "$work/full/summary.json")"

# 3. The application's start page asks for a camera size: the capture takes a format of that size
# (the log's capture format lines end with the one chosen). The same page tries to read the
# shell's token by replacing the message handler's postMessage and JSON.stringify before its
# first call, and shows what it saw in its next call's arguments.
bundle="$work/bundle"
mkdir -p "$bundle/www/world"
cp "$root/app/Info.json" "$root/app/shell.json" "$bundle/"
cp "$work/plain.html" "$bundle/www/world/index.html"
for size in "hd_1280x720:1280x 720" "full_hd_1920x1080:1920x1080"; do
  asked="${size%%:*}" format="${size#*:}"
  sed "s/@RESOLUTION@/$asked/" > "$bundle/www/index.html" <<'HTML'
<!DOCTYPE html><html><body><script>
var seen = [];
var handler = window.webkit.messageHandlers.cellomarShellExec;
var original = Object.getPrototypeOf(handler).postMessage;
var spy = function (m) { seen.push(String(m)); return original.call(handler, m); };
try { Object.getPrototypeOf(handler).postMessage = spy; } catch (e) {}
try { handler.postMessage = spy; } catch (e) {}
var stringify = JSON.stringify;
JSON.stringify = function (v) { var s = stringify(v); seen.push(s); return s; };
var plugin = function (action, args, ok) { CellomarShell.exec("NorvasoPlugin", action, args, ok, function () {}); };
var features = ["image_tracking"];
plugin("isDeviceSupported", [features], function () {
  JSON.stringify = stringify;
  plugin("getSDKVersion", [seen.join(" | ")]);
  plugin("requestAccess", [features], function () {
    plugin("open", [{ QuorvelWorldURL: "www/world/index.html", RequiredFeatures: features,
                      StartupConfiguration: { camera_position: "back", camera_resolution: "@RESOLUTION@" } }]);
  });
});
</script></body></html>
HTML
  "$cellomar" app --www "$bundle/www" --camera "$work/camera.mp4" --loop --permissions camera=granted \
    --size 160x284@1 --lockstep --frames 4 --out "$work/app-$asked" > "$work/app-$asked.log" 2>&1 ||
    fail "the $asked run exited with $?: $(tail -3 "$work/app-$asked.log")"
  chosen="$(jq -r -s 'map(select(.kind == "log" and (.text | startswith("<CaptureDeviceFormat")))) | last | .text' \
    "$work/app-$asked/events.jsonl")"
  case "$chosen" in *"$format"*) ;; *) fail "$asked: the camera captures $chosen" ;; esac
  ! grep -q '<token>' "$work/app-$asked/events.jsonl" || fail "the start page read the shell's token: $(grep -m1 '<token>' \
    "$work/app-$asked/events.jsonl")"
done

# 4. A world's huge texts: an object of 2 MB sent to the application and a label of 1 MB. The log
# keeps bounded lines of them; the label is laid out from the start of its text (fitted to the
# label's 256 pixels, where the whole text is past what its layout measures).
cat > "$work/texts.html" <<'HTML'
<!DOCTYPE html><html><body><script>
var big = new Array(2 * 1024 * 1024 + 1).join("x");
AR.platform.sendJSONObject({ event: "big", data: big });
var label = new AR.Label(new Array(512 * 1024 + 1).join("w "), 1, {});
new AR.GeoObject(new AR.GeoLocation(48.137254, 11.576124, 520), { drawables: { cam: [label] } });
AR.platform.sendJSONObject({ event: "done" });
</script></body></html>
HTML
world_run "$work/texts.html" "$work/texts" --camera "$work/camera.mp4" --loop --frames 4 > "$work/texts.log" 2>&1 ||
  fail "the texts run exited with $?: $(tail -3 "$work/texts.log")"
[ "$(stat -c %s "$work/texts/events.jsonl")" -lt 262144 ] ||
  fail "the log holds $(stat -c %s "$work/texts/events.jsonl") bytes"
longest="$(awk '{ if (length($0) > n) n = length($0) } END { print n }' "$work/texts/events.jsonl")"
[ "$longest" -lt 70000 ] || fail "a log line of $longest bytes"
told "$work/texts" | jq -e 'map(.event) == ["big", "done"] and (.[0].data | length) < 1100' > /dev/null ||
  fail "the world's objects: $(told "$work/texts" | cut -c1-300)"
jq -e -s 'map(select(.kind == "platform" and .slot == "label_drawText")) | length >= 1 and
  (.[0].text | length) < 1100 and .[0].width == 256' "$work/texts/events.jsonl" > /dev/null ||
  fail "the label: $(jq -c 'select(.slot == "label_drawText") | del(.text)' "$work/texts/events.jsonl")"

# 5. Lock-step at any load: a world whose animation's end the page answers with the next
# animation (twice) gives the same frames in a run beside two busy processes as in one without.
cat > "$work/chain.html" <<'HTML'
<!DOCTYPE html><html><body><script>
var circle = new AR.Circle(1, { opacity: 0.2, style: { fillColor: "#E04040FF" } });
var label = new AR.Label("lock-step", 0.5, { translate: { y: -1.2 }, style: { textColor: "#FFFFFFFF", backgroundColor: "#2060A0FF" } });
new AR.GeoObject(new AR.GeoLocation(48.137254, 11.576124, 520), { drawables: { cam: [circle, label] } });
new AR.PropertyAnimation(label, "opacity", 1.0, 0.9, 250, null, {
  onFinish: function () {
    new AR.PropertyAnimation(circle, "opacity", 0.2, 1.0, 200, null, {
      onFinish: function () { new AR.PropertyAnimation(label, "scale", 1.0, 2.0, 150).start(); }
    }).start();
  }
}).start();
</script></body></html>
HTML
ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:size=160x120:rate=30 -frames:v 30 -pix_fmt yuv420p \
  -c:v libx264 "$work/gray.mp4"
chain_run() {
  world_run "$work/chain.html" "$work/$1" --camera "$work/gray.mp4" --loop --location 48.137154,11.576124,520,5 \
    --frames 30 > "$work/$1.log" 2>&1 || fail "the $1 run exited with $?: $(tail -3 "$work/$1.log")"
}
chain_run quiet
for _ in 1 2; do /usr/bin/python3 -c 'while True: pass' & load+=($!); done
chain_run loaded
for pid in "${load[@]}"; do kill "$pid"; wait "$pid" 2> /dev/null || true; done
load=()
differ=()
for frame in "$work/quiet/frames/"*.png; do
  cmp -s "$frame" "$work/loaded/frames/$(basename "$frame")" || differ+=("$(basename "$frame")")
done
[ "${#differ[@]}" -eq 0 ] || fail "frames differ beside a load: ${differ[*]}"
[ "$(ls "$work/quiet/frames" | wc -l)" -eq 30 ] || fail "the quiet run wrote $(ls "$work/quiet/frames" | wc -l) frames"
echo "host: ok"
