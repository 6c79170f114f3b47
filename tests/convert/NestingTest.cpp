// Host data nested past the converter's bound (clusters, arrays, measure data, variants in variants,
// descriptors that hold themselves) refused alike on the main thread and on a host thread with a
// small stack, and the deepest nesting allowed converted both ways on that small stack.
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "convert/ConversionTest.h"
#include "convert/HostileDescriptor.h"
#include "support/SmallStack.h"

namespace {

using test::kSmallStack;
using test::runOnStack;
using test::runtime;
using gxrt::TypeArg;
using gxrt::TypeRef;
using gxrt::Types;

constexpr int kDeepest = 64;
const std::string kTooDeep = "clusters, arrays or variants nested deeper than 64 levels";

const size_t kStacks[] = {0, kSmallStack};
std::string stackName(size_t stack) { return stack ? "512 KB thread" : "main thread"; }

/// A way of nesting: the descriptor one level makes around the levels inside it. Every level holds
/// one element, so a value of one-element Object arrays fits any of them.
struct Shape {
    const char* name;
    TypeRef (*wrap)(TypeArg inner, int level);
};
const Shape kShapes[] = {
    {"clusters in clusters", [](TypeArg inner, int) { return Types::Cluster({inner}); }},
    {"arrays of arrays", [](TypeArg inner, int) { return Types::Array(inner); }},
    {"arrays, clusters and measure data in turn",
     [](TypeArg inner, int level) {
         switch (level % 3) {
         case 0: return Types::Array(inner);
         case 1: return Types::Cluster({inner});
         default: return Types::Measure(Types::Cluster({inner}));
         }
     }},
};

/// levels levels of the shape around an innermost cluster of one string (itself the last level).
TypeRef nested(const Shape& shape, int levels) {
    TypeRef td = Types::Cluster({Types::String()});
    for (int level = 1; level < levels; ++level)
        td = shape.wrap(td, level);
    return td;
}

/// The outline a value of that many levels around "x" has: brackets around brackets.
std::string outline(int levels) { return std::string(size_t(levels), '[') + "x" + std::string(size_t(levels), ']'); }

class Nesting : public test::Conversion {
protected:
    static gxhost::Object arrays(const std::string& method, const std::vector<gxhost::Arg>& args) {
        return runtime().callStatic("Arrays", "Fixtures.Arrays", method, args);
    }
    /// A new identifier for "x" inside that many one-element Object arrays.
    static gxhost::Id nest(int levels) { return id(arrays("Nest", {levels, std::string("x")})); }

    /// "DNError <code>: <text>" of what body threw, "none" when it did not fail.
    static std::string refusal(const std::function<void()>& body) {
        try {
            body();
        } catch (const gxhost::Error& e) {
            return "DNError " + std::to_string(e.code()) + ": " + e.text();
        }
        return "none";
    }
    /// Whether the refusal is the bound's own.
    static bool tooDeep(const std::string& refused) {
        return refused.rfind("DNError 1173: ", 0) == 0 && refused.find(kTooDeep) != std::string::npos;
    }
};

TEST_F(Nesting, OneLevelPastTheDeepestIsRefusedBothWaysOnAnyStack) {
    for (const Shape& shape : kShapes) {
        // The datum of the deepest nesting allowed, inside one more cluster: the same bytes.
        TypeRef deepest = nested(shape, kDeepest);
        TypeRef past = Types::Cluster({deepest});
        std::vector<uint8_t> datum(size_t(deepest.dataSize()), 0);
        gxhost::Id deepValue = nest(kDeepest);
        agent().convertToGXType(deepValue, datum.data(), deepest.get(), true);
        for (size_t stack : kStacks) {
            SCOPED_TRACE(std::string(shape.name) + " on the " + stackName(stack));
            std::string read, written;
            gxhost::Id value = nest(kDeepest + 1);
            runOnStack(stack, [&] {
                read = refusal([&] { agent().convertToDNType(datum.data(), past.get()); });
                written = refusal([&] { agent().convertToGXType(value, datum.data(), past.get(), false); });
            });
            agent().freeInstance(value);
            EXPECT_TRUE(tooDeep(read)) << read;
            EXPECT_TRUE(tooDeep(written)) << written;
        }
        EXPECT_GE(Types::DisposeData(past, datum.data()), 0);
    }
}

TEST_F(Nesting, TheDeepestAllowedConvertsBothWaysOnASmallStack) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        TypeRef td = nested(shape, kDeepest);
        std::vector<uint8_t> datum(size_t(td.dataSize()), 0);
        gxhost::Id value = nest(kDeepest);
        gxhost::Id back = 0;
        std::string failed = "none";
        runOnStack(kSmallStack, [&] {
            failed = refusal([&] {
                agent().convertToGXType(value, datum.data(), td.get(), true);
                back = agent().convertToDNType(datum.data(), td.get(), std::string("System.Object[]"));
            });
        });
        EXPECT_EQ(failed, "none");
        EXPECT_EQ(value, 0);
        if (back) {
            EXPECT_EQ(arrays("Outline", {runtime().target(back)}).asString(), outline(kDeepest));
            agent().freeInstance(back);
        }
        EXPECT_GE(Types::DisposeData(td, datum.data()), 0);
    }
}

TEST_F(Nesting, DescriptorsThatHoldThemselvesAreRefusedOnAnyStack) {
    // A cluster of one element that is the cluster itself, over four bytes that are all its elements.
    TypeRef inner = Types::Cluster({Types::I32()});
    test::HostileDescriptor cluster(inner);
    cluster.list = test::HostileDescriptor::List::Self;
    uint8_t bytes[4] = {};
    // An array whose element is the array itself, over a block of one element that is its own handle.
    TypeRef innerArray = Types::Array(Types::I32());
    test::HostileDescriptor array(innerArray);
    array.element = array.get();
    gorix::GXHandle self = gxrt::DSNewHClr(4 + sizeof(void*));
    const int32_t one = 1;
    std::memcpy(*self, &one, 4);
    std::memcpy(*self + 4, &self, sizeof self);
    // An array of two such clusters: each element goes through the layout shared by all of them.
    TypeRef clusters = Types::Array(inner);
    test::HostileDescriptor arrayOfClusters(clusters);
    arrayOfClusters.element = cluster.get();
    gorix::GXHandle two = gxrt::DSNewHClr(4 + 2 * 4);
    const int32_t count = 2;
    std::memcpy(*two, &count, 4);

    for (size_t stack : kStacks) {
        SCOPED_TRACE(stackName(stack));
        std::vector<std::string> refused;
        gxhost::Id deep = nest(2 * kDeepest);
        runOnStack(stack, [&] {
            refused.push_back(refusal([&] { agent().convertToDNType(bytes, cluster.get()); }));
            refused.push_back(refusal([&] { agent().convertToGXType(deep, bytes, cluster.get(), false); }));
            refused.push_back(refusal([&] { agent().convertToDNType(&self, array.get()); }));
            refused.push_back(refusal([&] { agent().convertToDNType(&two, arrayOfClusters.get()); }));
        });
        agent().freeInstance(deep);
        for (const std::string& r : refused)
            EXPECT_TRUE(tooDeep(r)) << r;
        EXPECT_EQ(cluster.refs(), 1);
        EXPECT_EQ(array.refs(), 1);
        EXPECT_EQ(arrayOfClusters.refs(), 1);
    }
    gxrt::DSDisposeHandle(self);
    gxrt::DSDisposeHandle(two);
}

TEST_F(Nesting, AVariantSetUpAsAVariantIsRefusedOnAnyStack) {
    // A host that sets every variant up to hold another variant, for this test only.
    struct Hook {
        Hook() { gxrt::Variants::SetDescriptorHook([](const gorix::GXTypeInfo&) { return Types::Variant(); }); }
        ~Hook() { gxrt::Variants::SetDescriptorHook({}); }
    } hook;
    TypeRef td = Types::Variant();
    const int64_t before = gxrt::live().variants;
    for (size_t stack : kStacks) {
        SCOPED_TRACE(stackName(stack));
        gorix::GxVariant* variant = nullptr;
        gxhost::Id value = Conversion::value("System.Int32", "7");
        std::string refused;
        runOnStack(stack, [&] { refused = refusal([&] { agent().convertToGXType(value, &variant, td.get(), true); }); });
        EXPECT_TRUE(tooDeep(refused)) << refused;
        // The variants set up so far, one in the other, go with the outermost.
        EXPECT_EQ(gxrt::live().variants - before, kDeepest);
        EXPECT_GE(Types::DisposeData(td, &variant), 0);
    }
}

}  // namespace

