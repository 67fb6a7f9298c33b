#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/shims/worldtracking/world_tracking.h"
#include "sdk/foundation/error.h"

// Owns the world-tracking session: runs and pauses it, hands out its current frame and adds
// anchors; reports session failures through the error callback and runs the session again
// unless the camera is not authorised.
//
// Threads: the controls from the runtime's threads; the session's delegate calls on the thread
// the session chooses. The error callback is replaced and called under a mutex of its own.
class NVARKitTracker : public norvaso::worldtracking::ARSessionDelegate {
  public:
    static constexpr const char* kErrorDomain = "com.norvaso.arkit";

    NVARKitTracker();
    ~NVARKitTracker() override;
    NVARKitTracker(const NVARKitTracker&) = delete;
    NVARKitTracker& operator=(const NVARKitTracker&) = delete;

    void start();
    void stop();
    // The session's current frame (null before the session delivers one).
    std::shared_ptr<norvaso::worldtracking::ARFrame> prepareUpdate();
    // Error 1001 when there is no session.
    norvaso::sdk::CallStatus addTrackingAnchor(std::shared_ptr<norvaso::worldtracking::ARAnchor> anchor);
    void setOnCameraErrorCallback(std::function<void(const norvaso::sdk::Error&)> callback);

    void sessionWasInterrupted(norvaso::worldtracking::ARSession& session) override;
    void sessionInterruptionEnded(norvaso::worldtracking::ARSession& session) override;
    void sessionDidFailWithError(norvaso::worldtracking::ARSession& session,
                                 const norvaso::foundation::PlatformError& error) override;
    bool sessionShouldAttemptRelocalization(norvaso::worldtracking::ARSession&) override { return true; }

    // Copies the 16 floats column by column when both are there; answers whether it copied.
    static bool matrixToFloatPointer(const norvaso::worldtracking::Matrix4f* source, float* target);
    // A normalised screen point in camera-image terms for the camera-to-surface angle: (x, y) at
    // 0, (y, 1 - x) at 90, (1 - x, 1 - y) at 180, (1 - y, x) at 270; other angles keep the point.
    static std::pair<float, float> adjustScreenCoordinate(float x, float y, float angle);

    std::shared_ptr<norvaso::worldtracking::ARSession> arSession() const;
    void setArSession(std::shared_ptr<norvaso::worldtracking::ARSession> session);
    norvaso::worldtracking::ARWorldTrackingConfiguration arConfig() const;
    void setArConfig(const norvaso::worldtracking::ARWorldTrackingConfiguration& configuration);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<norvaso::worldtracking::ARSession> session_;
    norvaso::worldtracking::ARWorldTrackingConfiguration config_;
    std::recursive_mutex callbackMutex_;  // held while the callback runs
    std::function<void(const norvaso::sdk::Error&)> errorCallback_;
};
