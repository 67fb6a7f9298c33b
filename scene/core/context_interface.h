#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/location_info.h"

namespace norvaso::sdk_core {

// Takes the cloud recognition base URL the world chooses (the cloud recognition interface).
// Found among the dispatcher's interfaces under "CloudRecognitionService".
class CloudRecognitionBaseUrlReceiver {
public:
    virtual ~CloudRecognitionBaseUrlReceiver() = default;
    virtual void setCloudRecognitionBaseURL(const std::string& url) = 0;
};

// The world script's global context: whether screen clicks, global gestures and location
// changes reach the page; the scene-wide renderer settings; destroying objects; the SDK
// version; the cloud recognition server; the browser and the video player.
//
// Threads: the handlers run on the bridge thread; the trigger flags are read on the render
// thread by the touch handling, so they are atomic and their setters take no lock.
class ContextInterface : public BaseQuorvelInterface {
public:
    explicit ContextInterface(QuorvelEngine& engine) : BaseQuorvelInterface(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    // Reports the location to the page while the world listens; no lock of its own.
    void onLocationChanged(const LocationInfo& location);

    void setOnLocationChangedTriggerActive(const Json::Value& request);
    void startVideoPlayer(const Json::Value& request);
    void openInBrowser(const Json::Value& request);
    void setCloudRecognitionServerRegion(const Json::Value& request);
    void destroy(const Json::Value& request);
    // The view passes null; nothing is read.
    void destroyAll(const Json::Value& request);
    std::string getVersionNumber();
    void setCullingDistance(const Json::Value& request);
    void setDistanceBasedScalingParameters(const Json::Value& request);
    void setGlobalSceneScale(const Json::Value& request);

    // The base URL set last through the region request (empty before the first).
    std::string getCloudRecognitionBaseURL() const;

    std::atomic<bool> onLocationChangedTriggerActive{false};
    std::atomic<bool> onScreenClickTriggerActive{false};
    std::atomic<bool> onDragBeganTriggerActive{false};
    std::atomic<bool> onDragChangedTriggerActive{false};
    std::atomic<bool> onDragEndedTriggerActive{false};
    std::atomic<bool> onPanBeganTriggerActive{false};
    std::atomic<bool> onPanChangedTriggerActive{false};
    std::atomic<bool> onPanEndedTriggerActive{false};
    std::atomic<bool> onRotationBeganTriggerActive{false};
    std::atomic<bool> onRotationChangedTriggerActive{false};
    std::atomic<bool> onRotationEndedTriggerActive{false};
    std::atomic<bool> onScaleBeganTriggerActive{false};
    std::atomic<bool> onScaleChangedTriggerActive{false};
    std::atomic<bool> onScaleEndedTriggerActive{false};
    std::atomic<bool> on2FingerGestureStartedTriggerActive{false};
    std::atomic<bool> on2FingerGestureEndedTriggerActive{false};

private:
    void setBaseURL(const std::string& url);
    // Whether the page may hand this address to the platform's browser or video player; a
    // refusal is logged as one of `what` (the method's name).
    bool mayOpen(const std::string& url, const char* what) const;

    mutable std::mutex urlMutex_;
    std::string cloudRecognitionBaseURL_;
};

// A custom cloud recognition server: a well-formed https address only, since camera pictures
// and the client token go there.
bool isAcceptableCloudRecognitionUrl(const std::string& url);

}  // namespace norvaso::sdk_core
