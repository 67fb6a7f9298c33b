#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/plugins/cloud_recognition_service_response.h"

namespace norvaso::sdk {

// The client of the cloud recognition server for one target collection: `load` initializes the
// collection on the server; `recognize` sends the next camera frame once, continuous
// recognition one frame per interval.
class CloudRecognitionService {
public:
    // Told the outcome of one `load`; on failure with error 1001 in
    // "com.norvaso.cloud_recognition_service".
    using LoadCompletion = std::function<void(bool success, std::unique_ptr<Error> error)>;
    // Told each answer to a recognition: a response (recognised or not), or an error.
    using ResponseHandler =
        std::function<void(std::unique_ptr<CloudRecognitionServiceResponse> response, std::unique_ptr<Error> error)>;
    // Told that a frame of continuous recognition was dropped because every connection was busy,
    // with an interval that would avoid it.
    using InterruptionHandler = std::function<void(std::chrono::milliseconds suggestedInterval)>;

    virtual ~CloudRecognitionService() = default;

    virtual const std::string& getToken() const = 0;
    virtual const std::string& getGroupId() const = 0;
    virtual const std::string& getTargetCollectionId() const = 0;
    // The target collection was initialized on the server.
    virtual bool isLoaded() const = 0;
    virtual bool isInitialized() const = 0;
    virtual void load(LoadCompletion completion) = 0;
    virtual void recognize(ResponseHandler handler) = 0;
    virtual void startContinuousRecognitionWithInterval(std::chrono::milliseconds interval,
                                                        InterruptionHandler interruptionHandler,
                                                        ResponseHandler responseHandler) = 0;
    virtual bool isContinuousRecognitionRunning() const = 0;
    virtual void stopContinuousRecognition() = 0;
};

}  // namespace norvaso::sdk
