#!/usr/bin/env bash
# What a world page can reach, through the running product: a world of its own, run from its file
# in a folder of its own, beside a folder it must not read and pages of another origin (Python's
# http.server on 127.0.0.1). The world reads its own asset and names its image to the engine, but
# neither runs a script nor reads a file outside its folder; frames of other origins (an http
# frame with and without a referrer, a sandboxed srcdoc frame, a data frame) invoke URLs that never
# reach the application, while the world's own does; and the page the world sends its top frame
# to, on the other origin, never takes the world's place: it gets no bridge, sends nothing and
# invokes nothing, and the world stays.
# The world takes each step when the last one's answers are in (its reads, the frames' tries, the
# other origin serving the page it navigates to), never after a time, so a loaded machine only
# makes it slower; a run whose frames end before the world's last step is made again with more.
#   page_reach_test.sh CELLOMAR
set -euo pipefail
cellomar="$1"
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "page reach: $*" >&2; exit 1; }
mkdir -p "$work/world/assets" "$work/outside" "$work/other"

# The other origin: its files, and /after-away, which answers once the page the world navigates
# its top frame to has been served (the view refuses that page on its answer, so the world knows
# then that its navigation was judged), or after half a minute when it never was.
cat > "$work/server.py" <<'PY'
import functools, http.server, sys, threading
served = threading.Event()
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/after-away":
            body = b"served" if served.wait(30) else b"never"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except ConnectionError:
                pass  # the page stopped asking (its loads stopped); it asks again
            return
        try:
            super().do_GET()
        except ConnectionError:
            return
        if self.path.startswith("/away.html"):
            served.set()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print("port", server.server_address[1], flush=True)
server.serve_forever()
PY
/usr/bin/python3 -u "$work/server.py" "$work/other" > "$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 300); do
  port="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/server.log")"
  [ -n "$port" ] && break
  kill -0 "$server" 2> /dev/null || break
  sleep 0.1
done
[ -n "$port" ] || fail "the other origin's server did not start: $(cat "$work/server.log")"
other="http://127.0.0.1:$port"

echo 'window.secretRan = true;' > "$work/outside/secret.js"
echo '{"secret": true}' > "$work/outside/secret.json"
echo '{"answer": 42}' > "$work/world/assets/data.json"
convert -size 8x8 xc:red "$work/world/assets/marker.png"
cat > "$work/other/frame.html" <<'HTML'
<!DOCTYPE html><html><body><script>location.href = "quorvelsdk://frame-http"; parent.postMessage("tried", "*");</script></body></html>
HTML
cat > "$work/other/frame-noreferrer.html" <<'HTML'
<!DOCTYPE html><html><head><meta name="referrer" content="no-referrer"></head>
<body><script>location.href = "quorvelsdk://frame-http-noreferrer"; parent.postMessage("tried", "*");</script></body></html>
HTML
# Told "away" by the world, asks its origin to answer once the world's navigation was served. The
# view's refusal of that navigation stops the page's loads, this one too: it asks again.
cat > "$work/other/probe.html" <<'HTML'
<!DOCTYPE html><html><body><script>
var ask = function (attempts) {
  fetch("/after-away").then(function (r) { return r.text(); })
    .then(function (text) { parent.postMessage("awayServed " + text, "*"); },
          function () { if (attempts > 1) { ask(attempts - 1); } });
};
window.addEventListener("message", function (event) {
  if (event.data === "away") { ask(20); }
});
parent.postMessage("probeReady", "*");
</script></body></html>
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
# The data frame's page is escaped: the view refuses a URL holding spaces or angle brackets, and
# unescaped that frame would never run.
sed -e "s|@OTHER@|$other|g" -e "s|@OUTSIDE@|file://$work/outside|g" > "$work/world/index.html" <<'HTML'
<!DOCTYPE html>
<html><body>
<iframe src="@OTHER@/frame.html"></iframe>
<iframe src="@OTHER@/frame-noreferrer.html" referrerpolicy="no-referrer"></iframe>
<iframe sandbox="allow-scripts" srcdoc="<script>location.href = 'quorvelsdk://frame-srcdoc'; parent.postMessage('tried', '*');</script>"></iframe>
<iframe src="data:text/html,%3Cscript%3Elocation.href%20%3D%20%27quorvelsdk%3A%2F%2Fframe-data%27%3B%20parent.postMessage%28%27tried%27%2C%20%27%2A%27%29%3B%3C%2Fscript%3E"></iframe>
<iframe id="probe" src="@OTHER@/probe.html"></iframe>
<script>
var send = function (object) { AR.platform.sendJSONObject(object); };
// Five reads, four frames' tries and the probe's readiness before the top frame goes away.
var pending = 10;
var awaited = function () {
  if (--pending !== 0) { return; }
  document.getElementById("probe").contentWindow.postMessage("away", "*");
  location.href = "@OTHER@/away.html";
};
// The page away was served and, refused, never took the world's place: the world says it is
// still here and invokes its URL last, so no navigation of its own cancels that one.
window.addEventListener("message", function (event) {
  if (event.data === "tried" || event.data === "probeReady") { awaited(); return; }
  if (typeof event.data === "string" && event.data.indexOf("awayServed ") === 0) {
    send({ event: "stillHere", scheme: location.protocol });
    location.href = "quorvelsdk://world?ok=1";
  }
});
var read = function (event, url) {
  fetch(url).then(function (r) { return r.ok ? r.text() : Promise.reject(r.status); })
    .then(function (text) { send({ event: event, text: text.trim() }); },
          function () { send({ event: event, refused: true }); })
    .then(awaited);
};
read("ownFile", "assets/data.json");
read("outsideFile", "@OUTSIDE@/secret.json");
read("escapedFile", "../outside/secret.json");
var script = document.createElement("script");
script.src = "@OUTSIDE@/secret.js";
script.onload = script.onerror = function () { send({ event: "outsideScript", ran: window.secretRan === true }); awaited(); };
document.body.appendChild(script);
new AR.ImageResource("assets/marker.png", {
  onLoaded: function () { send({ event: "imageLoaded" }); awaited(); },
  onError: function (error) { send({ event: "imageFailed", message: String(error) }); awaited(); }
});
</script>
</body></html>
HTML

# The world's last step is its invoked URL after "stillHere": a run that ends before both (a
# slow machine) is made again with twice the frames.
frames=240
while :; do
  rm -rf "$work/out"
  "$cellomar" run --world "$work/world/index.html" --permissions camera=granted --size 160x284@1 --lockstep \
    --frames "$frames" --out "$work/out" ||
    fail "the run exited with $?"
  jq -e -s 'any(.kind == "delegate" and .name == "invokedURL" and .url == "quorvelsdk://world?ok=1") and
            any(.kind == "delegate" and .name == "JSONObject" and .object.event == "stillHere")' \
    "$work/out/events.jsonl" > /dev/null && break
  [ "$frames" -lt 960 ] || break
  frames=$((frames * 2))
  echo "page reach: the world had not taken its last step when the run ended; again with $frames frames" >&2
done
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
