#include "platform/ios/camera/camera_format.h"

#include <tuple>

namespace norvaso::apple {

namespace {
bool sameSize(const CameraFormat& a, const CameraFormat& b) {
    return a.getResolution().width == b.getResolution().width &&
           a.getResolution().height == b.getResolution().height;
}
}  // namespace

bool CameraFormatInternal::operator==(const CameraFormat& other) const {
    return sameSize(*this, other) && frameRate_ == other.getFrameRate();
}

bool CameraFormatInternal::operator<(const CameraFormat& other) const {
    if (sameSize(*this, other)) return frameRate_ < other.getFrameRate();
    return resolution_.width < other.getResolution().width ||
           resolution_.height < other.getResolution().height;
}

bool CameraFormatInternal::operator<=(const CameraFormat& other) const {
    if (sameSize(*this, other)) return frameRate_ <= other.getFrameRate();
    return other.getResolution().width >= resolution_.width ||
           other.getResolution().height >= resolution_.height;
}

bool CameraFormatInternal::operator>(const CameraFormat& other) const {
    if (sameSize(*this, other)) return frameRate_ > other.getFrameRate();
    return other.getResolution().width < resolution_.width ||
           other.getResolution().height < resolution_.height;
}

bool CameraFormatDescending::operator()(const CameraFormat* a, const CameraFormat* b) const {
    return std::make_tuple(a->getResolution().width, a->getResolution().height, a->getFrameRate()) >
           std::make_tuple(b->getResolution().width, b->getResolution().height, b->getFrameRate());
}

}  // namespace norvaso::apple
