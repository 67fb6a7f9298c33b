#include "sdk/foundation/response.h"

#include <sstream>

#include "sdk/foundation/header_field.h"
#include "sdk/foundation/mime_type.h"
#include "sdk/foundation/multipart_reader.h"

namespace norvaso::common_code {
namespace {

long statusFromLine(const std::string& line) {
    if (line.find("HTTP/1.1 ") == std::string::npos) return -1;
    // The code sits right after "HTTP/1.1 " at the start of a well-formed line.
    constexpr std::size_t kCodeStart = 9;
    long code = 0;
    std::size_t i = kCodeStart;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && code < 100000; ++i)
        code = code * 10 + (line[i] - '0');
    if (i == kCodeStart) return -1;
    return code;
}

}  // namespace

std::string Response::getBoundaryFromHeader(const Header& header) {
    return multipart::boundaryLine(header[HeaderField::ContentType.asString()]);
}

Response::Response(const Header& header, const std::vector<unsigned char>& body,
                   const MultipartLimits& limits)
    : statusCode_(statusFromLine(header["status-line"])) {
    const std::string contentType = header[HeaderField::ContentType.asString()];
    if (contentType.empty() || MimeType::Plaintext.matches(contentType)) {
        parts_["text"] = BodyPart{BodyPart::Json, body};
        return;
    }
    if (MimeType::Json.matches(contentType)) {
        parts_["json"] = BodyPart{BodyPart::Json, body};
        return;
    }
    if (!MimeType::Multipart.matches(contentType)) return;

    const std::string boundary = getBoundaryFromHeader(header);
    std::istringstream stream(std::string(body.begin(), body.end()));
    unsigned unnamed = 0;
    multipart::readParts(stream, boundary, body.size(), limits,
                         [&](const std::vector<std::string>& headerLines) {
        Header partHeader;
        for (const std::string& line : headerLines) partHeader.write(line);
        std::string name = partHeader[HeaderField::ContentDescription.asString()];
        if (name.empty()) name = "unnamed-" + std::to_string(unnamed++);
        multipart::ContentKind kind;
        BodyPart part;
        part.content = multipart::readContent(
            stream, partHeader[HeaderField::ContentType.asString()],
            partHeader[HeaderField::ContentLength.asString()], boundary, kind);
        part.kind = static_cast<BodyPart::Kind>(kind);
        parts_[name] = std::move(part);
    });
}

}  // namespace norvaso::common_code
