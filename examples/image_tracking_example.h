#pragma once

#include <string>

// Image tracking through the SDK object: the vision plug-in and the computer vision service, an
// image tracker on a resource naming a photograph, and a render loop feeding a made camera
// sequence in which the photograph leaves the camera's view. Logs per frame the tracker's new,
// tracked and lost targets with the corner error against the sequence's truth and the render
// frame's time; writes one annotated frame to `outputPng`. `sourceDir` is the repository (for
// the sequence generator under testdata/). Needs the image library initialised. 0 when the
// target was recognised, tracked within 2 px RMS while wholly in view, and lost as it left.
int runImageTrackingExample(const std::string& sourceDir, const std::string& outputPng);
