#include "sdk/foundation/body_part.h"

#include <utility>

#include "sdk/foundation/header_field.h"
#include "sdk/foundation/multipart_reader.h"

namespace norvaso::common_code {
namespace {

std::string fieldOrEmpty(const BodyPart::HeaderFields& fields, const HeaderField& field) {
    const auto it = fields.find(field.asString());
    return it == fields.end() ? std::string() : it->second;
}

}  // namespace

BodyPart::BodyPart(const std::vector<unsigned char>& content) : content_(content) {}

BodyPart::BodyPart(std::vector<unsigned char>&& content) : content_(std::move(content)) {}

BodyPart::BodyPart(HeaderFields headerFields, std::istream& stream, const std::string& boundary)
    : headerFields_(std::move(headerFields)) {
    multipart::ContentKind kind;
    content_ = multipart::readContent(stream, fieldOrEmpty(headerFields_, HeaderField::ContentType),
                                      fieldOrEmpty(headerFields_, HeaderField::ContentLength),
                                      boundary, kind);
}

}  // namespace norvaso::common_code
