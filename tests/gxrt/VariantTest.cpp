// Variants: set up for a .NET type, contents written through the descriptor, reuse, disposal.
#include <cstring>
#include <string>

#include "support/LiveGuard.h"

namespace {
// Fields not set here are zero or null. The names are borrowed, not copied, so they must outlive
// the returned record, and the casts only fit them to the non-const fields.
gorix::GXTypeInfo typeInfo(const char* name, int32_t rank = 0, const char* element = nullptr) {
    gorix::GXTypeInfo info{};
    info.typeName = const_cast<char*>(name);
    info.arrayRank = rank;
    info.elementTypeName = const_cast<char*>(element);
    return info;
}
}  // namespace

// The tests share one variant location, m_var. Each set-up call also returns a descriptor
// reference, which the test must release itself, and a pointer to the contents.
class VariantTest : public test::LiveGuard {
protected:
    // The variant goes before the base compares the live counts, since it and its contents would
    // otherwise count as leaked.
    void TearDown() override {
        gxrt::Variants::Dispose(&m_var);
        LiveGuard::TearDown();
    }
    gorix::GxVariant* m_var = nullptr;
};

TEST_F(VariantTest, ChoosesTheContentsDescriptorFromTheType) {
    struct Case {
        const char* name;
        int32_t rank;
        const char* element;
        int32_t kind;
    };
    // A rank above 0 with an element type gives an array. A class that has no case of its own, or
    // a missing name, ends up as a refnum.
    const Case cases[] = {
        {"System.Int32", 0, nullptr, gorix::kI32},     {"System.Double", 0, nullptr, gorix::kF64},
        {"System.String", 0, nullptr, gorix::kString}, {"System.Boolean", 0, nullptr, gorix::kBool},
        {"System.Char", 0, nullptr, gorix::kU16},      {"System.DateTime", 0, nullptr, gorix::kMeasureData},
        {"System.Int32[,]", 2, "System.Int32", gorix::kArray},
        {"Some.Class", 0, nullptr, gorix::kRefNum},    {nullptr, 0, nullptr, gorix::kRefNum},
    };
    // m_var is kept from case to case, so all but the first also switch an existing variant to
    // another type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(no name)");
        gorix::GXTypeInfo info = typeInfo(c.name, c.rank, c.element);
        gorix::IgxTypeDescriptor* td = nullptr;
        void* contents = nullptr;
        ASSERT_EQ(gxrt::InitGxVarToDNTypeAndGetContents(&info, &m_var, &td, &contents), 0);
        // The caller owns the returned reference. Adopt takes it over and releases it at the end
        // of each round, so a failing expectation cannot leak it.
        gxrt::TypeRef owned = gxrt::TypeRef::Adopt(td);
        EXPECT_EQ(owned.kind(), c.kind);
        EXPECT_EQ(contents, gxrt::Variants::Contents(m_var));
        // A missing name reads back as an empty string, which differs from the emptied variant
        // further down, where TypeName gives no value.
        EXPECT_EQ(gxrt::Variants::TypeName(m_var), std::string(c.name ? c.name : ""));
    }
}

TEST_F(VariantTest, EnumerationTakesItsUnderlyingType) {
    gorix::GXEnumInfo e{};
    e.underlyingTypeName = const_cast<char*>("System.UInt16");
    // By its name alone this type would become a refnum, like "Some.Class" above, so the kU16
    // result has to come from the underlying type.
    gorix::GXTypeInfo info = typeInfo("My.Colour");
    info.flags = gorix::kTypeIsEnum;
    info.pEnumInfo = &e;
    gorix::IgxTypeDescriptor* td = nullptr;
    void* contents = nullptr;
    ASSERT_EQ(gxrt::InitGxVarToDNTypeAndGetContents(&info, &m_var, &td, &contents), 0);
    EXPECT_EQ(gxrt::TypeRef::Adopt(td).kind(), gorix::kU16);
}

TEST_F(VariantTest, ReusedVariantDisposesItsOldContents) {
    gorix::GXTypeInfo str = typeInfo("System.String");
    gorix::IgxTypeDescriptor* td = nullptr;
    void* contents = nullptr;
    ASSERT_EQ(gxrt::InitGxVarToDNTypeAndGetContents(&str, &m_var, &td, &contents), 0);
    // The temporary releases the reference at the end of the statement, before td is overwritten
    // by the next call.
    gxrt::TypeRef::Adopt(td);
    gorix::LStrHandle h = gxrt::Memory::NewString("kept by the variant");
    // Writing the handle into the contents gives it to the variant, so the test must not dispose h
    // itself.
    std::memcpy(contents, &h, sizeof h);
    gorix::GxVariant* first = m_var;
    // Counted with the string already in the variant, so the change of type must lower it by
    // exactly one.
    const int64_t handles = gxrt::live().handles;

    gorix::GXTypeInfo i32 = typeInfo("System.Int32");
    ASSERT_EQ(gxrt::InitGxVarToDNTypeAndGetContents(&i32, &m_var, &td, &contents), 0);
    gxrt::TypeRef::Adopt(td);
    EXPECT_EQ(m_var, first);
    EXPECT_EQ(gxrt::live().handles, handles - 1) << "the string contents were disposed";

    // ResetData of a variant location empties the variant but keeps it.
    gxrt::TypeRef vt = gxrt::Types::Variant();
    // The descriptor is that of a variant location, so it takes the address of m_var and not the
    // variant itself.
    ASSERT_EQ(vt.get()->lpVtbl->ResetData(vt.get(), &m_var), 0);
    EXPECT_EQ(m_var, first);
    EXPECT_FALSE(gxrt::Variants::TypeName(m_var));
}

TEST_F(VariantTest, RefusesMissingArguments) {
    gorix::GXTypeInfo info = typeInfo("System.Int32");
    gorix::IgxTypeDescriptor* td = nullptr;
    void* contents = nullptr;
    EXPECT_EQ(gxrt::InitGxVarToDNTypeAndGetContents(nullptr, &m_var, &td, &contents), gxrt::status::kBadArgument);
    EXPECT_EQ(gxrt::InitGxVarToDNTypeAndGetContents(&info, nullptr, &td, &contents), gxrt::status::kBadArgument);
    // A separate location holds the foreign pointer so that m_var stays null and tear-down has
    // nothing false to dispose.
    int junk = 0;
    auto* foreign = reinterpret_cast<gorix::GxVariant*>(&junk);
    EXPECT_EQ(gxrt::InitGxVarToDNTypeAndGetContents(&info, &foreign, &td, &contents), gxrt::status::kBadArgument);
    // Refused calls leave both outputs null, so there is no descriptor reference to release.
    EXPECT_EQ(td, nullptr);
    EXPECT_EQ(contents, nullptr);
}
