// DNError and ExceptionCarrier: constructors, texts, serialisation, and DNErrorFromException.
#include <gtest/gtest.h>
#include "support/Runtime.h"

namespace {

using test::runtime;

// Results are objects that can be passed straight back in as arguments, so calls nest: the tests
// build an exception with one call and wrap it in a DNError with another.
gxhost::Object fixture(const std::string& method, const std::vector<gxhost::Arg>& args = {}) {
    return runtime().callStatic("Errors", "Fixtures.Errors", method, args);
}

TEST(DNError, ConstructorsSetCodeMessageAndCarrier) {
    gxhost::Object inner = fixture("Plain", {std::string("bad")});
    struct Case {
        const char* label;
        gxhost::Object error;
        int32_t code;
        gxhost::Text message;
        bool carrier;
    };
    // Each row is one constructor. Those that take no code give 1172, a message that was not
    // passed is expected as nullopt and not as an empty text, and a carrier is expected exactly
    // where an inner exception was passed.
    const Case cases[] = {
        {"(err, msg, inner)", fixture("Full", {7, std::string("M"), inner}), 7, "M", true},
        {"(err, msg)", fixture("Coded", {8, std::string("N")}), 8, "N", false},
        {"(err, inner)", fixture("CodedInner", {9, inner}), 9, std::nullopt, true},
        {"(err)", fixture("CodeOnly", {1055}), 1055, std::nullopt, false},
        {"(msg, inner)", fixture("Message", {std::string("O"), inner}), 1172, "O", true},
        {"(inner)", fixture("Wrapping", {inner}), 1172, std::nullopt, true},
        {"()", fixture("Default"), 1172, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(runtime().errorCode(c.error), c.code);
        EXPECT_EQ(runtime().errorMessage(c.error), c.message);
        auto chain = runtime().carriers(c.error);
        EXPECT_EQ(chain.size(), c.carrier ? 1u : 0u);
        if (c.carrier) {
            EXPECT_EQ(chain[0].type, "System.ArgumentException");
            EXPECT_EQ(chain[0].message, "bad");
        }
    }
    // The base exception got ".NET Exception", which Message never returns.
    EXPECT_NE(fixture("SerializedKeys", {fixture("CodeOnly", {1})}).asString().find("Message=.NET Exception;"), std::string::npos);
    // The fixture call itself has to fail here. The exception it raised is found as the first
    // carrier of the error that reaches the test, which is where its type is read.
    gxhost::Error nullInner = test::errorOf([&] { fixture("NullCarrier"); });
    EXPECT_EQ(runtime().carriers(nullInner.error()).at(0).type, "System.ArgumentNullException");
}

TEST(DNError, Texts) {
    // The parts are the message or its placeholder, the code in brackets, then a full stop and a
    // space. The carrier's text would follow that space, which stays even when there is no
    // carrier.
    EXPECT_EQ(runtime().errorText(fixture("CodeOnly", {1055})), "DNError: <no msg> (1055). ");
    gxhost::Object error = fixture("Full", {5, std::string("M"), fixture("Plain", {std::string("bad")})});
    // Never thrown: no stack trace, so two line feeds in a row.
    EXPECT_EQ(runtime().errorText(error), "DNError: M (5). System.ArgumentException: bad\n\n");
    // The detailed message leaves out the stack trace together with its line feed, so one line
    // feed remains where the full text above has two.
    EXPECT_EQ(runtime().detailedMessage(error), "System.ArgumentException: bad\n");
    // An inner exception without a message gets the same placeholder as a DNError without one.
    gxhost::Object silent = fixture("Wrapping", {fixture("Silent")});
    EXPECT_EQ(runtime().detailedMessage(silent), "Fixtures.SilentException: <no msg>\n");
}

TEST(DNError, CarrierChainMirrorsInnerExceptions) {
    // The carriers come back outermost first, so index 0 is the exception handed to the
    // constructor and index 2 the innermost cause.
    gxhost::Object error = fixture("Wrapping", {fixture("Chain3")});
    auto chain = runtime().carriers(error);
    // Stops the test on a wrong count, because the lines below index all three entries.
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].type, "System.ApplicationException");
    EXPECT_EQ(chain[0].message, "outer");
    EXPECT_EQ(chain[0].source, "FixtureSource");
    EXPECT_EQ(chain[0].helpLink, "help:outer");
    EXPECT_EQ(chain[0].memberName, "Chain3");
    EXPECT_EQ(chain[1].type, "System.InvalidOperationException");
    EXPECT_EQ(chain[2].type, "System.ArgumentException");
    EXPECT_EQ(chain[2].message, "inner-most");
    for (const auto& c : chain)
        EXPECT_TRUE(c.stackTrace && c.stackTrace->find("Chain3") != std::string::npos);

    // Every inner level gets a single tab however deep it lies, so the second and third lines are
    // indented alike. No stack traces appear in this form.
    EXPECT_EQ(runtime().detailedMessage(error),
              "System.ApplicationException: outer\n"
              "\tInner Exception: System.InvalidOperationException: middle\n"
              "\tInner Exception: System.ArgumentException: inner-most\n");
    // The full text has the same heading lines, each followed by that level's own trace and a line
    // feed. The traces are taken from the carriers because their content depends on the platform
    // and the build.
    std::string text = runtime().carrierText(error);
    std::string expected = "System.ApplicationException: outer\n" + *chain[0].stackTrace + "\n" +
                           "\tInner Exception: System.InvalidOperationException: middle\n" + *chain[1].stackTrace + "\n" +
                           "\tInner Exception: System.ArgumentException: inner-most\n" + *chain[2].stackTrace + "\n";
    EXPECT_EQ(text, expected);
    // The error's text is its own heading followed by the carrier text unchanged. Wrapping passes
    // neither code nor message, hence the placeholder and 1172.
    EXPECT_EQ(runtime().errorText(error), "DNError: <no msg> (1172). " + expected);
}

TEST(DNError, SerialisationKeepsCodeMessageAndTheWholeChain) {
    gxhost::Object error = fixture("Full", {42, std::string("kept"), fixture("Chain3")});
    std::string keys = fixture("SerializedKeys", {error}).asString();
    // The names are joined with a semicolon after each. The first check finds the error's own
    // three side by side and in order; the next one requires them to be the end of the list, after
    // whatever the base exception stores.
    EXPECT_NE(keys.find("m_err;m_message;m_innerException;"), std::string::npos) << keys;
    EXPECT_EQ(keys.substr(keys.size() - std::string("m_err;m_message;m_innerException;").size()),
              "m_err;m_message;m_innerException;");

    gxhost::Object copy = fixture("RoundTrip", {error});
    // The copy has to be a different object, or the comparisons below would only compare the error
    // with itself.
    EXPECT_FALSE(runtime().callStatic("Broker", "Fixtures.Values", "Same", {copy, error}).asBool());
    EXPECT_EQ(runtime().errorCode(copy), 42);
    EXPECT_EQ(runtime().errorMessage(copy), "kept");
    auto before = runtime().carriers(error);
    auto after = runtime().carriers(copy);
    ASSERT_EQ(after.size(), 3u);
    // Stack traces are compared as well: a carrier holds its trace as text, so the copy must give
    // back the same text although it was never thrown itself.
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].type, before[i].type);
        EXPECT_EQ(after[i].message, before[i].message);
        EXPECT_EQ(after[i].memberName, before[i].memberName);
        EXPECT_EQ(after[i].stackTrace, before[i].stackTrace);
        EXPECT_EQ(after[i].source, before[i].source);
        EXPECT_EQ(after[i].helpLink, before[i].helpLink);
    }
    // The least an error can hold: the absent message must come back absent and not as an empty
    // text, and no carrier may appear.
    gxhost::Object bare = fixture("RoundTrip", {fixture("CodeOnly", {3})});
    EXPECT_EQ(runtime().errorCode(bare), 3);
    EXPECT_EQ(runtime().errorMessage(bare), std::nullopt);
    EXPECT_TRUE(runtime().carriers(bare).empty());
}

TEST(DNError, FromException) {
    // An exception that is already a DNError is handed back as the same object, so its code 1316
    // is kept and it is not wrapped a second time.
    gxhost::Object own = fixture("CodeOnly", {1316});
    gxhost::Object same = runtime().dnErrorFromException(own);
    EXPECT_TRUE(runtime().callStatic("Broker", "Fixtures.Values", "Same", {own, same}).asBool());

    // Any other exception becomes the carrier of a new DNError, which has the default code 1172
    // and no message of its own; the original text is found only in the carrier.
    gxhost::Object wrapped = runtime().dnErrorFromException(fixture("Plain", {std::string("bad")}));
    EXPECT_EQ(runtime().errorCode(wrapped), 1172);
    EXPECT_EQ(runtime().errorMessage(wrapped), std::nullopt);
    EXPECT_EQ(runtime().carriers(wrapped).at(0).type, "System.ArgumentException");

    // Null in gives null out, with no error made for it.
    EXPECT_TRUE(runtime().dnErrorFromNull().isNull());

    // One trace line: the DNError's own text, or the platform's full text of any other exception.
    EXPECT_EQ(fixture("TraceOf", {own}).asString(), "DNError: <no msg> (1316). \n");
    gxhost::Object chain = fixture("Chain3");
    EXPECT_EQ(fixture("TraceOf", {chain}).asString(), fixture("TextOf", {chain}).asString() + "\n");
    // An exception whose texts fail cannot be described: the answer is null, and nothing escapes.
    EXPECT_TRUE(runtime().dnErrorFromException(fixture("Broken")).isNull());
}

}  // namespace
