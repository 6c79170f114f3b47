// Paths: parsing into components, text form, reuse of locations and refused text.
#include <cstring>
#include <string>
#include <vector>

#include "support/LiveGuard.h"

namespace {
// Reads up to the first NUL, so the handle must not be null and its text must be terminated, as
// PathToCString leaves it.
std::string cText(gorix::GXHandle h) { return std::string(reinterpret_cast<const char*>(*h)); }
}  // namespace

// A path lives in a Path_t variable passed by address: FTextToPath fills or reuses it, and
// FDestroyPath releases the path and sets the variable to null.
class PathTest : public test::LiveGuard {};

TEST_F(PathTest, TextRoundTripsThroughComponents) {
    struct Case {
        std::string text;
        std::vector<std::string> components;
        std::string back;
    };
    // Empty parts vanish, so "a//b/" comes back as "a/b", and dots stay as written. "/" and ""
    // both have no components yet differ as text, so the root has to be kept apart from the
    // component list.
    const Case cases[] = {
        {"/usr/lib/x.dll", {"usr", "lib", "x.dll"}, "/usr/lib/x.dll"},
        {"a//b/", {"a", "b"}, "a/b"},
        {"/", {}, "/"},
        {"", {}, ""},
        {"./..", {".", ".."}, "./.."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gorix::Path_t p = nullptr;
        ASSERT_EQ(gxrt::FTextToPath(c.text.data(), int32_t(c.text.size()), &p), 0);
        EXPECT_NE(gxrt::FIsAPath(p), 0);
        EXPECT_EQ(gxrt::Paths::Components(p), c.components);
        gorix::GXHandle h = gxrt::PathToCString(p);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(cText(h), c.back);
        // The block includes the terminating NUL: "/usr/lib/x.dll" has 14 characters and needs 15
        // bytes.
        EXPECT_EQ(gxrt::Memory::HandleSize(h), c.back.size() + 1);
        EXPECT_EQ(gxrt::DSDisposeHandle(h), 0);
        gxrt::FDestroyPath(&p);
        EXPECT_EQ(p, nullptr);
    }
}

TEST_F(PathTest, StoringOverALivePathReusesIt) {
    gorix::Path_t p = nullptr;
    ASSERT_EQ(gxrt::FTextToPath("/a", 2, &p), 0);
    gorix::Path_t first = p;
    // Taken while the first path is alive, so storing the second one must leave the count
    // unchanged.
    const int64_t paths = gxrt::live().paths;
    ASSERT_EQ(gxrt::FTextToPath("/b/c", 4, &p), 0);
    EXPECT_EQ(p, first);
    EXPECT_EQ(gxrt::live().paths, paths) << "the old path must not leak";
    EXPECT_EQ(gxrt::Paths::Text(p), "/b/c");
    // Emptying works in place and drops the root as well, but the path stays alive and still has
    // to be destroyed.
    EXPECT_EQ(gxrt::FEmptyPath(p), p);
    EXPECT_EQ(gxrt::Paths::Text(p), "");
    gxrt::FDestroyPath(&p);
}

TEST_F(PathTest, RefusesWhatIsNotAPath) {
    gorix::Path_t p = nullptr;
    // The length of 3 reaches past the embedded NUL to the "b"; the text is not cut short at the
    // NUL but refused.
    EXPECT_EQ(gxrt::FTextToPath("a\0b", 3, &p), gxrt::status::kBadArgument) << "a NUL cannot round-trip";
    EXPECT_EQ(gxrt::FTextToPath("a", -1, &p), gxrt::status::kBadArgument);
    EXPECT_EQ(gxrt::FTextToPath(nullptr, 2, &p), gxrt::status::kBadArgument);
    EXPECT_EQ(gxrt::FTextToPath("a", 1, nullptr), gxrt::status::kBadArgument);
    // No refusal may store a path, so there is nothing to destroy here.
    EXPECT_EQ(p, nullptr);

    int notAPath = 0;
    auto foreign = reinterpret_cast<gorix::Path_t>(&notAPath);
    EXPECT_EQ(gxrt::FIsAPath(foreign), 0);
    EXPECT_EQ(gxrt::FIsAPath(nullptr), 0);
    EXPECT_EQ(gxrt::PathToCString(foreign), nullptr);
    EXPECT_EQ(gxrt::FEmptyPath(foreign), nullptr);
    gxrt::FDestroyPath(&foreign);
    EXPECT_EQ(foreign, reinterpret_cast<gorix::Path_t>(&notAPath)) << "a foreign value is left alone";

    gorix::Path_t gone = gxrt::FEmptyPath(nullptr);
    // FDestroyPath sets the variable it is given to null, so a second copy is needed to ask about
    // the old value.
    gorix::Path_t copy = gone;
    gxrt::FDestroyPath(&gone);
    EXPECT_EQ(gxrt::FIsAPath(copy), 0) << "a destroyed path is no longer a path";
}
