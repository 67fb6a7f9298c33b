#include "sdk/foundation/http_response.h"

#include <time.h>

#include <utility>

#include "sdk/foundation/classic_locale.h"
#include "sdk/foundation/header_field.h"
#include "sdk/foundation/system_shims.h"

namespace norvaso::common_code {
namespace {

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since the epoch, or -1.
std::int64_t parseDate(const std::string& text) {
    // Day and month names are English whatever locale the application runs in.
    SetClassicLocale classic;
    tm time{};
    if (strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &time) == nullptr) return -1;
    return static_cast<std::int64_t>(nv_timegm(&time));
}

}  // namespace

HTTPResponse::HTTPResponse(long statusCode,
                           std::unordered_map<std::string, std::string>& headerFields,
                           std::shared_ptr<ResponseBody> body)
    : statusCode_(statusCode),
      responseType_(body ? body->getResponseType() : ResponseBody::Other),
      body_(std::move(body)) {
    const auto date = headerFields.find(HeaderField::Date.asString());
    if (date != headerFields.end()) date_ = parseDate(date->second);
}

}  // namespace norvaso::common_code
