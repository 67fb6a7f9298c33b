#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <functional>
#include <memory>
#include <vector>

#include "vision/compute/camera/camera_model.h"

namespace ostrel {

class EdgeModel;

// The GPU side of an edge model: for one camera pose, which of the model's edge points are
// visible and lie on an edge that the rendered model itself shows. The map and everything that
// loads maps only see this interface; the implementation lives with the off-screen GPU layer,
// which installs a factory (setEdgeModelRendererFactory) so that EdgeModel::init can make one
// without the map linking the GPU.
//
// Protocol, as EdgeModel drives it (one thread at a time, the tracker's):
//  1. setupRendering(camera, config, model) once per camera and line model: the renderer takes
//     the image size and field of view from the camera and uploads the model's mesh and its
//     line model, point i of model.lineModel at slot i, in the list's order at that moment.
//     The edge model sorts its line model before this call and not again until the next set-up,
//     so slot i and lineModel[i] stay the same point. Null entries of the line model occupy
//     their slot and must read back as not visible.
//  2. Per changed pose: setFieldOfView(camera.angle), then render(pose): submits the pass for
//     the camera-from-model pose and returns without waiting for it.
//  3. readVisibleFlags(flags): waits for the last submitted pass and gives one flag per slot
//     (the vector may hold more entries than points; the extra ones mean nothing). A renderer
//     whose pass failed gives false flags (or fewer of them: missing flags count as false).
//
// The line model comes from a stored map: a point's worldPos and worldLineDirection may be any
// float (NaN, infinite, far outside the mesh's extent), and the mesh has only been checked for
// valid indices. A renderer must stay within its buffers whatever it is given; what it reports
// for such points does not matter.
//
// Nothing here is called concurrently on one renderer; different edge models own different
// renderers. A factory must not throw (init would pass the exception on).
class EdgeModelRenderer {
public:
    struct Config {
        // Depth difference (model units) up to which a point counts as lying on the rendered
        // surface; the edge model passes 0.03.
        float depthTolerance = 0.01f;
        // Texture-gradient threshold of the rendered edge image; the edge model passes 0.05.
        float gradThreshold = 0.05f;
    };

    virtual ~EdgeModelRenderer();

    // Whether the GPU can take work; the edge model sets up and renders only when it can.
    virtual bool systemReady() const { return true; }
    virtual void setupRendering(const CameraModel_<float>& camera, const Config& config,
                                const EdgeModel& model) = 0;
    // Horizontal field of view in degrees, refreshed before every pass.
    virtual void setFieldOfView(float degrees) = 0;
    virtual void render(const TooN::SE3<float>& pose) = 0;
    virtual void readVisibleFlags(std::vector<bool>& flags) = 0;
};

// Makes a renderer; may return null (no GPU), which the edge model handles as "no renderer".
using EdgeModelRendererFactory = std::function<std::shared_ptr<EdgeModelRenderer>()>;

// Installs the process-wide factory that EdgeModel::init uses; an empty function removes it.
// Safe to call from any thread at any time: an init that runs concurrently uses either the old
// or the new factory. The factory itself is called without any lock held, on the thread of
// init, and may be called from several threads at once.
void setEdgeModelRendererFactory(EdgeModelRendererFactory factory);

// A renderer from the installed factory, or null when none is installed (or it made none).
std::shared_ptr<EdgeModelRenderer> makeEdgeModelRenderer();

}  // namespace ostrel
