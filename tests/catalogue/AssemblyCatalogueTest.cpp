// The assembly catalogue through the host SDK: the cache listing, its enumerator, assembly records.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "catalogue/LiveCheck.h"
#include "support/Runtime.h"

namespace {

namespace fs = std::filesystem;
using gxhost::Catalogue;
using test::runtime;
using test::text;

// The expected spelling is asked of the running runtime, through the assembly that holds
// System.Object, so the tests carry no fixed version of the core library.
std::string coreLibrary() {
    return runtime().call(runtime().call(Catalogue::type("System.Object"), "get_Assembly"), "get_FullName").asString();
}

// Walk hands back the whole enumeration as one string, and each newline ends one element here.
// Callers rely on the order: the last element is the end line with the final status, and the
// others begin with the full name before the first '|'.
std::vector<std::string> managedWalk() {
    std::istringstream lines(runtime().callStatic("Catalogue", "Fixtures.CacheWalk", "Walk").asString());
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);)
        out.push_back(line);
    return out;
}

// The names are copied in list order, so names[i] belongs to assemblies[i] and stays usable after
// the list is freed.
std::vector<std::string> fullNames(const gorix::GXAssemblyList& list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.numAssemblies; ++i)
        names.push_back(text(list.assemblies[i].fullName));
    return names;
}

/// A cache under a prefix of MONO_GAC_PREFIX, removed with the environment variable at the end.
class PrefixedCache : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that go on at the same time out of each other's
        // directory.
        m_root = fs::temp_directory_path() / ("gorix-gac-" + std::to_string(::getpid()));
        // Process ids come round again, so a directory left by an aborted run is cleared before
        // the new entries are made.
        fs::remove_all(m_root);
    }
    void TearDown() override {
        // The environment belongs to the whole process: without this, later tests in the same
        // executable would still be pointed at the directory removed next.
        unsetenv("MONO_GAC_PREFIX");
        fs::remove_all(m_root);
    }
    /// An entry <prefix>/lib/mono/gac/NAME/FOLDER/NAME.dll (the file only when withFile).
    void entry(const std::string& prefix, const std::string& name, const std::string& folder, bool withFile = true) {
        fs::path dir = m_root / prefix / "lib/mono/gac" / name / folder;
        fs::create_directories(dir);
        // The file is created with no bytes in it, so the versions, cultures and tokens that the
        // tests expect can only come from the directory names.
        if (withFile)
            std::ofstream(dir / (name + ".dll")) << "";
    }
    // Joins the prefixes with ':' in the order given. The separator goes in front of each one but
    // the first, so {"one", "two"} becomes ROOT/one:ROOT/two with no empty part at either end. It
    // has to run before the listing that should see the entries.
    void usePrefixes(const std::vector<std::string>& prefixes) {
        std::string value;
        for (const std::string& p : prefixes)
            value += (value.empty() ? "" : ":") + (m_root / p).string();
        setenv("MONO_GAC_PREFIX", value.c_str(), 1);
    }
    fs::path m_root;
};

TEST(AssemblyList, TheRealCacheIsListedOnceEachWithTheCoreLibraryAndNoCodeBases) {
    test::LiveCheck live;
    gorix::GXAssemblyList* list = Catalogue::listGACAssemblies();
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names = fullNames(*list);
    std::set<std::string> distinct(names.begin(), names.end());
    // The set drops repeats, so equal sizes mean that no name was listed twice.
    EXPECT_EQ(distinct.size(), names.size());
    for (int32_t i = 0; i < list->numAssemblies; ++i)
        EXPECT_EQ(list->assemblies[i].codeBase, nullptr) << names[i];
    EXPECT_EQ(distinct.count(coreLibrary()), 1u);
    EXPECT_EQ(distinct.count("System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089"), 1u);

    // The managed enumerator sees the same cache through its runtime-callable wrappers.
    std::vector<std::string> walk = managedWalk();
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(walk.back(), "end:1");  // S_FALSE ends the enumeration
    std::set<std::string> walked;
    // Stopping at i + 1 leaves out the closing end line. What is kept of each other line is the
    // text before the first '|', which is the full name that the listing also gives.
    for (size_t i = 0; i + 1 < walk.size(); ++i)
        walked.insert(walk[i].substr(0, walk[i].find('|')));
    walked.insert(coreLibrary());  // the cache on this platform does not hold it
    EXPECT_EQ(walked, distinct);
    EXPECT_NE(std::find(walk.begin(), walk.end(),
                        "System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089|System.Xml|4.0"),
              walk.end());

    Catalogue::freeAssemblyList(&list);
    EXPECT_EQ(list, nullptr);
    Catalogue::freeAssemblyList(&list);  // the variable is null now: nothing happens
    Catalogue::freeAssemblyList(nullptr);
}

TEST(AssemblyList, TheCacheNameRefusesABufferOneCharacterShort) {
    // The literal is too large for int32_t and so is unsigned; the cast turns it into the negative
    // number, -2147024774, that a signed status holds.
    EXPECT_EQ(runtime().callStatic("Catalogue", "Fixtures.CacheWalk", "TooSmall").asInt32(),
              static_cast<int32_t>(0x8007007A));
}

TEST_F(PrefixedCache, PrefixesComeFirstAndAnEntryMetTwiceIsListedOnce) {
    entry("one", "Foo", "1.0.0.0__0123456789abcdef");
    entry("two", "Foo", "1.0.0.0__0123456789abcdef");  // same display text again
    entry("two", "Foo", "2.0.0.0_de_0123456789abcdef");
    entry("two", "Bar", "1.0.0.0__");                  // no public key token
    // The directory exists without its file, and such an entry must not be listed.
    entry("two", "Gone", "1.0.0.0__0123456789abcdef", false);
    usePrefixes({"one", "two"});
    test::LiveCheck live;
    gorix::GXAssemblyList* list = Catalogue::listGACAssemblies();
    std::vector<std::string> names = fullNames(*list);
    auto count = [&](const std::string& n) { return std::count(names.begin(), names.end(), n); };
    EXPECT_EQ(count("Foo, Version=1.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef"), 1);
    EXPECT_EQ(count("Foo, Version=2.0.0.0, Culture=de, PublicKeyToken=0123456789abcdef"), 1);
    EXPECT_EQ(count("Bar, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null"), 1);
    // Matching only the start of the name catches Gone under whatever version, culture or token it
    // might have been listed. rfind with position 0 can match nowhere but at the beginning.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("Gone", 0) == 0; }), 0);
    EXPECT_EQ(count(coreLibrary()), 1);
    Catalogue::freeAssemblyList(&list);
}

TEST_F(PrefixedCache, ACoreLibraryInTheCacheUnderAnyLetterCaseTakesNoSpareEntry) {
    // Only the letter case of the simple name sets this entry apart from the core library, so a
    // case-sensitive check would miss it and append the core library a second time.
    entry("one", "MSCORLIB", "4.0.0.0__b77a5c561934e089");
    usePrefixes({"one"});
    test::LiveCheck live;
    gorix::GXAssemblyList* list = Catalogue::listGACAssemblies();
    std::vector<std::string> names = fullNames(*list);
    EXPECT_EQ(std::count(names.begin(), names.end(), "MSCORLIB, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089"), 1);
    // This comparison is case-sensitive, so the MSCORLIB entry does not count towards it: zero
    // means that the runtime's own spelling was not added at the end.
    EXPECT_EQ(std::count(names.begin(), names.end(), coreLibrary()), 0);
    Catalogue::freeAssemblyList(&list);
}

TEST(AssemblyRecord, CodeBaseIsUrlTextForLocalFilesAndNullForTheCacheAndTheCoreLibrary) {
    test::LiveCheck live;
    struct Case {
        gxhost::Object assembly;
        std::string codeBase;
    };
    const std::string local = "file://" + std::string(GORIX_BIN_DIR) + "/Catalogue.dll";
    // The three cases are a file beside the test, an assembly from the cache and the core library.
    // The text "<null>" is what the text helper gives for a null pointer, which keeps a missing
    // code base apart from an empty one.
    for (const Case& c : {Case{Catalogue::assembly("Catalogue"), local},
                          Case{Catalogue::assembly("System.Xml, Version=4.0.0.0, Culture=neutral, "
                                                   "PublicKeyToken=b77a5c561934e089"), "<null>"},
                          Case{runtime().call(Catalogue::type("System.Object"), "get_Assembly"), "<null>"}}) {
        gorix::GXAssembly record;
        // Starting from an unusable address also shows a field that the call forgets to set, since
        // text would then be handed that address.
        record.fullName = record.codeBase = reinterpret_cast<char*>(0x1);  // overwritten, never read
        Catalogue::getAssembly(c.assembly, &record);
        EXPECT_EQ(text(record.fullName), runtime().call(c.assembly, "get_FullName").asString());
        EXPECT_EQ(text(record.codeBase), c.codeBase);
        Catalogue::freeAssembly(&record);
        EXPECT_EQ(record.fullName, nullptr);
        EXPECT_EQ(record.codeBase, nullptr);
        // The record was emptied by the first release, so the second finds two null pointers and
        // has nothing left to free.
        Catalogue::freeAssembly(&record);
    }
    // An assembly built in memory has no code base: the record is emptied and the failure comes through.
    gxhost::Object inMemory = runtime().call(runtime().callStatic("Catalogue", "Fixtures.Types", "InMemory"), "get_Assembly");
    gorix::GXAssembly record{};
    // errorOf runs the call and hands back the error it ended with, so the state of the record can
    // still be examined afterwards.
    gxhost::Error e = test::errorOf([&] { Catalogue::getAssembly(inMemory, &record); });
    EXPECT_NE(test::failure(e).find("NotSupportedException"), std::string::npos) << test::failure(e);
    EXPECT_EQ(record.fullName, nullptr);
    EXPECT_EQ(record.codeBase, nullptr);
    Catalogue::getAssembly(inMemory, nullptr);  // no record: nothing to do
}

}  // namespace
