#include "vision/imagetracking/tracker_base.h"

namespace ostrel {

TrackerBase::~TrackerBase() = default;

void TrackerBase::stopExtendedTracking() {}

void TrackerBase::updateAlignmentPose(const TooN::SE3<float>&) {}

void TrackerBase::registerMapInfoCallback(MapInfoCallback) {}

void TrackerBase::prepareForNextFrame(const Layer<unsigned char>&) {}

void TrackerBase::pauseRender() {}

void TrackerBase::resumeRender() {}

std::uint32_t* TrackerBase::getTrackerProperties() { return &properties_; }

void TrackerBase::getPointCloud(std::vector<PointXYZ>&) {}

}  // namespace ostrel
