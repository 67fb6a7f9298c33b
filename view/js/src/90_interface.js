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
