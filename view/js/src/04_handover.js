// A page written for the desktop editor may carry its own AR.ADE helper; on a device it must go.
if (AR.ADE && AR.ADE.instance && AR.build.mobile && typeof AR.ADE.instance.removeADE === "function") {
  AR.ADE.instance.removeADE();
}
