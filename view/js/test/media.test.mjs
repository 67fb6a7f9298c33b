// Labels, circles and styles, images, models and occluders, HTML, video and sound.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead } from "./harness.mjs";

const PREFIX = "Quorvel Error: ";

test("constructors refuse bad arguments with their error and send nothing", () => {
  const page = makePage();
  const AR = page.AR;
  const image = new AR.ImageResource("a.png");
  page.take();
  // [construction, error text after the prefix]
  const cases = [
    [() => new AR.Label("x"), "height is undefined"],
    [() => new AR.Label("x", -1), "height is not in the valid range (0, infinity)"],
    [() => new AR.Label("x", 1, { style: { outlineSize: 129 } }), "outlineSize is not in the valid range [0, 128]"],
    [() => new AR.Label("x", 1, { style: { outlineSize: 1.5 } }), "outlineSize is not a whole number."],
    [() => new AR.Label("x", 1, { style: { fontStyle: "heavy" } }), "fontStyle is not in the valid range AR.CONST.FONT_STYLE.___"],
    [() => new AR.Label("x", 1, { style: { textColor: "#abc" } }), "textColor is not a valid hex value."],
    [() => new AR.Circle(-1), "radius is not in the valid range (0, infinity)"],
    [() => new AR.Circle(NaN), "radius is invalid"],
    [() => new AR.ImageResource(), "uri is undefined"],
    [() => new AR.ImageResource(3), "uri is not a String value."],
    [() => new AR.ImageDrawable({}, 1), "imageResource of object type Object is not of the expected object type AR.ImageResource"],
    [() => new AR.ImageDrawable(image, -2), "height is not in the valid range [0, infinity)"],
    [() => new AR.AnimatedImageDrawable(image, 1, 0, 32), "keyFrameWidth is not in the valid range (0, infinity)"],
    [() => new AR.AnimatedImageDrawable(image, 1, 32, 32, { keyFrame: -1 }), "keyFrame is not in the valid range [0, infinity)"],
    [() => new AR.Model(5), "uri is not a String value."],
    [() => new AR.Occluder(), "uri is undefined"],
    [() => new AR.OccluderSphere(1, 0, 12), "slices is not in the valid range (0, infinity)"],
    [() => new AR.OccluderBox(1, "2", 3), "height is not a numeric value."],
    [() => new AR.HtmlDrawable(undefined, 1), "content is undefined"],
    [() => new AR.HtmlDrawable({}, 1), "content.html and content.uri is undefined"],
    [() => new AR.HtmlDrawable({ html: "x" }, 1, { viewportWidth: 2048 }), "viewportWidth is not in the valid range (0, 1024]"],
    [() => new AR.HtmlDrawable({ html: "x" }, 1, { viewportHeight: 0 }), "viewportHeight is not in the valid range (0, infinity)"],
    [() => new AR.HtmlDrawable({ html: "x" }, 1, { backgroundColor: "white" }), "backgroundColor is not a valid hex value."],
    [() => new AR.VideoDrawable("v.mp4", -1), "height is not in the valid range [0, infinity)"],
    [() => new AR.VideoDrawable(null, 1), "uri is undefined"],
    [() => new AR.Sound(7), "uri is not a String value."],
  ];
  for (const [act, text] of cases) {
    assert.equal(errorHead(page.thrown(act)), PREFIX + text, act.toString());
    assert.deepEqual(page.take(), [], act.toString());
  }
});

test("labels: text as a string, not mirrored, style sent whole", () => {
  const page = makePage();
  const AR = page.AR;
  const label = new AR.Label(12, 1);
  const [create] = page.take();
  assert.deepEqual([create.text, create.mirrored, create.height, create.fontStyle, create.textColor, create.backgroundColor],
                   ["12", false, 1, "normal", "#000000FF", "#00000000"]);
  assert.equal(label.text, "12");
  label.text = 3.5;
  label.style.fontStyle = "bold";
  label.style = { textColor: "#ff0000", fontStyle: "" };
  assert.deepEqual(page.take().map(({ is, objectId, callType, ...m }) => [is, m]), [
    ["AR.i.labelInterface.setText", { text: "3.5" }],
    ["AR.i.labelInterface.setStyle", { backgroundColor: "#00000000", textColor: "#000000FF", fontStyle: "bold" }],
    ["AR.i.labelInterface.setStyle", { backgroundColor: "#00000000", textColor: "#ff0000", fontStyle: "normal" }],
  ]);
  assert.equal(errorHead(page.thrown(() => { label.style.outlineSize = 129; })), PREFIX + "outlineSize is not in the valid range [0, 128]");
  assert.equal(page.take().length, 0);
  assert.equal(new AR.Label("m", 1, { mirrored: true }).mirrored, true);
});

test("circles send their style members", () => {
  const page = makePage();
  const circle = new page.AR.Circle(2, { style: { fillColor: "#00ff00", outlineSize: 128 } });
  circle.style.outlineColor = "#0000FF80";
  assert.deepEqual(page.take().map(({ is, radius, fillColor, outlineColor, outlineSize }) => [is, radius, fillColor, outlineColor, outlineSize]), [
    ["AR.i.circleInterface.createCircle", 2, "#00ff00", "#FFFFFF00", 128],
    ["AR.i.circleInterface.setStyle", undefined, "#00ff00", "#0000FF80", 128],
  ]);
});

test("properties driven by an animation ask the engine", () => {
  const page = makePage();
  const AR = page.AR;
  const image = new AR.ImageResource("a.png");
  // [object, property, stored value, engine's answer, key asked]
  const cases = [
    [new AR.ImageDrawable(image, 2), "height", 2, 7.25, "AR.i.imageDrawableInterface.getHeight"],
    [new AR.Label("x", 1.5), "height", 1.5, 3.5, "AR.i.labelInterface.getHeight"],
    [new AR.Circle(2.5), "radius", 2.5, 4.5, "AR.i.circleInterface.getRadius"],
    [new AR.VideoDrawable("v.mp4", 1), "height", 1, 6.5, "AR.i.videoDrawableInterface.getHeight"],
    [new AR.HtmlDrawable({ html: "x" }, 4), "width", 4, 2.5, "AR.i.htmlDrawableInterface.getWidth"],
  ];
  page.take();
  for (const [object, property, stored, answer, key] of cases) {
    assert.equal(object[property], stored);
    object.__alertDirty(property);
    object.__alertDirty(property);
    assert.equal(object[property], answer);
    object.__removeDirt(property);
    assert.equal(object[property], answer, "still driven by the second animation");
    object.__removeDirt(property);
    assert.equal(object[property], stored);
    assert.deepEqual(page.take().map((r) => [r.is, r.objectId, r.callType]), [[key, object.__id, "sync"], [key, object.__id, "sync"]]);
  }
});

test("animated images: one create request, key frames as whole numbers", () => {
  const page = makePage();
  const AR = page.AR;
  const image = new AR.ImageResource("sheet.png");
  page.take();
  const animated = new AR.AnimatedImageDrawable(image, 2, 64, 32, { keyFrame: 3, onFinish: () => 1 });
  const created = page.take();
  assert.deepEqual(created.map((r) => r.is), ["AR.i.animatedImageDrawableInterface.createAnimatedImageDrawable"]);
  assert.deepEqual([created[0].keyFrameWidth, created[0].keyFrameHeight, created[0].keyFrame, created[0].onFinishTriggerActive, created[0].imageResourceId],
                   [64, 32, 3, true, image.__id]);
  assert.equal(Object.hasOwn(animated, "__animatedCreation__"), false);
  assert.equal(errorHead(page.thrown(() => animated.animate([0, 1, 2.5], 100))), PREFIX + "keyFrames contains invalid values in the array.");
  assert.equal(errorHead(page.thrown(() => animated.animate("0,1", 100))), PREFIX + "keyFrames contains invalid values in the array.");
  assert.equal(errorHead(page.thrown(() => animated.animate([0], 0))), PREFIX + "duration is not in the valid range (0, infinity)");
  assert.equal(errorHead(page.thrown(() => animated.setKeyFrame(1.5))), PREFIX + "keyFramePos is not a whole number.");
  animated.animate([2, 0, 1], 250);
  assert.deepEqual(page.take().map(({ keyFrames, duration, loopTimes }) => [keyFrames, duration, loopTimes]), [["[2,0,1]", 250, 1]]);
});

test("models and occluders: not turned to the camera, fixed shapes", () => {
  const page = makePage({ url: "https://worlds.example.org/demo/" });
  const AR = page.AR;
  const model = new AR.Model("assets/car.nv3", { onLoaded: () => 1 });
  const [create] = page.take();
  assert.deepEqual([create.uri, create.rotatesToCamera, create.onLoadedTriggerActive, create.onErrorTriggerActive],
                   ["https://worlds.example.org/demo/assets/car.nv3", false, true, false]);
  assert.equal(model.uri, "assets/car.nv3");
  assert.equal(Object.hasOwn(model, "__modelNotCreatedInCoreYet"), false);
  assert.equal(errorHead(page.thrown(() => { model.uri = "x"; })), PREFIX + "uri must not be altered.");
  assert.equal(model.isInitialized(), true);
  assert.equal(new AR.Model("b.nv3", { rotatesToCamera: true }).rotatesToCamera, true);
  page.take();
  const sphere = new AR.OccluderSphere(1, 8, 12);
  const box = new AR.OccluderBox(1, 2, 3);
  const cylinder = new AR.OccluderCylinder(0.5, 16, 4);
  assert.deepEqual([sphere.radius, sphere.slices, sphere.stacks], [1, 8, 12]);
  assert.deepEqual([box.width, box.height, box.depth], [1, 2, 3]);
  assert.deepEqual([cylinder.radius, cylinder.slices, cylinder.height], [0.5, 16, 4]);
  assert.equal(errorHead(page.thrown(() => { sphere.stacks = 4; })), PREFIX + "stacks must not be altered.");
  assert.equal(sphere.stacks, 12);
  assert.deepEqual(page.take().map((r) => [r.is, r.rotatesToCamera]), [
    ["AR.i.occluderInterface.createOccluderSphere", false],
    ["AR.i.occluderInterface.createOccluderBox", false],
    ["AR.i.occluderInterface.createOccluderCylinder", false],
  ]);
  assert.equal(new AR.Occluder("o.nv3").isLoaded(), true);
});

test("HTML drawables: fragments wrapped, documents kept, URIs made absolute", () => {
  const page = makePage();
  const AR = page.AR;
  const wrap = (html) => "<html><head/><body style='background:transparent;margin:0;'>" + html + "</body></html>";
  // [content, htmlOrUri sent]
  const cases = [
    [{ html: "<b>Hi</b>" }, { html: wrap("<b>Hi</b>") }],
    [{ html: "<html><body class='x'>Hi</body></html>" }, { html: "<html><body class='x'>Hi</body></html>" }],
    [{ uri: "pages/info.html" }, { uri: "https://worlds.example.org/demo/pages/info.html" }],
  ];
  for (const [content, sent] of cases) {
    new AR.HtmlDrawable(content, 1);
    const [create] = page.take();
    assert.deepEqual(JSON.parse(create.htmlOrUri), sent);
    assert.deepEqual([create.mirrored, create.viewportWidth, create.viewportHeight, create.backgroundColor],
                     [false, 256, 256, "#00000000"]);
  }
  const html = new AR.HtmlDrawable({ html: "a" }, 1, { viewportWidth: 1024, backgroundColor: "#ffffff" });
  assert.deepEqual([page.take()[0].viewportWidth, html.backgroundColor], [1024, "#FFFFFFFF"]);
  html.html = "plain";
  html.html = "<body>whole</body>";
  assert.deepEqual(page.take().map((r) => r.html), [wrap("plain"), "<body>whole</body>"]);
  assert.equal(errorHead(page.thrown(() => { html.viewportHeight = 1025; })), PREFIX + "viewportHeight is not in the valid range (0, 1024]");
  assert.equal(errorHead(page.thrown(() => html.evalJavaScript(3))), PREFIX + "js is not a String value.");
  assert.equal(page.take().length, 0);
});

test("video and sound: loop counts", () => {
  const page = makePage();
  const AR = page.AR;
  const video = new AR.VideoDrawable("clip.mp4", 1, { isTransparent: true });
  const sound = new AR.Sound("beep.mp3");
  page.take();
  // [call, loopTimes sent]
  const cases = [
    [() => video.play(), 1],
    [() => video.play(0), 1],
    [() => video.play(3), 3],
    [() => video.play(-1), -1],
    [() => sound.play(), 1],
    [() => sound.play(0), 0],
    [() => sound.play(-1), -1],
  ];
  for (const [act, loops] of cases) {
    act();
    assert.deepEqual(page.take().map((r) => r.loopTimes), [loops], act.toString());
  }
  assert.equal(errorHead(page.thrown(() => sound.play(1.5))), PREFIX + "loopTimes is not a whole number.");
  assert.equal(page.take().length, 0);
  assert.equal(sound.state, AR.CONST.STATE.PLAYING);
  assert.deepEqual([video.getUri(), video.isTransparent(), sound.uri], ["clip.mp4", true, "beep.mp3"]);
  assert.equal(errorHead(page.thrown(() => { sound.state = 0; })), PREFIX + "state must not be altered.");
});

test("native callbacks reach media handlers through the object map", () => {
  const page = makePage();
  const AR = page.AR;
  const heard = [];
  const image = new AR.ImageResource("a.png", { onLoaded: (w, h) => heard.push(["image", w, h]) });
  const sound = new AR.Sound("s.mp3");
  sound.onError = (text) => heard.push(["sound", text]);
  const video = new AR.VideoDrawable("v.mp4", 1, { onFinishedPlaying: () => heard.push(["video"]) });
  page.window.eval(`AR.om.getObjectForID(${image.__id}).onLoaded(640, 480);` +
                   `AR.om.getObjectForID(${sound.__id}).onError('not found');` +
                   `AR.om.getObjectForID(${video.__id}).onFinishedPlaying();`);
  assert.deepEqual(heard, [["image", 640, 480], ["sound", "not found"], ["video"]]);
  assert.equal(image.getUri(), "a.png");
  assert.deepEqual([image.getWidth(), image.getHeight(), image.isLoaded()], [640, 480, true]);
});
