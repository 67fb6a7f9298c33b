// Server answers by content type. The first line of the input is the Content-Type value, the
// rest the body. No body may crash, hang, read past its bytes or take memory out of proportion
// to them, whatever its lengths and delimiters claim: the heap a parsed body holds is checked
// against its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/foundation/header_line_parser.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/multipart_reader.h"
#include "sdk/foundation/response.h"
#include "sdk/foundation/response_body.h"

using namespace norvaso::common_code;

// The sanitizers' count of live heap bytes; absent from a build without them.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

// What a body of `size` bytes may hold: its content (at most the body, kept once per part
// kind of copy), and the bookkeeping the limits allow, with room for what the estimate leaves
// out.
size_t allowedBytes(size_t size) {
    const MultipartLimits limits;
    return 2 * (limits.overheadAllowanceBytes + limits.overheadBytesPerBodyByte * size) +
           4 * size + 4096;
}

void checkHeld(size_t before, size_t size) {
    if (__sanitizer_get_current_allocated_bytes == nullptr) return;
    const size_t now = heapBytes();
    if (now > before && now - before > allowedBytes(size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Logger::setParams(0);  // refused parts log a warning each
        return true;
    }();
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string contentType = input.substr(0, newline);
    const std::string rest = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    auto body = std::make_shared<std::vector<unsigned char>>(rest.begin(), rest.end());

    // The Content-Type as the answer gives it, and with the multipart type in front, so most
    // inputs reach the multipart reader.
    for (const std::string& type : {contentType, "multipart/mixed; boundary=" + contentType}) {
        std::unordered_map<std::string, std::string> fields{{"Content-Type", type}};
        size_t before = heapBytes();
        {
            const auto parsed = ResponseBody::create(fields, body);
            checkHeld(before, rest.size());
            if (const auto multipart =
                    std::dynamic_pointer_cast<MultipartFormResponseBody>(parsed)) {
                for (const auto& [name, part] : multipart->getBodyParts())
                    if (part.getContent().size() > rest.size()) std::abort();
            } else if (const auto json = std::dynamic_pointer_cast<JSONResponseBody>(parsed)) {
                json->getJsonRepresentation();
            }
        }

        Header header;
        header.write("Content-Type: " + type);
        before = heapBytes();
        const Response response(header, *body);
        checkHeld(before, rest.size());
        for (const auto& [name, part] : response.getBodyParts())
            if (part.content.size() > rest.size()) std::abort();
    }
    return 0;
}
