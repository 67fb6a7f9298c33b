#include "platform/ios/arkit/arkit_tracker.h"

#include <cmath>

#include "sdk/foundation/logger.h"

namespace wt = norvaso::worldtracking;
using norvaso::common_code::Logger;

NVARKitTracker::NVARKitTracker() : session_(std::make_shared<wt::ARSession>()) {
    config_.lightEstimationEnabled = false;
    config_.planeDetection = wt::ARPlaneDetectionHorizontal;
    config_.worldAlignment = wt::ARWorldAlignmentGravity;
    session_->setDelegate(this);
}

NVARKitTracker::~NVARKitTracker() {
    std::shared_ptr<wt::ARSession> session = arSession();
    if (session) {
        session->setDelegate(nullptr);
        session->pause();
    }
}

void NVARKitTracker::start() {
    if (auto session = arSession()) session->runWithConfiguration(arConfig());
}

void NVARKitTracker::stop() {
    if (auto session = arSession()) session->pause();
}

std::shared_ptr<wt::ARFrame> NVARKitTracker::prepareUpdate() {
    auto session = arSession();
    return session ? session->currentFrame() : nullptr;
}

norvaso::sdk::CallStatus NVARKitTracker::addTrackingAnchor(std::shared_ptr<wt::ARAnchor> anchor) {
    auto session = arSession();
    if (!session) {
        return norvaso::sdk::CallStatus(
            false, norvaso::sdk::Error(1001, kErrorDomain, "ARKit did not start yet.", nullptr, false));
    }
    session->addAnchor(std::move(anchor));
    return norvaso::sdk::CallStatus::Success();
}

void NVARKitTracker::setOnCameraErrorCallback(std::function<void(const norvaso::sdk::Error&)> callback) {
    std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
    errorCallback_ = std::move(callback);
}

void NVARKitTracker::sessionWasInterrupted(wt::ARSession& session) {
    Logger::log(norvaso::common_code::LoggerLevelInfo, norvaso::common_code::category::Tracking,
                "ARSession %p was interrupted.", static_cast<void*>(&session));
}

void NVARKitTracker::sessionInterruptionEnded(wt::ARSession& session) {
    Logger::log(norvaso::common_code::LoggerLevelInfo, norvaso::common_code::category::Tracking,
                "Interrupted ended for ARSession %p.", static_cast<void*>(&session));
}

void NVARKitTracker::sessionDidFailWithError(wt::ARSession& session,
                                             const norvaso::foundation::PlatformError& error) {
    Logger::log(norvaso::common_code::LoggerLevelError, norvaso::common_code::category::Tracking,
                "ARSession %p failed with error %s %ld %s .", static_cast<void*>(&session),
                error.domain().c_str(), error.code(), error.localizedDescription().c_str());
    const norvaso::sdk::Error sdkError(static_cast<int>(error.code()), kErrorDomain,
                                       error.localizedDescription(), nullptr, false);
    {
        std::lock_guard<std::recursive_mutex> lock(callbackMutex_);
        if (errorCallback_) errorCallback_(sdkError);
    }
    if (error.code() != wt::ARErrorCodeCameraUnauthorized) session.runWithConfiguration(arConfig());
}

bool NVARKitTracker::matrixToFloatPointer(const wt::Matrix4f* source, float* target) {
    if (source == nullptr || target == nullptr) return false;
    for (std::size_t i = 0; i < 16; ++i) target[i] = (*source)[i];
    return true;
}

std::pair<float, float> NVARKitTracker::adjustScreenCoordinate(float x, float y, float angle) {
    const int quarter = static_cast<int>(std::lround(angle));
    switch (quarter) {
        case 90:
            return {y, 1.0f - x};
        case 180:
            return {1.0f - x, 1.0f - y};
        case 270:
            return {1.0f - y, x};
        default:
            return {x, y};
    }
}

std::shared_ptr<wt::ARSession> NVARKitTracker::arSession() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

void NVARKitTracker::setArSession(std::shared_ptr<wt::ARSession> session) {
    std::shared_ptr<wt::ARSession> previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::move(session_);
        session_ = std::move(session);
        if (session_) session_->setDelegate(this);
    }
    if (previous && previous != arSession()) previous->setDelegate(nullptr);
}

wt::ARWorldTrackingConfiguration NVARKitTracker::arConfig() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

void NVARKitTracker::setArConfig(const wt::ARWorldTrackingConfiguration& configuration) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = configuration;
}
