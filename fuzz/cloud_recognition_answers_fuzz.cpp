// Answers of the cloud recognition server. The first line of the input is the status and the
// Content-Type value ("200 multipart/mixed; boundary=x"), the rest the body. The body is read
// as the answer to an initialization and to a recognition, and on its own as the text of the
// "Pose" part, of the "RecognitionData" part of an otherwise sound positive answer (and the
// recognised target's name in it), and of a JSON error answer to an initialization. No input
// may crash, hang or report a kind its values contradict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/http_response.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/response_body.h"
#include "sdk/plugins/cloud_recognition_answer.h"
#include "sdk/plugins/cloud_recognition_pose.h"
#include "sdk/plugins/cloud_recognition_protocol.h"
#include "sdk/plugins/cloud_target_name.h"

using namespace norvaso;
using namespace norvaso::universal_sdk;

namespace {

common_code::HTTPResponse answerOf(long status, const std::string& contentType, const std::string& body) {
    std::unordered_map<std::string, std::string> fields{{"Content-Type", contentType}};
    auto bytes = std::make_shared<std::vector<unsigned char>>(body.begin(), body.end());
    return common_code::HTTPResponse(status, fields, common_code::ResponseBody::create(fields, bytes));
}

void readRecognition(const common_code::HTTPResponse& response) {
    CloudRecognitionAnswer answer = CloudRecognitionAnswer::read(response);
    const bool positiveOrNegative = answer.getKind() == CloudRecognitionAnswer::Kind::Recognized ||
                                    answer.getKind() == CloudRecognitionAnswer::Kind::NotRecognized;
    const auto error = answer.createError();
    const auto reply = answer.createResponse();
    if ((error != nullptr) != (answer.getKind() == CloudRecognitionAnswer::Kind::ServerError)) std::abort();
    if ((reply != nullptr) != positiveOrNegative) std::abort();
    if (!positiveOrNegative) return;
    const CloudRecognitionData data = answer.createData(false);
    if (data.wasRecognized() != reply->isRecognized()) std::abort();
    if (data.getMetaInformation().empty()) std::abort();
    // The image tracking module reads the target's name from it on the network thread.
    (void)cloudTargetName(data.getMetaInformation());
    const std::string& metadata = reply->getMetadata();
    if (!metadata.empty() && metadata.back() != '\n') std::abort();
    for (const char c : metadata)
        if (static_cast<unsigned char>(c) >= 0x7f) std::abort();  // compact JSON is ASCII
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        common_code::Logger::setParams(0);  // every error logs itself
        return true;
    }();
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string first = input.substr(0, newline);
    const std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    const std::size_t blank = first.find(' ');
    const long status = std::strtol(first.substr(0, blank).c_str(), nullptr, 10) % 1000;
    const std::string contentType = blank == std::string::npos ? std::string() : first.substr(blank + 1);

    static const CloudRecognitionProtocol protocol("https://127.0.0.1", "client-token-1234", "", "c", "{}");
    const common_code::HTTPResponse response = answerOf(status, contentType, body);
    const sdk::CallStatus initialized = protocol.readInitializationAnswer(response);
    if (initialized.success != (status >= 200 && status <= 204)) std::abort();
    readRecognition(response);

    Pose pose;
    const Pose::Reading reading = pose.read(body);
    if (reading != Pose::Reading::Read)
        for (std::size_t i = 0; i < Pose::kElementCount; ++i)
            if (pose[i] != 0.0f) std::abort();

    if (!protocol.readInitializationAnswer(answerOf(401, "application/json", body)).error.getMessage().size())
        std::abort();

    const std::string positive =
        "--b\nContent-Type: application/json\nContent-Description: Pose\n\n[1,0,0,0,0,1,0,0,0,0,1,0]\n"
        "--b\nContent-Type: application/octet-stream\nContent-Description: NVC\nContent-Length: 4\n\nAAAA\n"
        "--b\nContent-Type: application/json\nContent-Description: RecognitionData\n\n" +
        body + "\n--b--\n";
    readRecognition(answerOf(200, "multipart/mixed; boundary=b", positive));
    (void)cloudTargetName(body);
    return 0;
}
