// The key frame of a step: level 0 made from the latest camera frame, with its depth samples,
// time stamp, scale and platform pose.
#include <cstring>
#include <memory>

#include "sdk/foundation/logger.h"
#include "vision/compute/kernels/remove_color.h"
#include "vision/map/key_frame.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/service/platform_pose.h"

namespace ostrel {

namespace logging = norvaso::common_code;

namespace {

// Bytes per pixel of the first plane of a frame in `colorSpace`.
int firstPlaneChannels(norvaso::sdk::ColorSpace colorSpace) {
    if (colorSpace == norvaso::sdk::ColorSpace::RGB) return 3;
    if (colorSpace == norvaso::sdk::ColorSpace::RGBA) return 4;
    return 1;
}

FrameColorSpace engineColorSpace(int channels) {
    if (channels == 3) return FrameColorSpaceRGB;
    if (channels == 4) return FrameColorSpaceRGBA;
    return FrameColorSpaceGreyscale;
}

// A view of the plane's pixels with its real row stride; false when the plane is too small for
// a width x height picture, or its rows do not start on whole pixels.
bool planeView(const norvaso::sdk::CameraFramePlane& plane, int width, int height, int channels,
               BaseLayer<unsigned char>& view) {
    const int rowStride = plane.getRowStride();
    if (plane.getData() == nullptr || static_cast<std::int64_t>(rowStride) < static_cast<std::int64_t>(width) * channels ||
        rowStride % channels != 0)
        return false;
    const std::uint64_t needed = static_cast<std::uint64_t>(rowStride) * static_cast<std::uint64_t>(height - 1) +
                                 static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels);
    if (plane.getDataSize() < needed) return false;
    view.data = static_cast<unsigned char*>(const_cast<void*>(plane.getData()));
    view.width = width;
    view.height = height;
    view.stride = rowStride / channels;
    view.channels = channels;
    view.colorSpace = engineColorSpace(channels);
    return true;
}

class PlaneLayer : public BaseLayer<unsigned char> {};

}  // namespace

bool FalvinIr3dService::buildKeyFrame(KeyFrame& keyFrame, std::int64_t& frameId) {
    frameId = -1;
    std::lock_guard lock(frameMutex_);
    const norvaso::sdk::ColorCameraFrameMetadata& metadata = latestFrame_.getColorMetadata();
    const int width = metadata.getPixelSize().width, height = metadata.getPixelSize().height;
    if (width <= 0 || height <= 0) return false;
    const std::vector<norvaso::sdk::CameraFramePlane> planes = latestFrame_.getRequestedData();
    const int channels = firstPlaneChannels(metadata.getFrameColorSpace());
    PlaneLayer plane;
    if (planes.empty() || !planeView(planes.front(), width, height, channels, plane)) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "frame %ld skipped: its first plane does not hold a %d x %d picture", latestFrame_.getId(),
                             width, height);
        return false;
    }

    keyFrame = KeyFrame();
    frameId = latestFrame_.getId();
    keyFrameArrival_ = frameArrivals_;
    KeyFrameData& data = *keyFrame;
    data.frameId = static_cast<std::int32_t>(frameId);

    const norvaso::sdk::DepthCameraFrameMetadata& depth = latestFrame_.getDepthMetadata();
    const int depthWidth = depth.getPixelSize().width, depthHeight = depth.getPixelSize().height;
    if (latestFrame_.getDepth() != nullptr && depth.getDepthDataFormat() == norvaso::sdk::DepthDataFormat::Float32 &&
        depthWidth > 0 && depthHeight > 0 &&
        depth.getDataSize() / sizeof(float) >= static_cast<std::uint64_t>(depthWidth) * static_cast<std::uint64_t>(depthHeight)) {
        const auto* samples = reinterpret_cast<const float*>(latestFrame_.getRequestedDepthData());
        if (samples != nullptr) data.depthImage = Layer<float>(depthWidth, depthHeight, samples, FrameColorSpaceGreyscale);
    }
    data.timestamp = latestFrame_.getColorTimestamp();
    data.timescale = metadata.getTimestampTimescale();

    // Level 0: a grey picture at the processing size. A packed grey plane that needs no scaling
    // is used in place; the key frame then keeps the frame's pixels alive through its own handle.
    Image<unsigned char> level0;
    if (channels == 1 && plane.stride == width && calcFrameScaleFactor(width, height) == 1) {
        auto owner = std::make_shared<norvaso::sdk::ManagedCameraFrame>(latestFrame_);
        level0.buffer = std::shared_ptr<unsigned char>(owner, plane.data);
        level0.data = plane.data;
        level0.width = level0.stride = width;
        level0.height = height;
        level0.channels = 1;
        level0.colorSpace = FrameColorSpaceGreyscale;
    } else {
        prepareFrame(level0, plane);
    }
    keyFrame.setKfLevelsWithLevel0ImgOnly(level0);
    frameScaleRatio_ = static_cast<float>(level0.width) / static_cast<float>(width);
    if (datasetManager_->getActiveDatasetsStatus().anyColorInvariant)
        removeColor(level0, keyFrame.getColorInvariantLevel(0).im);
    data.imageScaleFactors =
        TooN::makeVector(frameScaleRatio_, std::max(1.0f, static_cast<float>(level0.width) / 640.0f));
    if (latestFrame_.hasPose()) {
        keyFrame.setExternalPose(getFalvinirPoseFromSDKPose(latestFrame_.getPose()));
        if (planeDetection_) planeDetection_->setEppConfiguration(true);
    }
    return true;
}

}  // namespace ostrel
