// Request building of the scene library: 1,000 drawables on 100 objects created through a
// counting fake bridge, once request by request and once inside a batch (AR.bm), each against
// JSON.stringify of the same request objects in the same run.
//
//   node bench/js/request_building.mjs [rounds]
//
// Goals: library time at most 3.0 times the JSON.stringify time of its requests, and the batched
// form at least 3 times faster than the unbatched one.
//
// The library runs in this process's own global scope with a small stand-in for the page (no
// JSDOM): in a JSDOM window every global name goes through the window's proxy, which costs more
// than the library itself and would not be measured in a web view.
import vm from "node:vm";
import { buildLibrary } from "../../view/js/build.mjs";

const OBJECTS = 100;
const DRAWABLES_PER_OBJECT = 10;
const rounds = Number(process.argv[2]) || 15;

const bridgeCount = { posts: 0, bytes: 0 };
globalThis.window = globalThis;
globalThis.addEventListener = () => {};
globalThis.removeEventListener = () => {};
globalThis.document = {
  baseURI: "https://worlds.example.org/demo/index.html",
  addEventListener() {},
  removeEventListener() {},
};
Object.defineProperty(globalThis, "navigator", { value: { userAgent: "bench" }, configurable: true });
globalThis.webkit = {
  messageHandlers: {
    asynchronousNorvasoScriptMessageHandler: {
      postMessage(text) {
        bridgeCount.posts++;
        bridgeCount.bytes += text.length;
      },
    },
  },
};
vm.runInThisContext(buildLibrary(), { filename: "quorvel.js" });
const AR = globalThis.AR;
globalThis.NativeARBridge.useWebKit = true;
globalThis.NativeARBridge.asyncPlatformBridgeOpened();

function world() {
  for (let o = 0; o < OBJECTS; o++) {
    const cam = [];
    for (let d = 0; d < DRAWABLES_PER_OBJECT; d++) {
      cam.push(new AR.Circle(1 + d, { translate: { x: d, y: o }, opacity: 0.5 }));
    }
    new AR.Positionable("object-" + o, { drawables: { cam } });
  }
}

function round(batched) {
  AR.om.resetObjectManager();
  bridgeCount.posts = 0;
  const start = process.hrtime.bigint();
  if (batched) AR.context.activateBatchCreation();
  world();
  if (batched) AR.context.deactivateBatchCreation();
  const libraryNs = Number(process.hrtime.bigint() - start);
  const posts = bridgeCount.posts;
  // The same request objects, collected without sending, for the reference.
  AR.om.resetObjectManager();
  AR.bm.setBatchCreationActive();
  world();
  const requests = AR.bm.batchQueue;
  AR.bm.batchQueue = [];
  AR.i.callSync = AR.bm.originalSyncDistributor;
  AR.i.callAsync = AR.bm.originalAsyncDistributor;
  AR.bm.originalSyncDistributor = AR.bm.originalAsyncDistributor = null;
  const jsonStart = process.hrtime.bigint();
  let length = 0;
  if (batched) {
    length = JSON.stringify(requests).length;
  } else {
    for (const r of requests) length += JSON.stringify(r).length;
  }
  const jsonNs = Number(process.hrtime.bigint() - jsonStart);
  return { libraryNs, jsonNs, posts, requests: requests.length, length };
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
round(false);
round(true);
const results = { unbatched: [], batched: [] };
for (let i = 0; i < rounds; i++) {
  results.unbatched.push(round(false));
  results.batched.push(round(true));
}
const summary = {};
for (const kind of ["unbatched", "batched"]) {
  const r = results[kind];
  const libraryMs = median(r.map((x) => x.libraryNs)) / 1e6;
  const jsonMs = median(r.map((x) => x.jsonNs)) / 1e6;
  summary[kind] = { libraryMs, jsonMs, ratio: libraryMs / jsonMs };
  console.log(`${kind}: ${libraryMs.toFixed(2)} ms for ${r[0].requests} requests in ${r[0].posts} posts ` +
              `(${r[0].length} characters); JSON.stringify of the same requests ${jsonMs.toFixed(2)} ms; ` +
              `ratio ${(libraryMs / jsonMs).toFixed(2)} (goal at most 3.0)`);
}
console.log(`batched speed-up over unbatched: ${(summary.unbatched.libraryMs / summary.batched.libraryMs).toFixed(2)} ` +
            "(goal at least 3.0)");
