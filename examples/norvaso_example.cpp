// The framework's current end-to-end example: a camera frame as the platform hands it over,
// kept by an observer beyond the platform's callback, with the framework's logging.
#include <cstdio>
#include <iostream>
#include <numeric>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/observer_manager.h"
#include "sdk/foundation/timer.h"

using namespace norvaso;

namespace {

struct FrameObserver {
    virtual ~FrameObserver() = default;
    virtual void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) = 0;
};

class Camera : public common_code::ObserverManager<FrameObserver> {
public:
    void deliver(const sdk::CameraFrame& platformFrame) {
        sdk::ManagedCameraFrame frame(platformFrame);
        notifyObservers([&](FrameObserver& o) { o.newCameraFrameAvailable(frame); });
        frame.lockForCopy();
        frame.copyIfNeeded();
        frame.unlockAfterCopy();
    }
};

struct Keeper : FrameObserver {
    sdk::ManagedCameraFrame kept;
    void newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) override {
        frame.addRequestor();
        kept = frame;
    }
};

}  // namespace

int main() {
    using common_code::Logger;
    Logger::configure(true, 0);
    Logger::log(common_code::LoggerLevelInfo, common_code::category::Runtime,
                "NorvasoSDK example: one camera frame through the foundation");

    constexpr int kWidth = 640, kHeight = 480;
    Camera camera;
    Keeper keeper;
    camera.addObserver(keeper);

    common_code::Timer timer;
    {
        std::vector<unsigned char> luma(kWidth * kHeight), chroma(kWidth * kHeight / 2);
        std::iota(luma.begin(), luma.end(), 0);
        std::fill(chroma.begin(), chroma.end(), 128);
        sdk::Matrix4 pose;
        pose.rotateY(30).translate(0.1f, 0.0f, -1.0f);
        const sdk::CameraFrame frame(
            1, 33'000'000,
            sdk::ColorCameraFrameMetadata(63.0f, {kWidth, kHeight}, sdk::CameraPosition::Back,
                                          sdk::ColorSpace::YUV_420_NV21, 1'000'000'000),
            {sdk::CameraFramePlane(luma.data(), static_cast<unsigned>(luma.size()), 1, kWidth),
             sdk::CameraFramePlane(chroma.data(), static_cast<unsigned>(chroma.size()), 2, kWidth)},
            pose);
        camera.deliver(frame);
    }  // the platform reclaims its buffers here
    const double ms = timer.getElapsedTimeInMilliSec();

    const auto planes = keeper.kept.getRequestedData();
    const auto& metadata = keeper.kept.getColorMetadata();
    Logger::log(common_code::LoggerLevelInfo, common_code::category::CameraFrame,
                "frame %ld: %dx%d, colour space %d, fov %.1f deg, %zu planes kept (%.3f ms)",
                keeper.kept.getId(), metadata.getPixelSize().width, metadata.getPixelSize().height,
                static_cast<int>(metadata.getFrameColorSpace()), metadata.getHorizontalFieldOfView(),
                planes.size(), ms);
    for (std::size_t i = 0; i < planes.size(); ++i) {
        std::printf("  plane %zu: %u bytes, pixel stride %d, row stride %d, first byte %u\n", i,
                    planes[i].getDataSize(), planes[i].getPixelStride(), planes[i].getRowStride(),
                    static_cast<const unsigned char*>(planes[i].getData())[0]);
    }
    std::cout << "camera pose:\n" << keeper.kept.getPose() << "\n";

    const sdk::Error error(3003, "com.norvaso.resource_manager", "The URL has no scheme",
                           nullptr, true);
    std::cout << "an error value: " << error << "\n";
    camera.removeObserver(keeper);
    return 0;
}
