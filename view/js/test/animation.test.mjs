// Property, model and group animations, easing curves and the dirty marks that make getters ask
// the engine.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead } from "./harness.mjs";

const fn = () => {};
const head = (page, act) => errorHead(page.thrown(act));

// Easing formulas for a progress t in [0, 1].
const EASE = {
  linear: (t) => t,
  easeInQuad: (t) => t * t,
  easeOutQuad: (t) => t * (2 - t),
  easeInOutQuad: (t) => (t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t),
  easeInCubic: (t) => t * t * t,
  easeInQuat: (t) => t * t * t * t,
  easeInSine: (t) => 1 - Math.cos((t * Math.PI) / 2),
};

test("property animations: what can be animated, and the create request", () => {
  const page = makePage();
  const { AR } = page;
  const image = new AR.ImageResource("a.png");
  const drawable = new AR.ImageDrawable(image, 1);
  const label = new AR.Label("Hello", 1);
  page.take();
  assert.equal(page.thrown(() => new AR.PropertyAnimation(label, "text", 0, 1, 100)),
               "Quorvel Error: Property text is not animateable.");
  assert.equal(page.thrown(() => new AR.PropertyAnimation(drawable, "rotate.w.x", 0, 1, 100)),
               "Quorvel Error: Property rotate.w.x is not animateable.");
  assert.equal(page.thrown(() => new AR.PropertyAnimation(drawable, "rotate", 0, 1, 100)),
               "Quorvel Error: Property rotate is not animateable.");
  assert.deepEqual(page.take(), []);

  new AR.PropertyAnimation(drawable, "scale", 1, 2, 100);
  const spin = new AR.PropertyAnimation(drawable, "rotate.z", null, 90, 1000);
  new AR.PropertyAnimation(label, "translate.global.y", -1, 1, 0, { type: "easeInQuat", amplitude: 2 }, { onFinish: fn });
  const [scale, rotate, slide] = page.take();
  assert.equal(scale.property, "scale");
  assert.deepEqual(rotate, {
    is: "AR.i.propertyAnimationInterface.createPropertyAnimation", objectId: spin.__id, targetId: drawable.__id,
    property: "rotate.z", start: null, end: "[90]", duration: 1000, easingCurve: '{"type":"linear"}',
    onStartTriggerActive: false, onFinishTriggerActive: false, callType: "async"
  });
  assert.deepEqual([slide.start, slide.end, JSON.parse(slide.easingCurve), slide.onFinishTriggerActive],
                   ["[-1]", "[1]", { type: "easeInQuat", amplitude: 2 }, true]);
});

test("easing curves: the 43 texts, parameters and refused curves", () => {
  const page = makePage();
  const { AR } = page;
  const circle = new AR.Circle(1);
  const types = Object.values(AR.CONST.EASING_CURVE_TYPE).filter((v) => typeof v === "string");
  assert.equal(new Set(types).size, 43);
  page.take();
  for (const type of types) new AR.PropertyAnimation(circle, "radius", 1, 2, 10, { type });
  assert.deepEqual(page.take().map((r) => JSON.parse(r.easingCurve).type), types);

  const curve = new AR.EasingCurve(AR.CONST.EASING_CURVE_TYPE.EASE_OUT_ELASTIC, { amplitude: 1.5, period: 0.3, junk: 1 });
  new AR.PropertyAnimation(circle, "radius", 1, 2, 10, curve);
  new AR.PropertyAnimation(circle, "radius", 1, 2, 10, {});
  const [withCurve, withoutType] = page.take();
  assert.deepEqual(JSON.parse(withCurve.easingCurve), { type: "easeOutElastic", amplitude: 1.5, period: 0.3 });
  assert.deepEqual(JSON.parse(withoutType.easingCurve), { type: "linear" });

  for (const [easing, text] of [
    [{ type: "easeInQuart" }, "easingCurve.type is not one of the allowed values defined in the 'enumeration-object' AR.CONST.EASING_CURVE_TYPE.___"],
    [{ type: "EASE_IN_QUAD" }, "easingCurve.type is not one of the allowed values defined in the 'enumeration-object' AR.CONST.EASING_CURVE_TYPE.___"],
    [{ type: "easeInQuad", amplitude: "1" }, "easingCurve.amplitude is not a numeric value."],
    [{ type: "easeInQuad", period: null, overshoot: true }, "easingCurve.overshoot is not a numeric value."],
  ]) {
    assert.equal(head(page, () => new AR.PropertyAnimation(circle, "radius", 1, 2, 10, easing)), "Quorvel Error: " + text);
  }
  for (const [args, text] of [
    [[{}, "radius", 1, 2, 10], "target of object type Object is not of the expected object type AR.QuorvelObject"],
    [[circle, 5, 1, 2, 10], "property is not a String value."],
    [[circle, "radius", "1", 2, 10], "start is not a numeric value."],
    [[circle, "radius", 1, undefined, 10], "end is undefined"],
    [[circle, "radius", 1, 2, -1], "duration is not in the valid range [0, infinity)"],
  ]) {
    assert.equal(head(page, () => new AR.PropertyAnimation(...args)), "Quorvel Error: " + text);
  }
  assert.deepEqual(page.take(), []);
});

test("animations: start, stop, pause, resume and handlers", () => {
  const page = makePage();
  const { AR } = page;
  const circle = new AR.Circle(1);
  const grow = new AR.PropertyAnimation(circle, "radius", 1, 2, 10);
  page.take();
  grow.start();
  grow.start(0);
  grow.start(-1);
  assert.equal(head(page, () => grow.start(2.5)), "Quorvel Error: loopTimes is not a whole number.");
  assert.deepEqual(page.take().map((r) => r.loopTimes), [1, 0, -1]);
  grow.pause();
  grow.resume();
  grow.stop();
  grow.onStart = fn;
  grow.onFinish = null;
  assert.deepEqual(page.take().map((r) => [r.is.split(".").pop(), r.onStartTriggerActive ?? r.onFinishTriggerActive]), [
    ["pause", undefined], ["resume", undefined], ["stop", undefined],
    ["setOnStartTriggerActive", true], ["setOnFinishTriggerActive", false],
  ]);
  assert.equal(grow.isRunning(), false);
  assert.deepEqual(page.take().map((r) => [r.is, r.objectId]), [["AR.i.animationInterface.isRunning", grow.__id]]);
  assert.match(head(page, () => { grow.onStart = 3; }), /onStart of object type number/);
});

test("dirty marks: the getter asks the engine while animations run, overlapping ones included", () => {
  const page = makePage();
  const { AR } = page;
  const drawable = new AR.ImageDrawable(new AR.ImageResource("a.png"), 1, { opacity: 0.75 });
  const fadeOut = new AR.PropertyAnimation(drawable, "opacity", 1, 0, 500);
  const fadeIn = new AR.PropertyAnimation(drawable, "opacity", 0, 1, 500);
  const idle = new AR.PropertyAnimation(drawable, "opacity", 0, 1, 5);
  page.take();
  const read = () => {
    const value = drawable.opacity;
    const asked = page.take().filter((r) => r.is === "AR.i.drawable2DInterface.getOpacity").length;
    return [value, asked];
  };
  assert.deepEqual(read(), [0.75, 0]);
  fadeOut.start();
  assert.deepEqual(read(), [0.25, 1]);
  fadeIn.start();
  fadeOut.stop();
  assert.deepEqual(read(), [0.25, 1], "the other animation still drives opacity");
  // Stopping an animation twice, or one that never ran, takes no mark of another.
  fadeOut.stop();
  idle.stop();
  assert.deepEqual(read(), [0.25, 1]);
  fadeIn.stop();
  assert.deepEqual(read(), [0.75, 0]);

  // Older names count with the current ones.
  const spin = new AR.PropertyAnimation(drawable, "rotate.roll", 0, 1, 5);
  spin.start();
  assert.equal(drawable.__isDirty("rotate.roll"), true);
  spin.stop();
  assert.equal(drawable.__isDirty("rotate.roll"), false);
});

test("easing: the engine's running values follow the curve the library described", () => {
  const page = makePage();
  const { AR, window } = page;
  // A fake engine that runs the created animation on the page's clock.
  const animations = {};
  let now = 0;
  window.prompt = (text) => {
    const r = JSON.parse(text);
    const a = Object.values(animations).find((x) => x.targetId === r.objectId && x.startedAt !== undefined);
    if (r.is !== "AR.i.circleInterface.getRadius" || !a) return "null";
    const t = Math.min(1, (now - a.startedAt) / a.duration);
    const [start, end] = [JSON.parse(a.start)[0], JSON.parse(a.end)[0]];
    return JSON.stringify(start + (end - start) * EASE[JSON.parse(a.easingCurve).type](t));
  };
  for (const type of Object.keys(EASE)) {
    const circle = new AR.Circle(1);
    const animation = new AR.PropertyAnimation(circle, "radius", 2, 10, 400, { type });
    for (const r of page.take()) {
      if (r.is.endsWith("createPropertyAnimation")) animations[r.objectId] = r;
      if (r.is.endsWith("animationInterface.start")) animations[r.objectId].startedAt = now;
    }
    animation.start();
    animations[animation.__id].startedAt = now;
    for (const at of [0, 100, 200, 300, 400]) {
      now = animations[animation.__id].startedAt + at;
      assert.ok(Math.abs(circle.radius - (2 + 8 * EASE[type](at / 400))) < 1e-9, `${type} at ${at} ms`);
    }
    animation.stop();
    assert.equal(circle.radius, 1, "the stored radius after the stop");
    page.take();
  }
});

test("model animations and groups", () => {
  const page = makePage();
  const { AR } = page;
  const model = new AR.Model("car.nv3");
  const circle = new AR.Circle(1);
  page.take();
  const drive = new AR.ModelAnimation(model, "drive");
  const honk = new AR.ModelAnimation(model, "honk", { duration: 300, onStart: fn });
  const [a, b] = page.take();
  assert.deepEqual([a.modelId, a.animationId, a.duration, b.duration, b.onStartTriggerActive],
                   [model.__id, "drive", -1, 300, true]);

  const group = new AR.AnimationGroup("parallel", [drive, honk]);
  const [create] = page.take();
  assert.deepEqual([create.type, create.animationIds], ["parallel", JSON.stringify([drive.__id, honk.__id])]);
  new AR.AnimationGroup(AR.CONST.ANIMATION_GROUP_TYPE.SEQUENTIAL, [group, new AR.PropertyAnimation(circle, "radius", 1, 2, 3)]);
  assert.equal(page.take().at(-1).type, "sequential");
  group.start(3);
  assert.equal(page.take()[0].loopTimes, 3);

  for (const [act, text] of [
    [() => new AR.ModelAnimation(circle, "x"), "model of object type AR.Circle is not of the expected object type AR.Model"],
    [() => new AR.ModelAnimation(model, 4), "animationId is not a String value."],
    [() => new AR.ModelAnimation(model, "x", { duration: 1.5 }), "duration is not a whole number."],
    [() => new AR.AnimationGroup("together", [drive]), "together of object type string is not of the expected object type AR.CONST.ANIMATION_GROUP_TYPE"],
    [() => new AR.AnimationGroup("parallel", [drive, model]), "animations contains invalid values in the array."],
    [() => new AR.AnimationGroup("parallel", drive), "animations contains invalid values in the array."],
  ]) {
    assert.equal(head(page, act), "Quorvel Error: " + text);
  }
  assert.deepEqual(page.take(), []);
});

test("animated getters: the request text equals the JSON of the request, and batching still collects it", () => {
  const page = makePage();
  const { AR } = page;
  const circle = new AR.Circle(1);
  const geo = new AR.GeoLocation(47, 13);
  circle.__alertDirty("radius");
  circle.__alertDirty("rotate.x");
  geo.__alertDirty("altitude");
  page.take();
  void circle.radius;
  void circle.rotate.x;
  void geo.altitude;
  assert.deepEqual(page.syncTexts, [
    JSON.stringify({ is: "AR.i.circleInterface.getRadius", objectId: circle.__id, callType: "sync" }),
    JSON.stringify({ is: "AR.i.drawableInterface.getRotationX", objectId: circle.__id, callType: "sync" }),
    JSON.stringify({ is: "AR.i.geoLocationInterface.getAltitude", objectId: geo.__id, callType: "sync" }),
  ]);
  page.take();
  AR.context.activateBatchCreation();
  assert.equal(circle.radius, undefined);
  AR.context.deactivateBatchCreation();
  assert.deepEqual(page.take().map((r) => [r.is, r.objectId, r.callType]),
                   [["AR.i.circleInterface.getRadius", circle.__id, undefined]]);
});
