#include "vision/mapping/mappers/ep_travimo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "vision/config/statistics/frame_data_entry.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/map/container/map_access.h"
#include "vision/mapping/mappers/map_records.h"
#include "vision/mapping/mappers/point_triangulation.h"
#include "vision/mapping/mappers/posed_pair_matching.h"
#include "vision/slam/init_result.h"
#include "vision/slam/points/sd_tracking_point_manager.h"

namespace ostrel {

namespace {

// Counts one queued or running addition from its request until its run ends, or until the pool
// drops it unrun (the callable, and with it the ticket, goes then).
class AdditionTicket {
public:
    explicit AdditionTicket(std::atomic<int>& count) : count_(count) { count_.fetch_add(1, std::memory_order_acq_rel); }
    ~AdditionTicket() { count_.fetch_sub(1, std::memory_order_acq_rel); }
    AdditionTicket(const AdditionTicket&) = delete;
    AdditionTicket& operator=(const AdditionTicket&) = delete;

private:
    std::atomic<int>& count_;
};


}  // namespace

EPTravimo::EPTravimo(Map& map, SDTrackingPointManager* manager, bool synchronous, long ownerId)
    : map_(map), manager_(manager), trackerId_(ownerId), tasks_(synchronous) {}

EPTravimo::~EPTravimo() { tasks_.close(); }

// ---- requests ----

void EPTravimo::initActiveMap(InitResult& result) {
    if (result.type != 5) resetAndStopMapping();
    {
        const std::lock_guard<std::mutex> lock(mappingMutex_);
        // A generic result's key frames are placed in the kept map's coordinates already.
        if (usesExternalPose() && result.type != 5) {
            for (auto* keyFrame : {&result.keyFrame, &result.secondKeyFrame}) {
                if (*keyFrame && hasUsableExternalPose(**keyFrame))
                    (*keyFrame)->setCamFromWorld((*keyFrame)->getExternalPose());
            }
        }
        placeInitResult(map_, result);
    }
    refreshMapInfo();
}

bool EPTravimo::requestAddKeyFrame(KeyFrame& keyFrame) {
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return false;
    if (!acceptAddKeyframe()) return false;
    auto ticket = std::make_shared<AdditionTicket>(pendingAdditions_);
    KeyFrame held = keyFrame;
    tasks_.enqueue("ADD KEYFRAME", [this, held, ticket]() mutable {
        // The worker keeps its last callable until it takes the next task: the count goes with
        // the run, not with the callable.
        const auto running = std::move(ticket);
        addKeyFrame(held);
    });
    return true;
}

void EPTravimo::requestUpdateSlidingWindow(const TooN::SE3<float>& pose) {
    if (manager_ == nullptr) return;
    // On the tracker's thread, never as a task: the refresh rewrites the tracking points (world
    // positions, measured descriptors, scores) that the tracker's next selection reads.
    manager_->updateLocalTrackingPoints(pose);
}

void EPTravimo::resetAndStopMapping() {
    tasks_.stop();
    const std::lock_guard<std::mutex> lock(mappingMutex_);
    {
        const std::lock_guard<std::mutex> infoLock(infoMutex_);
        info_ = CachedMapInfo{};
    }
    keyFramesAdded_.store(0);
    pointsCreated_.store(0);
}

// ---- map information ----

void EPTravimo::refreshMapInfo() {
    CachedMapInfo fresh = snapshotMapInfo(map_);
    {
        const std::lock_guard<std::mutex> lock(infoMutex_);
        info_ = fresh;
    }
    MapInfoCallback callback;
    {
        const std::lock_guard<std::mutex> lock(callbackMutex_);
        callback = mapInfoCallback_;
    }
    if (callback) callback(fresh);
}

void EPTravimo::setMapInfoCallback(MapInfoCallback callback) {
    MapInfoCallback previous;
    const std::lock_guard<std::mutex> lock(callbackMutex_);
    previous = std::exchange(mapInfoCallback_, std::move(callback));
}

void EPTravimo::getMapInfo(CachedMapInfo& out) const {
    const std::lock_guard<std::mutex> lock(infoMutex_);
    out = info_;
}

void EPTravimo::getPointCloud(std::vector<PointXYZ>& out) const {
    const std::lock_guard<std::mutex> lock(infoMutex_);
    out = info_.pointCloud;
}

std::vector<std::shared_ptr<KeyFrame>> EPTravimo::cachedKeyFrames() const {
    const std::lock_guard<std::mutex> lock(infoMutex_);
    return info_.keyFrames;
}

std::string EPTravimo::statisticsLine() const {
    int keyFrames = 0, points = 0;
    {
        const std::lock_guard<std::mutex> lock(infoMutex_);
        keyFrames = info_.keyFrameCount;
        points = info_.pointCount;
    }
    std::ostringstream line;
    line << " keyframes: " << keyFrames << " points: " << points << " added: " << keyFramesAdded_.load()
         << " new points: " << pointsCreated_.load();
    return line.str();
}

void EPTravimo::updateInternalStats(InternalStats& /*stats*/) {
    stats::FrameDataEntry::_userMessage += statisticsLine();
}

// ---- key-frame addition ----

bool EPTravimo::addKeyFrame(KeyFrame keyFrame) {
    if (keyFrame.get() == nullptr || keyFrame->levels.empty()) return false;
    addUnderLock(keyFrame);
    // Outside the mapping mutex: the callback may ask the mapper for its information.
    refreshMapInfo();
    return true;
}

void EPTravimo::addUnderLock(KeyFrame& keyFrame) {
    const std::lock_guard<std::mutex> lock(mappingMutex_);
    if (usesExternalPose() && hasUsableExternalPose(keyFrame)) keyFrame.setCamFromWorld(keyFrame.getExternalPose());
    std::vector<KeyFrame> neighbours;
    {
        MapWriter writer(map_);
        const std::vector<KeyFrame> closest =
            map_.getClosestKeyFrames(keyFrame.getCamFromWorld(), static_cast<unsigned long>(kNeighbourCount));
        writer.addKeyFrame(keyFrame);
        const TooN::Vector<3, float> centre = cameraCentre(keyFrame.getCamFromWorld());
        for (const KeyFrame& k : closest) {
            if (k == keyFrame) continue;
            const TooN::Vector<3, float> d = cameraCentre(k.getCamFromWorld()) - centre;
            if (std::sqrt(d * d) >= kMinBaseline) neighbours.push_back(k);
        }
    }
    std::vector<bool> taken(keyFrame->featurePoints.size(), false);
    int created = 0;
    for (const KeyFrame& neighbour : neighbours) created += matchAndTriangulate(keyFrame, neighbour, taken);
    {
        MapWriter writer(map_);
        std::vector<MeasurementTuple> own;
        if (map_.hasKeyFrame(keyFrame)) {
            for (const auto& [point, m] : map_.getMeasurements(keyFrame)) own.emplace_back(keyFrame, point, m);
        }
        if (!own.empty()) keyFrame.refreshSceneDepth(own);
        writer.updateMapScale();
        writer.incrementUpdateCounter();
    }
    keyFramesAdded_.fetch_add(1);
    pointsCreated_.fetch_add(created);
}

int EPTravimo::matchAndTriangulate(const KeyFrame& keyFrame, const KeyFrame& neighbour, std::vector<bool>& taken) {
    if (taken.size() != keyFrame->featurePoints.size()) return 0;
    // The map points the neighbour measures, by the position of the feature that measures them,
    // and those the key frame measures already (a point takes one measurement per key frame).
    std::map<std::pair<float, float>, MapPoint> measuredThere;
    std::set<const MapPointData*> measuredHere;
    {
        MapReader reader(map_);
        if (reader.hasKeyFrame(keyFrame)) {
            for (const auto& [point, m] : reader.getMeasurements(keyFrame)) measuredHere.insert(point.get());
        }
        if (reader.hasKeyFrame(neighbour)) {
            for (const auto& [point, m] : reader.getMeasurements(neighbour)) {
                if (point.get() != nullptr && !point->bad) measuredThere.emplace(positionKey(m.rootPos), point);
            }
        }
    }

    std::vector<MapPoint> created;
    std::vector<MeasurementTuple> measurements;
    std::vector<std::pair<MapPoint, Refinement>> refined;
    {
        const MapReader reader(map_);
        for (const PosedMatch& match : matchPosedPair(keyFrame, neighbour, settings_, &taken)) {
            const FeaturePoint& a = *keyFrame->featurePoints[static_cast<std::size_t>(match.first)];
            const FeaturePoint& b = *neighbour->featurePoints[static_cast<std::size_t>(match.second)];
            const auto existing = measuredThere.find(positionKey(b.coordsPixel));
            if (existing != measuredThere.end()) {
                const MapPoint& point = existing->second;
                if (measuredHere.count(point.get()) != 0) continue;
                const std::optional<Refinement> better = refineWith(point, keyFrame, match.first);
                const auto& w = point.getWorldPos();
                if (!better && !reprojectsOnFeature(keyFrame, match.first,
                                                    TooN::makeVector(double{w[0]}, double{w[1]}, double{w[2]}), settings_))
                    continue;
                if (better) refined.emplace_back(point, *better);
                measuredHere.insert(point.get());
                measurements.emplace_back(keyFrame, point, featureMeasurement(a));
            } else {
                double parallax = 0.0;
                const auto X = triangulatePosedMatch(keyFrame, neighbour, match, settings_, &parallax);
                if (!X) continue;
                MapPoint point;
                point.setWorldPos(TooN::makeVector(static_cast<float>((*X)[0]), static_cast<float>((*X)[1]),
                                                   static_cast<float>((*X)[2])));
                point.initialize(a.level, static_cast<float>(a.response));
                point->isInitialized = true;
                point->descriptor = a.descriptor;
                point->orientation = static_cast<float>(a.angle);
                point->maxParallax = static_cast<float>(parallax);
                created.push_back(point);
                measurements.emplace_back(keyFrame, point, featureMeasurement(a));
                measurements.emplace_back(neighbour, point, featureMeasurement(b));
            }
            taken[static_cast<std::size_t>(match.first)] = true;
        }
    }
    if (measurements.empty()) return 0;
    MapWriter writer(map_);
    for (auto& [point, refinement] : refined) {
        point.setWorldPos(refinement.position);
        point->maxParallax = refinement.parallax;
    }
    writer.addPoints(created);
    writer.addMeasurements(measurements);
    return static_cast<int>(created.size());
}

std::optional<EPTravimo::Refinement> EPTravimo::refineWith(const MapPoint& point, const KeyFrame& keyFrame,
                                                           int feature) const {
    if (!map_.hasMapPoint(point)) return std::nullopt;
    const auto& measured = map_.getMeasurements(point);
    const TooN::SE3<float>& pose = keyFrame.getCamFromWorld();
    const auto& w = point.getWorldPos();
    const TooN::Vector<3, double> old = TooN::makeVector(double{w[0]}, double{w[1]}, double{w[2]});
    // The measuring key frame that sees the point under the widest angle from the new one.
    const KeyFrame* widest = nullptr;
    const Measurement* widestMeasurement = nullptr;
    double widestParallax = 0.0;
    for (const auto& [frame, m] : measured) {
        const double parallax = parallaxDegrees(frame.getCamFromWorld(), pose, old);
        if (parallax > widestParallax) {
            widestParallax = parallax;
            widest = &frame;
            widestMeasurement = &m;
        }
    }
    if (widest == nullptr || !(widestParallax > point->maxParallax)) return std::nullopt;
    const FeaturePoint& f = *keyFrame->featurePoints[static_cast<std::size_t>(feature)];
    const auto X = triangulateMidpoint((*widest)->cameraModel, widest->getCamFromWorld(), widestMeasurement->rootPos,
                                       keyFrame->cameraModel, pose, f.coordsPixel);
    if (!X || !reprojectsOnFeature(keyFrame, feature, *X, settings_)) return std::nullopt;
    // The new position must agree with every measurement the point has.
    for (const auto& [frame, m] : measured) {
        const double s = levelScaleFactors(frame, m.level)[0];
        const double limit = settings_.reprojectionPixels * settings_.reprojectionPixels * s * s;
        if (!(squaredReprojectionError(frame->cameraModel, frame.getCamFromWorld(), *X, m.rootPos) <= limit))
            return std::nullopt;
    }
    Refinement refinement;
    refinement.position = TooN::makeVector(static_cast<float>((*X)[0]), static_cast<float>((*X)[1]),
                                           static_cast<float>((*X)[2]));
    refinement.parallax = static_cast<float>(parallaxDegrees(widest->getCamFromWorld(), pose, *X));
    return refinement;
}

}  // namespace ostrel
