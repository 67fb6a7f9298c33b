// Test pages for the scene library: the built text evaluated in a JSDOM window whose bridge
// ends are recording fakes, with timers the test moves by hand.
import { readFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { buildLibrary } from "../build.mjs";

const require = createRequire(import.meta.url);

// Debian's node finds its packages (jsdom and everything it requires) in /usr/share/nodejs;
// other node builds are given that folder as a global module path.
function loadJsdom() {
  try {
    return require("jsdom");
  } catch (e) {
    if (e.code !== "MODULE_NOT_FOUND") throw e;
  }
  const Module = require("node:module");
  process.env.NODE_PATH = [process.env.NODE_PATH, "/usr/share/nodejs"].filter(Boolean).join(":");
  Module._initPaths();
  try {
    return require("jsdom");
  } catch (e) {
    if (e.code !== "MODULE_NOT_FOUND") throw e;
    throw new Error("jsdom is missing: install the Debian package node-jsdom");
  }
}
export const { JSDOM } = loadJsdom();

let libraryText = null;
// The text CMake built (QUORVEL_JS), or a fresh build when the tests run on their own.
export function library() {
  if (libraryText === null) {
    const built = process.env.QUORVEL_JS;
    libraryText = built ? readFileSync(built, "utf8") : buildLibrary();
  }
  return libraryText;
}

export const MATERIAL = {
  jquery: "/usr/share/javascript/jquery/jquery.js",
  three: "/usr/share/javascript/three/build/three.js",
};
export function material(name) {
  const path = MATERIAL[name];
  return existsSync(path) ? readFileSync(path, "utf8") : null;
}

// Timers that only move when the test says so: tick(ms) runs every timer that falls due, in
// time order, intervals again and again.
export class FakeTimers {
  constructor() {
    this.now = 0;
    this.nextId = 1;
    this.timers = new Map();
  }
  install(target) {
    target.setTimeout = (fn, ms, ...args) => this.add(fn, ms, args, false);
    target.setInterval = (fn, ms, ...args) => this.add(fn, ms, args, true);
    target.clearTimeout = (id) => this.timers.delete(id);
    target.clearInterval = (id) => this.timers.delete(id);
  }
  add(fn, ms, args, repeat) {
    const id = this.nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    this.timers.set(id, { fn, args, repeat, delay, due: this.now + delay, order: id });
    return id;
  }
  get pending() {
    return this.timers.size;
  }
  tick(ms) {
    const end = this.now + ms;
    for (;;) {
      let next = null;
      for (const [id, t] of this.timers) {
        if (t.due <= end && (next === null || t.due < next[1].due ||
                             (t.due === next[1].due && t.order < next[1].order))) {
          next = [id, t];
        }
      }
      if (next === null) break;
      const [id, t] = next;
      this.now = t.due;
      if (t.repeat) {
        t.due += Math.max(1, t.delay);
        t.order = this.nextId++;
      } else {
        this.timers.delete(id);
      }
      t.fn(...t.args);
    }
    this.now = end;
  }
}

// Answers of synchronous requests, typed as the engine answers them.
export const SYNC_ANSWERS = {
  "AR.i.actionAreaInterface.isInArea": true,
  "AR.i.animationInterface.isRunning": false,
  "AR.i.arObjectInterface.isVisible": true,
  "AR.i.hardwareInterface.isFlashlightAvailable": true,
  "AR.i.hardwareInterface.camera_isCameraManualFocusAvailable": false,
  "AR.i.imageResourceInterface.isLoaded": true,
  "AR.i.modelInterface.isLoaded": false,
  "AR.i.modelInterface.isInitialized": true,
  "AR.i.occluderInterface.isLoaded": true,
  "AR.i.occluderInterface.isInitialized": false,
  "AR.i.targetCollectionResourceInterface.isLoading": false,
  "AR.i.imageTrackerInterface.isEnabled": true,
  "AR.i.objectTrackerInterface.isEnabled": true,
  "AR.i.instantTrackerInterface.isEnabled": true,
  "AR.i.instantTrackerInterface.canStartTracking": false,
  "AR.i.drawable2DInterface.getOpacity": 0.25,
  "AR.i.labelInterface.getHeight": 3.5,
  "AR.i.circleInterface.getRadius": 4.5,
  "AR.i.imageDrawableInterface.getHeight": 7.25,
  "AR.i.videoDrawableInterface.getHeight": 6.5,
  "AR.i.htmlDrawableInterface.getWidth": 2.5,
  "AR.i.imageResourceInterface.getWidth": 640,
  "AR.i.imageResourceInterface.getHeight": 480,
  "AR.i.hardwareInterface.camera_getCameraManualFocusDistance": 0.5,
  "AR.i.hardwareInterface.compass_getCorrectionAngle": 12,
  "AR.i.soundInterface.getState": 3,
  "AR.i.instantTrackerInterface.getState": 0,
  "AR.i.hardwareInterface.camera_getCameraPosition": "back",
  "AR.i.drawable2DInterface.getBoundingRectangle": { width: 2, height: 3 },
  "AR.i.contextInterface.getVersionNumber": "9.1.0",
  "AR.i.hardwareInterface.getCameraFeatures": { zoomRange: { min: 1, max: 4 } },
  "AR.i.pluginInterface.callSync": { answer: 42 },
};
// The transform getters answer a number of their own, so a test sees which one was asked.
["Rotation", "GlobalRotation", "Translate", "GlobalTranslate", "Scale"].forEach((kind, k) => {
  ["X", "Y", "Z"].forEach((axis, a) => {
    SYNC_ANSWERS["AR.i.drawableInterface.get" + kind + axis] = 100 + 10 * k + a;
  });
});

// Flattens recorded request texts into request objects (a batch text holds several).
export function parseTexts(texts) {
  const out = [];
  for (const text of texts) {
    const value = JSON.parse(text);
    if (Array.isArray(value)) out.push(...value);
    else out.push(value);
  }
  return out;
}

// A page with the library: {window, AR, timers, asyncTexts, syncTexts, requests(), take()}.
//   html       the page before the library runs (default an empty HTML5 page)
//   url        the page's URL
//   before     script texts evaluated before the library; after: after it
//   open       whether the engine has opened the asynchronous path (default true)
//   webKit     whether the web view set useWebKit after the library (default true)
//   answers    sync answers in place of SYNC_ANSWERS entries
export function makePage(options = {}) {
  const dom = new JSDOM(options.html ?? "<!DOCTYPE html><html><head></head><body></body></html>", {
    url: options.url ?? "https://worlds.example.org/demo/index.html",
    runScripts: "outside-only",
  });
  const window = dom.window;
  const timers = new FakeTimers();
  timers.install(window);
  const page = { dom, window, timers, asyncTexts: [], syncTexts: [], errors: [] };
  const answers = { ...SYNC_ANSWERS, ...(options.answers || {}) };
  window.prompt = (text) => {
    page.syncTexts.push(text);
    const value = JSON.parse(text);
    const last = Array.isArray(value) ? value[value.length - 1] : value;
    return JSON.stringify(last.is in answers ? answers[last.is] : null);
  };
  window.webkit = {
    messageHandlers: {
      asynchronousNorvasoScriptMessageHandler: {
        postMessage: (text) => page.asyncTexts.push(text),
      },
    },
  };
  if (options.prepare) options.prepare(window);
  for (const script of options.before || []) window.eval(script);
  window.eval(library());
  if (options.webKit !== false) window.eval("NativeARBridge.useWebKit=true;");
  for (const script of options.after || []) window.eval(script);
  if (options.open !== false) window.NativeARBridge.asyncPlatformBridgeOpened();
  page.AR = window.AR;
  page.bridge = window.NativeARBridge;
  page.requests = () => parseTexts(page.asyncTexts.concat(page.syncTexts));
  page.asyncRequests = () => parseTexts(page.asyncTexts);
  page.syncRequests = () => parseTexts(page.syncTexts);
  // Every request sent since the last take: the asynchronous ones first, then the synchronous
  // ones (tests that need the order between the two look at asyncTexts and syncTexts).
  page.take = () => {
    const all = page.requests();
    page.asyncTexts.length = 0;
    page.syncTexts.length = 0;
    return all;
  };
  // Runs fn and answers the error text it throws (the library throws texts, not errors).
  page.thrown = (fn) => {
    try {
      fn();
    } catch (e) {
      return e;
    }
    return undefined;
  };
  return page;
}

// The error text of a kind for a name, without its stack part.
export function errorHead(text) {
  return typeof text === "string" ? text.split("<br />")[0] : text;
}
