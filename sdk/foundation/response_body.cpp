#include "sdk/foundation/response_body.h"

#include <sstream>

#include <json/reader.h>

#include "sdk/foundation/header_field.h"
#include "sdk/foundation/json_reading.h"
#include "sdk/foundation/header_line_parser.h"
#include "sdk/foundation/mime_type.h"
#include "sdk/foundation/multipart_reader.h"

namespace norvaso::common_code {

std::shared_ptr<ResponseBody> ResponseBody::create(
    HeaderFields& headerFields, std::shared_ptr<std::vector<unsigned char>> bytes,
    const MultipartLimits& limits) {
    static const std::vector<unsigned char> kNone;
    const std::vector<unsigned char>& body = bytes ? *bytes : kNone;
    const std::string& contentType = headerFields[HeaderField::ContentType.asString()];
    if (MimeType::Multipart.matches(contentType))
        return std::make_shared<MultipartFormResponseBody>(
            body, getBoundaryFromHeaderField(contentType), limits);
    if (MimeType::Json.matches(contentType)) return std::make_shared<JSONResponseBody>(body);
    if (MimeType::TextHTML.matches(contentType)) return std::make_shared<TextResponseBody>(body);
    return std::make_shared<ResponseBody>(Other);
}

std::string ResponseBody::getBoundaryFromHeaderField(const std::string& contentType) {
    return multipart::boundaryLine(contentType);
}

TextResponseBody::TextResponseBody(const std::vector<unsigned char>& bytes)
    : ResponseBody(Text), text_(bytes.begin(), bytes.end()) {}

JSONResponseBody::JSONResponseBody(const std::vector<unsigned char>& bytes)
    : ResponseBody(JSON), text_(bytes.begin(), bytes.end()) {}

const Json::Value& JSONResponseBody::getJsonRepresentation() const {
    if (json_.isNull()) {
        // Strict as jsoncpp's strict features have it: no comments, no trailing commas, an object
        // or array at the root.
        static const Json::CharReaderBuilder strict = [] {
            Json::CharReaderBuilder settings;
            settings["allowComments"] = false;
            settings["strictRoot"] = true;
            settings["allowDroppedNullPlaceholders"] = false;
            settings["allowNumericKeys"] = false;
            settings["allowTrailingCommas"] = false;
            return settings;
        }();
        if (!parseJsonIgnoringLocale(strict, text_, json_)) json_ = Json::Value();
    }
    return json_;
}

MultipartFormResponseBody::MultipartFormResponseBody(const std::vector<unsigned char>& bytes,
                                                     const std::string& boundary,
                                                     const MultipartLimits& limits)
    : ResponseBody(MultipartForm) {
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    unsigned unnamed = 0;
    multipart::readParts(stream, boundary, bytes.size(), limits,
                         [&](const std::vector<std::string>& headerLines) {
        BodyPart::HeaderFields fields;
        for (const std::string& line : headerLines) fields.insert(HeaderLineParser::parseLine(line));
        std::string name = fields[HeaderField::ContentDescription.asString()];
        if (name.empty()) name = "unnamed-" + std::to_string(unnamed++);
        BodyPart part(fields, stream, boundary);
        parts_.emplace(std::move(name), std::move(part));
    });
}

}  // namespace norvaso::common_code
