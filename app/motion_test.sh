#!/usr/bin/env bash
# Recorded device motion through the running product: a world with a geo object a few metres
# north of the device's one fix (given at the first frame, before the world starts its location
# service, as a device standing still would), a recording that holds the device upright facing
# north and then turns it to face south. The geo object must enter the field of vision and leave it again on the
# turn. Recordings that cannot play stop the run before it starts, with the problem named.
#   motion_test.sh CELLOMAR
set -euo pipefail
cellomar="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "motion: $*" >&2; exit 1; }
# Enough frames for the world to load and the recording to turn the device (a second in).
frames=120

# A recording that cannot play stops the run before it starts (status 2), the file and the fault
# named (the unit tests hold the table of hostile recordings).
refused() {
  local file="$1" says="$2" status=0
  "$cellomar" run --world "$work/none.html" --motion "$file" --out "$work/refused" 2> "$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "$file: exit status $status, not 2"
  grep -q -- "--motion: .*$says" "$work/err" || fail "$file: the message '$(cat "$work/err")' does not say '$says'"
}
printf '0,1,0,0,0,1,0,0,0,1,2,0,0,0,-1\n0.1,2,0,0,0,2,0,0,0,2,2,0,0,0,-1\n' > "$work/scaled.csv"
refused "$work/missing.csv" "missing.csv' cannot be opened"
refused "$work/scaled.csv" "scaled.csv: Motion replay line 2: the attitude is not a rotation"

# The attitude maps the north-referenced frame (x north, z up) into the device's: upright in
# portrait, the back camera (the device's -z) looks north; turned half about the vertical, south.
north="0,-1,0,0,0,1,-1,0,0"
south="0,1,0,0,0,1,1,0,0"
{
  for i in $(seq 0 29); do printf '%s,%s,2,0,0,0,-1\n' "$(awk -v i="$i" 'BEGIN { printf "%.3f", i / 30 }')" "$north"; done
  for i in $(seq 30 89); do printf '%s,%s,2,180,0,0,-1\n' "$(awk -v i="$i" 'BEGIN { printf "%.3f", i / 30 }')" "$south"; done
} > "$work/turn.csv"
cat > "$work/world.html" <<'HTML'
<!DOCTYPE html>
<html><body><script>
var send = function (o) { AR.platform.sendJSONObject(o); };
new AR.GeoObject(new AR.GeoLocation(48.137254, 11.576124, 520), {
  drawables: { cam: [new AR.Circle(1, { style: { fillColor: "#E04040FF" } })] },
  onEnterFieldOfVision: function () { send({ event: "geoVisible" }); },
  onExitFieldOfVision: function () { send({ event: "geoHidden" }); }
});
send({ event: "worldReady" });
</script></body></html>
HTML
ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:size=160x120:rate=30 -frames:v 30 -pix_fmt yuv420p \
  -c:v libx264 "$work/camera.mp4"
"$cellomar" run --world "$work/world.html" --camera "$work/camera.mp4" --loop --motion "$work/turn.csv" \
  --location 48.137154,11.576124,520,5 --permissions camera=granted,location=granted \
  --size 160x284@1 --lockstep --frames "$frames" --out "$work/out" || fail "the run exited with $?"
events="$work/out/events.jsonl"
seen="$(jq -r 'select(.kind == "delegate" and .name == "JSONObject") | .object.event' "$events" | tr '\n' ' ')"
[ "$seen" = "worldReady geoVisible geoHidden " ] || fail "the world saw: $seen"
jq -e 'select(.kind == "motion") | .rows == 90 and .handedOut > 30' "$events" > /dev/null ||
  fail "the recording was not played: $(jq -c 'select(.kind == "motion")' "$events")"
echo "motion: ok"
