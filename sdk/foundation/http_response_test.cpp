#include "sdk/foundation/http_response.h"

#include <gtest/gtest.h>

#include <clocale>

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
