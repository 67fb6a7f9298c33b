// How the engine sizes its processing from the camera frames: the scale factor, the HD
// tracking decision, the tracking mask and the camera model, and the reduced images it makes.
#include "vision/base/packed_image.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/config/configuration_class.h"
#include "vision/config/cv_config.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/slam/initializer.h"

namespace ostrel {

int FalvinIr3dService::calcFrameScaleFactor(int width, int height) const {
    if (hdTrackingActive_) return 1;
    if (lowPowerMode_) return height < 720 || width < 1280 ? 2 : 4;
    if (width > 1920 && height > 1080) return 4;
    if (width > 1280 && height > 960) return 3;
    if (width > 640 && height > 480) return 2;
    return 1;
}

void FalvinIr3dService::initInternal() {
    norvaso::sdk::ColorCameraFrameMetadata metadata = [this] {
        std::lock_guard lock(frameMutex_);
        return latestFrame_.getColorMetadata();
    }();
    const int width = metadata.getPixelSize().width, height = metadata.getPixelSize().height;
    const float fieldOfView = metadata.getHorizontalFieldOfView();

    // The HD decision is taken only while nothing is tracked: a tracker keeps the processing
    // size it was started with.
    if (howManyTrackersActive() == 0) {
        const ActiveDatasetsStatus status = datasetManager_->getActiveDatasetsStatus();
        hdTrackingActive_ = width > 640 && hdTrackingRequested_ && !status.anyExtended && !status.anyColorInvariant &&
                            !status.anyHybrid;
    }
    const int factor = calcFrameScaleFactor(width, height);
    const int scaledWidth = width / factor, scaledHeight = height / factor;

    const unsigned exponent = maskingScaleExponent(scaledWidth);
    ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(exponent);
    const int maskWidth = scaledWidth >> exponent, maskHeight = scaledHeight >> exponent;
    if (maskLayer_->width != maskWidth || maskLayer_->height != maskHeight) {
        maskLayer_->resize(maskWidth, maskHeight, nullptr, 0, FrameColorSpaceGreyscale);
    }

    if (scaledWidth != cameraModel_.cameraWidth || scaledHeight != cameraModel_.cameraHeight) {
        cameraModel_.setupCameraWithMetadata(scaledWidth, scaledHeight, metadata);
        cameraPublished_ = false;
        for (auto& [id, initializer] : tables_.initializers) initializer->initialize();
        releaseIdleHybridTrackers();
        *maskRectangle_ = {scaledWidth, scaledHeight, -scaledWidth, -scaledHeight};
        cameraReady_ = true;
    } else if (fieldOfView != rememberedFieldOfView_) {
        cameraModel_.setupCameraWithMetadata(scaledWidth, scaledHeight, metadata);
        cameraPublished_ = false;
    }
    rememberedWidth_ = width;
    rememberedHeight_ = height;
    rememberedFieldOfView_ = fieldOfView;
}

float FalvinIr3dService::prepareFrame(Image<unsigned char>& out, BaseLayer<unsigned char>& in) const {
    if (in.width <= 0 || in.height <= 0 || in.data == nullptr) {
        out.resize(0, 0, nullptr, 0, FrameColorSpaceGreyscale);
        return 0.0f;
    }
    const int factor = calcFrameScaleFactor(in.width, in.height);
    const int width = in.width / factor, height = in.height / factor;
    Image<unsigned char> view, scratch;
    if (in.colorSpace == FrameColorSpaceRGB || in.colorSpace == FrameColorSpaceRGBA) {
        // The grey picture is made apart from `out`, which scaling may reshape: `in` keeps
        // describing the caller's pixels.
        Image<unsigned char> grey;
        Image<unsigned char>::convertToGreyscale(in, grey);
        if (factor == 1) out = grey;
        else scaleImage(grey, out, width, height);
    } else {
        scaleImage(packedImage(in, view, scratch), out, width, height);
    }
    return static_cast<float>(out.width) / static_cast<float>(in.width);
}

std::vector<unsigned char> FalvinIr3dService::prepareThumbnail(const Image<unsigned char>& image) const {
    std::vector<unsigned char> bytes;
    int factor = 1;
    if (image.width > 1280 && image.height > 960) factor = 3;
    else if (image.width > 640 && image.height > 480) factor = 2;
    if (factor == 1) {
        Image<unsigned char>::toStream(bytes, image);
        return bytes;
    }
    Image<unsigned char> reduced;
    scaleImage(image, reduced, image.width / factor, image.height / factor);
    Image<unsigned char>::toStream(bytes, reduced);
    return bytes;
}

}  // namespace ostrel
