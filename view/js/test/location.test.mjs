// Locations, geo objects and action areas.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead } from "./harness.mjs";

const fn = () => {};
const head = (page, act) => errorHead(page.thrown(act));

// Great-circle distance on a sphere of the mean earth radius.
function haversine(lat1, lon1, lat2, lon2) {
  const R = 6371000;
  const rad = (d) => (d * Math.PI) / 180;
  const dLat = rad(lat2 - lat1);
  const dLon = rad(lon2 - lon1);
  const a = Math.sin(dLat / 2) ** 2 + Math.cos(rad(lat1)) * Math.cos(rad(lat2)) * Math.sin(dLon / 2) ** 2;
  return 2 * R * Math.asin(Math.sqrt(a));
}

test("geo locations: coordinates are checked on creation and when set, non-finite ones included", () => {
  const page = makePage();
  const { AR } = page;
  const created = [
    [[91, 13], "latitude is not in the valid range [-90, 90]"],
    [[-90.5, 13], "latitude is not in the valid range [-90, 90]"],
    [[47, 181], "longitude is not in the valid range [-180, 180]"],
    [["47", 13], "latitude is not a numeric value."],
    [[47, null], "longitude is not a numeric value."],
    [[NaN, 13], "latitude is not in the valid range [-90, 90]"],
    [[47, Infinity], "longitude is not in the valid range [-180, 180]"],
    [[47, 13, NaN], "altitude is not in the valid range (-infinity, infinity)"],
    [[47, 13, -Infinity], "altitude is not in the valid range (-infinity, infinity)"],
    [[47, 13, "high"], "altitude is not a numeric value."],
  ];
  page.take();
  for (const [args, text] of created) {
    assert.equal(head(page, () => new AR.GeoLocation(...args)), "Quorvel Error: " + text, String(args));
  }
  assert.deepEqual(page.take(), [], "nothing is sent for a refused location");

  const edge = new AR.GeoLocation(-90, 180);
  const plain = new AR.GeoLocation(47, 13, undefined, { onError: fn });
  const [a, b] = page.take();
  assert.deepEqual([a.latitude, a.longitude, a.altitude, a.onErrorTriggerActive], [-90, 180, -32768, false]);
  assert.deepEqual([b.is, b.altitude, b.onErrorTriggerActive], ["AR.i.geoLocationInterface.createGeoLocation", -32768, true]);
  assert.equal(plain.altitude, -32768);

  for (const [name, value, text] of [["latitude", NaN, "[-90, 90]"], ["longitude", -Infinity, "[-180, 180]"],
                                     ["altitude", Infinity, "(-infinity, infinity)"]]) {
    assert.equal(head(page, () => { edge[name] = value; }),
                 `Quorvel Error: ${name} is not in the valid range ${text}`);
  }
  edge.latitude = 10;
  edge.altitude = 5;
  assert.deepEqual(page.take().map((r) => [r.is, r.latitude ?? r.altitude]),
                   [["AR.i.geoLocationInterface.setLatitude", 10], ["AR.i.geoLocationInterface.setAltitude", 5]]);
});

test("locations: animated coordinates ask the engine; distances come from the engine, negative ones are unknown", () => {
  const page = makePage();
  const { AR, window } = page;
  const salzburg = new AR.GeoLocation(47.8095, 13.055, 424);
  const vienna = new AR.GeoLocation(48.2082, 16.3738, 190);
  const offset = new AR.RelativeLocation(salzburg, 10, 5);
  // A fake engine that knows the created locations and answers great-circle distances; the user
  // position is unknown at first.
  const places = {};
  let user = null;
  window.prompt = (text) => {
    const r = JSON.parse(text);
    if (r.is === "AR.i.locationInterface.distanceTo") {
      const [p, q] = [places[r.objectId], places[r.locationId]];
      return JSON.stringify(haversine(p[0], p[1], q[0], q[1]));
    }
    if (r.is === "AR.i.locationInterface.distanceToUser") {
      const p = places[r.objectId];
      return JSON.stringify(user ? haversine(p[0], p[1], user[0], user[1]) : -1);
    }
    return JSON.stringify(r.is === "AR.i.geoLocationInterface.getLatitude" ? 47.5 : null);
  };
  for (const r of page.take()) {
    if (r.is.endsWith("createGeoLocation")) places[r.objectId] = [r.latitude, r.longitude];
  }
  const expected = haversine(47.8095, 13.055, 48.2082, 16.3738);
  assert.equal(salzburg.distanceTo(vienna), expected);
  assert.ok(Math.abs(expected - 251000) < 5000, "the two cities lie about 251 km apart");
  assert.equal(vienna.distanceToUser(), undefined);
  user = [48.2082, 16.3738];
  assert.equal(vienna.distanceToUser(), 0);
  assert.equal(salzburg.distanceToUser(), expected);
  assert.match(head(page, () => salzburg.distanceTo({ latitude: 1 })), /location of object type Object is not of the expected object type AR.Location/);
  void offset;

  assert.equal(salzburg.latitude, 47.8095);
  salzburg.__alertDirty("latitude");
  assert.equal(salzburg.latitude, 47.5);
  salzburg.__removeDirt("latitude");
  assert.equal(salzburg.latitude, 47.8095);
});

test("relative locations: to a location or to the user, with altitude delta 0 when not given", () => {
  const page = makePage();
  const { AR } = page;
  const base = new AR.GeoLocation(47, 13, 400);
  page.take();
  const toUser = new AR.RelativeLocation(null, 10, 5);
  const toBase = new AR.RelativeLocation(base, -3, 4, 2);
  const [a, b] = page.take();
  assert.deepEqual(a, { is: "AR.i.relativeLocationInterface.createRelativeLocationToUser", objectId: toUser.__id,
                        northing: 10, easting: 5, altitudeDelta: 0, callType: "async" });
  assert.deepEqual([b.is, b.locationId, b.altitudeDelta], ["AR.i.relativeLocationInterface.createRelativeLocation", base.__id, 2]);

  toBase.location = null;
  toUser.location = base;
  toBase.altitudeDelta = null;
  toBase.northing = 7;
  assert.deepEqual(page.take().map((r) => [r.is.split(".").pop(), r.locationId ?? r.altitudeDelta ?? r.northing]),
                   [["setLocationRelativeToUser", undefined], ["setLocation", base.__id], ["setAltitudeDelta", 0],
                    ["setNorthing", 7]]);
  for (const [act, text] of [
    [() => new AR.RelativeLocation(base, "1", 2), "northing is not a numeric value."],
    [() => new AR.RelativeLocation(base, 1, NaN), "easting is invalid"],
    [() => new AR.RelativeLocation({}, 1, 2), "location of object type Object is not of the expected object type AR.Location"],
    [() => { toUser.easting = undefined; }, "easting is undefined"],
  ]) {
    assert.equal(head(page, act), "Quorvel Error: " + text);
  }
});

test("geo objects: one location or a list of them, with radar and indicator drawables", () => {
  const page = makePage();
  const { AR } = page;
  const here = new AR.GeoLocation(47, 13);
  const there = new AR.RelativeLocation(here, 5, 5);
  const cam = new AR.Circle(1);
  const radar = new AR.Circle(0.1);
  const indicator = new AR.Label("!", 0.1);
  page.take();
  const single = new AR.GeoObject(here, {
    drawables: { cam, radar, indicator }, onEnterFieldOfVision: fn, onClick: fn
  });
  const [create] = page.take();
  assert.equal(create.locationIds, JSON.stringify([here.__id]));
  assert.equal(create.radarDrawableIds, JSON.stringify([radar.__id]));
  assert.equal(create.indicatorDrawableIds, JSON.stringify([indicator.__id]));
  assert.equal(create.camDrawableIds, JSON.stringify([cam.__id]));
  assert.deepEqual([create.onEnterFieldOfVisionTriggerActive, create.onExitFieldOfVisionTriggerActive,
                    create.onClickTriggerActive], [true, false, true]);

  single.locations = [there, here];
  single.drawables.addRadarDrawable(new AR.Circle(0.2));
  single.drawables.indicator = [];
  const sent = page.take();
  assert.deepEqual(sent.map((r) => r.is.split(".").pop()).filter((k) => !k.startsWith("create")),
                   ["setLocations", "setRadarDrawables", "setIndicatorDrawables"]);
  assert.equal(sent[0].locationIds, JSON.stringify([there.__id, here.__id]));
  assert.equal(sent.at(-1).indicatorDrawableIds, "[]");

  for (const [act, text] of [
    [() => new AR.GeoObject(), "locations is undefined"],
    [() => new AR.GeoObject([here, 3]), "locations contains invalid values in the array."],
    [() => new AR.GeoObject(cam), "locations contains invalid values in the array."],
    [() => { single.locations = null; }, "locations is undefined"],
  ]) {
    assert.equal(head(page, act), "Quorvel Error: " + text);
  }
  assert.deepEqual(page.take(), []);

  let entered = 0;
  single.onEnterFieldOfVision = () => { entered++; };
  AR.om.getObjectForID(single.__id).onEnterFieldOfVision();
  assert.equal(entered, 1);
});

test("action ranges: radius not negative, a location, and isInArea only for geo locations", () => {
  const page = makePage();
  const { AR } = page;
  const here = new AR.GeoLocation(47, 13);
  const offset = new AR.RelativeLocation(here, 1, 1);
  page.take();
  const range = new AR.ActionRange(here, 0, { onExit: fn });
  const [create] = page.take();
  assert.deepEqual(create, { is: "AR.i.actionRangeInterface.createActionRange", objectId: range.__id,
                             locationId: here.__id, radius: 0, enabled: true, onEnterTriggerActive: false,
                             onExitTriggerActive: true, callType: "async" });
  assert.equal(range.isInArea(here), true);
  assert.deepEqual(page.take().map((r) => [r.is, r.geoLocationId]), [["AR.i.actionAreaInterface.isInArea", here.__id]]);

  for (const [act, text] of [
    [() => range.isInArea(offset), "geoLocation of object type AR.RelativeLocation is not of the expected object type geoLocation"],
    [() => range.isInArea(), "geoLocation is undefined"],
    [() => new AR.ActionRange(here, -1), "radius is not in the valid range [0, infinity)"],
    [() => new AR.ActionRange(undefined, 5), "location is undefined"],
    [() => new AR.ActionRange(7, 5), "location of object type number is not of the expected object type Location"],
    [() => new AR.ActionRange(here, 5, { enabled: "no" }), "enabled is not a boolean value."],
    [() => new AR.ActionRange(here, 5, { onEnter: 4 }), "_onEnter of object type number is not of the expected object type function"],
    [() => { range.radius = -0.5; }, "radius is not in the valid range [0, infinity)"],
  ]) {
    assert.equal(head(page, act), "Quorvel Error: " + text);
  }
  assert.deepEqual(page.take(), []);

  new AR.ActionRange(offset, 10, { enabled: null });
  assert.equal(page.take()[0].enabled, true);
  range.radius = 25;
  range.location = offset;
  range.enabled = false;
  range.onEnter = fn;
  assert.deepEqual(page.take().map((r) => r.is.split(".").slice(2).join(".")),
                   ["actionRangeInterface.setRadius", "actionRangeInterface.setLocation", "actionAreaInterface.setEnabled",
                    "actionAreaInterface.setOnEnterTriggerActive"]);
  range.__alertDirty("radius");
  void range.radius;
  assert.equal(page.take()[0].is, "AR.i.actionRangeInterface.getRadius");
});
