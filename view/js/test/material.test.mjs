// The built text beside real page libraries, and the requests read by independent JSON readers.
import test from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { makePage, material, library } from "./harness.mjs";

const jquery = material("jquery");
const three = material("three");

test("the library works with jQuery and three.js loaded before and after it", { skip: !jquery || !three ? "libjs-jquery or libjs-three missing" : false }, () => {
  for (const [before, after] of [[[jquery, three], []], [[], [jquery, three]], [[three], [jquery]]]) {
    const page = makePage({ before, after });
    const { window } = page;
    assert.equal(typeof window.jQuery, "function");
    assert.equal(typeof window.THREE.Vector3, "function");
    assert.equal(window.eval("typeof PClass + typeof printStackTrace + typeof buildStack + typeof AR.context"),
                 "functionfunctionfunctionobject");
    const AR = page.AR;
    const label = new AR.Label("hello", 1);
    new AR.Positionable("p", { drawables: { cam: [label] } });
    const text = page.thrown(() => { label.opacity = 2; });
    assert.ok(text.startsWith("Quorvel Error: opacity is not in the valid range [0, 1]<br />"));
    window.jQuery(window.document.body).append("<div id='x'>x</div>");
    assert.equal(window.document.getElementById("x").textContent, "x");
    assert.deepEqual(page.take().map((r) => r.is), ["AR.i.labelInterface.createLabel",
                                                      "AR.i.positionableInterface.createPositionable"]);
  }
});

test("a second load of the library keeps the page's bridge, objects and click handling", () => {
  // A world may name the served library's URL in a script tag after the library was injected.
  const page = makePage({ open: false });
  const first = new page.AR.ImageResource("a.png");
  page.window.eval(library());
  page.bridge = page.window.NativeARBridge;
  page.bridge.asyncPlatformBridgeOpened();
  const AR = page.window.AR;
  assert.equal(AR.om.getObjectForID(1), first);
  const second = new AR.ImageResource("b.png");
  assert.equal(second.__id, 2);
  assert.equal(AR.hardware.camera.position, "back");
  assert.deepEqual(page.take().map((r) => [r.is, r.objectId]), [
    ["AR.i.imageResourceInterface.createImageResource", 1],
    ["AR.i.imageResourceInterface.createImageResource", 2],
    ["AR.i.hardwareInterface.camera_getCameraPosition", undefined],
  ]);
  const { window } = page;
  for (const type of ["touchstart", "touchend"]) {
    const event = new window.Event(type, { bubbles: true, cancelable: true });
    event.touches = [{ screenX: 5, screenY: 5 }];
    event.changedTouches = [{ screenX: 5, screenY: 5 }];
    window.document.body.dispatchEvent(event);
  }
  assert.deepEqual(page.take().map((r) => r.is), ["AR.i.platformInterface.onPlatformClick"]);
});

function hasTool(command, args) {
  try {
    execFileSync(command, args, { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

test("recorded request texts read the same in Python's json and in jq", { skip: !hasTool("jq", ["--version"]) || !hasTool("python3", ["--version"]) ? "jq or python3 missing" : false }, () => {
  const page = makePage({ open: false });
  const AR = page.AR;
  const image = new AR.ImageResource("bild ä.png");
  new AR.Label('say "hi" \u2603', 1, { style: { textColor: "#ff0000" } });
  new AR.ImageDrawable(image, 1.5e-7);
  AR.platform.sendJSONObject({ nested: { list: [1, null, "x"] } });
  AR.hardware.camera.position;  // the batch of everything queued so far
  assert.equal(page.syncTexts.length, 1);
  const text = page.syncTexts[0];
  const ours = JSON.parse(text);
  const python = JSON.parse(execFileSync("python3", ["-c",
    "import json,sys; print(json.dumps(json.loads(sys.stdin.read()), ensure_ascii=False))"], { input: text }).toString());
  const jq = JSON.parse(execFileSync("jq", ["-c", "."], { input: text }).toString());
  assert.deepEqual(python, ours);
  assert.deepEqual(jq, ours);
  const keys = execFileSync("jq", ["-r", ".[].is"], { input: text }).toString().trim().split("\n");
  assert.deepEqual(keys, ["AR.i.imageResourceInterface.createImageResource", "AR.i.labelInterface.createLabel",
                          "AR.i.imageDrawableInterface.createImageDrawable", "AR.i.platformInterface.sendJSONObject",
                          "AR.i.hardwareInterface.camera_getCameraPosition"]);
  assert.equal(JSON.parse(execFileSync("jq", ["-r", ".[3].jsonObject"], { input: text }).toString()).nested.list[2], "x");
});
