// The cache listing over enumerators made to order: empty, failing, with names too long for the buffer.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <vector>
#include "catalogue/AssemblyCatalogue.h"
#include "catalogue/CacheAssemblyEnum.h"
#include "catalogue/ComPtr.h"
#include "catalogue/DNObjUtils.h"
#include "clr/ManagedException.h"
#include "support/Runtime.h"

namespace {

using namespace catalogue;

// The culture is left empty, which the display text shows as neutral, and the token is fixed. Two
// identities from here are therefore the same exactly when name and version agree.
CacheIdentity identity(const std::u16string& name, const std::u16string& version = u"1.0.0.0") {
    return CacheIdentity{name, version, u"", u"0123456789abcdef"};
}

/// An enumeration of cache names that fails with `status` when it reaches `failAt`, and whose
/// names fail GetName from `nameFailsFrom` on.
class Scripted final : public IAssemblyEnum {
public:
    // The real enumerator supplies the names and this class only disturbs it. failAt counts calls
    // from 0 and nameFailsFrom counts them from 1, so failAt 1 and nameFailsFrom 2 both concern
    // the second entry.
    Scripted(std::vector<CacheIdentity> entries, size_t failAt, HResult status, size_t nameFailsFrom)
        : m_inner(ComPtr<IAssemblyEnum>::adopt(CacheAssemblyEnum::create(std::move(entries)))),
          m_failAt(failAt), m_status(status), m_nameFailsFrom(nameFailsFrom) {}
    HResult QueryInterface(const Guid&, void**) override { return kNoInterface; }
    // The counts are constants because the tests keep this object on the stack: a Release must
    // never delete it.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HResult GetNextAssembly(void* reserved, IAssemblyName** name, uint32_t flags) override {
        // The comparison uses the number of earlier calls, while the increment leaves m_calls one
        // higher for the check below. With failAt 1 the first call passes (0 is not 1) and the
        // second fails, with the output set to null so that the caller has nothing to release.
        if (m_calls++ == m_failAt) {
            *name = nullptr;
            return m_status;
        }
        HResult status = m_inner->GetNextAssembly(reserved, name, flags);
        // At the end of the enumeration there is no name to wrap, hence the null check. The
        // wrapper takes over the reference held in *name and starts with a count of one, so the
        // caller still owes a single Release.
        if (*name && m_calls >= m_nameFailsFrom)
            *name = new FailingName(ComPtr<IAssemblyName>::adopt(*name));
        return status;
    }
    HResult Reset() override { return kNotImplemented; }
    HResult Clone(IAssemblyEnum**) override { return kNotImplemented; }

private:
    /// A name whose display text works and whose simple name fails.
    class FailingName final : public IAssemblyName {
    public:
        explicit FailingName(ComPtr<IAssemblyName> inner) : m_inner(std::move(inner)) {}
        HResult QueryInterface(const Guid&, void**) override { return kNoInterface; }
        uint32_t AddRef() override { return ++m_refs; }
        // Deleting the wrapper also destroys m_inner, which lets go of the wrapped name. The count
        // is copied first because no member may be read after the delete.
        uint32_t Release() override {
            uint32_t left = --m_refs;
            if (!left)
                delete this;
            return left;
        }
        HResult SetProperty(uint32_t, const void*, uint32_t) override { return kNotImplemented; }
        HResult GetProperty(uint32_t, void*, uint32_t*) override { return kNotImplemented; }
        HResult Finalize() override { return kOk; }
        // Passed on unchanged, so that the listing gets past the display text and only then meets
        // the failing GetName.
        HResult GetDisplayName(char16_t* b, uint32_t* c, uint32_t f) override { return m_inner->GetDisplayName(b, c, f); }
        HResult Reserved(const Guid*, IUnknown*, IUnknown*, const char16_t*, int64_t, void*, uint32_t, void**) override {
            return kNotImplemented;
        }
        HResult GetName(uint32_t*, char16_t*) override { return kOutOfMemory; }
        HResult GetVersion(uint32_t*, uint32_t*) override { return kNotImplemented; }
        HResult IsEqual(IAssemblyName*, uint32_t) override { return kFalse; }
        HResult Clone(IAssemblyName**) override { return kNotImplemented; }

    private:
        ComPtr<IAssemblyName> m_inner;
        // The first reference belongs to whoever receives the pointer from GetNextAssembly.
        uint32_t m_refs = 1;
    };

    ComPtr<IAssemblyEnum> m_inner;
    size_t m_calls = 0, m_failAt;
    HResult m_status;
    size_t m_nameFailsFrom;
};

// No test makes this many calls, so as failAt it is never met and as nameFailsFrom it is never
// reached.
constexpr size_t kNever = SIZE_MAX;

/// Live blocks of this executable's own copy of the engine.
LiveBlocks live() {
    return DNObjUtils::live();
}

// The two counters are compared separately, so a surplus in one cannot be hidden by a shortfall in
// the other.
void expectSameLive(const LiveBlocks& a, const LiveBlocks& b) {
    EXPECT_EQ(a.cRuntime, b.cRuntime);
    EXPECT_EQ(a.ansiStrings, b.ansiStrings);
}

std::string coreLibrary() {
    test::runtime();
    auto& rt = gxhost::Runtime::start();
    return rt.call(rt.call(gxhost::Catalogue::type("System.Object"), "get_Assembly"), "get_FullName").asString();
}

TEST(AssemblyListBuild, AnEmptyCacheGivesTheCoreLibraryAloneInARecordWithRoomForTwo) {
    LiveBlocks before = live();
    Scripted empty({}, kNever, kOk, kNever);
    gorix::GXAssemblyList* list = AssemblyCatalogue::build(&empty);
    ASSERT_EQ(list->numAssemblies, 1);
    EXPECT_EQ(std::string(list->assemblies[0].fullName), coreLibrary());
    EXPECT_EQ(list->assemblies[0].codeBase, nullptr);
    // AssemblyListSize takes the number of distinct cached names, 0 here, without the added core
    // library. The allocator may hand out more than was asked for, so only a lower bound can be
    // checked.
    EXPECT_GE(malloc_usable_size(list), gorix::AssemblyListSize(0));
    AssemblyCatalogue::freeList(&list);
    EXPECT_EQ(list, nullptr);
    expectSameLive(live(), before);
}

TEST(AssemblyListBuild, DuplicatesAreDroppedAndTheSpareEntryFollowsTheLast) {
    LiveBlocks before = live();
    Scripted entries({identity(u"A"), identity(u"B"), identity(u"A"), identity(u"A", u"2.0.0.0")}, kNever, kOk, kNever);
    gorix::GXAssemblyList* list = AssemblyCatalogue::build(&entries);
    ASSERT_EQ(list->numAssemblies, 4);
    EXPECT_EQ(std::string(list->assemblies[2].fullName), "A, Version=2.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef");
    EXPECT_EQ(std::string(list->assemblies[3].fullName), coreLibrary());
    EXPECT_GE(malloc_usable_size(list), gorix::AssemblyListSize(3));
    AssemblyCatalogue::freeList(&list);
    expectSameLive(live(), before);
}

TEST(AssemblyListBuild, EveryFailureFailsTheWholeListingAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::vector<CacheIdentity> entries;
        size_t failAt;
        HResult status;
        size_t nameFailsFrom;
    };
    std::u16string longName(1100, u'x');
    // The text after the simple name has 67 characters, so fits is 956 long and the whole display
    // name is exactly 1023.
    std::u16string fits(1023 - std::u16string(u", Version=1.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef").size(), u'y');
    // Each case goes wrong on its second entry, when the first has already been taken in, so there
    // is something to undo. The long name passes the limit with its 1100 characters before any
    // version is added.
    const Case cases[] = {
        {"the enumerator fails", {identity(u"A"), identity(u"B")}, 1, kInvalidArgument, kNever},
        {"a display name past 1023 characters", {identity(u"A"), identity(longName)}, kNever, kOk, kNever},
        {"a simple name fails after the list exists", {identity(u"A"), identity(u"B")}, kNever, kOk, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveBlocks before = live();
        Scripted entries(c.entries, c.failAt, c.status, c.nameFailsFrom);
        // The exception replaces the list, so the caller gets no pointer to free, and build itself
        // must have released what it had gathered before the counts are compared.
        EXPECT_THROW(AssemblyCatalogue::build(&entries), clr::ManagedException);
        expectSameLive(live(), before);
    }
    // 1023 characters and the NUL still fit the buffer.
    Scripted longest({identity(fits)}, kNever, kOk, kNever);
    gorix::GXAssemblyList* list = AssemblyCatalogue::build(&longest);
    EXPECT_EQ(std::string(list->assemblies[0].fullName).size(), 1023u);
    AssemblyCatalogue::freeList(&list);
}

}  // namespace
