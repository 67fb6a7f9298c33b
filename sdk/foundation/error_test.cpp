#include "sdk/foundation/error.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/foundation/logger.h"
#include "testsupport/capture.h"

namespace norvaso::sdk {
namespace {

using common_code::Logger;
using testing::CapturedOutput;

std::unique_ptr<Error> quiet(int code, const std::string& domain, const std::string& message,
                             std::unique_ptr<Error> underlying = nullptr) {
    return std::make_unique<Error>(code, domain, message, std::move(underlying), true);
}

TEST(ErrorTest, NoErrorIsEmptyAndDoesNotLog) {
    CapturedOutput output;
    const Error plain;
    const Error none = Error::NoError();
    for (const Error* e : {&plain, &none}) {
        EXPECT_EQ(e->getCode(), 0);
        EXPECT_EQ(e->getDomain(), "");
        EXPECT_EQ(e->getMessage(), "");
        EXPECT_EQ(e->getUnderlyingError(), nullptr);
        EXPECT_EQ(e->getUnderlyingFormattedDescription(), "");
    }
    EXPECT_EQ(output.out() + output.err(), "");
}

TEST(ErrorTest, NonSilentErrorLogsExactlyOneRuntimeLineWithPercentSignsUnchanged) {
    CapturedOutput output;
    Error error(3002, "com.norvaso.resource_manager", "GET http://x/a%20b %s %d failed",
                quiet(7, "com.norvaso.network_implementation", "Couldn't connect"), false);
    const std::string err = output.err();
    EXPECT_EQ(output.out(), "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind(">ERROR: [Runtime][", 0), 0u) << err;
    EXPECT_NE(err.find(" > GET http://x/a%20b %s %d failed (code 3002) (underlying error: "
                       "Couldn't connect (code 7))\n"),
              std::string::npos)
        << err;
}

TEST(ErrorTest, SilentErrorsAndCopiesDoNotLog) {
    CapturedOutput output;
    Error silent(1, "com.norvaso.test", "quiet", nullptr, true);
    Error copy(silent);
    Error assigned;
    assigned = copy;
    CallStatus status(false, copy);
    CallStatus copiedStatus = status;
    EXPECT_EQ(output.out() + output.err(), "");
    EXPECT_EQ(copiedStatus.error.getMessage(), "quiet");
}

TEST(ErrorTest, ChainOfThreeRendersAsNestedBracesAndLogsOnlyTheFirstUnderlying) {
    CapturedOutput output;
    Error head(1, "a", "first", quiet(2, "b", "second", quiet(3, "c", "third")), false);
    EXPECT_EQ(head.getFormattedDescription(),
              "{code: 1, domain: \"a\", message: \"first\", underlyingError: "
              "{code: 2, domain: \"b\", message: \"second\", underlyingError: "
              "{code: 3, domain: \"c\", message: \"third\"}}}");
    EXPECT_EQ(head.getUnderlyingFormattedDescription(),
              "{code: 2, domain: \"b\", message: \"second\", underlyingError: "
              "{code: 3, domain: \"c\", message: \"third\"}}");
    std::ostringstream stream;
    stream << head;
    EXPECT_EQ(stream.str(), head.getFormattedDescription());

    const std::string err = output.err();
    EXPECT_NE(err.find("first (code 1) (underlying error: second (code 2))\n"), std::string::npos);
    EXPECT_EQ(err.find("third"), std::string::npos);
}

TEST(ErrorTest, DescriptionEscapesQuotesAndBackslashes) {
    struct Case {
        std::string domain, message, expected;
    };
    const Case cases[] = {
        {"d", "plain", "code: 5, domain: \"d\", message: \"plain\""},
        {"q\"d", "say \"hi\"", "code: 5, domain: \"q\\\"d\", message: \"say \\\"hi\\\"\""},
        {"b\\s", "C:\\dir\\", "code: 5, domain: \"b\\\\s\", message: \"C:\\\\dir\\\\\""},
        {"", "\\\"", "code: 5, domain: \"\", message: \"\\\\\\\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Error(5, c.domain, c.message, nullptr, true).getDescription(), c.expected);
    }
}

TEST(ErrorTest, CopiesOwnIndependentChains) {
    auto first = std::make_unique<Error>(1, "a", "head", quiet(2, "b", "mid", quiet(3, "c", "tail")),
                                         true);
    Error copy(*first);
    Error assigned(9, "z", "old", quiet(8, "y", "old chain"), true);
    assigned = *first;
    const Error* original = first->getUnderlyingError();
    first.reset();

    for (const Error* e : {&copy, &assigned}) {
        ASSERT_NE(e->getUnderlyingError(), nullptr);
        EXPECT_NE(e->getUnderlyingError(), original);
        EXPECT_EQ(e->getUnderlyingError()->getMessage(), "mid");
        ASSERT_NE(e->getUnderlyingError()->getUnderlyingError(), nullptr);
        EXPECT_EQ(e->getUnderlyingError()->getUnderlyingError()->getMessage(), "tail");
    }
}

TEST(CallStatusTest, SuccessAndFailureValues) {
    const CallStatus ok = CallStatus::Success();
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.error.getCode(), 0);

    const CallValue<bool> value = CallValue<bool>::SuccessCallValue(true);
    EXPECT_TRUE(value.isSuccess());
    EXPECT_TRUE(value.value);

    auto failed = CallValue<std::shared_ptr<int>>::Failure(Error(4, "d", "m", nullptr, true));
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_EQ(failed.value, nullptr);
    EXPECT_EQ(failed.status.error.getCode(), 4);

    CallValue<std::shared_ptr<int>> moved = std::move(failed);
    EXPECT_EQ(moved.status.error.getMessage(), "m");
}

}  // namespace
}  // namespace norvaso::sdk
