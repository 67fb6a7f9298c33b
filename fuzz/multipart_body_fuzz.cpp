// Server answers by content type. The first line of the input is the Content-Type value, the
// rest the body. No body may crash, hang, read past its bytes or take memory out of proportion
// to them, whatever its lengths and delimiters claim.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/header_line_parser.h"
#include "sdk/foundation/response.h"
#include "sdk/foundation/response_body.h"

using namespace norvaso::common_code;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string contentType = input.substr(0, newline);
    const std::string rest = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    auto body = std::make_shared<std::vector<unsigned char>>(rest.begin(), rest.end());

    // The Content-Type as the answer gives it, and with the multipart type in front, so most
    // inputs reach the multipart reader.
    for (const std::string& type : {contentType, "multipart/mixed; boundary=" + contentType}) {
        std::unordered_map<std::string, std::string> fields{{"Content-Type", type}};
        const auto parsed = ResponseBody::create(fields, body);
        if (const auto multipart = std::dynamic_pointer_cast<MultipartFormResponseBody>(parsed)) {
            for (const auto& [name, part] : multipart->getBodyParts())
                if (part.getContent().size() > rest.size()) std::abort();
        } else if (const auto json = std::dynamic_pointer_cast<JSONResponseBody>(parsed)) {
            json->getJsonRepresentation();
        }

        Header header;
        header.write("Content-Type: " + type);
        const Response response(header, *body);
        for (const auto& [name, part] : response.getBodyParts())
            if (part.content.size() > rest.size()) std::abort();
    }
    return 0;
}
