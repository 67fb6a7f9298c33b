#include "sdk/plugins/image_tracker_internal.h"

#include <cmath>
#include <functional>
#include <utility>

#include "sdk/plugins/image_target_geometry.h"
#include "sdk/runtime/tracking_info.h"

namespace norvaso::universal_sdk {

namespace {

// Whole millimetres of a value, or false when it has none that fits an int (not finite, or
// out of range): such a report is skipped rather than made up.
bool wholeMillimetres(float value, int& whole) {
    if (!std::isfinite(value) || value >= 2147483648.0f || value < -2147483648.0f) return false;
    whole = static_cast<int>(value);
    return true;
}

float inFullTurn(float degrees) {
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

sdk::CameraRenderingParameters lostFrameParameters() {
    return {0.0f, sdk::CameraPosition::Back};
}

}  // namespace

std::size_t ImageTrackerInternal::PairKeyHash::operator()(const PairKeyView& key) const {
    std::size_t seed = std::hash<std::string_view>{}(key.firstTargetName);
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<std::string_view>{}(key.secondTargetName));
    mix(std::hash<std::int64_t>{}(key.firstUniqueId));
    mix(std::hash<std::int64_t>{}(key.secondUniqueId));
    return seed;
}

std::size_t ImageTrackerInternal::PairKeyHash::operator()(const PairKey& key) const {
    return (*this)(PairKeyEqual::view(key));
}

ImageTrackerInternal::ImageTrackerInternal(
    const std::shared_ptr<ImageTrackerConfigurationInternal>& configuration,
    std::shared_ptr<sdk::ImageTrackerObserver> observer)
    : BaseTracker(kImageTrackingModuleIdentifier, configuration->baseConfiguration()),
      observer_(std::move(observer)),
      trackerEfficiencyMode_(configuration->getTrackerEfficiencyMode()),
      maximumNumberOfConcurrentlyTrackableTargets_(
          configuration->getMaximumNumberOfConcurrentlyTrackableTargets()) {
    physicalTargetImageHeights_.insert(configuration->getPhysicalTargetImageHeights().begin(),
                                       configuration->getPhysicalTargetImageHeights().end());
    parameter_.setExtendedTargets(configuration->getExtendedTargets());
}

ImageTrackerInternal::ImageTrackerInternal(
    std::shared_ptr<TargetCollectionResourceInternal> resource,
    const std::shared_ptr<ImageTrackerConfigurationInternal>& configuration,
    std::shared_ptr<sdk::ImageTrackerObserver> observer)
    : ImageTrackerInternal(configuration, std::move(observer)) {
    targetCollectionResource_ = std::move(resource);
    parameter_.setOnDistanceChangedThreshold(configuration->getDistanceChangedThreshold());
    parameter_.setOnRotationChangedThreshold(configuration->getRotationChangedThreshold());
    parameter_.setOnTranslationChangedThreshold(configuration->getTranslationChangedThreshold());
}

ImageTrackerInternal::ImageTrackerInternal(
    std::shared_ptr<CloudRecognitionServiceInternal> service,
    const std::shared_ptr<ImageTrackerConfigurationInternal>& configuration,
    std::shared_ptr<sdk::ImageTrackerObserver> observer)
    : ImageTrackerInternal(configuration, std::move(observer)) {
    cloudRecognitionService_ = std::move(service);
}

ImageTrackerInternal::~ImageTrackerInternal() {
    // The observer lists are left before `mutex_` is taken: a service hands us its data while
    // holding its list's mutex and we then take `mutex_`, so the other order could deadlock.
    // Once removed, no handling of cloud data is running or can start.
    if (targetCollectionResource_) {
        if (targetCollectionResource_->isLoading()) targetCollectionResource_->cancelLoading();
        targetCollectionResource_->removeObserver(*this);
    }
    if (cloudRecognitionService_) cloudRecognitionService_->removeObserver(*this);
    std::lock_guard lock(mutex_);
    const std::lock_guard frame(frameMutex_);
    reportAllLost();
}

void ImageTrackerInternal::setEnabled(bool enabled) {
    publicEnabled_ = enabled;
    setEnabledInternal(enabled);
}

bool ImageTrackerInternal::isEnabled() const {
    return isEnabledInternal() && publicEnabled_;
}

void ImageTrackerInternal::setExtendedTargets(std::set<std::string> targets) {
    parameter_.setExtendedTargets(std::move(targets));
}

void ImageTrackerInternal::stopExtendedTracking() {
    if (attached(handlers_.stopExtendedTrackingHandler, "stopping extended tracking")) {
        handlers_.stopExtendedTrackingHandler();
    }
}

bool ImageTrackerInternal::isExtendedTrackingActive() const {
    return parameter_.isExtendedTrackingActive();
}

void ImageTrackerInternal::setDistanceChangedThreshold(unsigned int millimetres) {
    parameter_.setOnDistanceChangedThreshold(millimetres);
}

void ImageTrackerInternal::setRotationChangedThreshold(float degrees) {
    parameter_.setOnRotationChangedThreshold(degrees);
}

void ImageTrackerInternal::setTranslationChangedThreshold(float units) {
    parameter_.setOnTranslationChangedThreshold(units);
}

std::string ImageTrackerInternal::getIdentifier() const {
    return "ImageTracker";
}

void ImageTrackerInternal::setHandlers(ImageTrackerInternalHandlers handlers) {
    handlers_ = std::move(handlers);
    if (targetCollectionResource_) {
        targetCollectionResource_->addObserver(*this);
        const LoadingState state = targetCollectionResource_->getLoadingState();
        if (state == LoadingState::Idle || state == LoadingState::Cancelled) {
            targetCollectionResource_->load({});
        }
    }
    if (cloudRecognitionService_) {
        cloudRecognitionService_->addObserver(*this);
        if (cloudRecognitionService_->getState() == CloudRecognitionServiceInternal::Created) {
            cloudRecognitionService_->load({});
        }
    }
}

void ImageTrackerInternal::setTargetCollectionResource(
    std::shared_ptr<TargetCollectionResourceInternal> resource) {
    targetCollectionResource_ = std::move(resource);
    if (targetCollectionResource_) targetCollectionResource_->addObserver(*this);
}

const sdk::Unit<int>::Millimeter* ImageTrackerInternal::getPhysicalHeightForTargetImage(
    const std::string& name) const {
    const auto it = physicalTargetImageHeights_.find(name);
    return it == physicalTargetImageHeights_.end() ? nullptr : &it->second;
}

// -- Per frame -------------------------------------------------------------------------------

ImageTrackerInternal::Targets& ImageTrackerInternal::processState(
    const ImageState& state, sdk::Matrix4& /*viewMatrix*/,
    sdk::CameraRenderingParameters renderingParameters) {
    const std::lock_guard frame(frameMutex_);
    Targets latest;
    for (const ImageTargetState& entry : state.targets) {
        const auto height = physicalTargetImageHeights_.find(entry.targetName);
        if (height == physicalTargetImageHeights_.end()) {
            latest.emplace_back(*this, entry, renderingParameters);
        } else {
            ImageTargetState measured = entry;
            measured.physicalTargetHeight = height->second;
            latest.emplace_back(*this, measured, renderingParameters);
        }
        latest.back().calculateDistanceToTarget();
    }
    knownTargetCoordinator_.processTargets(std::move(latest));

    const TrackingInfoInternal info(state.frameId, state.timestamp);
    observer_->trackingUpdatesBegin(sdk::TrackingInfo(info));
    // The frame's end reaches the observer also when a report throws: it may hold something
    // for the run of the frame's reports.
    struct FrameEnd {
        sdk::ImageTrackerObserver& observer;
        ~FrameEnd() { observer.trackingUpdatesEnd(); }
    } frameEnd{*observer_};
    Targets& recognized = knownTargetCoordinator_.getNewTargets();
    Targets& tracked = knownTargetCoordinator_.getTrackedTargets();
    for (ImageTargetInternal& target : recognized) observer_->recognizedTarget(target);
    for (ImageTargetInternal& target : tracked) observer_->trackedTarget(target);
    for (ImageTargetInternal& target : knownTargetCoordinator_.getLostTargets()) {
        observer_->lostTarget(target);
    }

    preparePairs(tracked);
    reportDistances(tracked);
    reportRotationsAndTranslations(tracked);
    evaluateExtendedTrackingQuality(recognized, true);
    evaluateExtendedTrackingQuality(tracked, false);
    return tracked;
}

void ImageTrackerInternal::preparePairs(Targets& tracked) {
    pairGeometry_.clear();
    framePairs_.clear();
    if (tracked.size() < 2) return;  // no pair: nothing to measure
    for (const ImageTargetInternal& target : tracked) pairGeometry_.push_back(targetPairGeometry(target));
    for (auto a = tracked.begin(); a != tracked.end(); ++a) {
        for (auto b = std::next(a); b != tracked.end(); ++b) {
            const PairKeyView view{a->getName(), b->getName(), a->getUniqueId(), b->getUniqueId()};
            auto record = pairRecords_.find(view);
            if (record == pairRecords_.end()) {
                // The names are copied once, when the pair is first seen.
                record = pairRecords_
                             .emplace(PairKey{a->getName(), b->getName(), a->getUniqueId(), b->getUniqueId()},
                                      PairRecord())
                             .first;
            }
            framePairs_.push_back(&record->second);
        }
    }
}

void ImageTrackerInternal::reportDistances(Targets& tracked) {
    const unsigned int threshold = parameter_.getOnDistanceChangedThreshold();
    std::size_t first = 0, pair = 0;
    for (auto a = tracked.begin(); a != tracked.end(); ++a, ++first) {
        std::size_t second = first + 1;
        for (auto b = std::next(a); b != tracked.end(); ++b, ++second, ++pair) {
            // As getRealWorldDistanceBetweenTargets, from the frame's geometry.
            const TargetPairGeometry& ga = pairGeometry_[first];
            const bool sameInstance = a->getName() == b->getName() && a->getUniqueId() == b->getUniqueId();
            const float millimetres =
                ga.physicalHeight < 1
                    ? -1.0f
                    : (sameInstance ? 0.0f : pairViewSpaceDistance(ga, pairGeometry_[second])) *
                          static_cast<float>(ga.physicalHeight);
            int distance = 0;
            if (!wholeMillimetres(millimetres, distance)) continue;
            PairRecord& record = *framePairs_[pair];
            if (record.hasDistance) {
                // In double: two values that each fit an int may differ by more than one does.
                const double change = std::trunc(std::abs(static_cast<double>(record.distance) - millimetres));
                if (!(change > threshold)) continue;
            }
            record.distance = millimetres;
            record.hasDistance = true;
            a->distanceToTargetChanged(distance, *a, *b);
            b->distanceToTargetChanged(distance, *b, *a);
        }
    }
}

void ImageTrackerInternal::reportRotationsAndTranslations(Targets& tracked) {
    pairTransformations_.clear();
    const float rotationThreshold = parameter_.getOnRotationChangedThreshold();
    std::size_t first = 0, pair = 0;
    for (auto a = tracked.begin(); a != tracked.end(); ++a, ++first) {
        std::size_t second = first + 1;
        for (auto b = std::next(a); b != tracked.end(); ++b, ++second, ++pair) {
            const sdk::Matrix4 transformation = pairTransformation(pairGeometry_[first], pairGeometry_[second]);
            pairTransformations_.push_back(transformation);
            const sdk::Vector3 euler = eulerAnglesDegrees(transformation);
            const std::array<float, 3> angles{-euler.x, -euler.y, -euler.z};
            PairRecord& record = *framePairs_[pair];
            if (record.hasRotation && !compareRotationOffsets(record.rotation, angles, rotationThreshold)) continue;
            record.rotation = angles;
            record.hasRotation = true;
            a->rotationToTargetChanged(angles, *a, *b);
            b->rotationToTargetChanged(angles, *b, *a);
        }
    }
    const float translationThreshold = parameter_.getOnTranslationChangedThreshold();
    std::size_t pair2 = 0;
    for (auto a = tracked.begin(); a != tracked.end(); ++a) {
        for (auto b = std::next(a); b != tracked.end(); ++b, ++pair2) {
            // Turning the transformation upright (times Rx(-90)) keeps its translation column.
            const sdk::Matrix4& transformation = pairTransformations_[pair2];
            const std::array<float, 3> translation{transformation[12], transformation[13],
                                                   transformation[14]};
            PairRecord& record = *framePairs_[pair2];
            if (record.hasTranslation) {
                bool changed = false;
                for (int axis = 0; axis < 3; ++axis) {
                    changed = changed || std::abs(record.translation[axis] - translation[axis]) >=
                                             translationThreshold;
                }
                if (!changed) continue;
            }
            record.translation = translation;
            record.hasTranslation = true;
            a->translationToTargetChanged(translation, *a, *b);
            b->translationToTargetChanged(translation, *b, *a);
        }
    }
}

void ImageTrackerInternal::evaluateExtendedTrackingQuality(Targets& targets, bool newTargets) {
    for (ImageTargetInternal& target : targets) {
        if (target.extendedTrackingEnabled == 0 ||
            target.extendedTrackingQuality == target.previousExtendedTrackingQuality) {
            continue;
        }
        const auto current = static_cast<sdk::ExtendedTrackingQuality>(target.extendedTrackingQuality);
        const auto previous =
            newTargets ? current
                       : static_cast<sdk::ExtendedTrackingQuality>(target.previousExtendedTrackingQuality);
        observer_->updatedExtendedTrackingQuality(target, previous, current);
    }
}

void ImageTrackerInternal::reportAllLost() {
    sdk::Matrix4 identity;
    processState(ImageState(), identity, lostFrameParameters());
}

// -- Pair rules ------------------------------------------------------------------------------

float ImageTrackerInternal::getRealWorldDistanceBetweenTargets(const ImageTargetInternal& a,
                                                               const ImageTargetInternal& b) {
    const int height = a.getPhysicalTargetHeight().getValue();
    if (height < 1) return -1.0f;
    return getViewSpaceDistanceBetweenTargets(a, b) * static_cast<float>(height);
}

std::array<float, 3> ImageTrackerInternal::getRotationBetweenTargets(const ImageTargetInternal& a,
                                                                     const ImageTargetInternal& b) {
    const sdk::Vector3 euler =
        eulerAnglesDegrees(universal_sdk::getTransformationBetweenTargets(a, b, false));
    return {-euler.x, -euler.y, -euler.z};
}

std::array<float, 3> ImageTrackerInternal::getTranslationBetweenTargets(
    const ImageTargetInternal& a, const ImageTargetInternal& b) {
    const sdk::Matrix4 m = universal_sdk::getTransformationBetweenTargets(a, b, false);
    return {m[12], m[13], m[14]};
}

bool ImageTrackerInternal::compareRotationOffsets(const std::array<float, 3>& previous,
                                                  const std::array<float, 3>& next,
                                                  float threshold) {
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(inFullTurn(previous[axis]) - inFullTurn(next[axis])) > threshold) return true;
    }
    return false;
}

sdk::Matrix4 ImageTrackerInternal::getTransformationBetweenTargets(const ImageTargetInternal& a,
                                                                   const ImageTargetInternal& b) {
    return transformationBetweenTargets(
        {a.getViewMatrix() * a.getModelMatrix(), a.getTargetSize(),
         a.getPhysicalTargetHeight().getValue()},
        {b.getViewMatrix() * b.getModelMatrix(), b.getTargetSize(),
         b.getPhysicalTargetHeight().getValue()},
        false);
}

// -- Enabling --------------------------------------------------------------------------------

void ImageTrackerInternal::doEnabledInternal(bool enabled) {
    if (attached(handlers_.changeDatasetStateHandler, enabled ? "enabling" : "disabling")) {
        handlers_.changeDatasetStateHandler(*this, enabled);
    }
    if (enabled) return;
    const std::lock_guard frame(frameMutex_);
    reportAllLost();
    observer_->forceDisabled();
}

template <typename Handler>
bool ImageTrackerInternal::attached(const Handler& handler, const char* operation) {
    if (handler) return true;
    // A world script may reach a tracker that no tracking module took; telling it beats
    // ending the process.
    reportLoadingFailure(ImageTrackerError::NotAttached,
                         std::string("The image tracker is not attached to a computer vision "
                                     "engine; ignored ") + operation,
                         nullptr, false);
    return false;
}

void ImageTrackerInternal::reportLoadingFailure(ImageTrackerError code, const std::string& message,
                                                const sdk::Error* underlying, bool markBase) {
    const sdk::Error error(static_cast<int>(code), kImageTrackerErrorDomain, message,
                           underlying != nullptr ? std::make_unique<sdk::Error>(*underlying) : nullptr,
                           false);
    if (markBase) errorLoading(error);
    observer_->failedLoadingTargets(error);
}

// -- Resource and cloud events ---------------------------------------------------------------

void ImageTrackerInternal::targetCollectionResourceInitialized(
    const TargetCollectionResourceInternal& resource) {
    if (!attached(handlers_.createDatasetHandler, "loading the target collection")) return;
    handlers_.createDatasetHandler(*this, resource.getLocalFilePath(), [this](sdk::CallStatus status) {
        if (status.success) {
            observer_->finishedLoadingTargets();
            if (attached(handlers_.changeDatasetStateHandler, "activating the targets")) {
                handlers_.changeDatasetStateHandler(*this, true);
            }
            return;
        }
        reportLoadingFailure(ImageTrackerError::CollectionFailedExtraction,
                             "The associated image target collection failed extraction",
                             &status.error, false);
    });
}

void ImageTrackerInternal::targetCollectionResourceFailed(
    const TargetCollectionResourceInternal& /*resource*/, const sdk::Error& error) {
    reportLoadingFailure(ImageTrackerError::CollectionFailedToLoad,
                         "The associated image target collection failed to load", &error, true);
}

void ImageTrackerInternal::targetCollectionResourceDestroyed() {
    if (handlers_.destroyDatasetHandler) handlers_.destroyDatasetHandler(*this);
    targetCollectionResource_.reset();
}

void ImageTrackerInternal::cloudRecognitionServiceInitialized(
    const CloudRecognitionServiceInternal& /*service*/) {
    if (handlers_.cloudRecognitionServiceInitializedHandler) {
        handlers_.cloudRecognitionServiceInitializedHandler();
    }
}

void ImageTrackerInternal::cloudRecognitionServiceReceivedTrackingData(
    CloudRecognitionServiceInternal& service, CloudRecognitionData& data) {
    std::lock_guard lock(mutex_);
    if (!attached(handlers_.createDatasetFromStreamHandler, "loading the cloud target")) return;
    std::unique_ptr<ImageTrackerInternalHandlers::CloudRecognitionTargetConflict> conflict =
        handlers_.createDatasetFromStreamHandler(service, data);
    if (conflict) {
        const sdk::TargetConflictSolver solver = service.getTargetConflictSolver();
        if (solver) {
            solver(conflict->currentTargetInformations, conflict->newTargetInformations,
                   conflict->resolve);
        } else if (conflict->resolve) {
            // Without a solver the target tracked now stays.
            conflict->resolve(conflict->currentTargetInformations);
        }
    }
    observer_->finishedLoadingTargets();
}

void ImageTrackerInternal::cloudRecognitionServiceFailed(CloudRecognitionServiceInternal& /*service*/,
                                                         const std::string& message) {
    reportLoadingFailure(ImageTrackerError::CloudRecognitionServiceFailed, message, nullptr, true);
}

sdk::TargetConflictSolver ImageTrackerInternal::getCloudRecognitionServiceConflictSolutionHandler() {
    return {};
}

}  // namespace norvaso::universal_sdk
