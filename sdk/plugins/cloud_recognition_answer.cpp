#include "sdk/plugins/cloud_recognition_answer.h"


#include <json/value.h>

#include "sdk/foundation/body_part.h"
#include "sdk/foundation/response_body.h"
#include "sdk/plugins/cloud_recognition_protocol.h"
#include "sdk/runtime/json_text.h"

namespace norvaso::universal_sdk {
namespace {

// Error documents up to this size are parsed to tell an object from other JSON.
constexpr std::size_t kLargestParsedErrorBytes = 64 * 1024;

const char* const kNotParsable =
    "Received server response is not parsable. Please contact Norvaso support for more "
    "information.";

std::string textOf(const common_code::BodyPart& part) {
    return std::string(part.getContent().begin(), part.getContent().end());
}

}  // namespace

CloudRecognitionAnswer CloudRecognitionAnswer::read(const common_code::HTTPResponse& answer) {
    const std::int64_t status = answer.getStatusCode();
    const std::shared_ptr<common_code::ResponseBody>& body = answer.getBody();
    CloudRecognitionAnswer result;
    result.status_ = status;
    if (status >= 400) {
        if (const auto json = std::dynamic_pointer_cast<common_code::JSONResponseBody>(body)) {
            const std::string& text = json->getJsonString();
            // A long document is not parsed: its kind shows in its first character, and only
            // its cut start goes into the message.
            const bool object = text.size() > kLargestParsedErrorBytes
                                    ? text.find_first_not_of(" \t\r\n") != std::string::npos &&
                                          text[text.find_first_not_of(" \t\r\n")] == '{'
                                    : json->getJsonRepresentation().isObject();
            if (object)
                return serverError(status, "Internal cloud recognition server error occured", cutServerText(text));
            return serverError(status, kNotParsable, "");
        }
    }
    if (status == 204) {
        result.kind_ = Kind::NotRecognized;
        return result;
    }
    if (status == 200) {
        if (const auto multipart = std::dynamic_pointer_cast<common_code::MultipartFormResponseBody>(body))
            return positive(status, *multipart);
    }
    const std::string contentType = answer.getContentType().empty() ? "none" : answer.getContentType();
    return serverError(status, "The cloud recognition server's answer could not be read (status " +
                                   std::to_string(status) + ", content type '" + cutServerText(contentType, 200) + "').",
                       "");
}

CloudRecognitionAnswer CloudRecognitionAnswer::serverError(std::int64_t status, std::string errorMessage,
                                                           std::string serverMessage) {
    CloudRecognitionAnswer result;
    result.kind_ = Kind::ServerError;
    result.status_ = status;
    result.errorMessage_ = std::move(errorMessage);
    result.serverMessage_ = std::move(serverMessage);
    return result;
}

CloudRecognitionAnswer CloudRecognitionAnswer::positive(
    std::int64_t status, const common_code::MultipartFormResponseBody& body) {
    // "Pose", "NVC", "RecognitionData", in this order.
    const char* const names[] = {"Pose", "NVC", "RecognitionData"};
    const common_code::BodyPart* parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto found = body.getBodyParts().find(names[i]);
        if (found == body.getBodyParts().end())
            return serverError(status, kNotParsable, std::string("The part \"") + names[i] + "\" is missing.");
        parts[i] = &found->second;
    }

    CloudRecognitionAnswer result;
    result.kind_ = Kind::Recognized;
    result.status_ = status;
    if (result.pose_.read(textOf(*parts[0])) == Pose::Reading::Malformed)
        return serverError(status, kNotParsable, "The pose holds an element that is not a number.");
    const std::vector<unsigned char>& bytes = parts[1]->getContent();
    result.targetCollection_.write(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<std::streamsize>(bytes.size()));
    result.metaInformation_ = textOf(*parts[2]);
    if (result.metaInformation_.empty()) result.metaInformation_ = "{}";
    if (!result.readRecognitionData())
        return serverError(status, kNotParsable,
                           "The recognition data holds a member of an unexpected type.");
    return result;
}

// Name, rating and metadata for the response handler. A text that does not parse leaves them
// empty; false for a document the service cannot use.
bool CloudRecognitionAnswer::readRecognitionData() {
    Json::Value document;
    if (!parseJsonText(metaInformation_, document)) return true;
    if (!document.isObject()) return false;
    if (document.isMember("targetInfo")) {
        const Json::Value& info = document["targetInfo"];
        if (!info.isObject()) return false;
        const Json::Value& name = info["name"];
        const Json::Value& rating = info["rating"];
        if (!name.isConvertibleTo(Json::stringValue) || !rating.isConvertibleTo(Json::intValue))
            return false;
        targetName_ = name.asString();
        targetRating_ = rating.asInt();
    }
    if (document.isMember("metadata")) metadata_ = writeCompactJson(document["metadata"]) + "\n";
    return true;
}

std::unique_ptr<sdk::Error> CloudRecognitionAnswer::createError() const {
    if (kind_ != Kind::ServerError) return nullptr;
    auto server = std::make_unique<sdk::Error>(static_cast<int>(status_), kCloudRecognitionServerDomain,
                                               serverMessage_, nullptr, true);
    return std::make_unique<sdk::Error>(kCloudRecognitionErrorCode, kCloudRecognitionServiceDomain,
                                        errorMessage_, std::move(server), false);
}

std::unique_ptr<sdk::CloudRecognitionServiceResponse> CloudRecognitionAnswer::createResponse() const {
    if (kind_ != Kind::Recognized && kind_ != Kind::NotRecognized) return nullptr;
    return std::make_unique<CloudRecognitionServiceResponseInternal>(
        kind_ == Kind::Recognized, TargetInformationsInternal(targetName_, targetRating_), metadata_);
}

CloudRecognitionData CloudRecognitionAnswer::createData(bool continuousMode) {
    return CloudRecognitionData(kind_ == Kind::Recognized, continuousMode, pose_, targetCollection_,
                                metaInformation_);
}

}  // namespace norvaso::universal_sdk
