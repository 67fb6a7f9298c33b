#include "sdk/foundation/http_response.h"

#include <gtest/gtest.h>

#include <time.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace norvaso::common_code {
namespace {

std::int64_t dateOf(std::unordered_map<std::string, std::string> fields) {
    return HTTPResponse(200, fields, std::make_shared<ResponseBody>()).getDate();
}

TEST(HTTPResponse, KeepsStatusTypeAndBody) {
    std::unordered_map<std::string, std::string> fields;
    auto body = std::make_shared<ResponseBody>(ResponseBody::JSON);
    HTTPResponse response(503, fields, body);
    EXPECT_EQ(response.getStatusCode(), 503);
    EXPECT_EQ(response.getResponseType(), ResponseBody::JSON);
    EXPECT_EQ(response.getBody(), body);
    EXPECT_EQ(response.getTotalDuration(), 0.0);
    EXPECT_EQ(response.getDate(), -1);
}

TEST(HTTPResponse, ReadsTheServersDate) {
    const struct {
        const char* name;
        const char* value;
        std::int64_t date;
    } cases[] = {
        {"Date", "Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Date", "Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Date", "Tue, 19 Jan 2038 03:14:08 GMT", 2147483648LL},
        {"Date", "Sunday, 06-Nov-94 08:49:37 GMT", -1},  // other formats are not read
        {"Date", "Sun, 06 Nov 1994 08:49:37", -1},
        {"Date", "", -1},
        {"date", "Sun, 06 Nov 1994 08:49:37 GMT", -1},  // exact name only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(dateOf({{c.name, c.value}}), c.date);
    }
}

// The usual 29-character form is read by a shortcut; it must read every date as the C library's
// parser does, and leave every other text (other spellings, fields out of range, trailing
// characters, one-digit days) to that parser's verdict.
TEST(HTTPResponse, TheUsualDateFormReadsAsTheGeneralParserReadsIt) {
    const auto byParser = [](const std::string& text) -> std::int64_t {
        tm time{};
        return strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &time) == nullptr ? -1 : timegm(&time);
    };
    std::vector<std::string> texts = {
        "Mon, 29 Feb 2016 23:59:60 GMT", "Sat, 31 Feb 2021 12:00:61 GMT", "Wed, 00 Mar 2000 10:10:10 GMT",
        "Wed, 32 Mar 2000 10:10:10 GMT", "Wed, 01 Mar 2000 24:10:10 GMT", "Wed, 01 Mar 2000 10:60:10 GMT",
        "Wed, 01 Mar 2000 10:10:62 GMT", "wed, 01 mar 2000 10:10:10 GMT", "Wed, 01 Mar 2000 10:10:10 GMTx",
        "Wed,  1 Mar 2000 10:10:10 GMT", "Wed, 1 Mar 2000 10:10:10 GMT",   "Xyz, 01 Mar 2000 10:10:10 GMT",
        "Wed, 01 Mxr 2000 10:10:10 GMT", "Wed, 01 Mar 0000 10:10:10 GMT", "Wed, 01 Mar 20a0 10:10:10 GMT",
        "Wed, 01 Mar 2000 10:10:10 UTC", "Wed 01 Mar 2000 10:10:10 GMT",
    };
    for (int day = 0; day < 7; ++day) {
        for (int month = 0; month < 12; ++month) {
            static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
            static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            char text[64];
            std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[day], 1 + 4 * month + day,
                          kMonths[month], 1901 + 17 * month * day, 3 * month, 8 * day, 5 * month);
            texts.push_back(text);
        }
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dateOf({{"Date", text}}), byParser(text));
    }
}

// Day and month names are English: a German process locale (where Sunday is "So") must not
// change what the date reads as.
TEST(HTTPResponse, ReadsTheDateUnderANonClassicProcessLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 is missing (package locales-all)";
    const std::int64_t date = dateOf({{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}});
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(date, 784111777);
}

}  // namespace
}  // namespace norvaso::common_code
