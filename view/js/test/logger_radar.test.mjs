// The logger, its on-screen console and the radar's settings and placement.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead, library } from "./harness.mjs";

// A page whose load event has run, so the consoles are part of the document.
async function loadedPage(options) {
  const page = makePage(options);
  if (page.window.document.readyState !== "complete") {
    await new Promise((resolve) => page.window.addEventListener("load", resolve));
  }
  return page;
}
const consoleLines = (page) => {
  const area = page.window.document.getElementById("QUORVEL_ERROR_LOG_CONSOLE");
  return area ? Array.from(area.children, (line) => line.textContent) : null;
};
const selector = (page, level) =>
  page.window.document.querySelector(`#__LOGGER__masterDiv [data-level="${level}"]`);

test("logger: nothing is shown or kept before debug mode; errors and warnings on top, other levels once selected", async () => {
  const page = await loadedPage();
  const { AR } = page;
  AR.logger.error("early error");
  assert.equal(consoleLines(page), null);
  AR.logger.activateDebugMode();
  AR.logger.activateDebugMode();
  assert.deepEqual(consoleLines(page), [], "the early error was not kept");
  assert.equal(page.window.document.querySelectorAll("#__LOGGER__masterDiv").length, 1);

  AR.logger.error("first");
  AR.logger.warning("second");
  AR.logger.info("third");
  AR.logger.debug("fourth");
  const lines = consoleLines(page);
  assert.equal(lines.length, 2);
  assert.match(lines[0], /^W \d\d:\d\d:\d\d - second$/);
  assert.match(lines[1], /^E \d\d:\d\d:\d\d - first$/);

  // The selectors redraw from the kept messages, newest on top.
  selector(page, "INFO").dispatchEvent(new page.window.Event("click"));
  assert.deepEqual(consoleLines(page).map((l) => l.slice(0, 1)), ["I", "W", "E"]);
  assert.equal(selector(page, "INFO").style.background, "green");
  selector(page, "ERROR").dispatchEvent(new page.window.Event("click"));
  assert.deepEqual(consoleLines(page).map((l) => l.slice(0, 1)), ["I", "W"]);
  assert.equal(selector(page, "ERROR").style.background, "rgb(240, 240, 240)");
  AR.logger.changeHTMLLogLevelEnabled("DEBUG", true);
  assert.deepEqual(consoleLines(page).map((l) => l.slice(0, 1)), ["D", "I", "W"]);

  AR.logger.clearConsole();
  assert.deepEqual(consoleLines(page), []);
  AR.logger.toggleLogLevelEnabled("DEBUG");
  AR.logger.debug("hidden");
  assert.deepEqual(consoleLines(page), []);
  assert.deepEqual(page.take().filter((r) => r.is === "AR.i.platformInterface.log"), [], "platform logging is off");
});

test("logger: error texts of the library reach the console with their stacks as line breaks, as text", async () => {
  const page = await loadedPage();
  const { AR } = page;
  AR.logger.activateDebugMode();
  page.thrown(() => { AR.radar.centerX = 2; });
  AR.logger.error("<img src=x onerror=alert(1)>");
  const area = page.window.document.getElementById("QUORVEL_ERROR_LOG_CONSOLE");
  assert.equal(area.querySelector("img"), null, "messages are not read as markup");
  assert.match(area.children[1].textContent, /centerX is not in the valid range \[0, 1\]/);
  assert.ok(area.children[1].querySelectorAll("br").length > 0);
});

test("logger: platform levels follow the order they were added; info is level 2 on a fresh list", () => {
  const page = makePage();
  const { AR } = page;
  AR.logger.setPlatformLoggingEnabled(true);
  page.take();
  AR.logger.info("hello");
  AR.logger.error("bad");
  AR.logger.changePlatformLogLevelEnabled("WARNING", false);
  AR.logger.debug("dbg");
  AR.logger.warning("gone");
  AR.logger.setPlatformLoggingEnabled(false);
  AR.logger.error("off");
  assert.deepEqual(page.take().map((r) => [r.logLevel, r.message]), [[2, "hello"], [0, "bad"], [2, "dbg"]]);
});

test("secrets: logger, console and error texts mask token members; the bridge request keeps the token", async () => {
  const page = await loadedPage();
  const { AR } = page;
  AR.logger.activateDebugMode();
  AR.logger.setPlatformLoggingEnabled(true);
  page.take();
  const cases = [
    { clientToken: "s3cret-1", user: "ann" },
    'options {"token": "s3cret-2", "n": 1}',
    "https://cr.example/recognize?authorization=s3cret-3&x=1",
    { nested: { Authorization: "s3cret-4" } },
  ];
  for (const message of cases) AR.logger.error(message);
  const shown = consoleLines(page).join("\n");
  const logged = page.take().map((r) => r.message).join("\n");
  for (const text of [shown, logged]) {
    assert.doesNotMatch(text, /s3cret/);
    assert.match(text, /"clientToken":"\*\*\*"/);
    assert.match(text, /"user":"ann"/);
    assert.match(text, /authorization=\*\*\*&x=1/);
  }
  // Error texts quote what they are given.
  const error = AR.EXCEPTION.create('{"clientToken":"s3cret-5"}', AR.EXCEPTION.TYPE.UNDEFINED);
  assert.doesNotMatch(error, /s3cret/);
  assert.match(errorHead(error), /\{"clientToken":"\*\*\*"\} is undefined/);

  const service = new AR.CloudRecognitionService("s3cret-6", "collection");
  const create = page.take().find((r) => r.is.endsWith("createCloudRecognitionService"));
  assert.equal(create.clientToken, "s3cret-6");
  assert.equal(service.clientToken, "s3cret-6");
  AR.logger.info({ service: { clientToken: service.clientToken } });
  assert.doesNotMatch(consoleLines(page).join("\n") + page.take().map((r) => r.message).join(""), /s3cret/);
});

test("radar: setters validate, store and send", () => {
  const page = makePage();
  const { AR } = page;
  const image = new AR.ImageResource("r.png");
  page.take();
  const ok = [
    [() => { AR.radar.enabled = true; }, "setEnabled", { enabled: true }],
    [() => { AR.radar.background = image; }, "setBackground", { backgroundId: image.__id }],
    [() => { AR.radar.centerX = 0; }, "setCenterX", { centerX: 0 }],
    [() => { AR.radar.centerY = 1; }, "setCenterY", { centerY: 1 }],
    [() => { AR.radar.radius = 0.25; }, "setRadius", { radius: 0.25 }],
    [() => { AR.radar.maxDistance = 300; }, "setMaxDistance", { maxDistance: 300 }],
    [() => { AR.radar.maxDistance = null; }, "setMaxDistance", { maxDistance: -1 }],
    [() => { AR.radar.northIndicator.image = image; }, "setNorthIndicatorImage", { northIndicatorImageId: image.__id }],
    [() => { AR.radar.northIndicator.image = null; }, "setNorthIndicatorImage", { northIndicatorImageId: null }],
    [() => { AR.radar.northIndicator.radius = 0.5; }, "setNorthIndicatorRadius", { northIndicatorRadius: 0.5 }],
    [() => { AR.radar.onClick = () => {}; }, "setOnClickTriggerActive", { onClickTriggerActive: true }],
    [() => { AR.radar.onClick = null; }, "setOnClickTriggerActive", { onClickTriggerActive: false }],
  ];
  for (const [act, method, members] of ok) {
    act();
    const [request] = page.take();
    assert.equal(request.is, "AR.i.radarInterface." + method);
    for (const [name, value] of Object.entries(members)) assert.equal(request[name], value, method + " " + name);
  }
  assert.equal(AR.radar.maxDistance, null);
  assert.equal(AR.radar.background, image);

  const refused = [
    [() => { AR.radar.maxDistance = 0; }, "maxDistance is not in the valid range (0, infinity)"],
    [() => { AR.radar.centerX = 1.5; }, "centerX is not in the valid range [0, 1]"],
    [() => { AR.radar.northIndicator.radius = -1; }, "northIndicator.radius is not in the valid range [0, 1]"],
    [() => { AR.radar.background = null; }, "background is undefined"],
    [() => { AR.radar.background = new AR.Circle(1); }, /^Quorvel Error: background of object type AR.Circle/],
    [() => { AR.radar.container = 5; }, "container is not a DOM element."],
    [() => { AR.radar.enabled = "yes"; }, "enabled is not a boolean value."],
  ];
  for (const [act, text] of refused) {
    const error = errorHead(page.thrown(act));
    if (typeof text === "string") assert.equal(error, "Quorvel Error: " + text);
    else assert.match(error, text);
  }
  assert.deepEqual(page.take().filter((r) => r.is.startsWith("AR.i.radarInterface.")), []);
  assert.throws(() => { AR.radar.northIndicator = {}; });
});

test("radar: the container box goes at once, and after a resize once both window sides have changed", () => {
  const page = makePage();
  const { AR, window, timers } = page;
  const box = window.document.createElement("div");
  box.getBoundingClientRect = () => ({ left: 100, right: 300, top: 192, bottom: 384 });
  window.document.body.appendChild(box);
  page.take();
  const boxes = () => page.take().filter((r) => r.is === "AR.i.radarInterface.setBoundingBox");
  const resize = (width, height) => {
    window.innerWidth = width;
    window.innerHeight = height;
    window.dispatchEvent(new window.Event("resize"));
  };
  window.innerWidth = 1000;
  window.innerHeight = 768;
  AR.radar.container = box;
  assert.deepEqual(boxes().map(({ left, right, top, bottom }) => [left, right, top, bottom]),
                   [[100 / 1000, 300 / 1000, 192 / 768, 384 / 768]]);

  // Only one side changed: nothing within the polling time nor after it.
  resize(1000, 500);
  timers.tick(300);
  assert.deepEqual(boxes(), []);
  assert.equal(timers.pending, 0);

  // A rotation: the window settles after a few frames; one box, measured against the new size.
  window.dispatchEvent(new window.Event("orientationchange"));
  timers.tick(30);
  window.innerWidth = 768;
  window.innerHeight = 1000;
  timers.tick(220);
  const sent = boxes();
  assert.equal(sent.length, 1);
  assert.equal(sent[0].right, 300 / 768);
  assert.equal(sent[0].bottom, 384 / 1000);
  timers.tick(500);
  assert.deepEqual(boxes(), []);

  // A change that only completes after 250 ms is missed.
  window.dispatchEvent(new window.Event("resize"));
  timers.tick(260);
  window.innerWidth = 500;
  window.innerHeight = 400;
  timers.tick(100);
  assert.deepEqual(boxes(), []);
});

test("radar: a window without a size yet sends no box; the box follows once the window has one", () => {
  const page = makePage();
  const { AR, window, timers } = page;
  const box = window.document.createElement("div");
  box.getBoundingClientRect = () => ({ left: 0, right: 50, top: 0, bottom: 40 });
  window.innerWidth = 0;
  window.innerHeight = 0;
  page.take();
  AR.radar.container = box;
  assert.deepEqual(page.take(), [], "no division by a zero window side");
  window.innerWidth = 100;
  window.innerHeight = 80;
  window.dispatchEvent(new window.Event("resize"));
  timers.tick(250);
  assert.deepEqual(page.take().map(({ left, right, top, bottom }) => [left, right, top, bottom]), [[0, 0.5, 0, 0.5]]);
});

test("consoles: the overlay opens and closes, tabs switch, and hiding takes the open button away", async () => {
  const page = await loadedPage();
  const { AR, window, timers } = page;
  const doc = window.document;
  const overlay = AR.overlay.OVERLAY_CONTAINER;
  const panel = doc.getElementById("overlayDiv");
  const open = doc.querySelector(".__OVERLAY__openButton");
  assert.equal(panel.style.display, "none");
  assert.equal(open.style.display, "none", "no overlay yet");

  AR.logger.activateDebugMode();
  assert.equal(open.style.display, "");
  assert.ok(doc.getElementById("toolTipDiv"));
  timers.tick(3000);
  assert.equal(doc.getElementById("toolTipDiv"), null);

  const other = doc.createElement("div");
  const index = overlay.appendOverlay("Other", other);
  assert.equal(index, 1);
  const tabs = doc.querySelectorAll(".__OVERLAY__tab");
  assert.deepEqual(Array.from(tabs, (t) => [t.textContent, t.style.left]), [["Logger", "0%"], ["Other", "31%"]]);
  assert.equal(other.style.display, "none");
  tabs[1].dispatchEvent(new window.Event("click"));
  assert.equal(other.style.display, "");
  assert.equal(doc.getElementById("__LOGGER__masterDiv").style.display, "none");

  open.dispatchEvent(new window.Event("click"));
  assert.equal(panel.style.display, "");
  doc.querySelector(".__OVERLAY__closeButton").dispatchEvent(new window.Event("click"));
  assert.equal(panel.style.display, "none");
  assert.equal(open.style.display, "");

  AR.logger.setHTMLLoggingEnabled(false);
  assert.equal(open.style.display, "none");
  AR.logger.setHTMLLoggingEnabled(true);
  assert.equal(open.style.display, "");
  overlay.removeOverlay(0);
  overlay.removeOverlay(1);
  assert.equal(open.style.display, "none");

  // The profiler tab talks to a profiler the page brings along.
  const calls = [];
  AR.profiler = { registerRegistrar: (...a) => calls.push(["registrar", a.length]),
                  sendProfileReportRequest: () => calls.push(["reload"]) };
  window.__QUORVEL_PROFILER_FRAMEWORK__.activateProfiler();
  const reload = Array.from(doc.querySelectorAll("button")).find((b) => b.textContent === "Reload Data");
  reload.dispatchEvent(new window.Event("click"));
  assert.deepEqual(calls, [["registrar", 3], ["reload"]]);
  assert.ok(doc.getElementById("QUORVEL_PROFILER_FPS_CONSOLE"));
  assert.equal(doc.querySelector("select").value, "2");
});

test("consoles: a page without a document head at injection gets its styles and panel when it loads", async () => {
  const page = makePage({ html: "<!DOCTYPE html>", prepare: (w) => w.document.documentElement.removeChild(w.document.head) });
  assert.equal(page.window.document.getElementById("overlayDiv"), null);
  await new Promise((resolve) => page.window.addEventListener("load", resolve));
  assert.ok(page.window.document.getElementById("overlayDiv"));
});

test("consoles: a second load of the library keeps the first consoles and the logger's lines", async () => {
  const page = await loadedPage();
  page.AR.logger.activateDebugMode();
  page.AR.logger.error("before");
  page.window.eval(library());
  page.window.AR.logger.activateDebugMode();
  page.window.AR.logger.error("after");
  assert.equal(page.window.document.querySelectorAll("#overlayDiv").length, 1);
  assert.equal(page.window.document.querySelectorAll("#QUORVEL_ERROR_LOG_CONSOLE").length, 1);
  assert.deepEqual(consoleLines(page).map((l) => l.split(" - ")[1]), ["after", "before"]);
});

test("logger: exceptions the stack-trace code swallows reach the log; the one it throws for a stack does not", () => {
  const page = makePage();
  const { AR, window } = page;
  AR.logger.setPlatformLoggingEnabled(true);
  window.XMLHttpRequest = function () {
    throw new Error("no requests here");
  };
  page.take();
  window.eval("printStackTrace();");
  assert.deepEqual(page.take(), [], "building a stack is no failure");
  window.eval("new printStackTrace.implementation().createXMLHTTPObject();");
  const messages = page.take().map((r) => r.message);
  assert.ok(messages.length > 0);
  assert.ok(messages.every((m) => m.startsWith("Exception caught: ")), messages.join("\n"));
  assert.ok(messages.some((m) => m.includes("no requests here")), messages.join("\n"));
});
