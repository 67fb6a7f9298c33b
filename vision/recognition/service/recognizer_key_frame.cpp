// How a run turns the latest camera frame into its key frame.
#include <algorithm>
#include <cstring>

#include "vision/base/packed_image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/compute/kernels/frame_processor.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/recognition/service/recognizer_service.h"

namespace ostrel {
namespace {

FrameColorSpace visionColorSpace(norvaso::sdk::ColorSpace colorSpace) {
    switch (colorSpace) {
        case norvaso::sdk::ColorSpace::RGB: return FrameColorSpaceRGB;
        case norvaso::sdk::ColorSpace::RGBA: return FrameColorSpaceRGBA;
        // The YUV layouts: the first plane is the luminance plane.
        default: return FrameColorSpaceGreyscale;
    }
}

// A view of the mask in the coordinates of a width x height image, `scale` mask pixels per image
// pixel.
void viewMask(ScaledSubImage<unsigned char>& view, const Image<unsigned char>& mask, int width, int height,
              float scale) {
    view.width = width;
    view.height = height;
    view.stride = mask.stride;
    view.channels = 1;
    view.data = mask.data;
    view.colorSpace = FrameColorSpaceGreyscale;
    view.scale = scale;
    view.clampWidth = static_cast<std::int32_t>(scale * static_cast<float>(width));
    view.clampHeight = static_cast<std::int32_t>(scale * static_cast<float>(height));
    view.parentWidth = width;
    view.parentHeight = height;
    view.originX = 0;
    view.originY = 0;
    view.parentData = mask.data;
}

}  // namespace

KeyFrame RecognizerService::createKeyFrameFromCameraFrame() {
    // The run works on its own handle of the frame, which keeps the frame's pixels, and on a copy
    // of its metadata: a newer frame may replace both meanwhile, and the camera thread need not
    // wait while the key frame is made.
    norvaso::sdk::ManagedCameraFrame frame;
    {
        std::lock_guard lock(frameMutex_);
        runMetadata_ = colorMetadata_;
        frame = cameraFrame_;
    }
    return keyFrameOfFirstPlane(frame);
}

KeyFrame RecognizerService::keyFrameOfFirstPlane(norvaso::sdk::ManagedCameraFrame& cameraFrame) {
    const std::vector<norvaso::sdk::CameraFramePlane> planes = cameraFrame.getRequestedData();
    if (planes.empty() || planes.front().getData() == nullptr) return KeyFrame();
    const norvaso::sdk::CameraFramePlane& plane = planes.front();

    WrappedLayer<unsigned char> frame;
    frame.colorSpace = visionColorSpace(runMetadata_.getFrameColorSpace());
    frame.channels = channelsOf(frame.colorSpace);
    frame.width = runMetadata_.getPixelSize().width;
    frame.height = runMetadata_.getPixelSize().height;
    if (frame.width <= 0 || frame.height <= 0) return KeyFrame();

    // A row stride of 0 or less, or one shorter than a row, means packed rows. Padded rows are
    // read with their stride, never as if the plane were packed.
    const std::int64_t rowBytes = std::int64_t{frame.width} * frame.channels;
    const std::int64_t rowStride = std::max<std::int64_t>(plane.getRowStride(), rowBytes);
    if ((frame.height - 1) * rowStride + rowBytes > std::int64_t{plane.getDataSize()}) return KeyFrame();
    frame.data = const_cast<unsigned char*>(static_cast<const unsigned char*>(plane.getData()));

    KeyFrame keyFrame = [&] {
        if (rowStride % frame.channels == 0) {
            frame.stride = static_cast<std::int32_t>(rowStride / frame.channels);
            return prepareFrame(frame);
        }
        // Rows that lie no whole number of pixels apart cannot be described in pixels.
        Image<unsigned char> packed;
        packed.resize(frame.width, frame.height, nullptr, 0, frame.colorSpace);
        for (int y = 0; y < frame.height; ++y) {
            std::memcpy(packed.ptr(0, y), frame.data + y * rowStride, static_cast<std::size_t>(rowBytes));
        }
        return prepareFrame(packed);
    }();
    if (recognizeWithNeuralModel_) keyFrame->colorImage = FrameProcessor::extractColorImageFromSDKFrame(cameraFrame);
    return keyFrame;
}

KeyFrame RecognizerService::prepareFrame(BaseLayer<unsigned char>& frame) {
    updateFrameCrop();
    KeyFrame keyFrame;

    Image<unsigned char> grey;
    const BaseLayer<unsigned char>* source = &frame;
    if (frame.colorSpace == FrameColorSpaceRGB || frame.colorSpace == FrameColorSpaceRGBA) {
        Image<unsigned char>::convertToGreyscale(frame, grey);
        source = &grey;
    }

    const bool keepSize = hdRecognition_.load() && (!recognizeObjects_ || hdRecognitionForMaps_.load()) &&
                          cropMode_ != RecognitionCropReduced;
    const int factor = keepSize ? 1 : recognitionDownscaleFactor(source->width, source->height, lowPowerMode_.load());
    Image<unsigned char> level0;
    if (factor > 1) {
        Image<unsigned char> view, scratch;
        scaleImage(packedImage(*source, view, scratch), level0, source->width / factor, source->height / factor);
    }
    if (level0.width == 0 || level0.height == 0) {
        if (source == &grey) level0 = grey;
        else copyPacked(*source, level0);
    }

    keyFrame.setKfLevelsWithLevel0ImgOnly(level0);
    frameCropping(level0, keyFrame);
    return keyFrame;
}

void RecognizerService::updateFrameCrop() {
    frameCounter_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(frameCounter_) + 1u);
    cropMode_ = cropModeForFrame(frameCounter_, hdRecognitionForMaps_.load());
    // Cropping would only lose targets while something is tracked, and run-time targets alone
    // are always searched in the whole frame.
    const bool runtimeTargetsOnly = recognizeRuntimeTargets_ && !recognizeCollections_ && !recognizeObjects_;
    if (trackingActive_.load() || runtimeTargetsOnly) cropMode_ = RecognitionCropFullFrame;
}

void RecognizerService::frameCropping(BaseLayer<unsigned char>& level0, KeyFrame& keyFrame) {
    const int width = level0.width, height = level0.height;
    {
        std::lock_guard lock(trackersMutex_);
        maskView_ = ScaledSubImage<unsigned char>();
        reducedMaskView_ = ScaledSubImage<unsigned char>();
        const int maskWidth = trackingMask_.width, maskHeight = trackingMask_.height;
        if (trackingActive_.load() && maskWidth > 0 && maskHeight > 0 && width > 0 && height > 0 &&
            static_cast<float>(maskWidth) / static_cast<float>(width) ==
                static_cast<float>(maskHeight) / static_cast<float>(height)) {
            // The run's own copy: the engine rewrites its mask every frame.
            runMask_.resize(maskWidth, maskHeight, trackingMask_.data, 0, FrameColorSpaceGreyscale);
            const float scale = static_cast<float>(maskWidth) / static_cast<float>(width);
            viewMask(maskView_, runMask_, width, height, scale);
            const int factor = recognitionDownscaleFactor(width, height, false);
            viewMask(reducedMaskView_, runMask_, width / factor, height / factor, scale * static_cast<float>(factor));
        }
    }
    if (width > 0 && height > 0) {
        CameraModel_<float> camera;
        camera.setupCameraWithMetadata(width, height, runMetadata_);
        keyFrame.setCameraModel(camera);
    }
    cropRect_ = recognitionCropRectangle(cropMode_, width, height);
}

}  // namespace ostrel
