#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine3d/testing/gl_no_op.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/camera/opengles_camera_frame_renderer.h"

namespace {

using namespace norvaso::universal_sdk;
using norvaso::sdk::CameraFramePlane;
using norvaso::sdk::CameraPosition;

// The parameters change on the camera and main threads while the rendering thread draws and lays
// out the quad; frames arrive on a third thread.
TEST(CameraBackgroundThreads, ParameterChangesRaceRenders) {
    gameplay::testkit::NoOpGl noOp;
    ManagedCameraFrameRingBuffer ring(4);
    OpenGLESManagedCameraFrameConverter converter(OpenGLESRenderingAPI::OpenGLES3);
    CameraParametersInternal camera;
    RuntimeParametersInternal runtime;
    runtime.setSurfaceSize({64, 48});
    OpenGLESCameraFrameRenderer renderer;
    renderer.setDataSource(std::make_unique<ManagedCameraFrameDataSource>(ring, converter, runtime, camera));

    std::vector<std::uint8_t> pixels(8 * 6 * 3, 100);
    std::atomic<bool> done{false};
    std::atomic<long> latest{0};
    std::thread frames([&] {
        for (long id = 1; !done.load(); ++id) {
            const norvaso::sdk::ColorCameraFrameMetadata metadata(60.0f, {8, 6}, CameraPosition::Back,
                                                                  norvaso::sdk::ColorSpace::RGB, 1000);
            norvaso::sdk::ManagedCameraFrame frame(norvaso::sdk::CameraFrame(
                id, 0, metadata, {CameraFramePlane(pixels.data(), 8 * 6 * 3, 3, 24)}));
            ring.newCameraFrameAvailable(frame);
            frame.lockForCopy();
            frame.copyIfNeeded();
            frame.unlockAfterCopy();
            latest.store(id);
        }
    });
    std::thread parameters([&] {
        for (int i = 0; !done.load(); ++i) {
            camera.setCameraPosition(i % 2 ? CameraPosition::Front : CameraPosition::Back);
            camera.setCameraFrameSize({8 + i % 2, 6});
            runtime.setSurfaceSize({64 + i % 2, 48});
            runtime.setCameraToSurfaceAngle(static_cast<float>((i % 4) * 90));
        }
    });
    for (int i = 0; i < 2000; ++i) renderer.render(latest.load(), false);
    done.store(true);
    frames.join();
    parameters.join();
    renderer.destroy();
}

}  // namespace
