#pragma once

#include <string>

// Builds an image-target dataset from a photograph and runs the vision engine on a made camera
// sequence: frames fed on a camera thread, one engine step per render frame, logging each
// state's target, corner error and step time; writes one annotated frame to `outputPng`.
// `sourceDir` is the repository (for the sequence generator under testdata/). Needs the image
// library initialised. 0 when the target was recognised, then lost in at most a tenth of the
// steps after, and tracked within 2 px RMS.
int runImageTrackingExample(const std::string& sourceDir, const std::string& outputPng);
