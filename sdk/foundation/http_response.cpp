#include "sdk/foundation/http_response.h"

#include <time.h>

#include <utility>

#include "sdk/foundation/classic_locale.h"
#include "sdk/foundation/header_field.h"
#include "sdk/foundation/system_shims.h"

namespace norvaso::common_code {
namespace {

// The two digits at `at`, or -1.
int twoDigits(const std::string& text, std::size_t at) {
    const char high = text[at], low = text[at + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return -1;
    return (high - '0') * 10 + (low - '0');
}

// The form nearly every server sends, exactly 29 characters ("Sun, 06 Nov 1994 08:49:37 GMT"),
// read without the C library's general parser and its locale switch. False for anything else,
// and for fields outside the ranges that parser accepts, which it then reads (or refuses).
bool readFixedFormDate(const std::string& text, tm& time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 29 || text.compare(3, 2, ", ") != 0 || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.compare(25, 4, " GMT") != 0)
        return false;
    int weekday = 0, month = 0;
    while (weekday < 7 && text.compare(0, 3, kDays[weekday]) != 0) ++weekday;
    while (month < 12 && text.compare(8, 3, kMonths[month]) != 0) ++month;
    const int day = twoDigits(text, 5), century = twoDigits(text, 12), year = twoDigits(text, 14);
    const int hour = twoDigits(text, 17), minute = twoDigits(text, 20), second = twoDigits(text, 23);
    if (weekday == 7 || month == 12 || day < 1 || day > 31 || century < 0 || year < 0 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 61)
        return false;
    time.tm_wday = weekday;
    time.tm_mon = month;
    time.tm_mday = day;
    time.tm_year = century * 100 + year - 1900;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return true;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since the epoch, or -1.
std::int64_t parseDate(const std::string& text) {
    tm time{};
    if (!readFixedFormDate(text, time)) {
        // Day and month names are English whatever locale the application runs in.
        SetClassicLocale classic;
        if (strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &time) == nullptr) return -1;
    }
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
    const auto type = headerFields.find(HeaderField::ContentType.asString());
    if (type != headerFields.end()) contentType_ = type->second;
}

}  // namespace norvaso::common_code
