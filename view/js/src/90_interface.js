// Every class sends through these two functions; batching replaces them for a while.
AR.i = AR.i || {};
AR.i.callSync = function (request) {
  request.callType = "sync";
  return NativeARBridge.callSync(JSON.stringify(request));
};
AR.i.callAsync = function (request) {
  request.callType = "async";
  NativeARBridge.callAsync(JSON.stringify(request));
};
// Getters of animated properties ask the engine on every read, often for many objects in one
// animation frame. Their request is always a key and an object id, so its text (the same text
// JSON.stringify makes of {is, objectId, callType}) is put together directly. While requests go
// elsewhere (batching, or a page that wrapped AR.i.callSync) the request object takes the usual
// way.
(function () {
  var plainCallSync = AR.i.callSync;
  AR.i.__askForObject__ = function (key, objectId) {
    if (AR.i.callSync !== plainCallSync || typeof objectId !== "number" || !isFinite(objectId)) {
      return AR.i.callSync({ is: key, objectId: objectId });
    }
    return NativeARBridge.callSync('{"is":"' + key + '","objectId":' + objectId + ',"callType":"sync"}');
  };
})();

// A touch the page left to the engine: remember it against the ghost click that follows, and
// let the engine hit-test the scene.
AR.js.click.executePlatformClick = function (event) {
  var touch = event.changedTouches && event.changedTouches[0];
  if (!touch) {
    return;
  }
  AR.js.clickbuster.preventGhostClick(touch.screenX, touch.screenY);
  AR.i.callAsync({ is: "AR.i.platformInterface.onPlatformClick", clickX: touch.screenX, clickY: touch.screenY });
  event.preventDefault();
};
