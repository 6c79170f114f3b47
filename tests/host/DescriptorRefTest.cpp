// The engine's descriptor reference: released on every path, negative statuses raised as the
// platform's exception for them. Runs the engine's own sources against gxrt descriptors.
#include <gtest/gtest.h>
#include "clr/ManagedException.h"
#include "gorix/gxrtTesting.h"
#include "native/DescriptorView.h"
#include "support/Runtime.h"
#include "support/LiveGuard.h"

namespace {

using gxrt::FaultPoint;
using gxrt::Types;
using native::DescriptorRef;
using native::DescriptorView;

// Checks the engine's DescriptorRef and DescriptorView against the live counts of gxrt, so a
// reference released too early or too late shows up as a wrong number.
class DescriptorRefTest : public test::LiveGuard {
protected:
    // The runtime starts before the snapshot, so whatever its start-up leaves alive is not counted
    // against the test.
    void SetUp() override {
        test::runtime();
        LiveGuard::SetUp();
    }
    // Counts the references added since set-up, including those the test holds through its own
    // TypeRef objects.
    int64_t refsHeld() const { return gxrt::live().descriptorRefs - liveBefore().descriptorRefs; }

};

/// The class name of the managed exception a call threw, or "" when it threw none.
template <typename Body>
std::string thrownClass(Body&& body) {
    // Only managed exceptions are turned into a name; another C++ exception passes through and
    // fails the test.
    try {
        body();
    } catch (const clr::ManagedException& e) {
        // The name comes without its namespace, so the tests compare with "COMException" alone.
        return mono_class_get_name(mono_object_get_class(e.object()));
    }
    return "";
}

TEST_F(DescriptorRefTest, OwnershipFollowsAdoptBorrowAndMove) {
    gxrt::TypeRef i32 = Types::I32();
    {
        auto adopted = DescriptorRef<gorix::IgxTypeDescriptor>::adopt(Types::I16().release());
        auto borrowed = DescriptorRef<gorix::IgxTypeDescriptor>::borrow(i32.get());
        // The three are the TypeRef i32, the adopted I16 reference and the one that borrow added.
        // Adopting takes over an existing reference and adds none.
        EXPECT_EQ(refsHeld(), 3);
        EXPECT_EQ(DescriptorView(adopted).kind(), gorix::kI16);
        EXPECT_EQ(DescriptorView(borrowed).dataSize(), 4);
        // A move hands the reference on without changing the count and leaves its source empty.
        auto moved = std::move(borrowed);
        EXPECT_FALSE(borrowed);
        adopted = std::move(moved);  // the I16 reference goes as it is replaced
        // What remains is i32 and the moved reference to the same type, now held by adopted.
        EXPECT_EQ(refsHeld(), 2);
        EXPECT_EQ(DescriptorView(adopted).kind(), gorix::kI32);
    }
    EXPECT_EQ(refsHeld(), 1);  // only the test's own TypeRef is left
}

TEST_F(DescriptorRefTest, NegativeStatusesRaiseThePlatformExceptionForThem) {
    struct Case {
        int32_t status;
        const char* exception;
    };
    for (const Case& c : {Case{gorix::hr::kFail, "COMException"}, Case{gorix::hr::kOutOfMemory, "OutOfMemoryException"},
                          Case{gorix::hr::kInvalidArg, "ArgumentException"},
                          Case{gorix::hr::kNoInterface, "InvalidCastException"}}) {
        auto td = DescriptorRef<gorix::IgxTypeDescriptor>::adopt(Types::I32().release());
        // Declared after td, so the fault ends before td is released.
        gxrt::ScopedFault fault(FaultPoint::GetKind, 1, c.status);
        EXPECT_EQ(thrownClass([&] { DescriptorView(td).kind(); }), c.exception) << std::hex << c.status;
    }
    // A positive status is not a failure.
    auto td = DescriptorRef<gorix::IgxTypeDescriptor>::adopt(Types::I32().release());
    // The last argument is the status the call reports, here 1, which must pass without an
    // exception.
    gxrt::ScopedFault fault(FaultPoint::GetDataSize, 1, 1);
    EXPECT_EQ(thrownClass([&] { DescriptorView(td).dataSize(); }), "");
}

TEST_F(DescriptorRefTest, QueryHoldsItsOwnReferenceAndLeavesNoneOnFailure) {
    auto array = DescriptorRef<gorix::IgxTypeDescriptor>::adopt(Types::Array(Types::I32(), 2).release());
    {
        auto asArray = DescriptorView(array).query<gorix::IgxArrayTypeDescriptor>();
        ASSERT_TRUE(asArray);
        // rank starts at 0 so that a call which writes nothing fails the check for 2.
        int32_t first = 0, isSub = 1, rank = 0;
        EXPECT_EQ(asArray->lpVtbl->GetDimensionInfo(asArray.get(), &first, &isSub, &rank), 0);
        EXPECT_EQ(rank, 2);
    }
    // Taken after the queried reference is gone, so it covers only what the array itself holds.
    const int64_t held = refsHeld();
    EXPECT_EQ(thrownClass([&] { DescriptorView(array).query<gorix::IgxClusterTypeDescriptor>(); }), "InvalidCastException");
    {
        gxrt::ScopedFault fault(FaultPoint::QueryInterface);
        // The same query succeeded above, so this exception can only come from the fault, which
        // reports a general failure when no status is given.
        EXPECT_EQ(thrownClass([&] { DescriptorView(array).query<gorix::IgxArrayTypeDescriptor>(); }), "COMException");
    }
    // Neither failed query may leave a reference behind or release one of the array's own.
    EXPECT_EQ(refsHeld(), held);
}

}  // namespace
