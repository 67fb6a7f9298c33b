#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/foundation/http_response.h"
#include "sdk/plugins/cloud_recognition_data.h"
#include "sdk/plugins/cloud_recognition_pose.h"
#include "sdk/plugins/cloud_recognition_service_response.h"

namespace norvaso::universal_sdk {

// The server's answer to one recognition request, read once on the thread that received it.
//
// - Status 200 with a multipart body: positive, from its parts "Pose" (a JSON array of 12
//   numbers; any other text leaves the pose at zeros), "NVC" (the bytes of the recognised
//   target's collection file) and "RecognitionData" (JSON text, "{}" when empty).
// - Status 204: negative, whatever the body.
// - Status 400 or more with a JSON body: a server error, its text cut to a few KiB.
// - Anything else is a server error too, naming the status and the content type: the
//   application hears an outcome for every request.
//
// A positive answer the service cannot use is a server error too ("Received server response
// is not parsable. ..."): a missing part, a pose array of 12 elements that are not all
// numbers, or a "RecognitionData" document that parses but is not an object, or whose
// "targetInfo" is not an object, "name" not a text or "rating" not a 32-bit integer.
class CloudRecognitionAnswer {
public:
    enum class Kind { ServerError, Recognized, NotRecognized };

    static CloudRecognitionAnswer read(const common_code::HTTPResponse& answer);

    CloudRecognitionAnswer(CloudRecognitionAnswer&&) = default;
    CloudRecognitionAnswer& operator=(CloudRecognitionAnswer&&) = default;

    Kind getKind() const { return kind_; }

    // ServerError: error 1001 of the service over an error with the HTTP status as its code, in
    // "com.norvaso.cloud_recognition_server". Made (and logged) on each call, so a service that
    // has no handler to tell reports nothing. Null for the other kinds.
    std::unique_ptr<sdk::Error> createError() const;
    // Recognized and NotRecognized: the response for the service's response handler (name,
    // rating and metadata from "RecognitionData"; empty for a negative answer). Null otherwise.
    std::unique_ptr<sdk::CloudRecognitionServiceResponse> createResponse() const;
    // Recognized and NotRecognized: the data for the service's observers. It refers to this
    // answer's collection stream, so it must not outlive the answer.
    CloudRecognitionData createData(bool continuousMode);

    const Pose& getPose() const { return pose_; }
    const std::string& getMetaInformation() const { return metaInformation_; }

private:
    CloudRecognitionAnswer() = default;

    static CloudRecognitionAnswer serverError(std::int64_t status, std::string errorMessage,
                                              std::string serverMessage);
    static CloudRecognitionAnswer positive(std::int64_t status,
                                           const common_code::MultipartFormResponseBody& body);
    bool readRecognitionData();

    Kind kind_ = Kind::ServerError;
    std::int64_t status_ = 0;
    // ServerError
    std::string errorMessage_;
    std::string serverMessage_;
    // Recognized and NotRecognized
    Pose pose_;
    std::stringstream targetCollection_;
    std::string metaInformation_ = "{}";
    std::string targetName_;
    std::int32_t targetRating_ = 0;
    std::string metadata_;
};

}  // namespace norvaso::universal_sdk
