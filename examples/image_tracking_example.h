#pragma once

#include <string>

// Builds a target collection from a photograph, recognises the target in the first frame of a
// made camera sequence and tracks it through the sequence, logging each frame's corner error and
// time; writes one annotated frame to `outputPng`. `sourceDir` is the repository (for the
// sequence generator under testdata/). Needs the image library initialised. 0 when every frame
// was tracked.
int runImageTrackingExample(const std::string& sourceDir, const std::string& outputPng);
