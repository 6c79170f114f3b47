// gxhost::Error as a host reads it: a code-only error's text from the code table, a wrapped failure's
// cause in text() and on one line, the SDK's own failures, and the public table against the engine's.
#include <gtest/gtest.h>
#include "gorix/ErrorCodes.h"
#include "support/Runtime.h"

namespace {

using test::runtime;

// Everything managed in this suite comes through here: the static methods of Fixtures.Errors both
// build the error objects and, through Throw, raise them.
gxhost::Object fixture(const std::string& method, const std::vector<gxhost::Arg>& args = {}) {
    return runtime().callStatic("Errors", "Fixtures.Errors", method, args);
}

/// The gxhost::Error of a call that throws the object.
gxhost::Error thrown(const gxhost::Object& exception) {
    // The object goes through a real throwing call, so the result is what a host would catch and
    // not an error put together on the host side.
    return test::errorOf([&] { fixture("Throw", {exception}); });
}

TEST(SdkError, MessageTextAndSummaryOfEachKind) {
    // Inputs and expected readings of one error. An empty text means that text() is not compared
    // for that row, not that it should be empty.
    struct Case {
        const char* label;
        gxhost::Error error;
        int32_t code;
        bool hasText;
        std::string message, text, summary;
    };
    // The causes run from the outermost exception to the innermost, the order in which summary()
    // joins them.
    const std::string chain3 = "; caused by System.ApplicationException: outer; caused by "
                               "System.InvalidOperationException: middle; caused by System.ArgumentException: inner-most";
    // Made ahead of the table because its row uses it twice: as the error under test and as the
    // source of the detailed message that text() must show in parentheses.
    gxhost::Error wrapped = thrown(fixture("Wrapping", {fixture("Chain3")}));
    std::vector<gxhost::Id> none;
    // hasText is false for the code-only rows although message() is not empty: 1055 takes its text
    // from the table, while 1003 has no row and becomes "Error 1003.". A summary with causes drops
    // the message's closing full stop before "; caused by".
    const Case cases[] = {
        {"code only, in the table", thrown(fixture("CodeOnly", {1055})), 1055, false, "Type not found.",
         "Type not found.", "Type not found."},
        {"code only, a host status", thrown(fixture("CodeOnly", {1003})), 1003, false, "Error 1003.", "Error 1003.",
         "Error 1003."},
        {"a wrapped failure shows its cause", wrapped, 1172, false, "The .NET operation failed.",
         "The .NET operation failed., (" + runtime().detailedMessage(wrapped.error()) + ")",
         "The .NET operation failed" + chain3},
        {"a message and a cause", thrown(fixture("Full", {7, std::string("M"), fixture("Plain", {std::string("bad")})})),
         7, true, "M", "M, (System.ArgumentException: bad\n)", "M; caused by System.ArgumentException: bad"},
        {"an invocation wrapper is left out of the line",
         test::errorOf([&] { runtime().defaultAgent().createInstance("Broker", std::nullopt, "Fixtures.Thrower", {}, none); }),
         1172, true, "Error creating instance of Fixtures.Thrower in assembly Broker", "",
         "Error creating instance of Fixtures.Thrower in assembly Broker; caused by System.InvalidOperationException: "
         "constructor failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.hasText(), c.hasText);
        EXPECT_EQ(c.error.message(), c.message);
        if (!c.text.empty()) {
            EXPECT_EQ(c.error.text(), c.text);
        }
        EXPECT_EQ(c.error.summary(), c.summary);
        // For the row with code 7, what() reads "error 7: M; caused by System.ArgumentException:
        // bad".
        EXPECT_EQ(std::string(c.error.what()), "error " + std::to_string(c.code) + ": " + c.summary);
        // causes() may hide nothing: even the invocation wrapper that summary() skips has to be
        // counted, as carriers() counts it.
        EXPECT_EQ(c.error.causes().size(), runtime().carriers(c.error.error()).size());
    }
}

TEST(SdkError, FailuresTheSdkDetectsItselfAreErrorsToo) {
    gxhost::Error notAnInt = test::errorOf([] { runtime().string("a").asInt32(); });
    EXPECT_EQ(notAnInt.code(), gorix::kErrorWrapped);
    EXPECT_TRUE(notAnInt.hasText());
    EXPECT_TRUE(notAnInt.error().isNull());
    EXPECT_EQ(notAnInt.message(), "the object is a System.String, not a boxed System.Int32");
    gxhost::Error nullCall = test::errorOf([] { runtime().call(gxhost::Object(), "ToString"); });
    EXPECT_EQ(nullCall.message(), "call of ToString on a null object");
    gxhost::Error noAssembly = test::errorOf([] { gxhost::Catalogue::assembly("No.Such.Assembly"); });
    EXPECT_TRUE(test::startsWith(noAssembly.message(), "the assembly No.Such.Assembly did not load: ")) << noAssembly.message();
    // Misuse of the SDK's own objects is an Error too, never another exception type.
    std::vector<gxhost::Id> ids = {0};
    EXPECT_EQ(test::errorOf([&] { gxhost::PreparedMethod().invoke(0, ids); }).code(), gorix::kErrorWrapped);
    EXPECT_EQ(test::errorOf([] { gxhost::PreparedAccess().access(0); }).code(), gorix::kErrorWrapped);
    EXPECT_EQ(test::errorOf([] { gxhost::Agent().prepareMethod(1, "mscorlib", std::nullopt, "System.Math", "Abs",
                                                               {std::nullopt, "System.Int32"}, {}); })
                  .code(),
              gorix::kErrorWrapped);
    gorix::GXEventCbkInfo record{};
    gxhost::EventDelivery delivery(runtime().defaultAgent(), record, false);
    EXPECT_EQ(test::errorOf([&] { delivery.argument(0); }).message(), "no event argument 0; the event has 0");
    EXPECT_EQ(test::errorOf([&] { delivery.result(); }).code(), gorix::kErrorWrapped);
}

// The public table is generated from the engine's own: both name the same codes.
TEST(SdkError, ThePublicCodeTableIsTheEngines) {
    // Rows are joined as name=code lines in table order, so one comparison with CodeTable catches
    // a missing, extra, renamed or reordered row.
    std::string header;
    for (const gorix::ErrorCodeInfo& row : gorix::kErrorCodes) {
        header += std::string(row.name) + "=" + std::to_string(row.code) + "\n";
        EXPECT_STRNE(row.text, "");
        // This compares pointers, not characters: the lookup has to return the text of this very
        // row.
        EXPECT_EQ(gorix::errorCodeText(row.code), row.text);
    }
    EXPECT_EQ(fixture("CodeTable").asString(), header);
    EXPECT_EQ(gorix::errorCodeText(1003), nullptr);
}

}  // namespace
