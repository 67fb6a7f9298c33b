#pragma once

// Cloud recognition through the tracker manager: the host points the European region at the
// recognition server the example runs on 127.0.0.1 (regions are the host's settings; a world
// page reaches only their names), the manager makes a cloud recognition service in that region
// and an image tracker on it. The service initialises with the server, then one recognition
// sends a camera frame of the photograph the server knows; the server's answer brings the
// target's collection, which the image tracker's module hands to the engine, and the render
// loop goes on showing the photograph.
//
// Prints the initialisation, the recognition's answer and per render frame the tracker's new,
// tracked and lost targets with the frame's time; writes an annotated frame of the tracked
// target into `framesFolder`. Passes when the answer named the server's target as recognised.

#include <filesystem>

#include "examples/example_material.h"
#include "examples/example_part.h"
#include "examples/example_sdk.h"
#include "examples/loopback_recognition_server.h"

namespace example {

PartResult runCloudRecognition(ExampleSdk& sdk, const CloudMaterial& material, LoopbackRecognitionServer& server,
                               const std::filesystem::path& framesFolder);

}  // namespace example
