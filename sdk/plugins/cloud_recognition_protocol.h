#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "sdk/foundation/error.h"
#include "sdk/foundation/http_response.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/network_error.h"
#include "sdk/foundation/network_request.h"

namespace norvaso::universal_sdk {

class SDKInterface;

// Where the service's own failures are reported, and where the server's errors go underneath.
inline constexpr const char* kCloudRecognitionServiceDomain = "com.norvaso.cloud_recognition_service";
inline constexpr const char* kCloudRecognitionServerDomain = "com.norvaso.cloud_recognition_server";
inline constexpr int kCloudRecognitionErrorCode = 1001;

// The URL of one endpoint of a target collection: base, "/v4/g/", group id, "/i/", collection
// id, "/", action with a group id; base, "/cloudrecognition/targetCollection/", collection id,
// "/", action without one. The base is used as given. Each id becomes exactly one path
// segment: characters outside the unreserved set (letters, digits, "-", ".", "_", "~") are
// percent-encoded, and so are the dots of an id made only of dots, so an id from a world can
// neither add segments nor climb out of the collection's path; ordinary ids stay as they are.
std::string createTargetCollectionInitializationURL(const std::string& base,
                                                    const std::string& groupId,
                                                    const std::string& targetCollectionId,
                                                    const std::string& action);

// JSON as the client writes it: compact (no blanks, no line breaks, no final line feed), the
// members of every object in ascending key order, everything outside printable ASCII escaped.
std::string writeCompactJson(const Json::Value& value);

// The value of "X-SDK-VERSION": compact JSON, members in ascending key order,
// {"device":{"os":{"name":…,"version":…}},"sdk":{"extension":…,"type":"universal","version":…}}.
std::string createSDKDescription(const std::string& osName, const std::string& osVersion,
                                 const std::string& developmentFrameworkName,
                                 const std::string& sdkVersion);
// The same from the platform's metadata module and the runtime's version number (empty texts
// when the SDK has no platform component).
std::string createSDKDescription(SDKInterface& sdk);

// The requests a cloud recognition service sends for one target collection, and how the
// answers to its initialization read. Built once per service; the URLs and header sets never
// change afterwards, except the field of view that each recognition request writes.
//
// Threads: createRecognitionRequest on the camera thread only; everything else is const and
// may run on any thread.
class CloudRecognitionProtocol {
public:
    using HeaderFields = common_code::NetworkRequest::HeaderFields;

    // The width of every uploaded picture; its height follows the frame's aspect ratio.
    static constexpr int kRecognitionImageWidth = 640;

    CloudRecognitionProtocol(const std::string& baseURL, const std::string& clientToken,
                             const std::string& groupId, const std::string& targetCollectionId,
                             const std::string& sdkDescription);

    const std::string& getInitializationURL() const { return initializationURL_; }
    const std::string& getRecognitionURL() const { return recognitionURL_; }
    // "X-Token", "X-SDK-VERSION" and, only without a group id, "X-Version" = "1".
    const HeaderFields& getInitializationHeaderFields() const { return initializationHeaders_; }
    // The same and "Content-Type" = "image/jpeg", "X-Horizontal-FOV" (the last frame's; "-1"
    // before the first).
    const HeaderFields& getRecognitionHeaderFields() const { return recognitionHeaders_; }

    // The most an exchange with the server may take, from the connection to the answer's last
    // byte, before the request fails (and its handler hears so).
    static constexpr std::chrono::seconds kDefaultExchangeDeadline{30};
    // The largest recognition answer read: a collection of the one recognised target with its
    // pose and data fits well within it. A larger one is refused while it arrives.
    static constexpr std::int64_t kLargestRecognitionAnswerBytes = std::int64_t{32} << 20;
    // The largest initialization answer read (a short JSON document).
    static constexpr std::int64_t kLargestInitializationAnswerBytes = std::int64_t{1} << 20;

    // A file of trusted certificate authorities for servers with a private certificate; empty
    // (the default) means the system's store.
    void setCertificateAuthorityFile(std::string path) { certificateAuthorityFile_ = std::move(path); }
    // The deadline of every request built afterwards (kDefaultExchangeDeadline before); a value
    // of 0 or less keeps the default.
    void setExchangeDeadline(std::chrono::seconds deadline) {
        exchangeDeadline_ = deadline.count() > 0 ? deadline : kDefaultExchangeDeadline;
    }
    std::chrono::seconds getExchangeDeadline() const { return exchangeDeadline_; }

    // POST to the initialization URL, a copy of its header set, no body, connect time-out
    // 10 s. Every request has the exchange deadline and its largest answer. Fails with error 1001, building nothing, when the client token holds a carriage
    // return, line feed or NUL: it would end the header and start another.
    sdk::CallValue<std::shared_ptr<common_code::NetworkRequest>> createInitializationRequest() const;

    // Writes the frame's horizontal field of view into the recognition header set (fixed
    // point, six decimals, in every locale), then builds the POST to the recognition URL with
    // a copy of that set and one body part: the frame as a JPEG 640 pixels wide and
    // trunc(640 / (width / height)) high, both divisions in single precision. Declares
    // interest in the frame's pixels (addRequestor). Fails with error 1001 for a token that
    // cannot be sent (as above) and for a frame that cannot be encoded (sizes that are not
    // positive, a height outside 1..65535, planes the converter refuses).
    sdk::CallValue<std::shared_ptr<common_code::NetworkRequest>> createRecognitionRequest(
        sdk::ManagedCameraFrame& frame);

    // An initialization answer: statuses 200 to 204 succeed; any other fails with error 1001
    // whose message is the failure text (see the definition for the texts). A failure text
    // that quotes the client token shows only its last four characters.
    sdk::CallStatus readInitializationAnswer(const common_code::HTTPResponse& answer) const;
    // A transfer failure of the initialization request: error 1001, "Network connection could
    // not be established. " and the network error's message, over a copy of it; a deadline
    // passed or an answer too large says so instead of the first sentence.
    sdk::Error initializationNetworkFailure(const common_code::NetworkError& networkError) const;
    // A transfer failure of a recognition request: error 1001 with the network error's message,
    // over a copy of it; a deadline passed or an answer too large says so first.
    static sdk::Error recognitionNetworkFailure(const common_code::NetworkError& networkError);

private:
    sdk::CallStatus checkClientToken() const;
    std::shared_ptr<common_code::NetworkRequest> createRequest(const std::string& url,
                                                               const HeaderFields& headers,
                                                               std::int64_t largestAnswerBytes) const;
    std::string composedFailureText(const Json::Value& error) const;

    std::string clientToken_;
    std::string targetCollectionId_;
    std::string initializationURL_;
    std::string recognitionURL_;
    HeaderFields initializationHeaders_;
    HeaderFields recognitionHeaders_;
    std::string certificateAuthorityFile_;
    std::chrono::seconds exchangeDeadline_ = kDefaultExchangeDeadline;
};

// At most `limit` bytes of a text a server sent, for an error message: a longer one is cut at a
// character boundary and ends in " [cut]".
std::string cutServerText(const std::string& text, std::size_t limit = 4096);

// The last four characters of a secret behind a fixed mask ("****" and nothing more for four
// characters or fewer), counted in UTF-8 characters.
std::string maskedSecret(const std::string& secret);

}  // namespace norvaso::universal_sdk
