// The descriptor SLAM tracker's outputs besides the pose: key frames for the mapper from point
// coverage and inlier counts, the target state, the host's orientation before tracking, and the
// statistics pass.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "vision/config/statistics/internal_stats.h"
#include "vision/imagetracking/patch/pose_homography.h"
#include "vision/map/container/map_access.h"
#include "vision/slam/tracking/slam_descriptor_tracker.h"
#include "vision/slam/tracking/tracker_statistics.h"

namespace ostrel {

namespace {

using Matrix4 = TooN::Matrix<4, 4, float>;

Matrix4 toMatrix(const TooN::SE3<float>& pose) {
    Matrix4 m = TooN::Identity;
    const TooN::Matrix<3, 3, float>& R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = R(r, c);
        m(r, 3) = t[r];
    }
    return m;
}

void store(const Matrix4& m, std::array<float, 16>& out) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[static_cast<std::size_t>(c * 4 + r)] = m(r, c);
}

TooN::Vector<3, float> normalised(const TooN::Vector<3, float>& v) {
    const float n = std::sqrt(v * v);
    return n > 0.0f ? v / n : v;
}

}  // namespace

// ---- coverage and key frames ----

void SlamDescriptorTracker::fillCoverageMap(const Points& points) {
    const int w = coverageMap.width, h = coverageMap.height;
    if (w <= 0 || h <= 0 || coverageMap.data == nullptr) return;
    for (const auto& p : points) {
        if (!p->found) continue;
        const float x = p->pixFound[0] * coverageScaleX, y = p->pixFound[1] * coverageScaleY;
        // A position outside the image (or not a number) adds nothing.
        if (!(x >= 0.0f && y >= 0.0f && x < static_cast<float>(w) && y < static_cast<float>(h))) continue;
        const int cx = static_cast<int>(x), cy = static_cast<int>(y);
        for (int yy = std::max(cy - 1, 0); yy <= std::min(cy + 1, h - 1); ++yy)
            for (int xx = std::max(cx - 1, 0); xx <= std::min(cx + 1, w - 1); ++xx) *coverageMap.ptr(xx, yy) += 1;
        *coverageMap.ptr(cx, cy) += 1;
    }
}

float SlamDescriptorTracker::checkPointCoverage2(const KeyFrame& frame) const {
    const int w = coverageMap.width, h = coverageMap.height;
    if (w <= 0 || h <= 0 || coverageMap.data == nullptr || frame.get() == nullptr) return 0.0f;
    std::vector<unsigned char> counted(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (const auto& feature : frame->featurePoints) {
        if (!feature) continue;
        const float fx = feature->coordsPixel[0] * coverageScaleX, fy = feature->coordsPixel[1] * coverageScaleY;
        if (!std::isfinite(fx) || !std::isfinite(fy)) continue;
        const int cx = std::clamp(static_cast<int>(std::clamp(fx, -1.0f, static_cast<float>(w))), 0, w - 1);
        const int cy = std::clamp(static_cast<int>(std::clamp(fy, -1.0f, static_cast<float>(h))), 0, h - 1);
        if (*coverageMap.ptr(cx, cy) <= 1) counted[static_cast<std::size_t>(cy * w + cx)] = 1;
    }
    const auto uncovered = std::count(counted.begin(), counted.end(), 1);
    return static_cast<float>(uncovered) / static_cast<float>(w * h);
}

void SlamDescriptorTracker::checkAddKeyFrame(KeyFrame& frame) {
    const float uncovered = checkPointCoverage2(frame);
    const auto& c = counters;
    const int fineInliers = c[0] + c[1] + c[4] + c[5];
    const int coarseInliers = c[2] + c[3] + c[6] + c[7];
    const bool mapInfo = mapper.mapInfoInitialized.load(std::memory_order_acquire);
    const int keyFrames = mapper.cachedKeyFrameCount.load(std::memory_order_acquire);
    if (!mapInfo && !fineTracked) return;
    // A pose the pictures have not borne out since flow was refused: points made from it would
    // stand where the camera was not.
    if (flowHold > 0) return;
    // Nor from the frames of a start where the map was found again, until the start has settled
    // (the frames it is reported tracked from): a key frame taken at a pose the frames after it
    // do not bear out builds the map anew around it (found again 16 % of the scene's depth off,
    // a key frame on the first frame kept the whole way back off).
    if (foundAgain && settleCount <= 3) return;
    if (uncovered > 0.1f && !mapInfo) {
        frame.setCamFromWorld(currentPose);
        mapper.requestAddKeyFrame(frame);
    }
    if (fineInliers < 30 || coarseInliers < 30 || uncovered > 0.15f || (trackMode == kInstantMode && keyFrames < 2)) {
        frame.setCamFromWorld(currentPose);
        mapper.requestAddKeyFrame(frame);
    }
}

bool SlamDescriptorTracker::checkPointCoverage(const KeyFrame& frame) const {
    if (frame.get() == nullptr) return false;
    const float width = static_cast<float>(frame->cameraModel.cameraWidth);
    const float height = static_cast<float>(frame->cameraModel.cameraHeight);
    float left = std::numeric_limits<float>::max(), top = left;
    float right = -left, bottom = -left;
    for (const auto& p : trackingPoints) {
        if (!p->isInlier) continue;
        left = std::min(left, p->pixFound[0]);
        right = std::max(right, p->pixFound[0]);
        top = std::min(top, p->pixFound[1]);
        bottom = std::max(bottom, p->pixFound[1]);
    }
    if (left > right) left = right = width / 2.0f, top = bottom = height / 2.0f;
    const float smaller = std::min(width, height);
    const float margin = smaller / 20.0f;
    const float dx = (left + right) / 2.0f - width / 2.0f, dy = (top + bottom) / 2.0f - height / 2.0f;
    const float B = std::sqrt(dx * dx + dy * dy);
    const auto sideScore = [](float d, float G) {
        const float d2 = d * d;
        const float e = d2 <= G ? 1.0f - d2 / G : 0.0f;
        return 1.0f - e * e;
    };
    const float GX = width * width / 25.0f, GY = height * height / 25.0f;
    float score = 0.0f;
    for (const auto& feature : frame->featurePoints) {
        if (!feature) continue;
        const float x = feature->coordsPixel[0], y = feature->coordsPixel[1];
        if (x < left - margin) score += sideScore(left - margin - x, GX);
        if (x > right + margin) score += sideScore(x - right - margin, GX);
        if (y < top - margin) score += sideScore(top - margin - y, GY);
        if (y > bottom + margin) score += sideScore(y - bottom - margin, GY);
    }
    std::cout << "  | BBCen Dist:      " << B << "  ( > " << smaller / 3.0f << " )" << std::endl;
    std::cout << "  | - outSide score: " << score << "  ( > 2 )" << std::endl;
    return B > smaller / 3.0f && score > 2.0f;
}

// ---- target state ----

void SlamDescriptorTracker::updateTargetState(KeyFrame& frame) {
    if (!trackingActive) {
        settleCount = 0;
        targetState.quality = -1;
        targetState.isTracked = false;
        return;
    }
    if (settleCount <= 3) settleCount += 1;
    // A frame whose fine stage failed carries the pose of the coarse stage alone: a few points of
    // the coarsest levels, off by up to a tenth of the scene's depth on a fast turn of a map grown
    // live, and on a fast swing past a stored object map (a cup of descriptors alone) 13 to 51 %
    // of the object's size while its fine stage failed frame after frame. The tracker goes on
    // from it, and the state says what it is (code 0, coarse only), but it does not report the
    // target as tracked on it.
    const bool coarseOnly = !firstRun && trackingState == 0;
    // Nor on a frame held after refused flow (flowHold): the pose may be carried off still.
    targetState.isTracked = targetState.isRecognized = settleCount > 3 && !coarseOnly && flowHold == 0;
    targetState.targetName = mapName;
    targetState.quality = trackingState;
    targetState.serialNumber = trackerId;
    targetState.extended = extendMap;
    if (extendMap) {
        targetState.targetWidth = targetSize[0];
        targetState.targetHeight = targetSize[1];
    }
    const MapScales scales = trackMode == kObjectMapMode ? mapScales : mapper.getMapScales();
    targetState.boundingBox[0] = TooN::makeVector(static_cast<float>(scales.xMin), static_cast<float>(scales.yMin),
                                                  static_cast<float>(scales.zMin));
    targetState.boundingBox[1] = TooN::makeVector(static_cast<float>(scales.xMax), static_cast<float>(scales.yMax),
                                                  static_cast<float>(scales.zMax));

    const bool external = frame.get() != nullptr && frame.hasExternalPose();
    if (trackMode == kObjectMapMode && external) updateScaleAndTargetPose(frame);
    const Matrix4 T = toMatrix(currentPose);
    const Matrix4 I = TooN::Identity;
    Matrix4 first = T, second = I;
    if (trackMode == kFixedOffsetMode) {
        const Matrix4 M = toMatrix(flatTargetTransform());
        first = external ? toMatrix(frame.getExternalPose().inverse()) * T * M : T * M;
        second = external ? toMatrix(frame.getExternalPose()) : I;
    } else if (external) {
        first = toMatrix(frame.getExternalPose().inverse()) * T;
        second = toMatrix(frame.getExternalPose());
    } else if (trackMode == kInstantMode || trackMode == kInstantExtendedMode) {
        first = I;
        second = T;
    }
    store(first, targetState.targetMatrix);
    store(second, targetState.cameraMatrix);
}

void SlamDescriptorTracker::updateOrientation(float* m) {
    if (m == nullptr) return;
    if (trackMode != kInstantMode && trackMode != kInstantExtendedMode) return;
    if (trackingActive || m[0] == 0.0f) return;
    const TooN::Vector<3, float> r0 = TooN::makeVector(m[0], m[1], m[2]);
    const TooN::Vector<3, float> r1 = TooN::makeVector(m[4], m[5], m[6]);
    const TooN::Vector<3, float> r2 = TooN::makeVector(m[8], m[9], m[10]);
    const TooN::Vector<3, float> u0 = normalised(r0);
    const TooN::Vector<3, float> u1 = normalised(r1 - (u0 * r1) * u0);
    const TooN::Vector<3, float> r2a = r2 - (u0 * r2) * u0;
    const TooN::Vector<3, float> u2 = normalised(r2a - (u1 * r2a) * u1);
    Matrix4 T = TooN::Identity;
    T[0].slice<0, 3>() = u0;
    T[1].slice<0, 3>() = u1;
    T[2].slice<0, 3>() = u2;
    T(0, 3) = m[3];
    T(1, 3) = m[7];
    T(2, 3) = m[11];
    const KeyFrame& frame = firstRun ? referenceKeyFrame : lastFrame;
    if (frame.get() != nullptr && frame.hasExternalPose()) {
        store(toMatrix(frame.getExternalPose().inverse()) * T, targetState.targetMatrix);
        store(toMatrix(frame.getExternalPose()), targetState.cameraMatrix);
    } else {
        store(TooN::Identity, targetState.targetMatrix);
        store(T, targetState.cameraMatrix);
    }
}

// ---- statistics ----

void SlamDescriptorTracker::updateInternalStats(InternalStats& stats) {
    stats::TargetStats_3d* const recorded = beginTargetRecord(stats, uniqueTargetName, trackerId, currentPose);
    if (recorded == nullptr) return;
    stats::TargetStats_3d& record = *recorded;
    const std::string key = uniqueTargetName + std::to_string(trackerId);
    record.curTrackerRuntime = trackerTime;
    record.curMappingRuntime = mappingRuntime;

    mapper.updateInternalStats(stats);

    std::vector<stats::TrackPoint_2d> points;
    points.reserve(trackingPoints.size());
    int found = 0;
    for (const auto& p : trackingPoints) {
        stats::TrackPoint_2d point;
        point.modelPointIndex = static_cast<int>(stats.frameData.size()) - 1;
        const TooN::Vector<2, float>& at = p->found ? p->pixFound : p->pixProjected;
        point.x = at[0];
        point.y = at[1];
        point.sceneLevel = p->sceneLevel;
        point.found = p->found;
        point.isInlier = p->isInlier;
        points.push_back(point);
        found += p->found ? 1 : 0;
    }
    stats::TargetStats::setTrackPoints(key, std::move(points));

    const auto& c = counters;
    int* attempted[4] = {&record.curAttemptedLvl0, &record.curAttemptedLvl1, &record.curAttemptedLvl2,
                         &record.curAttemptedLvl3};
    int* foundAt[4] = {&record.curFoundLvl0, &record.curFoundLvl1, &record.curFoundLvl2, &record.curFoundLvl3};
    int* inliers[4] = {&record.curInlierLvl0, &record.curInlierLvl1, &record.curInlierLvl2, &record.curInlierLvl3};
    for (int l = 0; l < 4; ++l) {
        *attempted[l] = c[24 + l];
        *foundAt[l] = c[20 + l] + c[16 + l];
        *inliers[l] = c[12 + l] + c[8 + l];
    }
    stats::FrameDataEntry::_userMessage = trackingActive ? debugMessage : "Tracking lost";
    record.curTrackingQuality3d = !trackingActive ? 0 : (found < 21 ? 1 : 2);
    record.curTrackingQuality = record.curTrackingQuality3d;
    record.curValid = trackingActive ? 1 : 0;

    ensureReferenceEntry(stats, mapName, map);
}

}  // namespace ostrel
