#pragma once

// The AR view of a render frame as the scene renderer draws it, off screen: the camera picture
// as the background, then, while a target is tracked, a box occluder and a billboard placed on
// the target's pose, the way the scene engine places content at a trackable's location. The
// example's own small host stands in for the scene engine: it owns the 3D engine's game, the
// renderer core and the GL context the frames are drawn in, and writes each frame as a PNG.
//
// Threads: made, used and destroyed on one thread (the example's render thread).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "examples/example_material.h"
#include "sdk/foundation/matrix4.h"

namespace example {

class ArView {
public:
    // A view of `width` x `height` pixels. Fails (valid() false, error() says why) when no
    // OpenGL ES context can be had.
    ArView(int width, int height);
    ~ArView();
    ArView(const ArView&) = delete;
    ArView& operator=(const ArView&) = delete;

    bool valid() const;
    const std::string& error() const { return error_; }

    // Draws one frame over `picture`; `targetModelView` is the tracked target's adjusted
    // model-view matrix (target coordinates of the image tracker), none when nothing is tracked.
    // Writes the frame to `png`; false when it could not be drawn or written.
    bool renderFrame(const Picture& picture, const norvaso::sdk::Matrix4* targetModelView,
                     const std::filesystem::path& png);

private:
    struct Scene;
    std::unique_ptr<Scene> scene_;
    std::string error_;
};

}  // namespace example
