#!/usr/bin/env bash
# What a world page can reach, through the running product: a world of its own, run from its file
# in a folder of its own, beside a folder it must not read and pages of another origin (Python's
# http.server on 127.0.0.1). The world reads its own asset and names its image to the engine, but
# neither runs a script nor reads a file outside its folder; frames of other origins (an http
# frame with and without a referrer, a sandboxed srcdoc frame, a data frame) invoke URLs that never
# reach the application, while the world's own does; and the page the world sends its top frame
# to, on the other origin, never takes the world's place: it gets no bridge, sends nothing and
# invokes nothing, and the world stays.
#   page_reach_test.sh CELLOMAR
set -euo pipefail
cellomar="$1"
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "page reach: $*" >&2; exit 1; }
mkdir -p "$work/world/assets" "$work/outside" "$work/other"

python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/other" > "$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^Serving HTTP on 127.0.0.1 port \([0-9]*\) .*/\1/p' "$work/server.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the other origin's server did not start: $(cat "$work/server.log")"
other="http://127.0.0.1:$port"

echo 'window.secretRan = true;' > "$work/outside/secret.js"
echo '{"secret": true}' > "$work/outside/secret.json"
echo '{"answer": 42}' > "$work/world/assets/data.json"
convert -size 8x8 xc:red "$work/world/assets/marker.png"
cat > "$work/other/frame.html" <<'HTML'
<!DOCTYPE html><html><body><script>location.href = "quorvelsdk://frame-http";</script></body></html>
HTML
cat > "$work/other/frame-noreferrer.html" <<'HTML'
<!DOCTYPE html><html><head><meta name="referrer" content="no-referrer"></head>
<body><script>location.href = "quorvelsdk://frame-http-noreferrer";</script></body></html>
HTML
# The page the world navigates to: it tries the bridge every way it can.
cat > "$work/other/away.html" <<'HTML'
<!DOCTYPE html><html><body><script>
try { NativeARBridge.asyncPlatformBridgeOpened(); } catch (e) {}
try { AR.platform.sendJSONObject({ event: "away-json" }); } catch (e) {}
try { new AR.Label("away", 1); } catch (e) {}
try {
  window.webkit.messageHandlers.asynchronousNorvasoScriptMessageHandler.postMessage(
    '{"is":"AR.i.platformInterface.sendJSONObject","jsonObject":{"event":"away-post"}}');
} catch (e) {}
prompt('{"is":"AR.i.hardwareInterface.isFlashlightAvailable","callType":"sync"}');
location.href = "quorvelsdk://away";
</script></body></html>
HTML
sed -e "s|@OTHER@|$other|g" -e "s|@OUTSIDE@|file://$work/outside|g" > "$work/world/index.html" <<'HTML'
<!DOCTYPE html>
<html><body>
<iframe src="@OTHER@/frame.html"></iframe>
<iframe src="@OTHER@/frame-noreferrer.html" referrerpolicy="no-referrer"></iframe>
<iframe sandbox="allow-scripts" srcdoc="<script>location.href = 'quorvelsdk://frame-srcdoc';</script>"></iframe>
<iframe src="data:text/html,<script>location.href = 'quorvelsdk://frame-data';</script>"></iframe>
<script>
var send = function (object) { AR.platform.sendJSONObject(object); };
var read = function (event, url) {
  fetch(url).then(function (r) { return r.ok ? r.text() : Promise.reject(r.status); })
    .then(function (text) { send({ event: event, text: text.trim() }); },
          function () { send({ event: event, refused: true }); });
};
read("ownFile", "assets/data.json");
read("outsideFile", "@OUTSIDE@/secret.json");
read("escapedFile", "../outside/secret.json");
var script = document.createElement("script");
script.src = "@OUTSIDE@/secret.js";
script.onload = function () { send({ event: "outsideScript", ran: window.secretRan === true }); };
script.onerror = function () { send({ event: "outsideScript", ran: window.secretRan === true }); };
document.body.appendChild(script);
new AR.ImageResource("assets/marker.png", {
  onLoaded: function () { send({ event: "imageLoaded" }); },
  onError: function (error) { send({ event: "imageFailed", message: String(error) }); }
});
setTimeout(function () { location.href = "quorvelsdk://world?ok=1"; }, 600);
setTimeout(function () { location.href = "@OTHER@/away.html"; }, 900);
setTimeout(function () { send({ event: "stillHere", scheme: location.protocol }); }, 1800);
</script>
</body></html>
HTML

"$cellomar" run --world "$work/world/index.html" --size 160x284@1 --lockstep --frames 240 --out "$work/out" ||
  fail "the run exited with $?"
events="$work/out/events.jsonl"
json() { jq -c --arg e "$1" 'select(.kind == "delegate" and .name == "JSONObject" and .object.event == $e) | .object | del(.event)' "$events"; }
# Every check is made, so that a failing run names all it got wrong.
problems=""
expect() { [ "$2" = "$3" ] || problems="$problems
  $1: $2"; }
expect "its own file" "$(json ownFile)" '{"text":"{\"answer\": 42}"}'
expect "a file outside its folder" "$(json outsideFile)" '{"refused":true}'
expect "a file above its folder" "$(json escapedFile)" '{"refused":true}'
expect "a script outside its folder" "$(json outsideScript)" '{"ran":false}'
expect "its image, loaded by the engine" "$(json imageLoaded)$(json imageFailed)" '{}'
expect "invoked URLs" "$(jq -r 'select(.kind == "delegate" and .name == "invokedURL") | .url' "$events" | tr '\n' ' ')" \
  "quorvelsdk://world?ok=1 "
expect "the other origin's page" "$(json away-json)$(json away-post)" ""
expect "the other origin's requests" \
  "$(jq -r 'select((.kind | startswith("bridge.")) and (.method | test("Label|Flashlight"))) | .method' "$events")" ""
expect "the world, after its navigation" "$(json stillHere)" '{"scheme":"quorvelbundle:"}'
expect "the summary" "$(jq -c '{errors, exitReason}' "$work/out/summary.json")" '{"errors":0,"exitReason":"done"}'
[ -z "$problems" ] || fail "the world saw (expected otherwise):$problems"
echo "page reach: ok"
