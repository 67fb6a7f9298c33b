#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vision/base/layer.h"
#include "vision/map/descriptor_with_world_pos.h"
#include "vision/map/map_point.h"
#include "vision/map/map_point_data.h"
#include "vision/map/tracking_point.h"

namespace ostrel {

// The SLAM tracking point of one map point: the per-frame tracking state of TrackingPoint plus
// the descriptors under which the map point was measured in the key frames around the camera,
// and what the last descriptor match found. Always held by shared pointer; not copyable (it owns
// a mutex). It never keeps its map point alive. Its stored form is TrackingPoint's.
//
// measDescriptors is guarded by descriptorMutex (the mapping side appends while a tracker
// matches); mapPointData and mapPointIndex are set at construction and never changed, so
// isMapPointBad and createAssociatedMapPoint may be called from any thread. Every other field
// belongs to the thread that tracks the point.
class SDTrackingPoint : public TrackingPoint {
public:
    // TrackingPoint's defaults (among them the 10 x 10 gradientTemplate), no map point.
    SDTrackingPoint();
    // TrackingPoint's defaults, a weak reference to the map point's data record (none for a
    // placeholder) and the handle's index.
    explicit SDTrackingPoint(const MapPoint& mapPoint);
    ~SDTrackingPoint() override;
    SDTrackingPoint(const SDTrackingPoint&) = delete;
    SDTrackingPoint& operator=(const SDTrackingPoint&) = delete;

    // Appends a copy of `descriptor` to measDescriptors under descriptorMutex.
    void addMeasDescriptor(const DescriptorWithWorldPos& descriptor);
    // Copies measDescriptors under descriptorMutex into the first entries of `out` and returns
    // their number. `out` only grows, so a caller that keeps it copies without allocating once
    // it has held as many descriptors of the same length.
    std::size_t copyMeasDescriptors(std::vector<DescriptorWithWorldPos>& out) const;
    // (scaleFactorX, scaleFactorY).
    virtual TooN::Vector<2, float> getScaleFactors() const;

    // Copies found, isInlier, pixFound, sceneLevel, scoreStrength, scoreCloseToBoundary,
    // scoreTracking, scoreDistribution, scoreReprojError, trackingCount, trackingRegressionCount,
    // scaleFactorX and scaleFactorY from `other`; nothing else (neither scoreTrackingCount nor
    // the descriptors).
    void copyTrackingInformation(const SDTrackingPoint& other);
    // Whether the map point's record is gone: the weak reference is empty or has expired. The
    // record's own `bad` flag is not looked at.
    bool isMapPointBad() const;
    bool isMapPointInitialized() const { return mapPointInitialized; }
    // A new handle on the map point's record while the record lives, with the index of the
    // handle the point was made from (the map's containers order points by index first: a handle
    // of another index would be another key there); a placeholder (MapPoint(nullptr)) once the
    // record has gone. The handle keeps the record alive for as long as it lives.
    MapPoint createAssociatedMapPoint() const;

    // First, beside the last fields of TrackingPoint (found, isInlier, isVisible, sceneLevel and
    // the two scores): a selection pass ranks and rejects thousands of points by these alone.
    // The point's position came from KLT tracking; a descriptor match clears it.
    bool trackedByKLT = false;
    bool mapPointInitialized = true;
    // Set while the point is a pose inlier of a tracker that extends the map; descriptor
    // matching retries such a point with its reference descriptor, and clears the flag when the
    // point stays unmatched.
    bool keepForMapping = false;
    // The view-angle test's normal and measurements on the same line, and the visibility test's
    // record with the measurements' lock on the next.
    TooN::Vector<3, float> normal = TooN::Zeros;
    // One entry per measurement of the map point in a local key frame.
    std::vector<DescriptorWithWorldPos> measDescriptors;
    std::weak_ptr<MapPointData> mapPointData;
    mutable std::mutex descriptorMutex;
    // The reference descriptor of spatial matching: the bytes of the feature the point last
    // matched, with the camera centre, rotation vector, level and orientation it is taken from.
    std::vector<unsigned char> matchDescriptor;
    TooN::Vector<3, float> matchDescriptorWorldPos = TooN::Zeros;
    TooN::Vector<3, float> matchDescriptorRotation = TooN::Zeros;
    std::int32_t matchDescriptorLevel = 0;
    float matchDescriptorAngle = 0.0f;
    // The reference that KLT verification compares against.
    TooN::Vector<3, float> verificationCameraCentre = TooN::Zeros;
    Layer<unsigned char> verificationPatch;
    TooN::SE3<float> verificationPose;
    std::int32_t verificationLevel = 0;
    std::int32_t mapPointIndex = 0;
    float scaleFactorX = 1.0f;
    float scaleFactorY = 1.0f;
    // Camera centre and level of the measured descriptor that matched last.
    TooN::Vector<3, float> matchCameraCentre = TooN::Zeros;
    std::int32_t matchLevel = 0;
};

}  // namespace ostrel
