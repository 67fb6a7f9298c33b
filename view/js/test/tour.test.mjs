// The tour world touches every class of the library: the keys it sends are exactly the keys of
// keys.json, each request with exactly the members listed there.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { makePage, material } from "./harness.mjs";

const KEYS = JSON.parse(readFileSync(new URL("../keys.json", import.meta.url), "utf8"));
const TOUR = readFileSync(new URL("./tour.html", import.meta.url), "utf8");

test("the tour world sends every key of keys.json and no other, each with its members", () => {
  const page = makePage({ html: TOUR, url: "https://worlds.example.org/tour/tour.html" });
  const script = page.window.document.getElementById("tour").textContent;
  page.window.eval(script);
  const tour = page.window.TOUR;
  assert.deepEqual(Array.from(tour.failures), []);
  assert.equal(tour.done, true);
  const sent = Array.from(page.window.tourSentKeys());
  assert.deepEqual(sent, Object.keys(KEYS).sort());
  for (const request of page.requests()) {
    const { is, callType, ...members } = request;
    assert.deepEqual(Object.keys(members).sort(), KEYS[is], `members of ${is}`);
    assert.ok(callType === undefined || callType === "sync" || callType === "async", is);
  }
});

function hasTool(command, args) {
  try {
    execFileSync(command, args, { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}
const readers = hasTool("jq", ["--version"]) && hasTool("python3", ["--version"]);

test("the tour beside jQuery and three.js, its requests read by Python's json and by jq", {
  skip: !readers || !material("jquery") || !material("three") ? "jq, python3, libjs-jquery or libjs-three missing" : false,
}, () => {
  const page = makePage({ html: TOUR, before: [material("jquery"), material("three")] });
  page.window.eval(page.window.document.getElementById("tour").textContent);
  assert.deepEqual(Array.from(page.window.TOUR.failures), []);
  const stream = page.asyncTexts.concat(page.syncTexts).join("\n") + "\n";
  // Python: every key with its sorted members, from every request of every text (batches too).
  const python = JSON.parse(execFileSync("python3", ["-c", [
    "import json, sys",
    "seen = {}",
    "for line in sys.stdin.read().splitlines():",
    "    value = json.loads(line)",
    "    for r in (value if isinstance(value, list) else [value]):",
    "        seen[r['is']] = sorted(k for k in r if k not in ('is', 'callType'))",
    "print(json.dumps(seen))",
  ].join("\n")], { input: stream }).toString());
  assert.deepEqual(python, KEYS);
  // jq: the curve texts and the "[v]" value texts of the property animations.
  const curves = execFileSync("jq", ["-c", "if type == \"array\" then .[] else . end | select(.is | endswith(\"createPropertyAnimation\")) | [(.easingCurve | fromjson | .type), (if .start == null then null else (.start | fromjson | .[0]) end), (.end | fromjson | .[0])]"],
                              { input: stream }).toString().trim().split("\n").map((l) => JSON.parse(l));
  assert.ok(curves.some(([type, start, end]) => type === "easeInOutQuad" && start === null && end === 90));
  assert.ok(curves.some(([type, start, end]) => type === "easeOutBounce" && start === 1 && end === 0));
  assert.ok(curves.every(([type]) => page.AR.CONST.EASING_CURVE_TYPE.isValidEasingCurveType(type)));
});
