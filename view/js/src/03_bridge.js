// Carries request texts to the engine. Asynchronous texts wait in order until the engine opens
// the way after the page has loaded; a synchronous call cannot wait, so it takes the waiting
// texts with it as the head of one batch.
//
// A world may load the library a second time through its served URL after it was injected; the
// transport state that the web view and the engine set on the first copy (useWebKit, the open
// path, queued texts, the load's token) is kept, or every later request would go to a transport
// that is not there.
//
// The web view gives each load a token (bridgeToken) that only the documents it trusts receive;
// every text sent over the web view's transports starts with it, so the native side can tell
// those documents' requests from those of any other frame.
//
// A world from a file is shown under the bundle scheme; contentBase, when the web view sets it,
// is that scheme's base and the file URL of the same folder, so that the resources the world
// names reach the engine as its files.
var __previousNativeARBridge__ = typeof NativeARBridge !== "undefined" ? NativeARBridge : null;
var NativeARBridge = {
  isPlatformBridgeOpen: false,
  syncResults: {},
  pendingBridgeQueue: [],
  callId: 1,
  useWebKit: false,
  bridgeToken: "",
  contentBase: null,

  callSync: function (text) {
    if (this.pendingBridgeQueue.length > 0) {
      text = this.prepareSyncCall(text);
    }
    if (this.useWebKit) {
      return JSON.parse(prompt(this.bridgeToken + text));
    }
    if (this.isPlatformBridgeOpen) {
      return JSON.parse(NVJavaScriptCoreLane.processSyncCall(text));
    }
    // Frame transport: the engine reads the text from the frame's URL and answers through
    // didReceivedResultForSynchronRequest before the frame is removed.
    var frameText = this.bridgeToken + String(this.callId) + encodeURIComponent(text);
    this.callId++;
    var frame = document.createElement("IFRAME");
    frame.setAttribute("src", "js-frame:" + frameText);
    frame.setAttribute("width", "0px");
    frame.setAttribute("height", "0px");
    document.documentElement.appendChild(frame);
    frame.parentNode.removeChild(frame);
    return this.syncResults[0];
  },

  callAsync: function (text) {
    if (!this.isPlatformBridgeOpen) {
      this.queueAsyncBridgeCall(text);
    } else if (this.pendingBridgeQueue.length > 0) {
      this.queueAsyncBridgeCall(text);
      this.sendSingleAsyncBridgeCall(this.pendingBridgeQueue.shift());
    } else {
      this.sendSingleAsyncBridgeCall(text);
    }
  },

  asyncPlatformBridgeOpened: function () {
    this.isPlatformBridgeOpen = true;
    while (this.pendingBridgeQueue.length > 0) {
      this.sendSingleAsyncBridgeCall(this.pendingBridgeQueue.shift());
    }
  },

  asyncPlatformBridgeClosed: function () {
    this.isPlatformBridgeOpen = false;
  },

  prepareSyncCall: function (text) {
    var batch = "[";
    for (var i = 0; i < this.pendingBridgeQueue.length; i++) {
      batch += this.pendingBridgeQueue[i] + ",";
    }
    this.pendingBridgeQueue = [];
    return batch + text + "]";
  },

  didReceivedResultForSynchronRequest: function (value) {
    this.syncResults[0] = value;
  },

  sendSingleAsyncBridgeCall: function (text) {
    if (!this.isPlatformBridgeOpen) {
      return;
    }
    if (this.useWebKit) {
      window.webkit.messageHandlers.asynchronousNorvasoScriptMessageHandler.postMessage(this.bridgeToken + text);
    } else {
      NVJavaScriptCoreLane.processAsyncCall(text);
    }
  },

  queueAsyncBridgeCall: function (text) {
    this.pendingBridgeQueue.push(text);
  }
};
if (__previousNativeARBridge__ !== null && typeof __previousNativeARBridge__ === "object") {
  ["isPlatformBridgeOpen", "syncResults", "pendingBridgeQueue", "callId", "useWebKit", "bridgeToken",
   "contentBase"].forEach(function (name) {
    if (__previousNativeARBridge__[name] !== undefined) {
      NativeARBridge[name] = __previousNativeARBridge__[name];
    }
  });
}
__previousNativeARBridge__ = null;
