// Image, cloud, instant and object tracking, and the older tracker names.
import test from "node:test";
import assert from "node:assert/strict";
import { makePage, errorHead } from "./harness.mjs";

const fn = () => {};
const head = (page, act) => errorHead(page.thrown(act));
const method = (r) => r.is.split(".").pop();

test("image trackers: sources, options and their errors", () => {
  const page = makePage();
  const { AR } = page;
  const collection = new AR.TargetCollectionResource("targets/book.nvc", { onLoaded: fn });
  const drawable = new AR.Circle(1);
  const [resource] = page.take().filter((r) => r.is.endsWith("createTargetCollectionResource"));
  assert.equal(resource.url, "https://worlds.example.org/demo/targets/book.nvc");
  assert.equal(collection.URL, "targets/book.nvc");

  const tracker = new AR.ImageTracker(collection, { physicalTargetImageHeights: { cover: 240 }, onError: fn });
  const [create] = page.take();
  assert.deepEqual(create, {
    is: "AR.i.imageTrackerInterface.createTracker", objectId: tracker.__id, sourceId: collection.__id, enabled: true,
    physicalTargetImageHeights: '{"cover":240}', extendedRangeRecognition: 2,
    maximumNumberOfConcurrentlyTrackableTargets: 1, trackerEfficiencyMode: 0, onDisabledTriggerActive: false,
    onTargetsLoadedTriggerActive: false, onErrorTriggerActive: true, onDistanceChangedThreshold: 0,
    onTranslationChangedThreshold: 0, onRotationChangedThreshold: 0, callType: "async"
  });

  for (const [act, text] of [
    [() => new AR.ImageTracker(drawable), "trackerSource of object type AR.Circle is not of the expected object type AR.TargetCollectionResource or AR.CloudRecognitionService"],
    [() => new AR.ImageTracker(collection, { extendedRangeRecognition: 3 }), "extendedRangeRecognition of object type number is not of the expected object type IMAGE_RECOGNITION_RANGE_EXTENSION.___"],
    [() => new AR.ImageTracker(collection, { trackerEfficiencyMode: "fast" }), "trackerEfficiencyMode of object type string is not of the expected object type TRACKER_EFFICIENCY_MODE.___"],
    [() => new AR.ImageTracker(collection, { physicalTargetImageHeights: { cover: 0 } }), "physicalTargetImageHeights is not in the valid range (0, infinity)"],
    [() => new AR.ImageTracker(collection, { maximumNumberOfConcurrentlyTrackableTargets: 0 }), "maximumNumberOfConcurrentlyTrackableTargets is not in the valid range (0, infinity)"],
    [() => new AR.ImageTracker(collection, { onRotationChangedThreshold: -2 }), "onRotationChangedThreshold is not in the valid range (0, infinity)"],
    [() => { tracker.onError = null; }, "onError is undefined"],
    [() => { tracker.onDisabled = undefined; }, "onDisabled is undefined"],
    [() => { tracker.onDistanceChangedThreshold = 1.5; }, "onDistanceChangedThreshold is not a whole number."],
    [() => new AR.TargetCollectionResource(5), "url is not a String value."],
  ]) {
    assert.equal(head(page, act), "Quorvel Error: " + text);
  }
  assert.deepEqual(page.take(), []);

  tracker.enabled = false;
  assert.equal(tracker.enabled, true, "the engine's answer");
  tracker.physicalTargetImageHeights = { cover: 250 };
  tracker.onTranslationChangedThreshold = 3;
  tracker.onTargetsLoaded = fn;
  collection.cancel();
  assert.equal(collection.loading, false);
  assert.deepEqual(page.take().map((r) => [method(r), r.enabled ?? r.physicalTargetImageHeights ?? r.onTranslationChangedThreshold ?? r.onTargetsLoadedTriggerActive]), [
    ["setEnabled", false], ["setPhysicalTargetImageHeights", { cover: 250 }], ["setOnTranslationChangedThreshold", 3],
    ["setOnTargetsLoadedTriggerActive", true], ["cancel", undefined], ["isEnabled", undefined], ["isLoading", undefined],
  ]);
});

test("image trackables: create request, extended target, snap-to-screen and concurrent targets", () => {
  const page = makePage();
  const { AR, window } = page;
  const collection = new AR.TargetCollectionResource("t.nvc");
  const one = new AR.ImageTracker(collection);
  const two = new AR.ImageTracker(collection, { maximumNumberOfConcurrentlyTrackableTargets: 2 });
  const circle = new AR.Circle(1);
  const box = window.document.createElement("div");
  window.document.body.appendChild(box);
  page.take();

  assert.equal(head(page, () => new AR.ImageTrackable(two, "cover", { snapToScreen: { enabled: true } })),
               "Quorvel Error: snapToScreen may only be changed during state SnapToScreen may not be set when tracking multiple concurrent images.. Current state is: 2.");
  assert.equal(head(page, () => new AR.ImageTrackable(circle, "cover")),
               "Quorvel Error: tracker of object type AR.Circle is not of the expected object type ImageTracker (or deprecated Cloud-/ClientTracker) ");
  assert.equal(head(page, () => new AR.ImageTrackable(one, 3)), "Quorvel Error: targetName is not a String value.");
  assert.equal(head(page, () => new AR.ImageTrackable(one, "x", { distanceToTarget: 5 })),
               "Quorvel Error: distanceToTarget of object type number is not of the expected object type Object");
  assert.deepEqual(page.take(), []);

  const trackable = new AR.ImageTrackable(one, "cover", {
    drawables: { cam: circle }, snapToScreen: { enabled: true, snapContainer: box },
    distanceToTarget: { changedThreshold: 5 }, triggers: { onEnterFieldOfVision: fn }, onImageLost: fn
  });
  new AR.Trackable2DObject(two, "*");
  const [create, legacy] = page.take();
  assert.equal(AR.Trackable2DObject, AR.ImageTrackable);
  assert.deepEqual([create.trackerId, create.targetName, create.extendedTarget, create.enableExtendedTracking,
                    create.snapToScreenEnabled, create.distanceToTargetChangedThreshold,
                    create.distanceToTargetChangedTriggerActive, create.onEnterFieldOfVisionTriggerActive,
                    create.onImageLostTriggerActive, create.onImageRecognizedTriggerActive, create.camDrawableIds],
                   [one.__id, "cover", "*", false, true, 5, false, true, true, false, JSON.stringify([circle.__id])]);
  assert.equal(legacy.extendedTarget, "*");

  trackable.extendedTarget = "room";
  trackable.extendedTarget = null;
  trackable.onTrackingPlaneClick = fn;
  trackable.distanceToTarget.onDistanceChanged = fn;
  trackable.stopExtendedTracking();
  assert.deepEqual(page.take().map((r) => [method(r), r.extendedTarget ?? r.onTrackingPlaneClickTriggerActive ?? r.onDistanceChangedTriggerActive]), [
    ["setExtendedTarget", "room"], ["setExtendedTarget", "*"], ["setOnTrackingPlaneClickTriggerActive", true],
    ["setDistanceToTargetChangedTriggerActive", true], ["stopExtendedTracking", undefined],
  ]);
  assert.equal(trackable.extendedTarget, "*");

  // A new snap-to-screen object sends nothing until its members change.
  const first = trackable.snapToScreen;
  trackable.snapToScreen = { enabled: false };
  assert.notEqual(trackable.snapToScreen, first);
  assert.deepEqual(page.take(), []);
  trackable.snapToScreen.enabled = true;
  assert.equal(page.take()[0].is, "AR.i.arObjectInterface.setSnapToScreenEnabled");
  // The replaced object no longer follows the layout of its container.
  box.getBoundingClientRect = () => ({ left: 1, right: 2, top: 3, bottom: 4 });
  window.dispatchEvent(new window.Event("resize"));
  page.timers.tick(300);
  assert.deepEqual(page.take(), []);

  page.window.prompt = () => "-1";
  assert.equal(trackable.aspectRatio, undefined);
  page.window.prompt = () => "1.5";
  assert.equal(trackable.aspectRatio, 1.5);
});

test("image targets: each recognition makes a target; a loss hands over the newest and removes it", () => {
  const page = makePage();
  const { AR } = page;
  const tracker = new AR.ImageTracker(new AR.TargetCollectionResource("t.nvc"));
  const label = new AR.Label("a", 1);
  const circle = new AR.Circle(1);
  const recognized = [];
  const lost = [];
  const trackable = new AR.ImageTrackable(tracker, "*", {
    onImageRecognized: (t) => recognized.push(t), onImageLost: (t) => lost.push(t)
  });
  page.take();
  // What the engine runs on recognition and loss.
  const engine = {
    recognize: (name, uniqueId) => {
      const o = AR.om.getObjectForID(trackable.__id);
      o.onImageRecognized(o.__createImageTarget(name, uniqueId));
    },
    lose: (name, uniqueId) => {
      const o = AR.om.getObjectForID(trackable.__id);
      if (o) {
        o.onImageLost(o.__getImageTarget(name, uniqueId));
        o.__destroyImageTarget(name, uniqueId);
      }
    },
  };
  engine.recognize("cover", "c1");
  engine.recognize("cover", "c1");
  engine.recognize("back", "b1");
  assert.equal(recognized.length, 3);
  assert.notEqual(recognized[0], recognized[1]);
  assert.equal(String(recognized[2]), "back");
  assert.equal(recognized[1].__trackableId, trackable.__id);
  engine.lose("cover", "c1");
  assert.equal(lost[0], recognized[1], "the newer entry is handed over");
  assert.equal(trackable.__getImageTarget("cover", "c1"), recognized[0], "the older one is still listed");
  engine.lose("cover", "c1");
  assert.equal(lost[1], recognized[0]);
  assert.equal(trackable.__getImageTarget("cover", "c1"), undefined);

  const back = recognized[2];
  back.onDistanceChanged = fn;
  back.onRotationChanged = null;
  trackable.addImageTargetCamDrawables(back, [label, circle]);
  trackable.addImageTargetCamDrawables(back, circle, 0);
  trackable.removeImageTargetCamDrawables(back, 1);
  const sent = page.take();
  assert.deepEqual(sent.map((r) => [method(r), r.imageTargetName ?? r.targetImageName, r.onDistanceChangedTriggerActive ?? r.onRotationChangedTriggerActive ?? r.targetImageCamDrawableIds]), [
    ["setImageTargetOnDistanceChangedTriggerActive", "back", true],
    ["setImageTargetOnRotationChangedTriggerActive", "back", false],
    ["setImageTargetCamDrawables", "back", JSON.stringify([label.__id, circle.__id])],
    ["setImageTargetCamDrawables", "back", JSON.stringify([circle.__id, label.__id, circle.__id])],
    ["setImageTargetCamDrawables", "back", JSON.stringify([circle.__id, circle.__id])],
  ]);
  assert.equal(typeof back.onRotationChanged, "function", "a cleared handler is a no-op again");
  assert.equal(sent[0].objectId, trackable.__id);

  const other = trackable.__createImageTarget("cover", "c9");
  back.getDistanceTo(other);
  back.getRotationTo({ name: "x", uniqueId: "y" });
  assert.match(head(page, () => back.getTranslationTo("cover")), /destinationTarget is not an Object/);
  assert.deepEqual(page.take().map((r) => [method(r), r.imageTargetUniqueId, r.destinationImageTargetName, r.destinationImageTargetUniqueId]), [
    ["getImageTargetDistanceTo", "b1", "cover", "c9"], ["getImageTargetRotationTo", "b1", "x", "y"],
  ]);

  other.destroy();
  assert.deepEqual([other.destroyed, page.take()], [true, []], "a target has no engine object to destroy");
  trackable.destroy();
  engine.lose("back", "b1");
  assert.equal(lost.length, 2, "no loss for a destroyed trackable");
});

test("cloud recognition: argument forms, recognition handlers and the shortest interval", async () => {
  const page = makePage();
  const { AR } = page;
  new AR.CloudRecognitionService("token-a", "collection-a");
  new AR.CloudRecognitionService("token-b", "collection-b", { onError: fn, cloudRecognitionServerURL: "https://cr.example" });
  const service = new AR.CloudRecognitionService("token-c", "group-c", "collection-c");
  new AR.CloudRecognitionService("token-d", "group-d", "collection-d", { onInitialized: fn });
  assert.deepEqual(page.take().map((r) => [r.clientToken, r.groupId, r.targetCollectionId, r.cloudRecognitionServerURL,
                                           r.onInitializedTriggerActive, r.onErrorTriggerActive]), [
    ["token-a", "", "collection-a", "", false, false],
    ["token-b", "", "collection-b", "https://cr.example", false, true],
    ["token-c", "group-c", "collection-c", "", false, false],
    ["token-d", "group-d", "collection-d", "", true, false],
  ]);
  assert.deepEqual([service.clientToken, service.groupId, service.targetCollectionId], ["token-c", "group-c", "collection-c"]);
  assert.equal(head(page, () => new AR.CloudRecognitionService(5, "c")), "Quorvel Error: clientToken is not a String value.");
  assert.equal(head(page, () => new AR.CloudRecognitionService("t", 5)), "Quorvel Error: targetCollectionId is not a String value.");

  AR.logger.setPlatformLoggingEnabled(true);
  page.take();
  const onRecognized = () => {};
  service.recognize(onRecognized);
  service.startContinuousRecognition(300, fn, onRecognized);
  service.startContinuousRecognition(1200, null, onRecognized, fn);
  service.stopContinuousRecognition();
  const sent = page.take();
  assert.deepEqual(sent.map((r) => [method(r), r.continuousInterval ?? r.logLevel, r.onRecognitionErrorTriggerActive, r.onContinuousRecognitionInterruptionTriggerActive]), [
    ["recognize", undefined, false, undefined],
    ["log", 0, undefined, undefined],
    ["startContinuousRecognition", 500, false, true],
    ["startContinuousRecognition", 1200, true, false],
    ["stopContinuousRecognition", undefined, undefined, undefined],
  ]);
  assert.equal(sent[1].message, "The supplied interval is too short. A minimum interval of 500 ms is required. Continuous recognition is started with 500 ms.");
  assert.equal(service.onRecognized, onRecognized);
  assert.equal(head(page, () => service.recognize()), "Quorvel Error: onRecognized is undefined");
  assert.equal(head(page, () => service.startContinuousRecognition(0, fn, fn)), "Quorvel Error: interval is not in the valid range (0, infinity)");
  assert.equal(head(page, () => { service.onContinuousRecognitionInterruption = null; }), "Quorvel Error: onContinuousRecognitionInterruption is undefined");
  page.take();
  new AR.ImageTracker(service);
  assert.equal(page.take()[0].sourceId, service.__id);
});

test("older trackers: layers over image trackers, cloud services and target collections", () => {
  const page = makePage();
  const { AR } = page;
  let loaded = 0;
  const client = new AR.ClientTracker("old.nvc", { onLoaded: () => { loaded++; }, enabled: false });
  const [resource, tracker] = page.take();
  assert.equal(resource.is, "AR.i.targetCollectionResourceInterface.createTargetCollectionResource");
  assert.deepEqual([tracker.is, tracker.objectId, tracker.sourceId, tracker.enabled, tracker.onTargetsLoadedTriggerActive],
                   ["AR.i.imageTrackerInterface.createTracker", client.__id, resource.objectId, false, true]);
  assert.equal(client.src, "old.nvc");
  assert.equal(client.isLoaded(), false);
  AR.om.getObjectForID(client.__id).onTargetsLoaded();
  assert.deepEqual([client.isLoaded(), loaded], [true, 1]);
  client.onDisabled = fn;
  assert.equal(page.take()[0].is, "AR.i.imageTrackerInterface.setOnDisabledTriggerActive");
  new AR.ImageTrackable(client, "*");
  assert.equal(page.take()[0].trackerId, client.__id);

  const calls = [];
  const cloud = new AR.CloudTracker("tok", "coll", { onLoaded: fn, onError: fn });
  const [service, cloudTracker] = page.take();
  assert.deepEqual([service.onInitializedTriggerActive, service.onErrorTriggerActive], [true, true]);
  assert.deepEqual([cloudTracker.sourceId, cloudTracker.onErrorTriggerActive, cloudTracker.onTargetsLoadedTriggerActive],
                   [service.objectId, false, true]);
  assert.deepEqual([cloud.token, cloud.targetCollectionID], ["tok", "coll"]);
  const recognized = (...a) => calls.push(a);
  cloud.startContinuousRecognition(700, recognized, fn, null);
  assert.equal(cloud.onRecognized, recognized);
  assert.deepEqual(page.take().map((r) => [method(r), r.continuousInterval, r.onContinuousRecognitionInterruptionTriggerActive]),
                   [["startContinuousRecognition", 700, false]]);
  cloud.destroy();
  client.destroy();
  assert.deepEqual(page.take().map((r) => [r.is, r.objectId]), [
    ["AR.i.contextInterface.destroy", service.objectId], ["AR.i.contextInterface.destroy", cloudTracker.objectId],
    ["AR.i.contextInterface.destroy", resource.objectId], ["AR.i.contextInterface.destroy", tracker.objectId],
  ]);
  assert.equal(cloud.destroyed, true);
});

test("instant trackers: sensors, state-bound settings, platform-assisted orientation, saving and loading", () => {
  const page = makePage();
  const { AR, window } = page;
  AR.hardware.sensors.enabled = false;
  page.take();
  const refused = page.thrown(() => new AR.InstantTracker());
  assert.match(refused, /^AR\.hardware\.sensors have to be enabled when creating an AR\.InstantTracker\. <br \/>/);
  assert.deepEqual(page.take(), []);
  AR.hardware.sensors.enabled = true;
  page.take();

  const errors = [];
  const tracker = new AR.InstantTracker({ onError: (e) => errors.push(String(e)), deviceHeight: 1.5 });
  const [create] = page.take();
  assert.deepEqual(create, {
    is: "AR.i.instantTrackerInterface.createTracker", objectId: tracker.__id, enabled: true, deviceHeight: 1.5,
    trackingPlaneOrientation: 0, arKitCoreEnabled: true, trackerEfficiencyMode: 0, onDisabledTriggerActive: false,
    onErrorTriggerActive: true, onChangedStateTriggerActive: false, callType: "async"
  });

  let state = 0;
  window.prompt = (text) => JSON.stringify(JSON.parse(text).is.endsWith("getState") ? state : null);
  tracker.deviceHeight = 2;
  tracker.trackingPlaneOrientation = 90;
  tracker.state = AR.InstantTrackerState.TRACKING;
  state = 1;
  assert.equal(head(page, () => { tracker.deviceHeight = 3; }),
               "Quorvel Error: deviceHeight may only be changed during state AR.InstantTrackerState.INITIALIZING (0). Current state is: 1.");
  assert.equal(head(page, () => { tracker.trackingPlaneOrientation = 0; }),
               "Quorvel Error: trackingPlaneOrientation may only be changed during state AR.InstantTrackerState.INITIALIZING (0). Current state is: 1.");
  assert.equal(tracker.deviceHeight, 2);
  assert.equal(head(page, () => { tracker.state = 0.5; }), "Quorvel Error: state is not a whole number.");
  assert.equal(head(page, () => { tracker.onChangedState = null; }), "Quorvel Error: onChangedState is undefined");
  assert.deepEqual(page.take().filter((r) => !r.is.endsWith("getState")).map((r) => [method(r), r.deviceHeight ?? r.trackingPlaneOrientation ?? r.state]),
                   [["setDeviceHeight", 2], ["setTrackingPlaneOrientation", 90], ["setState", 1]]);

  // Platform-assisted tracking chooses the plane itself.
  AR.hardware.vintra.platformAssistedTrackingSupported = true;
  const assisted = new AR.InstantTracker({ onError: (e) => errors.push([e.id, e.domain, e.message]), trackingPlaneOrientation: 90 });
  assisted.trackingPlaneOrientation = 90;
  new AR.InstantTracker({ vintraEnabled: false, trackingPlaneOrientation: 90 });
  const creates = page.take().filter((r) => r.is.endsWith("createTracker"));
  assert.deepEqual(creates.map((r) => [r.trackingPlaneOrientation, r.arKitCoreEnabled]), [[0, true], [90, false]]);
  const message = "Unable to set the trackingPlaneOrientation when using platform assisted tracking. Disable VINTRA to use this feature.";
  assert.deepEqual(errors, [[301, "InstantTracking", message], [300, "InstantTracking", message]]);
  assert.equal(assisted.__vintraEnabled, true);

  const saved = [];
  tracker.saveCurrentInstantTarget("../maps/scene.map", () => saved.push("ok"), (e) => saved.push(String(e)));
  assert.equal(page.take()[0].uri, "../maps/scene.map", "the engine decides where it writes");
  AR.om.getObjectForID(tracker.__id).saveCurrentInstantTargetErrorHandler(new AR.Error(1, "InstantTracking", "disk full"));
  assert.deepEqual(saved, ["Error (Code '1', Domain 'InstantTracking'): disk full"]);
  assert.equal(head(page, () => tracker.saveCurrentInstantTarget("m", fn)), "Quorvel Error: errorHandler is undefined");

  const map = new AR.TargetCollectionResource("maps/scene.map");
  page.take();
  tracker.loadExistingInstantTarget(map, fn, fn);
  tracker.loadExistingInstantTarget(map, fn, fn, { expansionPolicy: 0 });
  assert.deepEqual(page.take().map((r) => [r.resourceId, r.expansionPolicy]), [[map.__id, 1], [map.__id, 0]]);
  assert.equal(head(page, () => tracker.loadExistingInstantTarget(map, fn, fn, { expansionPolicy: 2 })),
               "Quorvel Error: expansionPolicy is invalid");
  assert.equal(head(page, () => tracker.loadExistingInstantTarget(new AR.ImageResource("a.png"), fn, fn)),
               "Quorvel Error: targetCollectionResource of object type AR.ImageResource is not of the expected object type AR.TargetCollectionResource");
  assert.equal(tracker.loadExistingInstantTargetCompletionHandler, fn);
});

test("instant trackables: initialization drawables, plane handlers and point-cloud conversion", () => {
  const page = makePage();
  const { AR } = page;
  const tracker = new AR.InstantTracker();
  const circle = new AR.Circle(1);
  const label = new AR.Label("x", 1);
  page.take();
  assert.match(head(page, () => new AR.InstantTrackable({}, {})), /tracker of object type Object is not of the expected object type AR.InstantTracker/);
  const trackable = new AR.InstantTrackable(tracker, { drawables: { cam: circle, initialization: [label] }, onTrackingStarted: fn });
  const [create] = page.take();
  assert.deepEqual([create.trackerId, create.camDrawableIds, create.initializationDrawableIds, create.onTrackingStartedTriggerActive,
                    create.onTrackingStoppedTriggerActive], [tracker.__id, `[${circle.__id}]`, `[${label.__id}]`, true, false]);
  trackable.drawables.addInitializationDrawable(circle);
  trackable.onTrackingPlaneDragEnded = fn;
  const points = [];
  trackable.convertScreenCoordinateToPointCloudCoordinate(10, 20, (p) => points.push(p), fn);
  assert.deepEqual(page.take().map((r) => [r.is, r.initializationDrawableIds ?? r.onTrackingPlaneDragEndedTriggerActive ?? [r.screenX, r.screenY]]), [
    ["AR.i.instantTrackableInterface.setInitializationDrawables", `[${label.__id},${circle.__id}]`],
    ["AR.i.instantTrackableInterface.setOnTrackingPlaneDragEndedTriggerActive", true],
    ["AR.i.instantTrackableInterface.convertScreenCoordinateToPointCloudCoordinate", [10, 20]],
  ]);
  AR.om.getObjectForID(trackable.__id).screenCoordinateToPointCloudCoordinateConversionCompletionHandler({ x: 1, y: 2, z: 3 });
  assert.deepEqual(points, [{ x: 1, y: 2, z: 3 }]);
  assert.equal(head(page, () => trackable.convertScreenCoordinateToPointCloudCoordinate(1, 2, fn)), "Quorvel Error: errorHandler is undefined");
});

test("object tracking: sources, trackables, recognition and loss", () => {
  const page = makePage();
  const { AR } = page;
  const objects = new AR.TargetCollectionResource("objects.nvo");
  const image = new AR.ImageResource("a.png");
  page.take();
  assert.equal(head(page, () => new AR.ObjectTracker(image)),
               "Quorvel Error: trackerSource of object type AR.ImageResource is not of the expected object type AR.TargetCollectionResource");
  const tracker = new AR.ObjectTracker(objects, { trackerEfficiencyMode: 1, onTargetsLoaded: fn });
  const [create] = page.take();
  assert.deepEqual([create.trackerSourceId, create.trackerEfficiencyMode, create.onTargetsLoadedTriggerActive, create.onErrorTriggerActive],
                   [objects.__id, 1, true, false]);
  assert.equal(head(page, () => new AR.ObjectTrackable(new AR.ImageTracker(objects), "*")),
               "Quorvel Error: tracker of object type AR.ImageTracker is not of the expected object type ObjectTracker");
  page.take();

  const seen = [];
  const trackable = new AR.ObjectTrackable(tracker, "mug", { onObjectRecognized: (n) => seen.push(["in", n]) });
  const [made] = page.take();
  assert.deepEqual([made.is, made.targetName, made.extendedTarget, made.onObjectRecognizedTriggerActive, made.onObjectLostTriggerActive],
                   ["AR.i.objectTrackableInterface.createObjectTrackable", "mug", "*", true, false]);
  const lost = (n) => seen.push(["out", n]);
  trackable.onObjectLost = lost;
  assert.equal(trackable.onObjectLost, lost);
  const o = AR.om.getObjectForID(trackable.__id);
  o.onObjectRecognized("mug");
  o.onObjectLost("mug");
  assert.deepEqual(seen, [["in", "mug"], ["out", "mug"]]);

  for (const h of ["onTrackingPlaneClick", "onTrackingPlaneDragBegan", "onTrackingPlaneDragChanged", "onTrackingPlaneDragEnded"]) {
    trackable[h] = fn;
  }
  trackable.extendedTarget = null;
  tracker.enabled = false;
  assert.equal(head(page, () => { tracker.onError = null; }), "Quorvel Error: onError is undefined");
  assert.deepEqual(page.take().map((r) => r.is), [
    "AR.i.objectTrackableInterface.setOnObjectLostTriggerActive",
    "AR.i.objectTrackableInterface.setOnTrackingPlaneClickTriggerActive",
    "AR.i.objectTrackableInterface.setOnTrackingPlaneDragBeganTriggerActive",
    "AR.i.objectTrackableInterface.setOnTrackingPlaneDragChangedTriggerActive",
    "AR.i.objectTrackableInterface.setOnTrackingPlaneDragEndedTriggerActive",
    "AR.i.objectTrackableInterface.setExtendedTarget",
    "AR.i.objectTrackerInterface.setEnabled",
  ]);
  assert.throws(() => { trackable.targetName = "cup"; });
});
