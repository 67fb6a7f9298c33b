// The tour world touches every class of the library: the keys it sends are exactly the keys of
// keys.json, each request with exactly the members listed there.
import test from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { makePage } from "./harness.mjs";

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
