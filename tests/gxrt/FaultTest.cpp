// Failure injection: every host function and descriptor slot fails on demand, once, on the nth call.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/LiveGuard.h"

using gxrt::FaultPoint;

namespace {

// The injected result that cases with a status look for. MilliSecs returns an unsigned value, so
// its case compares with uint32_t(-77), which is 4294967219.
constexpr int32_t kStatus = -77;

/// Calls the point once and says whether the call showed the injected failure; cleans up.
struct PointCase {
    FaultPoint point;
    // Runs three times per test: armed, again after the fault has fired, and after a cleared
    // fault. It must therefore return false when the call works and leave nothing live on either
    // path.
    std::function<bool()> failed;
};

// A fault armed for the first call is spent by whichever call reaches the point first. Each case
// therefore prepares its objects through other functions and makes the call it judges the first
// one to its own point.
std::vector<PointCase> hostCases() {
    return {
        {FaultPoint::EventCallbackVICall,
         [] {
             // The callback returns 0, so kStatus can come from nowhere but the injection. The
             // registration ends with the lambda, which lets the next run claim 41 again.
             auto reg = gxrt::Events::On(41, [](gorix::GXEventCbkInfo&) { return 0; });
             gorix::GXEventCbkInfo info{};
             info.viReference = 41;
             return gxrt::EventCallbackVICall(&info) == kStatus;
         }},
        {FaultPoint::MilliSecs, [] { return gxrt::MilliSecs() == uint32_t(kStatus); }},
        {FaultPoint::GetGXTypeDescriptorByKind,
         [] {
             gorix::IgxTypeDescriptor* td = nullptr;
             int32_t s = gxrt::GetGXTypeDescriptorByKind(gorix::kI32, &td);
             // Takes over the reference a working call hands out, so that it is released; after
             // the injected failure td is still null.
             gxrt::TypeRef::Adopt(td);
             return s == kStatus && td == nullptr;
         }},
        {FaultPoint::DNGetClassInstanceFromCookie,
         [] {
             gorix::MagicCookie_t c = 0;
             gxrt::DNAllocCookieForObject(1, 2, 0, &c);
             int32_t d, o;
             // The status alone is judged; d and o stay unread because a failed call need not set
             // them.
             bool failed = gxrt::DNGetClassInstanceFromCookie(c, &d, &o) == kStatus;
             gxrt::DNReleaseCookie(c);
             return failed;
         }},
        {FaultPoint::DSDisposeHandle,
         [] {
             gorix::GXHandle h = gxrt::DSNewHandle(1);
             // A failed dispose must leave the handle alive. The fault is spent by then, so the
             // second dispose is the one that frees it.
             bool failed = gxrt::DSDisposeHandle(h) == kStatus && gxrt::Memory::IsHandle(h);
             gxrt::DSDisposeHandle(h);
             return failed;
         }},
        {FaultPoint::PathToCString,
         [] {
             gorix::Path_t p = gxrt::Paths::Make("/a");
             gorix::GXHandle h = gxrt::PathToCString(p);
             gxrt::FDestroyPath(&p);
             gxrt::DSDisposeHandle(h);
             // There is no status to compare here: a null handle is how this function reports
             // failure.
             return h == nullptr;
         }},
        {FaultPoint::FIsAPath,
         [] {
             gorix::Path_t p = gxrt::Paths::Make("/a");
             // Failure looks like the answer "not a path", although p is a real one.
             bool failed = gxrt::FIsAPath(p) == 0;
             gxrt::FDestroyPath(&p);
             return failed;
         }},
        {FaultPoint::DSDisposePtr,
         [] {
             void* p = gxrt::Memory::NewPtr(1);
             bool failed = gxrt::DSDisposePtr(p) == kStatus;
             gxrt::DSDisposePtr(p);
             return failed;
         }},
        {FaultPoint::MoveBlock,
         [] {
             char dst[2] = "x";
             gxrt::MoveBlock("y", dst, 1);
             // MoveBlock returns nothing to check, so the evidence is the target: 'x' survives if
             // the copy was skipped and becomes 'y' if it ran.
             return dst[0] == 'x';
         }},
        {FaultPoint::DSNewHandle,
         [] {
             gorix::GXHandle h = gxrt::DSNewHandle(4);
             gxrt::DSDisposeHandle(h);
             return h == nullptr;
         }},
        {FaultPoint::FEmptyPath,
         [] {
             gorix::Path_t p = gxrt::FEmptyPath(nullptr);
             bool failed = p == nullptr;
             gxrt::FDestroyPath(&p);
             return failed;
         }},
        {FaultPoint::FTextToPath,
         [] {
             gorix::Path_t p = nullptr;
             // The length 2 counts the characters of "/a" without the terminating zero.
             bool failed = gxrt::FTextToPath("/a", 2, &p) == kStatus && p == nullptr;
             gxrt::FDestroyPath(&p);
             return failed;
         }},
        {FaultPoint::FDestroyPath,
         [] {
             gorix::Path_t p = gxrt::Paths::Make("/a");
             gxrt::FDestroyPath(&p);
             // A failed destroy must neither null the caller's pointer nor invalidate the path.
             // The call after this one then does the real release.
             bool failed = p != nullptr && gxrt::FIsAPath(p);
             gxrt::FDestroyPath(&p);
             return failed;
         }},
        {FaultPoint::DNAllocCookieForObject,
         [] {
             // Starts at a nonzero value so that c == 0 proves the failing call writes zero,
             // rather than leaving the variable alone. That zero also skips the release below.
             gorix::MagicCookie_t c = 5;
             bool failed = gxrt::DNAllocCookieForObject(1, 2, 0, &c) == kStatus && c == 0;
             if (c) gxrt::DNReleaseCookie(c);
             return failed;
         }},
        {FaultPoint::InitGxVarToDNTypeAndGetContents,
         [] {
             gorix::GXTypeInfo info{};
             info.typeName = const_cast<char*>("System.Int32");
             gorix::GxVariant* v = nullptr;
             gorix::IgxTypeDescriptor* td = nullptr;
             void* contents = nullptr;
             int32_t s = gxrt::InitGxVarToDNTypeAndGetContents(&info, &v, &td, &contents);
             // The descriptor comes back as a reference of its own, apart from the variant, so
             // both need releasing: td here and v through Dispose.
             gxrt::TypeRef::Adopt(td);
             bool failed = s == kStatus && v == nullptr && contents == nullptr;
             gxrt::Variants::Dispose(&v);
             return failed;
         }},
        {FaultPoint::DNReleaseCookie,
         [] {
             gorix::MagicCookie_t c = 0;
             gxrt::DNAllocCookieForObject(1, 2, 0, &c);
             // Find shows that the cookie outlives a failed release; the next call then removes
             // it.
             bool failed = gxrt::DNReleaseCookie(c) == kStatus && gxrt::Cookies::Find(c);
             gxrt::DNReleaseCookie(c);
             return failed;
         }},
        {FaultPoint::DSNewHClr,
         [] {
             gorix::GXHandle h = gxrt::DSNewHClr(4);
             gxrt::DSDisposeHandle(h);
             return h == nullptr;
         }},
        {FaultPoint::DSSetHSzClr,
         [] {
             gorix::GXHandle h = gxrt::DSNewHClr(4);
             // The failed resize from 4 to 8 must leave the old block at its old size, still owned
             // by the caller.
             bool failed = gxrt::DSSetHSzClr(h, 8) == kStatus && gxrt::Memory::HandleSize(h) == 4u;
             gxrt::DSDisposeHandle(h);
             return failed;
         }},
        {FaultPoint::BSTRToGXStr,
         [] {
             gorix::LStrHandle h = nullptr;
             bool failed = gxrt::BSTRToGXStr(nullptr, 0, gorix::kString, &h, 0) == kStatus && h == nullptr;
             gxrt::DSDisposeHandle(reinterpret_cast<gorix::GXHandle>(h));
             return failed;
         }},
    };
}

template <class Iface>
Iface* as(gorix::IgxTypeDescriptor* td, const gorix::GXIID& iid) {
    void* out = nullptr;
    td->lpVtbl->QueryInterface(td, &iid, &out);
    return static_cast<Iface*>(out);
}

std::vector<PointCase> slotCases() {
    using gxrt::Types;
    // Each case takes one reference it releases, on descriptors that outlive the call.
    return {
        {FaultPoint::QueryInterface,
         [] {
             auto td = Types::I32();
             void* out = nullptr;
             int32_t s = td.get()->lpVtbl->QueryInterface(td.get(), &gorix::IID_IUnknown, &out);
             // A successful QueryInterface adds a reference to the one td holds, and this gives it
             // back.
             gxrt::TypeRef::Adopt(static_cast<gorix::IgxTypeDescriptor*>(out));
             return s == kStatus;
         }},
        {FaultPoint::GetKind,
         [] {
             auto td = Types::I32();
             int32_t k;
             return td.get()->lpVtbl->GetKind(td.get(), &k) == kStatus;
         }},
        {FaultPoint::GetDataSize,
         [] {
             auto td = Types::I32();
             int32_t s;
             return td.get()->lpVtbl->GetDataSize(td.get(), &s) == kStatus;
         }},
        {FaultPoint::AlignData,
         [] {
             auto td = Types::I32();
             void* out;
             return td.get()->lpVtbl->AlignData(td.get(), nullptr, &out) == kStatus;
         }},
        {FaultPoint::ResetData,
         [] {
             auto td = Types::I32();
             // The 7 is a witness: a reset that reports failure must not have touched the data.
             int32_t datum = 7;
             return td.get()->lpVtbl->ResetData(td.get(), &datum) == kStatus && datum == 7;
         }},
        {FaultPoint::PrepareResize,
         [] {
             auto td = Types::Array(Types::I32());
             gorix::GXHandle h = nullptr;
             return td.get()->lpVtbl->PrepareResize(td.get(), &h, nullptr) == kStatus;
         }},
        {FaultPoint::GetDimensionInfo,
         [] {
             auto td = Types::Array(Types::I32());
             // The cast replaces a QueryInterface call, so it takes no extra reference and relies
             // on the array interface starting at the descriptor's own address. The cluster,
             // refnum and measure cases below do the same.
             auto* a = reinterpret_cast<gorix::IgxArrayTypeDescriptor*>(td.get());
             int32_t x, y, z;
             return a->lpVtbl->GetDimensionInfo(a, &x, &y, &z) == kStatus;
         }},
        {FaultPoint::GetElementDescriptor,
         [] {
             auto td = Types::Array(Types::I32());
             auto* a = reinterpret_cast<gorix::IgxArrayTypeDescriptor*>(td.get());
             gorix::IgxTypeDescriptor* e = nullptr;
             int32_t s = a->lpVtbl->GetElementDescriptor(a, &e);
             // The element descriptor arrives with a reference for the caller, but just on
             // success; any other status adopts null instead.
             gxrt::TypeRef::Adopt(s == 0 ? e : nullptr);
             return s == kStatus;
         }},
        {FaultPoint::GetElements,
         [] {
             auto td = Types::Cluster({Types::I32()});
             auto* c = reinterpret_cast<gorix::IgxClusterTypeDescriptor*>(td.get());
             int32_t n = 0;
             gorix::IgxTypeDescriptor** list = nullptr;
             int32_t s = c->lpVtbl->GetElements(c, &n, &list);
             // Success hands over two kinds of ownership: a reference per element and the list
             // block itself. For this one-element cluster that is one Adopt, then DSDisposePtr.
             // Testing s first keeps the loop from reading a null list after a failure.
             for (int32_t i = 0; s == 0 && i < n; ++i) gxrt::TypeRef::Adopt(list[i]);
             gxrt::DSDisposePtr(list);
             return s == kStatus && list == nullptr;
         }},
        {FaultPoint::GetRefnumKind,
         [] {
             auto td = Types::Refnum();
             auto* r = reinterpret_cast<gorix::IgxRefnumTypeDescriptor*>(td.get());
             int32_t k;
             return r->lpVtbl->GetRefnumKind(r, &k) == kStatus;
         }},
        {FaultPoint::GetMeasureKind,
         [] {
             auto td = Types::Timestamp();
             auto* m = reinterpret_cast<gorix::IgxMeasureDataTypeDescriptor*>(td.get());
             int32_t k;
             return m->lpVtbl->GetMeasureKind(m, &k) == kStatus;
         }},
        {FaultPoint::GetUnderlyingType,
         [] {
             auto td = Types::Timestamp();
             auto* m = reinterpret_cast<gorix::IgxMeasureDataTypeDescriptor*>(td.get());
             gorix::IgxTypeDescriptor* u = nullptr;
             int32_t s = m->lpVtbl->GetUnderlyingType(m, &u);
             gxrt::TypeRef::Adopt(s == 0 ? u : nullptr);
             return s == kStatus;
         }},
    };
}

// GoogleTest finds this by argument lookup and prints the point's name in failure messages,
// instead of the raw bytes of the struct.
void PrintTo(const PointCase& c, std::ostream* os) { *os << gxrt::Faults::NameOf(c.point); }

// Becomes the last part of the test name, so it has to be unique within a suite and limited to
// characters GoogleTest accepts there.
std::string pointName(const ::testing::TestParamInfo<PointCase>& info) {
    return gxrt::Faults::NameOf(info.param.point);
}

class FaultPoints : public ::testing::TestWithParam<PointCase> {
protected:
    // The live counts are compared with this snapshot rather than with zero, so objects that
    // existed before the test do not matter.
    void SetUp() override { m_before = gxrt::live(); }
    void TearDown() override {
        // Disarms whatever a failed test left behind, so that it cannot fire in the next one.
        gxrt::Faults::ClearAll();
        EXPECT_EQ(gxrt::live(), m_before);
    }
    gxrt::Live m_before;
};

}  // namespace

TEST_P(FaultPoints, FailsWhenArmedAndWorksOnceFired) {
    const PointCase& c = GetParam();
    {
        // The count of 1 starts at arming, so the first call to the point inside the first
        // c.failed() gets kStatus. The second c.failed() runs with the guard still in scope, which
        // shows that the fault is spent rather than removed.
        gxrt::ScopedFault fault(c.point, 1, kStatus);
        EXPECT_FALSE(fault.fired());
        EXPECT_TRUE(c.failed());
        EXPECT_TRUE(fault.fired());
        EXPECT_FALSE(c.failed()) << "a failure fires once";
    }
    // Arms by name and clears by enum value, so this also shows that both ways address the same
    // point.
    gxrt::Faults::Fail(gxrt::Faults::NameOf(c.point), 1, kStatus);
    gxrt::Faults::Clear(c.point);
    EXPECT_FALSE(c.failed()) << "a cleared failure does not fire";
}

// Both suites share the one test body above; a new point needs just a case in the matching list.
// The names read like HostFunctions/FaultPoints.FailsWhenArmedAndWorksOnceFired/DSNewHandle.
INSTANTIATE_TEST_SUITE_P(HostFunctions, FaultPoints, ::testing::ValuesIn(hostCases()), pointName);
INSTANTIATE_TEST_SUITE_P(DescriptorSlots, FaultPoints, ::testing::ValuesIn(slotCases()), pointName);

TEST(Faults, EveryHostFunctionHasAPointByItsExportName) {
    for (const char* name : gorix::kHostFunctionNames) {
        auto point = gxrt::Faults::PointOf(name);
        // Must be an ASSERT, since the next line dereferences the result. Going from name to point
        // and back catches two names mapped to one point.
        ASSERT_TRUE(point) << name;
        EXPECT_STREQ(gxrt::Faults::NameOf(*point), name);
    }
    // One extra letter must be enough to miss, so a prefix match will not do.
    EXPECT_FALSE(gxrt::Faults::PointOf("DSNewHandlex"));
    EXPECT_THROW(gxrt::Faults::Fail("NoSuchFunction"), std::invalid_argument);
    // Calls are counted from 1, so 0 could never come up and is refused at arming.
    EXPECT_THROW(gxrt::Faults::Fail(FaultPoint::DSNewHandle, 0), std::invalid_argument);
}

TEST(Faults, FiresOnTheNthCallFromArming) {
    // With 3, calls one and two pass, the third returns null and the fourth works again, which
    // matches got[0] to got[3] below.
    gxrt::ScopedFault fault("DSNewHandle", 3);
    std::vector<gorix::GXHandle> got;
    for (int i = 0; i < 4; ++i) got.push_back(gxrt::DSNewHandle(1));
    EXPECT_NE(got[0], nullptr);
    EXPECT_NE(got[1], nullptr);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_NE(got[3], nullptr);
    EXPECT_EQ(gxrt::Faults::Fired(FaultPoint::DSNewHandle), 1);
    for (gorix::GXHandle h : got) gxrt::DSDisposeHandle(h);
}

TEST(Faults, CountsCalls) {
    // Calls are counted with no fault armed. Taking the difference keeps the test independent of
    // calls made by earlier tests.
    const uint64_t before = gxrt::Faults::Calls(FaultPoint::MilliSecs);
    gxrt::MilliSecs();
    gxrt::MilliSecs();
    EXPECT_EQ(gxrt::Faults::Calls(FaultPoint::MilliSecs), before + 2);
}
