#include "sdk/foundation/json_reading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "testsupport/global_locale.h"

namespace norvaso::common_code {
namespace {


Json::CharReaderBuilder commentsAllowed() {
    Json::CharReaderBuilder settings;
    settings["allowComments"] = true;
    return settings;
}

TEST(JsonReading, NumbersWithAFractionLoseOnlyTheirPoint) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"[1.5]", "[15e-1]"},
        {"[-0.25,0.0,-0.0]", "[-25e-2,0e-1,-0e-1]"},
        {"{\"a\":12.50e3,\"b\":2.5E-2}", "{\"a\":1250e1,\"b\":25e-3}"},
        {"[1e3,42,-7,1.5e]", "[1e3,42,-7,15e-1e]"},
        {"[1.5e99999999999999999999]", "[15e999999999999]"},
        {"[\"1.5 \\\" 2.5\",3.5]", "[\"1.5 \\\" 2.5\",35e-1]"},
        {"// 1.5 \"\n[2.5] /* 3.5 \" */", "// 1.5 \"\n[25e-1] /* 3.5 \" */"},
        {"[1.,.5,-.5,-]", "[1.,.5,-.5,-]"},
        {"\"open 1.5", "\"open 1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(withNumbersWithoutPoint(c.text), c.expected) << c.text;
}

// Under the German locale jsoncpp's own reading fails on "1.5"; read through this function every
// number is the double the C library reads from the original text.
TEST(JsonReading, ReadsTheSameNumbersUnderAGermanProcessLocale) {
    const char* numbers[] = {"1.5",     "-0.25", "12345.678", "1e3",    "1.5e-3", "0.0",
                             "-0.0",    "2.50E+2", "0.1",     "123456789012345678901234.5",
                             "4.9e-324", "7"};
    std::string text = "[";
    for (const char* number : numbers) text += std::string(number) + ",";
    text.back() = ']';

    std::vector<double> expected;
    for (const char* number : numbers) expected.push_back(std::strtod(number, nullptr));

    const testing::GlobalLocale german("de_DE.UTF-8");
    Json::Value root;
    {
        const std::unique_ptr<Json::CharReader> plain(commentsAllowed().newCharReader());
        const std::string half = "[1.5]";
        ASSERT_FALSE(plain->parse(half.data(), half.data() + half.size(), &root, nullptr))
            << "jsoncpp reads fractions under this locale: the case shows nothing";
    }
    ASSERT_TRUE(parseJsonIgnoringLocale(commentsAllowed(), text, root));
    ASSERT_EQ(root.size(), expected.size());
    for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
        const double value = root[i].asDouble();
        EXPECT_EQ(std::memcmp(&value, &expected[i], sizeof value), 0) << numbers[i] << " read as " << value;
    }
    EXPECT_TRUE(root[11].isIntegral());
    EXPECT_FALSE(root[0].isIntegral());
}

TEST(JsonReading, RefusesWhatDoesNotParseAndTooDeepNesting) {
    Json::Value root;
    EXPECT_FALSE(parseJsonIgnoringLocale(commentsAllowed(), "[1.5,", root));
    EXPECT_FALSE(parseJsonIgnoringLocale(commentsAllowed(), std::string(100000, '['), root));
    EXPECT_TRUE(parseJsonIgnoringLocale(commentsAllowed(), "/* c */ {\"a\": [2.5]}", root));
    EXPECT_EQ(root["a"][0].asDouble(), 2.5);
}

}  // namespace
}  // namespace norvaso::common_code
