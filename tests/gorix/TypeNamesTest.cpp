// The command line's type names, suggestions and patterns: plain C++.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include "TypeNames.h"

namespace {

using namespace gorix::cli;

// Names as calls write them: generic arguments in double brackets, qualified outside the core library.
TEST(TypeNames, GenericTypesInCallForm) {
    const std::string core = ", mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
    const std::string xml = ", System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
    const std::pair<std::string, std::string> cases[] = {
        {"System.String", "System.String"},
        {"System.Int32[,]", "System.Int32[,]"},
        {"System.Int32&", "System.Int32&"},
        {"System.Collections.Generic.List`1[[System.Int32" + core + "]]", "System.Collections.Generic.List`1[[System.Int32]]"},
        {"System.Collections.Generic.Dictionary`2[[System.String" + core + "],[System.Collections.Generic.List`1[[System.Int32" +
             core + "]]" + core + "]]",
         "System.Collections.Generic.Dictionary`2[[System.String],[System.Collections.Generic.List`1[[System.Int32]]]]"},
        {"System.Collections.Generic.List`1[[System.Int32" + core + "]][]&", "System.Collections.Generic.List`1[[System.Int32]][]&"},
        {"System.Collections.Generic.Dictionary`2+Enumerator[[System.String" + core + "],[System.Int32" + core + "]]",
         "System.Collections.Generic.Dictionary`2+Enumerator[[System.String],[System.Int32]]"},
        {"System.Collections.Generic.List`1[[System.Xml.XmlNode" + xml + "]]",
         "System.Collections.Generic.List`1[[System.Xml.XmlNode, System.Xml]]"},
        {"System.Collections.Generic.IEnumerable`1[TSource]", "System.Collections.Generic.IEnumerable`1[[TSource]]"},
        {"System.Func`2[TSource,System.Boolean]", "System.Func`2[[TSource],[System.Boolean]]"},
        {"TSource[]", "TSource[]"},
        {"System.Collections.Generic.List`1", "System.Collections.Generic.List`1"},
    };
    for (const auto& [full, expected] : cases)
        EXPECT_EQ(callTypeName(full), expected) << full;
}

TEST(TypeNames, SuggestionsAndPatterns) {
    const std::vector<std::string> commands = {"new", "call", "gac", "types", "members"};
    // A missing letter, two swapped letters and a difference in case still find their word, while
    // a word unlike all of the commands gives an empty string.
    EXPECT_EQ(closest("cal", commands), "call");
    EXPECT_EQ(closest("memebrs", commands), "members");
    EXPECT_EQ(closest("Type", commands), "types");
    EXPECT_EQ(closest("frobnicate", commands), "");
    // Without a star the pattern may match inside the name, and case is ignored. In system.x* the
    // star takes the rest, here ml.Linq.
    EXPECT_TRUE(matches("System.Xml", "xml"));
    EXPECT_FALSE(matches("System.Data", "xml"));
    EXPECT_TRUE(matches("System.Xml.Linq", "system.x*"));
    EXPECT_FALSE(matches("Mono.Xml", "system.x*"));
}

}  // namespace
