#pragma once

#include <cstdint>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/value_types.h"

namespace norvaso::sdk {

enum class ColorSpace : int {
    YUV_420_NV21 = 0,  // luma plane + interleaved chroma pairs
    Reserved = 1,      // only the JPEG conversion takes it: its first plane is 8-bit luma
    YUV_420_888 = 2,   // luma + two chroma planes, each with its own pixel stride
    YUV_420_YV12 = 3,
    RGB = 4,
    RGBA = 5,
};

enum class CameraPosition : int { Unspecified = 0, Back = 1, Front = 2 };

// Consumers treat any other value as None.
enum class DistortionMode : int { None = 0, Equidistant = 1, RadialTangential = 2, FieldOfView = 3 };

// Carried through unchanged; nothing here produces depth data.
enum class DepthDataFormat : int { Unknown = 0, Float32 = 1, Float16 = 2 };

class IntrinsicsCalibration {
public:
    IntrinsicsCalibration() = default;
    IntrinsicsCalibration(DistortionMode mode, Point<double> principalPoint,
                          Point<double> focalLength, const std::vector<double>& distortion);

    DistortionMode getDistortionMode() const { return distortionMode_; }
    Point<double> getPrincipalPoint() const { return principalPoint_; }
    Point<double> getFocalLength() const { return focalLength_; }
    std::vector<double> getDistortion() const { return distortion_; }
    // 2 atan(cx / fx), in degrees.
    double getHorizontalFov() const;

private:
    DistortionMode distortionMode_ = DistortionMode::None;
    Point<double> principalPoint_;
    Point<double> focalLength_;
    std::vector<double> distortion_;
};

class ColorCameraFrameMetadata {
public:
    ColorCameraFrameMetadata(float horizontalFieldOfView, Size<int> pixelSize,
                             CameraPosition position, ColorSpace colorSpace,
                             int timestampTimescale);
    ColorCameraFrameMetadata(const IntrinsicsCalibration& calibration, Size<int> pixelSize,
                             CameraPosition position, ColorSpace colorSpace,
                             int timestampTimescale);

    float getHorizontalFieldOfView() const { return horizontalFieldOfView_; }
    const IntrinsicsCalibration& getIntrinsicsCalibration() const { return calibration_; }
    Size<int> getPixelSize() const { return pixelSize_; }
    CameraPosition getCameraPosition() const { return cameraPosition_; }
    ColorSpace getFrameColorSpace() const { return colorSpace_; }
    int getTimestampTimescale() const { return timestampTimescale_; }
    // True when the intrinsics are the default ones derived from the field of view.
    bool getHasDefaultIntrinsicsCalibration() const { return hasDefaultIntrinsicsCalibration_; }

private:
    float horizontalFieldOfView_;
    IntrinsicsCalibration calibration_;
    Size<int> pixelSize_;
    CameraPosition cameraPosition_;
    ColorSpace colorSpace_;
    int timestampTimescale_;
    bool hasDefaultIntrinsicsCalibration_;
};

class DepthCameraFrameMetadata {
public:
    // The "absent" depth description of a frame without depth data.
    DepthCameraFrameMetadata();
    DepthCameraFrameMetadata(float horizontalFieldOfView, Size<int> pixelSize, unsigned dataSize,
                             unsigned confidenceDataSize, DepthDataFormat format, bool isInverted,
                             int timestampTimescale);
    DepthCameraFrameMetadata(const IntrinsicsCalibration& calibration, Size<int> pixelSize,
                             unsigned dataSize, unsigned confidenceDataSize,
                             DepthDataFormat format, bool isInverted, int timestampTimescale);

    float getHorizontalFieldOfView() const { return horizontalFieldOfView_; }
    Size<int> getPixelSize() const { return pixelSize_; }
    unsigned getDataSize() const { return dataSize_; }
    unsigned getConfidenceDataSize() const { return confidenceDataSize_; }
    DepthDataFormat getDepthDataFormat() const { return depthDataFormat_; }
    bool getIsInverted() const { return isInverted_; }
    int getTimestampTimescale() const { return timestampTimescale_; }

private:
    float horizontalFieldOfView_;
    Size<int> pixelSize_;
    unsigned dataSize_;
    unsigned confidenceDataSize_;
    DepthDataFormat depthDataFormat_;
    bool isInverted_;
    int timestampTimescale_;
};

// A view of one image plane in memory the producer owns.
class CameraFramePlane {
public:
    CameraFramePlane(const void* data, unsigned dataSize, int pixelStride, int rowStride);
    virtual ~CameraFramePlane() = default;
    CameraFramePlane(const CameraFramePlane&) = default;
    CameraFramePlane& operator=(const CameraFramePlane&) = default;

    virtual const void* getData() const { return data_; }
    unsigned getDataSize() const { return dataSize_; }
    int getPixelStride() const { return pixelStride_; }
    int getRowStride() const { return rowStride_; }

private:
    const void* data_;
    unsigned dataSize_;
    int pixelStride_;
    int rowStride_;
};

// One camera image as the platform hands it over. It owns no pixel memory: the planes point
// into buffers that stay valid only while the platform's frame callback runs (keeping them is
// the job of ManagedCameraFrame).
class CameraFrame {
public:
    CameraFrame(long id, long long colorTimestamp, const ColorCameraFrameMetadata& colorMetadata,
                const std::vector<CameraFramePlane>& colorData);
    CameraFrame(long id, long long colorTimestamp, const ColorCameraFrameMetadata& colorMetadata,
                const std::vector<CameraFramePlane>& colorData, const Matrix4& pose);
    CameraFrame(long id, long long colorTimestamp, const ColorCameraFrameMetadata& colorMetadata,
                const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                const DepthCameraFrameMetadata& depthMetadata, const void* depthData);
    CameraFrame(long id, long long colorTimestamp, const ColorCameraFrameMetadata& colorMetadata,
                const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                const DepthCameraFrameMetadata& depthMetadata, const void* depthData,
                const void* confidenceDepthData);
    CameraFrame(long id, long long colorTimestamp, const ColorCameraFrameMetadata& colorMetadata,
                const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                const DepthCameraFrameMetadata& depthMetadata, const void* depthData,
                const Matrix4& pose);
    CameraFrame(long id, long long colorTimestamp, const ColorCameraFrameMetadata& colorMetadata,
                const std::vector<CameraFramePlane>& colorData, long long depthTimestamp,
                const DepthCameraFrameMetadata& depthMetadata, const void* depthData,
                const void* confidenceDepthData, const Matrix4& pose);

    long getId() const { return id_; }
    long long getColorTimestamp() const { return colorTimestamp_; }
    const ColorCameraFrameMetadata& getColorMetadata() const { return colorMetadata_; }
    const std::vector<CameraFramePlane>& getColorData() const { return colorData_; }
    long long getDepthTimestamp() const { return depthTimestamp_; }
    const DepthCameraFrameMetadata& getDepthMetadata() const { return depthMetadata_; }
    const float* getDepthData() const { return depthData_; }
    const std::uint8_t* getConfidenceDepthData() const { return confidenceDepthData_; }
    bool hasPose() const { return hasPose_; }
    const Matrix4& getPose() const { return pose_; }

private:
    long id_;
    long long colorTimestamp_;
    ColorCameraFrameMetadata colorMetadata_;
    std::vector<CameraFramePlane> colorData_;
    long long depthTimestamp_ = -1;
    DepthCameraFrameMetadata depthMetadata_;
    const float* depthData_ = nullptr;
    const std::uint8_t* confidenceDepthData_ = nullptr;
    Matrix4 pose_;
    bool hasPose_ = false;
};

// Id 0, time stamp 0, field of view 0, size 0 x 0, position 0, colour space 0, no planes.
CameraFrame CreateEmptyCameraFrame();

}  // namespace norvaso::sdk
