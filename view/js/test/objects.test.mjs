// AR objects, drawable base, transforms, snap-to-screen and the gesture dispatch.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead } from "./harness.mjs";

const PREFIX = "Quorvel Error: ";
const GESTURES = ["onDragBegan", "onDragChanged", "onDragEnded", "onPanBegan", "onPanChanged", "onPanEnded",
                  "onRotationBegan", "onRotationChanged", "onRotationEnded", "onScaleBegan", "onScaleChanged",
                  "onScaleEnded"];
const cap = (s) => s[0].toUpperCase() + s.slice(1);

function scene() {
  const page = makePage();
  const AR = page.AR;
  const image = new AR.ImageResource("a.png");
  const d = [1, 2, 3].map(() => new AR.ImageDrawable(image, 1));
  const object = new AR.Positionable("p");
  page.take();
  return { page, AR, image, d, object };
}
const camIds = (page) => page.take().filter((r) => r.is === "AR.i.arObjectInterface.setCamDrawables")
  .map((r) => JSON.parse(r.camDrawableIds));

test("camera drawables: insert, append, remove", () => {
  const { page, AR, d, object } = scene();
  const cam = object.drawables;
  cam.addCamDrawable(d[0]);
  cam.addCamDrawable(d[1], 0);
  cam.addCamDrawable([d[2], d[0]], 1);
  assert.deepEqual(camIds(page), [[2], [3, 2], [3, 4, 2, 2]]);
  cam.removeCamDrawable(0);
  cam.removeCamDrawable(d[0]);
  assert.deepEqual(camIds(page), [[4, 2, 2], [4]]);
  // [call, error text after the prefix]
  const cases = [
    [() => cam.addCamDrawable(d[0], 1.5), "position is not a whole number."],
    [() => cam.addCamDrawable(d[0], -1), "position is not in the valid range [0, Infinity)"],
    [() => cam.addCamDrawable(AR.context), "drawable contains invalid values in the array."],
    [() => cam.removeCamDrawable(-1), "index is not in the valid range [0, Infinity)"],
    [() => { cam.cam = [d[0], "x"]; }, "drawables.cam contains invalid values in the array."],
  ];
  for (const [act, text] of cases) {
    assert.equal(errorHead(page.thrown(act)), PREFIX + text, act.toString());
  }
  assert.equal(page.take().length, 0);
  assert.deepEqual(Array.from(cam.cam, (x) => x.__id), [4]);
  d[2].destroy();
  cam.cam = [d[0], d[2], d[1]];
  assert.deepEqual(camIds(page), [[2, 3]], "destroyed drawables are left out");
});

test("radar and indicator drawables belong to geo objects only", () => {
  const { page, AR, d, object } = scene();
  object.drawables.radar = [d[0]];
  object.drawables.addIndicatorDrawable(d[1]);
  object.drawables.addInitializationDrawable(d[1]);
  assert.deepEqual([object.drawables.radar.length, object.drawables.indicator.length], [0, 0]);
  assert.equal(page.take().length, 0);
  // A stand-in geo object: any AR object of that class takes radar drawables.
  AR.GeoObject = AR.Positionable.extend({});
  const geo = new AR.GeoObject("g", { drawables: { radar: d[0] } });
  assert.deepEqual(Array.from(geo.drawables.radar, (x) => x.__id), [d[0].__id]);
  page.take();
  geo.drawables.addRadarDrawable(d[1]);
  geo.drawables.indicator = d[2];
  assert.deepEqual(page.take().map((r) => [r.is, r.objectId, r.radarDrawableIds || r.indicatorDrawableIds]), [
    ["AR.i.geoObjectInterface.setRadarDrawables", geo.__id, `[${d[0].__id},${d[1].__id}]`],
    ["AR.i.geoObjectInterface.setIndicatorDrawables", geo.__id, `[${d[2].__id}]`],
  ]);
  const model = new AR.Model("m.nv3");
  assert.equal(errorHead(page.thrown(() => { geo.drawables.radar = [model]; })),
               PREFIX + "drawables.radar contains invalid values in the array.");
});

test("transforms send only what was given and answer their stored value", () => {
  const { page, d } = scene();
  const drawable = d[0];
  const id = drawable.__id;
  drawable.scale = 2;
  assert.deepEqual(page.take(), [{ is: "AR.i.drawableInterface.setScale", objectId: id, scaleX: 2, scaleY: 2, scaleZ: 2, callType: "async" }]);
  drawable.rotate = { z: 45 };
  assert.deepEqual(page.take(), [{ is: "AR.i.drawableInterface.setRotation", objectId: id, rotationZ: 45, callType: "async" }]);
  assert.equal(drawable.rotate.z, 45);
  assert.equal(drawable.rotate.x, 0);
  assert.equal(page.take().length, 0, "reading a stored value asks nothing");
  drawable.__alertDirty("rotate.z");
  assert.equal(drawable.rotate.z, 102);
  assert.deepEqual(page.take().map((r) => [r.is, r.callType]), [["AR.i.drawableInterface.getRotationZ", "sync"]]);
  drawable.__removeDirt("rotate.z");
  assert.equal(drawable.rotate.z, 45);
  drawable.translate = { y: 1, global: { x: 2 } };
  assert.deepEqual(page.take().map(({ is, callType, objectId, ...m }) => [is, m]),
                   [["AR.i.drawableInterface.setTranslate", { translateY: 1, globalTranslateX: 2 }]]);
  drawable.rotate.global = { y: 7 };
  assert.deepEqual(page.take().map((r) => [r.is, r.globalRotationX ?? r.globalRotationY ?? r.globalRotationZ]), [
    ["AR.i.drawableInterface.setGlobalRotationX", 0],
    ["AR.i.drawableInterface.setGlobalRotationY", 7],
    ["AR.i.drawableInterface.setGlobalRotationZ", 0],
  ]);
  // Older names.
  drawable.rotate.roll = 9;
  assert.equal(drawable.rotate.global.z, 9);
  drawable.offsetX = 4;
  drawable.rotation = 30;
  assert.deepEqual([drawable.translate.x, drawable.rotate.z], [4, 30]);
  assert.deepEqual(page.take().map((r) => r.is), ["AR.i.drawableInterface.setGlobalRotationZ",
    "AR.i.drawableInterface.setTranslateX", "AR.i.drawableInterface.setRotationZ"]);
  drawable.scale.setY(5, false);
  assert.equal(page.take().length, 0);
  assert.equal(drawable.scale.y, 5);
});

test("bad transform values throw and leave everything as it was", () => {
  const { page, d } = scene();
  const drawable = d[0];
  // [change, error text after the prefix]
  const cases = [
    [() => { drawable.scale = { x: -1 }; }, "scale.x is not in the valid range [0, infinity)"],
    [() => { drawable.scale = { x: 2, y: NaN }; }, "scale.y is invalid"],
    [() => { drawable.scale = "big"; }, "scale is not an Object."],
    [() => { drawable.rotate = { x: 1, z: "a" }; }, "rotate.z is not a numeric value."],
    [() => { drawable.rotate = { global: { y: Infinity } }; }, "rotate.global.y is invalid"],
    [() => { drawable.translate.x = NaN; }, "translate.x is invalid"],
    [() => { drawable.translate.global = [1, 2, 3]; }, "translate.global is not an Object."],
    [() => { drawable.rotate = 5; }, "rotate is not an Object."],
  ];
  for (const [act, text] of cases) {
    assert.equal(errorHead(page.thrown(act)), PREFIX + text, act.toString());
  }
  assert.equal(page.take().length, 0);
  assert.deepEqual([drawable.scale.x, drawable.scale.y, drawable.rotate.x, drawable.translate.x], [1, 1, 0, 0]);
});

test("drawable options: flags, transforms and old names at creation", () => {
  const page = makePage();
  const AR = page.AR;
  const image = new AR.ImageResource("a.png");
  page.take();
  // [options, members expected in the create request]
  const cases = [
    [{ mirrored: null, enabled: null }, { mirrored: true, enabled: true }],
    [{ mirrored: false, rotatesToCamera: false }, { mirrored: false, rotatesToCamera: false }],
    [{ rotate: { tilt: 10, heading: 20, roll: 30, z: 5 } }, { globalRotationX: 10, globalRotationY: 20, globalRotationZ: 30, rotationZ: 5 }],
    [{ rotation: 15, offsetX: 1, offsetY: 2 }, { rotationZ: 15, translateX: 1, translateY: 2 }],
    [{ scale: { z: 3 } }, { scaleX: 1, scaleY: 1, scaleZ: 3 }],
    [{ opacity: 0.5, zOrder: 2, horizontalAnchor: AR.CONST.HORIZONTAL_ANCHOR.LEFT }, { opacity: 0.5, zOrder: 2, horizontalAnchor: 0, verticalAnchor: 4 }],
    [{ triggers: { onClick: () => 1 }, onPanEnded: () => 1 }, { onClickTriggerActive: true, onPanEndedTriggerActive: true, onPanBeganTriggerActive: false }],
  ];
  for (const [options, members] of cases) {
    new AR.ImageDrawable(image, 1, options);
    const [request] = page.take();
    for (const [name, value] of Object.entries(members)) assert.equal(request[name], value, `${JSON.stringify(options)} ${name}`);
  }
  const errors = [
    [{ opacity: 1.5 }, "opacity is not in the valid range [0, 1]"],
    [{ opacity: null }, "opacity is undefined"],
    [{ zOrder: "top" }, "zOrder is not a whole number."],
    [{ horizontalAnchor: 7 }, "horizontalAnchor of object type 7 is not of the expected object type HORIZONTAL_ANCHOR.___"],
    [{ mirrored: "no" }, "mirrored is not a boolean value."],
    [{ onClick: 3 }, "onClick of object type number is not of the expected object type function"],
  ];
  for (const [options, text] of errors) {
    assert.equal(errorHead(page.thrown(() => new AR.ImageDrawable(image, 1, options))), PREFIX + text);
  }
  assert.equal(page.take().length, 0);
  const drawable = new AR.ImageDrawable(image, 1);
  drawable.mirrored = false;
  drawable.mirrored = null;
  assert.deepEqual(page.take().slice(1).map((r) => r.mirrored), [false, true]);
  assert.equal(drawable.mirrored, true);
});

test("the twelve gesture handlers of AR objects and drawables send their own keys", () => {
  const { page, d, object } = scene();
  for (const [owner, iface] of [[object, "arObjectInterface"], [d[0], "drawableInterface"]]) {
    for (const gesture of GESTURES) {
      owner[gesture] = () => true;
      owner[gesture] = null;
      const flag = gesture + "TriggerActive";
      assert.deepEqual(page.take(), [true, false].map((on) => ({
        is: `AR.i.${iface}.set${cap(gesture)}TriggerActive`, objectId: owner.__id, [flag]: on, callType: "async",
      })), `${iface} ${gesture}`);
    }
  }
});

test("gestures go to the drawable, then its AR object, then the scene", () => {
  const { page, AR, d, object } = scene();
  const calls = [];
  const record = (who, answer) => function (...args) { calls.push([who, this, ...args]); return answer; };
  // [gesture, native arguments, drawable entry, what the drawable's handler receives]
  const cases = [
    ["onDragBegan", [0.1, 0.2], { drawableParts: ["wheel"], planeIntersection: [3, 4] }, [0.1, 0.2, 3, 4, object, ["wheel"]]],
    ["onDragChanged", [0.1, 0.2], { drawableParts: ["wheel"] }, [0.1, 0.2, undefined, undefined, object, ["wheel"]]],
    ["onDragEnded", [0.1, 0.2], { planeIntersection: [3, 4] }, [0.1, 0.2, 3, 4]],
    ["onDragBegan", [0.1, 0.2], {}, [0.1, 0.2]],
    ["onPanChanged", [5, 6], { drawableParts: ["a"] }, [5, 6, object, ["a"]]],
    ["onPanEnded", [5, 6], {}, [5, 6]],
    ["onRotationChanged", [30], { drawableParts: ["a"] }, [30, object, ["a"]]],
    ["onScaleEnded", [1.5], {}, [1.5]],
  ];
  for (const [gesture, args, entry, expected] of cases) {
    const drawable = d[0];
    drawable[gesture] = record("drawable", false);
    object[gesture] = record("object", false);
    AR.context[gesture] = record("scene", false);
    calls.length = 0;
    AR.js.touch[gesture]({ drawables: [{ drawable: drawable.__id, arObject: object.__id, ...entry }], arObjects: [object.__id] }, ...args);
    const plain = args.length === 1 ? [args[0]] : args;
    assert.equal(calls.length, 3, gesture);
    assert.equal(calls[0][1], drawable);
    assert.deepEqual(calls[0].slice(2), expected, `${gesture} ${JSON.stringify(entry)}`);
    assert.deepEqual([calls[1][1], ...calls[1].slice(2)], [object, ...plain]);
    assert.deepEqual(calls[2].slice(2), plain);
  }
  // A handler that answers true keeps the gesture from the rest.
  d[0].onDragBegan = record("drawable", true);
  calls.length = 0;
  AR.js.touch.onDragBegan({ drawables: [{ drawable: d[0].__id, arObject: object.__id }, { drawable: d[1].__id }], arObjects: [object.__id] }, 1, 2);
  assert.deepEqual(calls.map((c) => c[0]), ["drawable"]);
  object.onScaleBegan = record("object", true);
  calls.length = 0;
  AR.js.touch.onScaleBegan({ drawables: [], arObjects: [object.__id] }, 2);
  assert.deepEqual(calls.map((c) => c[0]), ["object"]);
  page.take();
});

test("2D drawables: anchors, opacity and the bounding rectangle", () => {
  const { page, AR, d } = scene();
  const drawable = d[0];
  drawable.__alertDirty("opacity");
  assert.equal(drawable.opacity, 0.25);
  drawable.__removeDirt("opacity");
  assert.equal(drawable.opacity, 1);
  const rect = drawable.getBoundingRectangle();
  assert.deepEqual([rect.getWidth(), rect.getHeight()], [2, 3]);
  page.window.prompt = () => "null";
  assert.equal(drawable.getBoundingRectangle(), null);
  assert.equal(errorHead(page.thrown(() => { drawable.verticalAnchor = AR.CONST.HORIZONTAL_ANCHOR.LEFT; })),
               PREFIX + "verticalAnchor of object type 0 is not of the expected object type VERTICAL_ANCHOR.___");
  assert.equal(errorHead(page.thrown(() => { drawable.__onClick__ = null; })), PREFIX + "__onClick__ must not be altered.");
  assert.equal(drawable.__onClick__(object(), ["x"]), null);
  function object() { return null; }
});

test("snap-to-screen: the container box is sent at once, then again while the layout settles", () => {
  const page = makePage({ html: "<body><div id='slot'></div><div id='other'></div></body>" });
  const { window, AR, timers } = page;
  const slot = window.document.getElementById("slot");
  let rect = { left: 0, right: 512, top: 0, bottom: 384 };
  slot.getBoundingClientRect = () => rect;
  assert.equal(errorHead(page.thrown(() => new AR.Positionable("p", { snapToScreen: 5 }))),
               PREFIX + "snapToScreen of object type number is not of the expected object type Object");
  const loose = new AR.Positionable("without container");
  const object = new AR.Positionable("p", { snapToScreen: { enabled: true, snapContainer: slot } });
  const created = page.take().pop();
  assert.deepEqual([created.snapToScreenEnabled, created.snapContainerId, created.snapPositionRight, created.snapPositionBottom],
                   [true, "slot", 512 / window.innerWidth, 384 / window.innerHeight]);
  const boxes = () => page.take().filter((r) => r.is === "AR.i.arObjectInterface.setSnapToScreenBoundingBox")
    .map((r) => [r.snapContainerId, r.snapPositionLeft, r.snapPositionRight]);
  rect = { left: 256, right: 512, top: 0, bottom: 384 };
  window.dispatchEvent(new window.Event("resize"));
  assert.deepEqual(boxes(), [], "nothing before the first 10 ms");
  timers.tick(10);
  assert.deepEqual(boxes(), [["slot", 256 / window.innerWidth, 512 / window.innerWidth]]);
  timers.tick(50);
  assert.deepEqual(boxes(), [], "an unchanged box is not sent again");
  rect = { left: 0, right: 1024, top: 0, bottom: 384 };
  timers.tick(50);
  assert.deepEqual(boxes(), [["slot", 0, 1024 / window.innerWidth]]);
  timers.tick(140);  // 250 ms after the resize
  rect = { left: 10, right: 20, top: 0, bottom: 384 };
  timers.tick(100);
  assert.deepEqual(boxes(), [], "measuring stops after 250 ms");
  assert.equal(timers.pending, 0, "an object without a container measures nothing");
  assert.equal(loose.snapToScreen.resolvedBoundingBox.id, "");
  const other = window.document.getElementById("other");
  other.getBoundingClientRect = () => ({ left: 0, right: 0, top: 0, bottom: 0 });
  object.snapToScreen.snapContainer = other;
  assert.deepEqual(boxes(), [["other", 0, 0]], "a new container is sent at once");
  assert.deepEqual({ ...object.snapToScreen.resolvedBoundingBox }, { id: "other", left: 0, right: 0, top: 0, bottom: 0 });
  assert.equal(errorHead(page.thrown(() => { object.snapToScreen.snapContainer = 3; })),
               PREFIX + "snapToScreen.snapContainer is not a DOM element.");
});

test("positionables: named, registered, reached by the engine", () => {
  const page = makePage();
  const AR = page.AR;
  const seen = [];
  const object = new AR.Positionable("marker-7", { triggers: { onEnterFieldOfVision: () => seen.push("enter") } });
  object.onExitFieldOfVision = () => seen.push("exit");
  const [create, exit] = page.take();
  assert.deepEqual([create.name, create.onEnterFieldOfVisionTriggerActive, create.onExitFieldOfVisionTriggerActive], ["marker-7", true, false]);
  assert.equal(exit.onExitFieldOfVisionTriggerActive, true);
  page.window.eval(`AR.om.getObjectForID(${object.__id}).onEnterFieldOfVision(); AR.om.getObjectForID(${object.__id}).onExitFieldOfVision();`);
  assert.deepEqual(seen, ["enter", "exit"]);
  assert.equal(errorHead(page.thrown(() => { object.name = "x"; })), PREFIX + "name must not be altered.");
  assert.equal(object.isVisible(), true);
  object.destroy();
  assert.equal(object.destroyed, true);
});
