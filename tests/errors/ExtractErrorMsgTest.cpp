// DNError.ExtractErrorMsg into real host string handles: the detail rule, the null-error rule, and
// failures of the host functions it calls; every case ends with gxrt holding what it held before.
#include <gtest/gtest.h>
#include "gorix/gxrtTesting.h"
#include "support/Runtime.h"
#include "support/LiveGuard.h"

namespace {

using test::runtime;

class ExtractErrorMsg : public test::LiveGuard {
protected:
    /// Disposes a handle the test received, as its host would.
    static void dispose(gorix::LStrHandle& h) {
        if (h)
            gxrt::DSDisposeHandle(reinterpret_cast<gorix::GXHandle>(h));
        h = nullptr;
    }
    static gxhost::Object argumentException(const std::string& message) {
        return runtime().callStatic("Errors", "Fixtures.Errors", "Plain", {message});
    }
    static uint64_t calls(gxrt::FaultPoint p) { return gxrt::Faults::Calls(p); }

};

TEST_F(ExtractErrorMsg, MessageAndCarrierDetailGoIntoTheHostString) {
    struct Case {
        const char* name;
        gxhost::Text message;
        bool withCarrier;
        std::string text;
    };
    const Case cases[] = {
        {"plain", std::string("M"), false, "M"},
        {"carrier", std::string("M"), true, "M, (System.ArgumentException: bad\n)"},
        {"non-ASCII", std::string("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"), false, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"},
        {"empty", std::string(""), false, ""},
    };
    for (const Case& c : cases) {
        gxhost::Object error = runtime().newError(1180, c.message, c.withCarrier ? argumentException("bad") : gxhost::Object());
        // Once into a fresh handle, once over a handle that holds longer text.
        gorix::LStrHandle fresh = nullptr;
        gorix::LStrHandle reused = gxrt::Memory::NewString("an older and longer text");
        EXPECT_EQ(runtime().extractErrorMsg(error, &fresh), 1180) << c.name;
        EXPECT_EQ(runtime().extractErrorMsg(error, &reused), 1180) << c.name;
        ASSERT_NE(fresh, nullptr) << c.name;
        EXPECT_EQ(gxrt::Memory::ReadString(fresh), c.text) << c.name;
        EXPECT_EQ(gxrt::Memory::ReadString(reused), c.text) << c.name;
        dispose(fresh);
        dispose(reused);
    }
}

TEST_F(ExtractErrorMsg, CodeOnlyErrorsAndNullAddressesLeaveTheHostAlone) {
    gorix::LStrHandle held = gxrt::Memory::NewString("host text");
    const uint64_t writes = calls(gxrt::FaultPoint::BSTRToGXStr);
    EXPECT_EQ(runtime().extractErrorMsg(runtime().newError(1180, std::nullopt), &held), 1180);
    EXPECT_EQ(gxrt::Memory::ReadString(held), "host text");
    EXPECT_EQ(runtime().extractErrorMsg(runtime().newError(7, std::string("M"), argumentException("bad")), nullptr), 7);
    EXPECT_EQ(calls(gxrt::FaultPoint::BSTRToGXStr), writes);
    dispose(held);
}

TEST_F(ExtractErrorMsg, NoErrorDisposesAndClearsTheHandle) {
    gorix::LStrHandle held = gxrt::Memory::NewString("stale");
    EXPECT_EQ(runtime().extractErrorMsg(gxhost::Object(), &held), 0);
    EXPECT_EQ(held, nullptr);  // disposed: the live counts at tear-down show it
    const uint64_t disposals = calls(gxrt::FaultPoint::DSDisposeHandle);
    gorix::LStrHandle none = nullptr;
    EXPECT_EQ(runtime().extractErrorMsg(gxhost::Object(), &none), 0);
    EXPECT_EQ(runtime().extractErrorMsg(gxhost::Object(), nullptr), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(calls(gxrt::FaultPoint::DSDisposeHandle), disposals);
}

TEST_F(ExtractErrorMsg, HostFunctionFailuresStillGiveTheCode) {
    gxhost::Object error = runtime().newError(1180, std::string("M"), argumentException("bad"));
    {
        // The host refuses the text: the handle stays as it was and the code still comes back.
        gxrt::ScopedFault fault(gxrt::FaultPoint::BSTRToGXStr);
        gorix::LStrHandle none = nullptr;
        EXPECT_EQ(runtime().extractErrorMsg(error, &none), 1180);
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(none, nullptr);
    }
    {
        // The host fails to dispose: its status is not the library's to report; the variable is cleared.
        gorix::LStrHandle held = gxrt::Memory::NewString("stale");
        gorix::LStrHandle kept = held;
        gxrt::ScopedFault fault(gxrt::FaultPoint::DSDisposeHandle);
        EXPECT_EQ(runtime().extractErrorMsg(gxhost::Object(), &held), 0);
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(held, nullptr);
        dispose(kept);  // the host still owns what it failed to free
    }
}

}  // namespace
