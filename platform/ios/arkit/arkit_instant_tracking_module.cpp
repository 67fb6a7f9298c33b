#include "platform/ios/arkit/arkit_instant_tracking_module.h"

#include <chrono>
#include <cmath>

#include "platform/shims/uikit/uikit.h"
#include "sdk/plugins/instant_tracker_internal.h"
#include "vision/service/instant_tracking_plane.h"

namespace norvaso::ios {

namespace wt = worldtracking;
using universal_sdk::InstantState;
using universal_sdk::InstantTrackerInternalHandlers;

namespace {

sdk::Error arkitError(int code, const char* message) {
    return sdk::Error(code, ARKitInstantTrackingPluginModule::kARKitDomain, message, nullptr, false);
}

sdk::Error notStarted() { return arkitError(1001, "ARKit did not start yet."); }
sdk::Error noPlane() { return arkitError(1002, "Could not find a plane."); }

sdk::Error instantError(int code, const char* message, const sdk::Error* underlying) {
    return sdk::Error(code, ARKitInstantTrackingPluginModule::kInstantDomain, message,
                      underlying != nullptr ? std::make_unique<sdk::Error>(*underlying) : nullptr, false);
}

constexpr const char* kAnchorFailed =
    "The ARKit instant tracking state could not be changed to 'Tracking' because an anchor could "
    "not be added. This usually happens when the scene contains too few features. Try looking "
    "around to capture more of your surrounding.";

sdk::Matrix4 matrixOf(const wt::Matrix4f& m) {
    sdk::Matrix4 result;
    NVARKitTracker::matrixToFloatPointer(&m, result.get());
    return result;
}

sdk::Timestamp timestampOf(double seconds) {
    return sdk::Timestamp(static_cast<std::int64_t>(seconds * 1e9), 1'000'000'000);
}

sdk::Point3D<float> transformed(const sdk::Matrix4& m, float x, float y, float z) {
    return {m(0, 0) * x + m(0, 1) * y + m(0, 2) * z + m(0, 3),
            m(1, 0) * x + m(1, 1) * y + m(1, 2) * z + m(1, 3),
            m(2, 0) * x + m(2, 1) * y + m(2, 2) * z + m(2, 3)};
}

}  // namespace

struct ARKitInstantTrackingPluginModule::Core {
    std::shared_ptr<NVARKitTracker> tracker;
    std::atomic<float> angle;

    mutable std::mutex sensorMutex;
    sdk::Matrix4 rotation;
    bool haveRotation = false;

    mutable std::mutex heightMutex;
    float height = 1.0f;

    mutable std::mutex frameMutex;
    std::shared_ptr<wt::ARFrame> frame;
    std::shared_ptr<wt::ARAnchor> anchor;
    sdk::Matrix4 correction;

    std::atomic<universal_sdk::BaseTracker*> activeTracker{nullptr};
    InstantState record;  // the update thread only
    std::atomic<sdk::InstantTrackingState> state{sdk::InstantTrackingState::Initializing};

    sdk::CallStatus canStartTrackingInternal() {
        std::lock_guard<std::mutex> lock(frameMutex);
        if (!frame) return sdk::CallStatus(false, notStarted());
        if (frame->hitTest(0.5, 0.5, wt::ARHitTestResultTypeExistingPlaneUsingExtent).empty())
            return sdk::CallStatus(false, noPlane());
        return sdk::CallStatus::Success();
    }

    sdk::CallStatus canStartTracking() {
        const sdk::CallStatus inner = canStartTrackingInternal();
        if (inner.success) return inner;
        return sdk::CallStatus(false, instantError(1007, "ARKit tracking can not be started.", &inner.error));
    }

    sdk::CallStatus changeState(sdk::InstantTrackingState requested,
                                const InstantTrackerInternalHandlers::StateCompletion& completion) {
        if (requested == sdk::InstantTrackingState::Tracking) {
            const sdk::CallStatus placed = addTrackingAnchor();
            if (!placed.success) {
                const sdk::CallStatus failed(false, instantError(1006, kAnchorFailed, &placed.error));
                if (completion) completion(failed, requested);
                return failed;
            }
        }
        state.store(requested);
        if (completion) completion(sdk::CallStatus::Success(), requested);
        return sdk::CallStatus::Success();
    }

    sdk::CallStatus addTrackingAnchor() {
        std::shared_ptr<wt::ARAnchor> placed;
        {
            std::lock_guard<std::mutex> lock(frameMutex);
            if (!frame) return sdk::CallStatus(false, notStarted());
            const std::vector<wt::ARHitTestResult> hits =
                frame->hitTest(0.5, 0.5, wt::ARHitTestResultTypeExistingPlaneUsingExtent);
            const float cameraYaw = frame->camera.eulerAngles.y;
            if (hits.empty()) return sdk::CallStatus(false, noPlane());
            placed = std::make_shared<wt::ARAnchor>(hits.front().worldTransform);
            anchor = placed;
            const wt::Matrix4f planeTransform =
                hits.front().anchor ? hits.front().anchor->transform() : hits.front().worldTransform;
            const float c0z = planeTransform[2], c1z = planeTransform[6], c2z = planeTransform[10];
            const float planeYaw = std::atan2(-c0z, std::sqrt(c1z * c1z + c2z * c2z));
            sdk::Matrix4 yaw;
            yaw.rotateY((cameraYaw - planeYaw) / 3.1415927f * 180.0f);
            correction = yaw;
        }
        return tracker->addTrackingAnchor(placed);
    }

    void updateFrameData(std::uint64_t frameId, const std::shared_ptr<wt::ARFrame>& latest) {
        std::shared_ptr<wt::ARAnchor> currentAnchor;
        sdk::Matrix4 currentCorrection;
        {
            std::lock_guard<std::mutex> lock(frameMutex);
            frame = latest;
            currentAnchor = anchor;
            currentCorrection = correction;
        }
        if (!latest || state.load() != sdk::InstantTrackingState::Tracking || !currentAnchor) return;
        const int tracking = latest->camera.trackingState;
        if (tracking != wt::ARTrackingStateNormal && tracking != wt::ARTrackingStateLimited) return;
        sdk::Matrix4 view = matrixOf(latest->camera.transform);
        view.invert();
        const sdk::Matrix4 model = matrixOf(currentAnchor->transform()) * currentCorrection;
        record = InstantState(static_cast<std::int64_t>(frameId), timestampOf(latest->timestamp), model, view,
                              tracking != wt::ARTrackingStateNotAvailable);
    }

    bool convert(sdk::Point<float> point, float degrees, sdk::Point3D<float>& result) {
        std::lock_guard<std::mutex> lock(frameMutex);
        if (!frame || !anchor) return false;
        const uikit::UIScreen& screen = uikit::UIScreen::mainScreen();
        const double scale = screen.scale();
        const quartzcore::CGRect bounds = screen.bounds();
        const float x = static_cast<float>(point.x / (scale * bounds.size.width));
        const float y = static_cast<float>(point.y / (scale * bounds.size.height));
        const auto [u, v] = NVARKitTracker::adjustScreenCoordinate(x, y, degrees);
        std::vector<wt::ARHitTestResult> hits = frame->hitTest(u, v, wt::ARHitTestResultTypeExistingPlaneUsingExtent);
        if (hits.empty()) hits = frame->hitTest(u, v, wt::ARHitTestResultTypeFeaturePoint);
        if (hits.empty()) return false;
        sdk::Matrix4 inverse = matrixOf(anchor->transform()) * correction;
        inverse.invert();
        const sdk::Matrix4 local = inverse * matrixOf(hits.front().worldTransform);
        result = {local(0, 3), local(1, 3), local(2, 3)};
        return true;
    }

    std::vector<sdk::Point3D<float>> pointCloud() {
        std::lock_guard<std::mutex> lock(frameMutex);
        std::vector<sdk::Point3D<float>> points;
        if (!frame || !anchor) return points;
        sdk::Matrix4 inverse = matrixOf(anchor->transform()) * correction;
        inverse.invert();
        points.reserve(frame->rawFeaturePoints.size());
        for (const wt::Float3& p : frame->rawFeaturePoints) points.push_back(transformed(inverse, p.x, p.y, p.z));
        return points;
    }

    InstantState initializationState() const {
        sdk::Matrix4 plane;
        {
            std::lock_guard<std::mutex> sensor(sensorMutex);
            if (haveRotation) {
                float h = 1.0f;
                {
                    std::lock_guard<std::mutex> heightLock(heightMutex);
                    h = height;
                }
                sdk::Matrix4 translation;
                translation.translate(0, 0, h);
                plane = translation * rotation;
                ostrel::calculateInstantTrackingPlaneFromSensors(plane.get(), 0.0);
                plane.transpose();
            }
        }
        static const sdk::Matrix4 rx180 = [] {
            sdk::Matrix4 m;
            m.rotate(180.0f, 1, 0, 0);
            return m;
        }();
        static const sdk::Matrix4 rx90 = [] {
            sdk::Matrix4 m;
            m.rotate(90.0f, 1, 0, 0);
            return m;
        }();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        return InstantState(-1, sdk::Timestamp(static_cast<std::int64_t>(micros) * 1000, 1'000'000'000), rx90,
                            rx180 * plane, false);
    }
};

ARKitInstantTrackingPluginModule::ARKitInstantTrackingPluginModule(std::shared_ptr<NVARKitTracker> tracker,
                                                                   float cameraToSurfaceAngle)
    : core_(std::make_shared<Core>()) {
    core_->tracker = std::move(tracker);
    core_->angle.store(cameraToSurfaceAngle);
    setEnabled(true);
}

ARKitInstantTrackingPluginModule::~ARKitInstantTrackingPluginModule() = default;

bool ARKitInstantTrackingPluginModule::canAddActiveTracker() const { return core_->activeTracker.load() == nullptr; }

void ARKitInstantTrackingPluginModule::setActiveTracker(universal_sdk::BaseTracker& tracker) {
    core_->activeTracker.store(&tracker);
}

void ARKitInstantTrackingPluginModule::resetActiveTracker(universal_sdk::BaseTracker&) {
    core_->activeTracker.store(nullptr);
}

void ARKitInstantTrackingPluginModule::addTracker(universal_sdk::BaseTracker& tracker) {
    auto* instant = dynamic_cast<universal_sdk::InstantTrackerInternal*>(&tracker);
    if (instant == nullptr) return;
    std::weak_ptr<Core> weak = core_;
    instant->getParameters().addDeviceHeightAboveGroundHandler(
        reinterpret_cast<unsigned long>(this), [weak](float metres) {
            if (auto core = weak.lock()) {
                std::lock_guard<std::mutex> lock(core->heightMutex);
                core->height = metres;
            }
        });
    InstantTrackerInternalHandlers handlers;
    handlers.canStartTracking = [weak]() {
        auto core = weak.lock();
        return core ? core->canStartTracking()
                    : sdk::CallStatus(false, instantError(1007, "ARKit tracking can not be started.", nullptr));
    };
    handlers.changeInstantTrackingState = [weak](universal_sdk::InstantTrackerInternal&, sdk::InstantTrackingState requested,
                                                 InstantTrackerInternalHandlers::StateCompletion completion) {
        if (auto core = weak.lock()) return core->changeState(requested, completion);
        const sdk::Error gone = notStarted();
        const sdk::CallStatus failed(false, instantError(1006, kAnchorFailed, &gone));
        if (completion) completion(failed, requested);
        return failed;
    };
    handlers.saveCurrentScene = [](universal_sdk::InstantTrackerInternal&, const std::string&,
                                   InstantTrackerInternalHandlers::PathCompletion, std::function<void(sdk::Error&)> failure) {
        sdk::Error error = instantError(1008, "This functionality is not supported by ARKit", nullptr);
        if (failure) failure(error);
    };
    handlers.loadScene = [](universal_sdk::InstantTrackerInternal&, const std::string&,
                            universal_sdk::InstantTargetRestorationConfigurationInternal&,
                            InstantTrackerInternalHandlers::PathCompletion, std::function<void(const sdk::Error&)> failure) {
        const sdk::Error error = instantError(1008, "This functionality is not supported by ARKit", nullptr);
        if (failure) failure(error);
    };
    handlers.convertScreenCoordinate = [weak](sdk::Point<float> point,
                                              InstantTrackerInternalHandlers::ConversionCompletion completion) {
        sdk::Point3D<float> result{};
        auto core = weak.lock();
        const bool found = core && core->convert(point, core->angle.load(), result);
        if (!found) result = {};
        if (completion) completion(found, result);
    };
    handlers.requestCurrentPointCloud = [weak](InstantTrackerInternalHandlers::PointCloudCompletion completion) {
        auto core = weak.lock();
        const std::vector<sdk::Point3D<float>> points = core ? core->pointCloud() : std::vector<sdk::Point3D<float>>{};
        if (completion) completion(points);
    };
    instant->setHandlers(std::move(handlers));
}

InstantState ARKitInstantTrackingPluginModule::getInitializationState() const { return core_->initializationState(); }

InstantState ARKitInstantTrackingPluginModule::getTrackingState() const { return core_->record; }

void ARKitInstantTrackingPluginModule::setCameraToSurfaceAngle(float degrees) { core_->angle.store(degrees); }

void ARKitInstantTrackingPluginModule::deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) {
    const float* values = event.getDeviceMotionData().get();
    if (values == nullptr) return;
    std::lock_guard<std::mutex> lock(core_->sensorMutex);
    core_->rotation = sdk::Matrix4(values);
    core_->haveRotation = true;
}

void ARKitInstantTrackingPluginModule::updateFrameData(std::uint64_t frameId,
                                                       const std::shared_ptr<wt::ARFrame>& frame) {
    core_->updateFrameData(frameId, frame);
}

sdk::CallStatus ARKitInstantTrackingPluginModule::addTrackingAnchor() { return core_->addTrackingAnchor(); }

sdk::CallStatus ARKitInstantTrackingPluginModule::canStartTrackingInternal() { return core_->canStartTrackingInternal(); }

sdk::CallStatus ARKitInstantTrackingPluginModule::canStartTracking() { return core_->canStartTracking(); }

sdk::CallStatus ARKitInstantTrackingPluginModule::changeInstantTrackingState(
    universal_sdk::InstantTrackerInternal&, sdk::InstantTrackingState state,
    InstantTrackerInternalHandlers::StateCompletion completion) {
    return core_->changeState(state, completion);
}

void ARKitInstantTrackingPluginModule::saveCurrentScene(universal_sdk::InstantTrackerInternal&, const std::string&,
                                                        InstantTrackerInternalHandlers::PathCompletion,
                                                        std::function<void(sdk::Error&)> failure) {
    sdk::Error error = instantError(1008, "This functionality is not supported by ARKit", nullptr);
    if (failure) failure(error);
}

void ARKitInstantTrackingPluginModule::loadScene(universal_sdk::InstantTrackerInternal&, const std::string&,
                                                 universal_sdk::InstantTargetRestorationConfigurationInternal&,
                                                 InstantTrackerInternalHandlers::PathCompletion,
                                                 std::function<void(const sdk::Error&)> failure) {
    const sdk::Error error = instantError(1008, "This functionality is not supported by ARKit", nullptr);
    if (failure) failure(error);
}

void ARKitInstantTrackingPluginModule::convertScreenCoordinate(
    sdk::Point<float> point, InstantTrackerInternalHandlers::ConversionCompletion completion) {
    sdk::Point3D<float> result{};
    const bool found = convertScreenCoordinateToPointCloudCoordinate(point, core_->angle.load(), result);
    if (!found) result = {};
    if (completion) completion(found, result);
}

void ARKitInstantTrackingPluginModule::requestCurrentPointCloud(
    InstantTrackerInternalHandlers::PointCloudCompletion completion) {
    if (completion) completion(getPointCloud());
}

bool ARKitInstantTrackingPluginModule::convertScreenCoordinateToPointCloudCoordinate(sdk::Point<float> point,
                                                                                     float angle,
                                                                                     sdk::Point3D<float>& result) {
    return core_->convert(point, angle, result);
}

std::vector<sdk::Point3D<float>> ARKitInstantTrackingPluginModule::getPointCloud() { return core_->pointCloud(); }

sdk::InstantTrackingState ARKitInstantTrackingPluginModule::getCurrentState() const { return core_->state.load(); }

float ARKitInstantTrackingPluginModule::getDeviceHeightAboveGround() const {
    std::lock_guard<std::mutex> lock(core_->heightMutex);
    return core_->height;
}

}  // namespace norvaso::ios
