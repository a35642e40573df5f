/*
 * Checks the text an exception builds from message, file, line and function, and that MY_ASSERT
 * throws such an exception. Constructing one already writes to standard error, so both tests
 * capture that stream.
 */
#include <gtest/gtest.h>

#include "base/exception.h"

namespace orvan {
namespace {

TEST(Exception, TheTextNamesOnlyWhatIsKnownAndGoesToStandardErrorAtOnce) {
    struct TCase {
        TMyException Exception;
        const char* Text;
    };
    // The capture must start before the array is built, because the constructors do the writing.
    testing::internal::CaptureStderr();
    // An empty file or function and a line of 0 are left out, while a negative line is shown.
    const TCase cases[] = {
        {TMyException("abc", "src/f", 12, "Run"), "abc File: src/f Line: 12 Function: Run"},
        {TMyException("x", "src/f", 0, ""), "x File: src/f"},
        {TMyException("x", "", -5, "Run"), "x Line: -5 Function: Run"},
        {TMyException("missing object 'POSPosting'"), "missing object 'POSPosting'"},
    };
    // Made, not thrown: each has written its line all the same.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "abc File: src/f Line: 12 Function: Run\nx File: src/f\nx Line: -5 Function: Run\n"
              "missing object 'POSPosting'\n");
    for (const TCase& each : cases)
        EXPECT_STREQ(each.Exception.what(), each.Text);
    EXPECT_EQ(cases[0].Exception.GetMessage(), "abc");
}

// A function of its own gives the assertion a known function name and condition text to report.
void Check(const int* node) {
    MY_ASSERT(node);
}

TEST(Exception, AFailedAssertionNamesItsConditionAndPlace) {
    const int value = 0;
    EXPECT_NO_THROW(Check(&value));
    testing::internal::CaptureStderr();
    try {
        Check(nullptr);
        // Reached only if the assertion did not throw.
        ADD_FAILURE();
    } catch (const TMyException& failure) {
        EXPECT_EQ(failure.GetMessage(), "node");
        EXPECT_TRUE(std::string_view(failure.what()).ends_with(" Function: Check")) << failure.what();
        EXPECT_NE(std::string_view(failure.what()).find("exception_test.cpp Line: "), std::string_view::npos);
    }
    // Ends the capture, as GoogleTest allows one at a time for this stream.
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace orvan
