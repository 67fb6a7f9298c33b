#pragma once

#include <mutex>
#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/context_interface.h"
#include "scene/tracking/resources/cloud_recognition_service_object.h"

namespace norvaso::sdk {
class TrackerManager;
}

namespace norvaso::sdk_core {

// The script interface of cloud recognition services ("AR.i.cloudRecognitionServiceInterface.")
// and the base URL of the services a world creates without naming a server (the context
// interface sets it when the world picks a region, the platform at start).
//
// Server choice: "AMERICAS" and "EUROPE" name the regions (whose addresses are the host's
// settings), an empty choice takes the base URL, any other text is a custom server that is
// taken only when it is a valid https address: the service sends the user's camera pictures
// and the client token there.
class CloudRecognitionServiceInterface : public QuorvelInterfaceObject<CloudRecognitionServiceObject>,
                                         public CloudRecognitionBaseUrlReceiver {
public:
    CloudRecognitionServiceInterface(QuorvelEngine& engine, const sdk::TrackerManager* trackerManager);

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    void setCloudRecognitionBaseURL(const std::string& url) override;
    std::string getCloudRecognitionBaseURL() const;
    // What the service configuration is given for a server choice: a region's name, the base
    // URL's region or the base URL itself, or the custom URL.
    std::string serverSettingFor(const std::string& choice) const;

    // The image tracker interface's reaction to a lost target of a tracker on the service
    // `serviceId`: continuous recognition runs again when the world last asked for it. Takes
    // the engine lock.
    void restartAfterLostTarget(long serviceId);

    void createCloudRecognitionService(const Json::Value& request);
    void setOnInitializedTriggerActive(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    void recognize(const Json::Value& request);
    void startContinuousRecognition(const Json::Value& request);
    void stopContinuousRecognition(const Json::Value& request);
    void setOnRecognizedTriggerActive(const Json::Value& request);
    void setOnRecognitionErrorTriggerActive(const Json::Value& request);
    void setOnContinuousRecognitionInterruptionTriggerActive(const Json::Value& request);

private:
    const sdk::TrackerManager* trackerManager_;
    mutable std::mutex urlMutex_;
    std::string cloudRecognitionBaseURL_;
};

}  // namespace norvaso::sdk_core
