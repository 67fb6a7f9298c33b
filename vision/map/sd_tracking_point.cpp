#include "vision/map/sd_tracking_point.h"

#include <utility>

#include "vision/map/map_point.h"

namespace ostrel {

SDTrackingPoint::SDTrackingPoint() = default;

SDTrackingPoint::SDTrackingPoint(const MapPoint& mapPoint)
    : mapPointData(mapPoint.sharedRecord()), mapPointIndex(mapPoint.index) {}

SDTrackingPoint::~SDTrackingPoint() = default;

void SDTrackingPoint::addMeasDescriptor(const DescriptorWithWorldPos& descriptor) {
    const std::lock_guard<std::mutex> lock(descriptorMutex);
    measDescriptors.push_back(descriptor);
}

std::size_t SDTrackingPoint::copyMeasDescriptors(std::vector<DescriptorWithWorldPos>& out) const {
    const std::lock_guard<std::mutex> lock(descriptorMutex);
    if (out.size() < measDescriptors.size()) out.resize(measDescriptors.size());
    for (std::size_t i = 0; i < measDescriptors.size(); ++i) {
        // Element-wise, so the bytes land in storage `out` already holds.
        const DescriptorWithWorldPos& from = measDescriptors[i];
        DescriptorWithWorldPos& to = out[i];
        to.descriptor.assign(from.descriptor.begin(), from.descriptor.end());
        to.worldPos = from.worldPos;
        to.rotation = from.rotation;
        to.level = from.level;
        to.angle = from.angle;
    }
    return measDescriptors.size();
}

TooN::Vector<2, float> SDTrackingPoint::getScaleFactors() const {
    return TooN::makeVector(scaleFactorX, scaleFactorY);
}

void SDTrackingPoint::copyTrackingInformation(const SDTrackingPoint& other) {
    found = other.found;
    isInlier = other.isInlier;
    pixFound = other.pixFound;
    sceneLevel = other.sceneLevel;
    scoreStrength = other.scoreStrength;
    scoreCloseToBoundary = other.scoreCloseToBoundary;
    scoreTracking = other.scoreTracking;
    scoreDistribution = other.scoreDistribution;
    scoreReprojError = other.scoreReprojError;
    trackingCount = other.trackingCount;
    trackingRegressionCount = other.trackingRegressionCount;
    scaleFactorX = other.scaleFactorX;
    scaleFactorY = other.scaleFactorY;
}

bool SDTrackingPoint::isMapPointBad() const { return mapPointData.expired(); }

MapPoint SDTrackingPoint::createAssociatedMapPoint() const {
    std::shared_ptr<MapPointData> record = mapPointData.lock();
    if (!record) return MapPoint(nullptr);
    MapPoint handle(std::move(record));
    handle.index = mapPointIndex;
    return handle;
}

}  // namespace ostrel
