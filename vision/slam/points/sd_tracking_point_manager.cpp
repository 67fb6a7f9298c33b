#include "vision/slam/points/sd_tracking_point_manager.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

#include "vision/imagetracking/pose_inertia_term.h"
#include "vision/map/container/map_access.h"

namespace ostrel {

namespace {

bool isBad(const MapPoint& point) { return point.get() == nullptr || point->bad; }

// Where a key frame's camera was and how it was turned, as its measured descriptors carry it.
struct CameraOfKeyFrame {
    TooN::Vector<3, float> centre;    // -R^T t
    TooN::Vector<3, float> rotation;  // rotation vector of R^T
    TooN::Matrix<2, 2, float> derivs;  // pixel derivative of the camera's lens model
};

CameraOfKeyFrame cameraOf(const KeyFrame& keyFrame) {
    const TooN::SE3<float>& camFromWorld = keyFrame.getCamFromWorld();
    const TooN::SO3<float> worldFromCam = camFromWorld.get_rotation().inverse();
    CameraOfKeyFrame camera;
    camera.centre = -(worldFromCam * camFromWorld.get_translation());
    camera.rotation = PoseInertiaTerm::rotationVector(worldFromCam);
    camera.derivs = keyFrame->cameraModel.selectedDistortionModel().getCameraDerivs();
    return camera;
}

// The seeds of a new tracking point from its map point, as the key frame that lists it first
// sees it.
std::shared_ptr<SDTrackingPoint> newTrackingPoint(const MapPoint& point, const CameraOfKeyFrame& camera) {
    auto trackingPoint = std::make_shared<SDTrackingPoint>(point);
    trackingPoint->sceneLevel = point.getSourceLevel();
    trackingPoint->interestPoint.response = point.getResponse();
    trackingPoint->camDerivs = camera.derivs;
    trackingPoint->normal = point.getNormalVector();
    return trackingPoint;
}

// The measured descriptors a rebuild gathers for one listed point. They start from the point's
// previous ones, taken out on its first visit and overwritten in place, so that a rebuild of a
// neighbourhood the point was in before allocates nothing for them; the point gets them back at
// the end of the rebuild, in one step under its descriptor mutex.
struct Gathered {
    std::vector<DescriptorWithWorldPos> descriptors;
    std::size_t used = 0;

    void add(const Measurement& measurement, const CameraOfKeyFrame& camera) {
        if (used == descriptors.size()) descriptors.emplace_back();
        DescriptorWithWorldPos& d = descriptors[used++];
        d.descriptor.assign(measurement.desc.begin(), measurement.desc.end());
        d.worldPos = camera.centre;
        d.rotation = camera.rotation;
        d.level = measurement.level;
        d.angle = measurement.orientation;
    }
};

// Each key frame's measurements come in the order of the points' indices, but the list gathers
// several key frames: it is put in the order of the points' indices as a whole, so that the
// selection, the matching and the pose estimates of a tracker are the same on the same input.
std::vector<std::uint32_t> pointOrder(const std::vector<std::int32_t>& indices) {
    std::vector<std::uint32_t> order(indices.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&indices](std::uint32_t a, std::uint32_t b) { return indices[a] < indices[b]; });
    return order;
}

// The points listed by one rebuild, by their map point's record: open addressing over at least
// twice as many slots as there are measurements to visit, so that a rebuild allocates once and
// finds a point in about one probe however many key frames measure it.
class ListedPoints {
public:
    explicit ListedPoints(std::size_t measurements) {
        std::size_t size = 16;
        while (size < 2 * measurements) size *= 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
    }

    // Where `record`'s point is listed (undefined on its first visit, which this call records).
    std::uint32_t& slotOf(const MapPointData* record, bool& first) {
        const std::uint64_t key = reinterpret_cast<std::uintptr_t>(record);
        std::size_t i = static_cast<std::size_t>((key >> 4) * 0x9E3779B97F4A7C15ull) & mask_;
        while (slots_[i].record != nullptr && slots_[i].record != record) i = (i + 1) & mask_;
        first = slots_[i].record == nullptr;
        slots_[i].record = record;
        return slots_[i].point;
    }

private:
    struct Slot {
        const MapPointData* record = nullptr;
        std::uint32_t point = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

SDTrackingPointManager::SDTrackingPointManager(Map& map) : map(map) {}

SDTrackingPointManager::~SDTrackingPointManager() = default;

unsigned long SDTrackingPointManager::nearbyKeyFrameCount() const {
    return trackMode == kObjectMapMode ? kNearbyKeyFramesObjectMap : kNearbyKeyFrames;
}

void SDTrackingPointManager::setCameraPose(const TooN::SE3<float>& pose) {
    const std::lock_guard<std::mutex> lock(updateMutex);
    cameraPose = pose;
}

TooN::SE3<float> SDTrackingPointManager::getCameraPose() const {
    const std::lock_guard<std::mutex> lock(updateMutex);
    return cameraPose;
}

s_set<KeyFrame> SDTrackingPointManager::getLocalKeyFrames() const {
    const std::lock_guard<std::mutex> lock(updateMutex);
    return localKeyFrames;
}

std::vector<std::shared_ptr<SDTrackingPoint>> SDTrackingPointManager::copyLocalTrackingPoints() const {
    const std::lock_guard<std::mutex> lock(listMutex);
    return localTrackingPoints;
}

std::vector<KeyFrame> SDTrackingPointManager::findClosestKeyframes() {
    const MapReader reader(map);
    return reader.getClosestKeyFrames(cameraPose, nearbyKeyFrameCount());
}

std::vector<KeyFrame> SDTrackingPointManager::findBestTrackedKeyFrames() {
    const MapReader reader(map);
    // Votes per key frame in key-frame order, so that the first of equal counts is the one of
    // the lowest index.
    std::map<KeyFrame, int, s_compare<KeyFrame>> votes;
    // Only this thread changes the list (under updateMutex, which the caller holds).
    for (const std::shared_ptr<SDTrackingPoint>& trackingPoint : localTrackingPoints) {
        if (!trackingPoint->isInlier) continue;
        const MapPoint point = trackingPoint->createAssociatedMapPoint();
        if (point.get() == nullptr) continue;
        if (point->bad) {
            badPointsSeen = true;
            continue;
        }
        if (!reader.hasMapPoint(point)) continue;
        for (const auto& [keyFrame, unused] : reader.getMeasurements(point)) ++votes[keyFrame];
    }
    const std::pair<const KeyFrame, int>* winner = nullptr;
    for (const auto& entry : votes)
        if (winner == nullptr || entry.second > winner->second) winner = &entry;
    if (winner == nullptr) return {};
    return reader.getCoVisibleKeyFrames(winner->first, nearbyKeyFrameCount(), true);
}

void SDTrackingPointManager::updateLocalTrackingPoints() {
    const std::lock_guard<std::mutex> lock(updateMutex);
    refreshAroundCameraPose();
}

void SDTrackingPointManager::updateLocalTrackingPoints(const TooN::SE3<float>& pose) {
    const std::lock_guard<std::mutex> lock(updateMutex);
    cameraPose = pose;
    refreshAroundCameraPose();
}

void SDTrackingPointManager::refreshAroundCameraPose() {
    s_set<KeyFrame> nearby;
    for (const KeyFrame& keyFrame : findClosestKeyframes()) nearby.insert(keyFrame);
    for (const KeyFrame& keyFrame : findBestTrackedKeyFrames()) nearby.insert(keyFrame);
    replaceLocalKeyFrames(std::move(nearby));
}

void SDTrackingPointManager::updateToTrackingPointsOfFullMap() {
    const std::lock_guard<std::mutex> lock(updateMutex);
    const MapReader reader(map);
    s_set<KeyFrame> all(reader.getKeyFrames().begin(), reader.getKeyFrames().end());
    replaceLocalKeyFrames(std::move(all));
}

void SDTrackingPointManager::replaceLocalKeyFrames(s_set<KeyFrame> keyFrames) {
    // The same key frames of a map that changed since (a mapper's adjustment moved the points,
    // or added points to them) are built again: the listed points copy the positions.
    const std::int32_t counter = MapReader(map).getUpdateCounter();
    if (keyFrames == localKeyFrames && builtAtUpdate_ && *builtAtUpdate_ == counter) return;
    localKeyFrames = std::move(keyFrames);
    updateLocalTrackingPointsInternal();
}

void SDTrackingPointManager::updateLocalTrackingPointsInternal() {
    const MapReader reader(map);
    builtAtUpdate_ = reader.getUpdateCounter();
    if (badPointsSeen.exchange(false)) {
        const std::lock_guard<std::mutex> lock(cacheMutex);
        eraseBadCacheEntries();
    }

    std::size_t measurements = 0;
    for (const KeyFrame& keyFrame : localKeyFrames)
        if (reader.hasKeyFrame(keyFrame)) measurements += reader.getMeasurements(keyFrame).size();
    std::vector<std::shared_ptr<SDTrackingPoint>> list;
    std::vector<Gathered> gathered;
    std::vector<std::int32_t> indices;
    list.reserve(measurements);
    gathered.reserve(measurements);
    indices.reserve(measurements);
    // A point measured in several key frames is listed once, whichever handle each key frame
    // holds of it.
    ListedPoints listed(measurements);
    float maxResponse = std::numeric_limits<float>::min();

    for (const KeyFrame& keyFrame : localKeyFrames) {
        if (!reader.hasKeyFrame(keyFrame)) continue;
        const CameraOfKeyFrame camera = cameraOf(keyFrame);
        // One key frame's points at a time under the cache mutex: mapping threads wait at most
        // that long for a lookup.
        const std::lock_guard<std::mutex> cacheLock(cacheMutex);
        for (const auto& [point, measurement] : reader.getMeasurements(keyFrame)) {
            if (isBad(point)) continue;
            bool first = false;
            std::uint32_t& at = listed.slotOf(point.get(), first);
            if (first) {
                std::shared_ptr<SDTrackingPoint>& cached = trackingPointCache[point];
                if (!cached) cached = newTrackingPoint(point, camera);
                std::shared_ptr<SDTrackingPoint> trackingPoint = cached;
                trackingPoint->mapPointInitialized = point->isInitialized;
                gathered.emplace_back();
                {
                    const std::lock_guard<std::mutex> lock(trackingPoint->descriptorMutex);
                    gathered.back().descriptors.swap(trackingPoint->measDescriptors);
                }
                trackingPoint->worldPos = point.getWorldPos();
                if (point.getResponse() > maxResponse) maxResponse = point.getResponse();
                at = static_cast<std::uint32_t>(list.size());
                list.push_back(std::move(trackingPoint));
                indices.push_back(point.index);
            }
            gathered[at].add(measurement, camera);
        }
    }
    std::vector<std::shared_ptr<SDTrackingPoint>> ordered;
    ordered.reserve(list.size());
    for (const std::uint32_t i : pointOrder(indices)) {
        SDTrackingPoint& p = *list[i];
        std::vector<DescriptorWithWorldPos>& descriptors = gathered[i].descriptors;
        descriptors.resize(gathered[i].used);
        {
            const std::lock_guard<std::mutex> lock(p.descriptorMutex);
            // Whatever another thread added meanwhile stays, after the gathered ones.
            std::move(p.measDescriptors.begin(), p.measDescriptors.end(), std::back_inserter(descriptors));
            p.measDescriptors.swap(descriptors);
        }
        p.scoreStrength = p.interestPoint.response / maxResponse;
        ordered.push_back(std::move(list[i]));
    }
    list.swap(ordered);

    {
        const std::lock_guard<std::mutex> lock(listMutex);
        localTrackingPoints.swap(list);
    }
    // The old list (now in `list`) is released here, outside the lock.
}

void SDTrackingPointManager::resetAllTrackingPoints() {
    const std::lock_guard<std::mutex> update(updateMutex);
    const MapReader reader(map);
    const std::lock_guard<std::mutex> lock(cacheMutex);
    for (const MapPoint& point : reader.getPoints()) {
        const auto cached = trackingPointCache.find(point);
        if (cached == trackingPointCache.end() || !cached->second) continue;
        SDTrackingPoint& p = *cached->second;
        p.inlierCount = 0;
        p.outlierCount = 0;
        p.covError = TooN::Zeros;
        p.isInlier = false;
        p.found = false;
        p.keepForMapping = false;
        p.trackedByKLT = false;
        p.scoreCloseToBoundary = 0.0;
        p.scoreTrackingCount = 0.0;
        p.scoreTracking = 0.0;
        p.scoreDistribution = 0.0;
        p.scoreReprojError = 0.0;
        p.trackingCount = 0;
        p.trackingRegressionCount = 0;
        p.trackingConfidence = 0.0;
        if (const std::shared_ptr<MapPointData> record = p.mapPointData.lock()) {
            p.sceneLevel = record->sourceLevel;
            p.interestPoint.response = record->response;
        }
    }
}

std::shared_ptr<SDTrackingPoint> SDTrackingPointManager::getTrackingPointForMapPoint(const MapPoint& mapPoint) {
    const std::lock_guard<std::mutex> lock(cacheMutex);
    const auto cached = trackingPointCache.find(mapPoint);
    return cached == trackingPointCache.end() ? nullptr : cached->second;
}

void SDTrackingPointManager::cleanupCachedMapPoints() {
    const std::lock_guard<std::mutex> lock(cacheMutex);
    eraseBadCacheEntries();
    badPointsSeen = false;
}

void SDTrackingPointManager::eraseBadCacheEntries() {
    for (auto entry = trackingPointCache.begin(); entry != trackingPointCache.end();) {
        if (isBad(entry->first))
            entry = trackingPointCache.erase(entry);
        else
            ++entry;
    }
}

}  // namespace ostrel
