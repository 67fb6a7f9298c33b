#include "sdk/plugins/cloud_recognition_protocol.h"

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <vector>

#include <json/writer.h>

#include "sdk/foundation/body_part.h"
#include "sdk/foundation/camera_frame_converter.h"
#include "sdk/foundation/classic_locale.h"
#include "sdk/foundation/response_body.h"
#include "sdk/runtime/build_information_internal.h"
#include "sdk/runtime/platform/platform_component.h"
#include "sdk/runtime/platform/platform_metadata_module.h"
#include "sdk/runtime/sdk_interface.h"

namespace norvaso::universal_sdk {
namespace {

using common_code::HTTPResponse;
using common_code::NetworkRequest;
using common_code::ResponseBody;

constexpr std::chrono::seconds kInitializationConnectTimeout{10};
// JPEG stores its sizes in 16 bits.
constexpr float kLargestImageHeight = 65535.0f;

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

std::string asPathSegment(const std::string& id) {
    static const char kHex[] = "0123456789ABCDEF";
    const bool onlyDots = !id.empty() && id.find_first_not_of('.') == std::string::npos;
    std::string segment;
    segment.reserve(id.size());
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte) && !(onlyDots && c == '.')) {
            segment += c;
        } else {
            segment += '%';
            segment += kHex[byte >> 4];
            segment += kHex[byte & 0xF];
        }
    }
    return segment;
}

sdk::Error serviceError(const std::string& message, std::unique_ptr<sdk::Error> underlying = nullptr) {
    return sdk::Error(kCloudRecognitionErrorCode, kCloudRecognitionServiceDomain, message,
                      std::move(underlying), false);
}

// What printf's "%.6f" writes, in no locale at all.
std::string fixedSixDecimals(float value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("-1");
}

// A member of an error object as the failure text needs it, `absent` when it is missing. False
// when it is there but of a type that does not convert (an array or object for a text; anything
// but a number in range, a boolean or null for an integer): the answer is then invalid.
bool textMember(const Json::Value& object, const char* name, const std::string& absent,
                std::string& text) {
    if (!object.isMember(name)) {
        text = absent;
        return true;
    }
    const Json::Value& member = object[name];
    if (!member.isConvertibleTo(Json::stringValue)) return false;
    text = member.asString();
    return true;
}

bool integerMember(const Json::Value& object, const char* name, int& value) {
    if (!object.isMember(name)) {
        value = 0;
        return true;
    }
    const Json::Value& member = object[name];
    if (!member.isConvertibleTo(Json::intValue)) return false;
    value = member.asInt();
    return true;
}

const char* const kInvalidJsonText =
    "CloudTracker target collection initialization received invalid JSON response. Please "
    "contact Norvaso support for more information.";

}  // namespace

// jsoncpp keeps object members in ascending key order; no indentation means no blanks and no
// line breaks. It escapes every other control character and everything past ASCII, but leaves
// DEL as it is, which a header value may not carry: escaped here too (DEL can only stand inside
// a string), the text is the one Python's json.dumps(sort_keys=True) writes. Doubles go through
// the C library, hence the classic locale on this thread.
std::string writeCompactJson(const Json::Value& value) {
    const common_code::SetClassicLocale classic;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, value);
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\x7f')
            escaped += "\\u007f";
        else
            escaped += c;
    }
    return escaped;
}

std::string createTargetCollectionInitializationURL(const std::string& base,
                                                    const std::string& groupId,
                                                    const std::string& targetCollectionId,
                                                    const std::string& action) {
    if (!groupId.empty())
        return base + "/v4/g/" + asPathSegment(groupId) + "/i/" + asPathSegment(targetCollectionId) +
               "/" + action;
    return base + "/cloudrecognition/targetCollection/" + asPathSegment(targetCollectionId) + "/" +
           action;
}

std::string createSDKDescription(const std::string& osName, const std::string& osVersion,
                                 const std::string& developmentFrameworkName,
                                 const std::string& sdkVersion) {
    Json::Value description(Json::objectValue);
    description["device"]["os"]["name"] = osName;
    description["device"]["os"]["version"] = osVersion;
    description["sdk"]["extension"] = developmentFrameworkName;
    description["sdk"]["type"] = "universal";
    description["sdk"]["version"] = sdkVersion;
    return writeCompactJson(description);
}

std::string createSDKDescription(SDKInterface& sdk) {
    std::shared_ptr<sdk::PlatformMetadataModule> metadata;
    if (sdk::NorvasoPlatformComponent* component = sdk.getPlatformComponent())
        metadata = component->getPlatformMetadataModule();
    if (!metadata) return createSDKDescription("", "", "", sdk.getVersion().toString());
    return createSDKDescription(metadata->getOSName(), metadata->getOSVersion(),
                                metadata->getDevelopmentFrameworkName(), sdk.getVersion().toString());
}

std::string maskedSecret(const std::string& secret) {
    // Walk back over four characters, stepping over UTF-8 continuation bytes.
    std::size_t start = secret.size();
    for (int characters = 0; characters < 4 && start > 0; ++characters) {
        do {
            --start;
        } while (start > 0 && (static_cast<unsigned char>(secret[start]) & 0xC0) == 0x80);
    }
    return start == 0 ? std::string("****") : "****" + secret.substr(start);
}

CloudRecognitionProtocol::CloudRecognitionProtocol(const std::string& baseURL,
                                                   const std::string& clientToken,
                                                   const std::string& groupId,
                                                   const std::string& targetCollectionId,
                                                   const std::string& sdkDescription)
    : clientToken_(clientToken),
      targetCollectionId_(targetCollectionId),
      initializationURL_(createTargetCollectionInitializationURL(baseURL, groupId, targetCollectionId,
                                                                 "initialization")),
      recognitionURL_(createTargetCollectionInitializationURL(baseURL, groupId, targetCollectionId,
                                                              "recognition")) {
    initializationHeaders_ = {{"X-Token", clientToken}, {"X-Version", "1"}};
    recognitionHeaders_ = {{"X-Token", clientToken},
                           {"X-Version", "1"},
                           {"X-Horizontal-FOV", "-1"},
                           {"Content-Type", "image/jpeg"}};
    initializationHeaders_["X-SDK-VERSION"] = sdkDescription;
    recognitionHeaders_["X-SDK-VERSION"] = sdkDescription;
    if (!groupId.empty()) {
        initializationHeaders_.erase("X-Version");
        recognitionHeaders_.erase("X-Version");
    }
}

sdk::CallStatus CloudRecognitionProtocol::checkClientToken() const {
    if (clientToken_.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
        return sdk::CallStatus::Success();
    return sdk::CallStatus(
        false, serviceError("The client token contains a line break or NUL character and cannot "
                            "be sent; nothing was sent to the cloud recognition server."));
}

std::shared_ptr<NetworkRequest> CloudRecognitionProtocol::createRequest(
    const std::string& url, const HeaderFields& headers, std::int64_t largestAnswerBytes) const {
    auto request = std::make_shared<NetworkRequest>(url, NetworkRequest::POST,
                                                    std::make_shared<HeaderFields>(headers),
                                                    std::make_shared<std::vector<common_code::BodyPart>>());
    request->setCertificateAuthorityFile(certificateAuthorityFile_);
    // A server that drips its answer, or sends more than any answer can be, would otherwise
    // hold the session (and every recognition queued behind it) and the memory as it likes.
    request->setTimeout(exchangeDeadline_);
    common_code::TransferLimits limits = request->getTransferLimits();
    limits.maxBodyBytes = static_cast<curl_off_t>(largestAnswerBytes);
    request->setTransferLimits(limits);
    return request;
}

sdk::CallValue<std::shared_ptr<NetworkRequest>> CloudRecognitionProtocol::createInitializationRequest()
    const {
    sdk::CallStatus token = checkClientToken();
    if (!token) return {nullptr, std::move(token)};
    std::shared_ptr<NetworkRequest> request = createRequest(initializationURL_, initializationHeaders_, kLargestInitializationAnswerBytes);
    request->setConnectTimeout(kInitializationConnectTimeout);
    return sdk::CallValue<std::shared_ptr<NetworkRequest>>::SuccessCallValue(std::move(request));
}

sdk::CallValue<std::shared_ptr<NetworkRequest>> CloudRecognitionProtocol::createRecognitionRequest(
    sdk::ManagedCameraFrame& frame) {
    using Result = sdk::CallValue<std::shared_ptr<NetworkRequest>>;
    sdk::CallStatus token = checkClientToken();
    if (!token) return {nullptr, std::move(token)};

    const sdk::ColorCameraFrameMetadata& metadata = frame.getColorMetadata();
    recognitionHeaders_["X-Horizontal-FOV"] = fixedSixDecimals(metadata.getHorizontalFieldOfView());

    const sdk::Size<int> size = metadata.getPixelSize();
    const auto unencodable = [] {
        return Result::Failure(
            serviceError("The camera frame could not be encoded as JPEG for cloud recognition."));
    };
    if (size.width <= 0 || size.height <= 0) return unencodable();
    const float aspectRatio = static_cast<float>(size.width) / static_cast<float>(size.height);
    const float height = static_cast<float>(kRecognitionImageWidth) / aspectRatio;
    if (!(height >= 1.0f && height <= kLargestImageHeight)) return unencodable();

    frame.addRequestor();
    common_code::CameraFrameConverter converter;
    long byteCount = 0;
    unsigned char* jpeg = nullptr;
    try {
        jpeg = converter.convertToJPEGData(frame, byteCount, static_cast<int>(height),
                                           kRecognitionImageWidth);
    } catch (const std::out_of_range&) {
        // A frame without planes, or whose copy is gone.
    }
    if (jpeg == nullptr || byteCount <= 0) return unencodable();

    std::shared_ptr<NetworkRequest> request = createRequest(recognitionURL_, recognitionHeaders_, kLargestRecognitionAnswerBytes);
    request->getBodyParts()->emplace_back(std::vector<unsigned char>(jpeg, jpeg + byteCount));
    return Result::SuccessCallValue(std::move(request));
}

sdk::CallStatus CloudRecognitionProtocol::readInitializationAnswer(const HTTPResponse& answer) const {
    const std::int64_t status = answer.getStatusCode();
    if (status >= 200 && status <= 204) return sdk::CallStatus::Success();
    const auto failure = [](const std::string& text) {
        return sdk::CallStatus(false, serviceError(text));
    };
    if (status < 400) {
        return failure("Unable to load target collection with id '" + targetCollectionId_ +
                       "'. The server responded with code '" + std::to_string(status) + "'.");
    }
    const std::shared_ptr<ResponseBody>& body = answer.getBody();
    if (const auto json = std::dynamic_pointer_cast<common_code::JSONResponseBody>(body)) {
        const Json::Value& error = json->getJsonRepresentation();
        return failure(cutServerText(error.isObject() ? composedFailureText(error) : kInvalidJsonText));
    }
    if (const auto text = std::dynamic_pointer_cast<common_code::TextResponseBody>(body))
        return failure(cutServerText(text->getTextAsString()));
    return failure("Received unknown server response while initializing the target collection");
}

std::string CloudRecognitionProtocol::composedFailureText(const Json::Value& error) const {
    int code = 0;
    std::string reason, message, moreInfo;
    if (!integerMember(error, "code", code) || !textMember(error, "reason", "", reason) ||
        !textMember(error, "message", "", message) || !textMember(error, "moreInfo", "", moreInfo))
        return kInvalidJsonText;

    std::string causes;
    const Json::Value& cause = error.isMember("cause") ? error["cause"] : Json::Value::nullSingleton();
    if (cause.isArray()) {
        for (Json::ArrayIndex i = 0; i < cause.size(); ++i) {
            const Json::Value& entry = cause[i];
            if (!entry.isObject()) continue;  // skipped, yet it keeps its index
            std::string item, value;
            if (!textMember(entry, "item", "missing item", item) ||
                !textMember(entry, "value", "no value", value))
                return kInvalidJsonText;
            causes += " -- cause " + std::to_string(i) + " - " + item + ": " + value + " --";
        }
    }
    return "CloudTracker could not initialize target collection '" + targetCollectionId_ +
           "' with client token '" + maskedSecret(clientToken_) + "'." +
           "  --  Underlaying error: " + std::to_string(code) + " - " + reason + ". " + message +
           "Causes: " + causes + " See " + moreInfo + " for more information.";
}

sdk::Error CloudRecognitionProtocol::initializationNetworkFailure(
    const common_code::NetworkError& networkError) const {
    // A server that connected but did not finish its answer in time, or sent more than any
    // answer is, was reached: saying the connection could not be made would send the user
    // looking at the network.
    std::string head = "Network connection could not be established. ";
    if (const sdk::Error* transfer = networkError.getUnderlyingError()) {
        if (transfer->getCode() == CURLE_OPERATION_TIMEDOUT)
            head = "The cloud recognition server did not answer in time. ";
        else if (transfer->getCode() == CURLE_FILESIZE_EXCEEDED)
            head = "The cloud recognition server's answer is larger than any initialization answer and was refused. ";
    }
    return serviceError(head + networkError.getMessage(), std::make_unique<sdk::Error>(networkError));
}

sdk::Error CloudRecognitionProtocol::recognitionNetworkFailure(
    const common_code::NetworkError& networkError) {
    std::string message = networkError.getMessage();
    if (const sdk::Error* transfer = networkError.getUnderlyingError()) {
        if (transfer->getCode() == CURLE_OPERATION_TIMEDOUT)
            message = "The cloud recognition server did not answer in time. " + message;
        else if (transfer->getCode() == CURLE_FILESIZE_EXCEEDED)
            message = "The cloud recognition server's answer is larger than any recognition answer and was "
                      "refused. " + message;
    }
    return serviceError(message, std::make_unique<sdk::Error>(networkError));
}

std::string cutServerText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Not inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + " [cut]";
}

}  // namespace norvaso::universal_sdk
