#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "sdk/foundation/body_part.h"
#include "sdk/foundation/multipart_reader.h"

namespace norvaso::common_code {

// The parsed body of an answer, chosen by its content type. Bodies never fail: what cannot be
// recognised becomes a bare body, a multipart body without parts or a part without content.
// Every body copies the bytes it keeps.
class ResponseBody {
public:
    enum ResponseType : std::int32_t {
        Text = 1,           // "text/html"
        JSON = 2,           // "application/json"
        MultipartForm = 4,  // "multipart/mixed"
        Other = 5,          // anything else; keeps no bytes
    };
    using HeaderFields = std::unordered_map<std::string, std::string>;

    explicit ResponseBody(ResponseType type = Other) : type_(type) {}
    virtual ~ResponseBody() = default;

    // The body for the answer's "Content-Type" (an empty entry is added when there is none).
    // A multipart body is read within `limits`.
    static std::shared_ptr<ResponseBody> create(HeaderFields& headerFields,
                                                std::shared_ptr<std::vector<unsigned char>> bytes,
                                                const MultipartLimits& limits = MultipartLimits());

    ResponseType getResponseType() const { return type_; }

    // The delimiter line ("--" and the boundary) of a content-type value, or "" when it has none.
    static std::string getBoundaryFromHeaderField(const std::string& contentType);

private:
    ResponseType type_;
};

class TextResponseBody : public ResponseBody {
public:
    explicit TextResponseBody(const std::vector<unsigned char>& bytes);
    const std::string& getTextAsString() const { return text_; }

private:
    std::string text_;
};

class JSONResponseBody : public ResponseBody {
public:
    explicit JSONResponseBody(const std::vector<unsigned char>& bytes);
    const std::string& getJsonString() const { return text_; }
    // Parsed in strict mode on first use and kept. Text that does not parse gives a null value
    // (and is tried again at the next call). Not for two threads at once.
    const Json::Value& getJsonRepresentation() const;

private:
    std::string text_;
    mutable Json::Value json_;
};

// Parts by their "Content-Description"; parts without one are named "unnamed-0", "unnamed-1",
// ... The first part of a name wins. Parts past the limits are not read (see MultipartLimits).
class MultipartFormResponseBody : public ResponseBody {
public:
    MultipartFormResponseBody(const std::vector<unsigned char>& bytes, const std::string& boundary,
                              const MultipartLimits& limits = MultipartLimits());
    const std::map<std::string, BodyPart>& getBodyParts() const { return parts_; }

private:
    std::map<std::string, BodyPart> parts_;
};

}  // namespace norvaso::common_code
