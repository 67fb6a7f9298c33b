#include "sdk/foundation/camera_frame.h"

#include <cmath>

namespace norvaso::sdk {

IntrinsicsCalibration::IntrinsicsCalibration(DistortionMode mode, Point<double> principalPoint,
                                             Point<double> focalLength,
                                             const std::vector<double>& distortion)
    : distortionMode_(mode),
      principalPoint_(principalPoint),
      focalLength_(focalLength),
      distortion_(distortion) {}

double IntrinsicsCalibration::getHorizontalFov() const {
    constexpr double kPi = 3.141592653589793;
    return 2.0 * std::atan(principalPoint_.x / focalLength_.x) * 180.0 / kPi;
}

ColorCameraFrameMetadata::ColorCameraFrameMetadata(float horizontalFieldOfView,
                                                   Size<int> pixelSize, CameraPosition position,
                                                   ColorSpace colorSpace, int timestampTimescale)
    : horizontalFieldOfView_(horizontalFieldOfView),
      pixelSize_(pixelSize),
      cameraPosition_(position),
      colorSpace_(colorSpace),
      timestampTimescale_(timestampTimescale),
      hasDefaultIntrinsicsCalibration_(true) {}

ColorCameraFrameMetadata::ColorCameraFrameMetadata(const IntrinsicsCalibration& calibration,
                                                   Size<int> pixelSize, CameraPosition position,
                                                   ColorSpace colorSpace, int timestampTimescale)
    : horizontalFieldOfView_(static_cast<float>(calibration.getHorizontalFov())),
      calibration_(calibration),
      pixelSize_(pixelSize),
      cameraPosition_(position),
      colorSpace_(colorSpace),
      timestampTimescale_(timestampTimescale),
      hasDefaultIntrinsicsCalibration_(false) {}

DepthCameraFrameMetadata::DepthCameraFrameMetadata()
    : DepthCameraFrameMetadata(-1.0f, Size<int>(-1, -1), 0, 0, DepthDataFormat::Unknown, false,
                               0) {}

DepthCameraFrameMetadata::DepthCameraFrameMetadata(float horizontalFieldOfView,
                                                   Size<int> pixelSize, unsigned dataSize,
                                                   unsigned confidenceDataSize,
                                                   DepthDataFormat format, bool isInverted,
                                                   int timestampTimescale)
    : horizontalFieldOfView_(horizontalFieldOfView),
      pixelSize_(pixelSize),
      dataSize_(dataSize),
      confidenceDataSize_(confidenceDataSize),
      depthDataFormat_(format),
      isInverted_(isInverted),
      timestampTimescale_(timestampTimescale) {}

DepthCameraFrameMetadata::DepthCameraFrameMetadata(const IntrinsicsCalibration& calibration,
                                                   Size<int> pixelSize, unsigned dataSize,
                                                   unsigned confidenceDataSize,
                                                   DepthDataFormat format, bool isInverted,
                                                   int timestampTimescale)
    : DepthCameraFrameMetadata(static_cast<float>(calibration.getHorizontalFov()), pixelSize,
                               dataSize, confidenceDataSize, format, isInverted,
                               timestampTimescale) {}

CameraFramePlane::CameraFramePlane(const void* data, unsigned dataSize, int pixelStride,
                                   int rowStride)
    : data_(data), dataSize_(dataSize), pixelStride_(pixelStride), rowStride_(rowStride) {}

CameraFrame::CameraFrame(long id, long long colorTimestamp,
                         const ColorCameraFrameMetadata& colorMetadata,
                         const std::vector<CameraFramePlane>& colorData)
    : id_(id), colorTimestamp_(colorTimestamp), colorMetadata_(colorMetadata), colorData_(colorData) {}

CameraFrame::CameraFrame(long id, long long colorTimestamp,
                         const ColorCameraFrameMetadata& colorMetadata,
                         const std::vector<CameraFramePlane>& colorData, const Matrix4& pose)
    : CameraFrame(id, colorTimestamp, colorMetadata, colorData) {
    pose_ = pose;
    hasPose_ = true;
}

CameraFrame::CameraFrame(long id, long long colorTimestamp,
                         const ColorCameraFrameMetadata& colorMetadata,
                         const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                         const DepthCameraFrameMetadata& depthMetadata, const void* depthData)
    : CameraFrame(id, colorTimestamp, colorMetadata, colorData) {
    depthTimestamp_ = depthTimestamp;
    depthMetadata_ = depthMetadata;
    depthData_ = static_cast<const float*>(depthData);
}

CameraFrame::CameraFrame(long id, long long colorTimestamp,
                         const ColorCameraFrameMetadata& colorMetadata,
                         const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                         const DepthCameraFrameMetadata& depthMetadata, const void* depthData,
                         const void* confidenceDepthData)
    : CameraFrame(id, colorTimestamp, colorMetadata, colorData, depthTimestamp, depthMetadata,
                  depthData) {
    confidenceDepthData_ = static_cast<const std::uint8_t*>(confidenceDepthData);
}

CameraFrame::CameraFrame(long id, long long colorTimestamp,
                         const ColorCameraFrameMetadata& colorMetadata,
                         const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                         const DepthCameraFrameMetadata& depthMetadata, const void* depthData,
                         const Matrix4& pose)
    : CameraFrame(id, colorTimestamp, colorMetadata, colorData, depthTimestamp, depthMetadata,
                  depthData) {
    pose_ = pose;
    hasPose_ = true;
}

CameraFrame::CameraFrame(long id, long long colorTimestamp,
                         const ColorCameraFrameMetadata& colorMetadata,
                         const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                         const DepthCameraFrameMetadata& depthMetadata, const void* depthData,
                         const void* confidenceDepthData, const Matrix4& pose)
    : CameraFrame(id, colorTimestamp, colorMetadata, colorData, depthTimestamp, depthMetadata,
                  depthData, confidenceDepthData) {
    pose_ = pose;
    hasPose_ = true;
}

CameraFrame CreateEmptyCameraFrame() {
    return CameraFrame(0, 0,
                       ColorCameraFrameMetadata(0.0f, Size<int>(0, 0), CameraPosition::Unspecified,
                                                ColorSpace::YUV_420_NV21, 0),
                       {});
}

}  // namespace norvaso::sdk
