#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/foundation/header_line_parser.h"
#include "sdk/foundation/multipart_reader.h"

namespace norvaso::common_code {

// A complete answer parsed at once from its filled header and its body bytes: the status from
// the status line and the body split into named parts by content type ("text", "json", or the
// parts of a multipart body, where a later part of a name replaces an earlier one).
class Response {
public:
    struct BodyPart {
        enum Kind : std::int32_t { Other = 0, Json = 1, Binary = 2 };
        Kind kind = Other;
        std::vector<unsigned char> content;
    };

    // A multipart body is read within `limits`.
    Response(const Header& header, const std::vector<unsigned char>& body,
             const MultipartLimits& limits = MultipartLimits());

    // The number after "HTTP/1.1 " in the status line, or -1.
    long getStatusCode() const { return statusCode_; }
    const std::map<std::string, BodyPart>& getBodyParts() const { return parts_; }

    static std::string getBoundaryFromHeader(const Header& header);

private:
    long statusCode_ = -1;
    std::map<std::string, BodyPart> parts_;
};

}  // namespace norvaso::common_code
