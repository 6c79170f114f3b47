// Simple names of cache assemblies resolve alike in every call: here each is named first by the first
// call of this process that names it (this executable runs on its own), then again after other calls.
#include <gtest/gtest.h>
#include <functional>
#include "broker/BrokerTest.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using test::agent;
using test::runtime;

/// One way of naming a cache assembly by its simple name; the assembly differs from one to the next, so
/// the first round names each first. Returns a text of what the call gave.
struct Way {
    const char* label;
    std::function<std::string()> call;
    std::string expected;
};

std::string created(const char* assembly, const char* type) {
    std::vector<Id> none;
    Id id = agent().createInstance(assembly, std::nullopt, type, {}, none);
    std::string text = agent().getInstance(id).typeName();
    agent().freeInstance(id);
    return text;
}

const std::vector<Way>& ways() {
    static const std::vector<Way> all = {
        {"object creation", [] { return created("System.Xml", "System.Xml.XmlDocument"); }, "System.Xml.XmlDocument"},
        {"member call",
         [] {
             std::vector<Id> ids = {0};
             agent().invokeMethod(gxhost::kInvokeStatic,
                                  "System.Core", std::nullopt, "System.Linq.Enumerable", 0, "Empty[[System.Int32]]",
                                  {std::nullopt}, {}, ids);
             std::string text = agent().getInstance(ids[0]).typeName();
             agent().freeInstance(ids[0]);
             return text;
         },
         "System.Int32[]"},
        {"the catalogue's loader",
         [] { return runtime().loadAnAssembly("System.Data", std::nullopt).toString().substr(0, 30); },
         "System.Data, Version=4.0.0.0, "},
        {"a name in another case",
         [] { return runtime().loadAnAssembly("system.web", std::nullopt).toString().substr(0, 29); },
         "System.Web, Version=4.0.0.0, "},
        {"a parameter type name",
         [] {
             // Concat(object) takes a Color.
             std::vector<Id> ids = {0, 0};
             agent().invokeMethod(gxhost::kInvokeStatic, "mscorlib", std::nullopt, "System.String", 0, "Concat",
                                  {std::nullopt, "System.Drawing.Color, System.Drawing"}, {}, ids);
             std::string text = agent().getInstance(ids[0]).typeName();
             agent().freeInstance(ids[0]);
             return text;
         },
         "System.String"},
        {"event registration",
         [] {
             agent().registerEvent(false, "System.Windows.Forms", std::nullopt, "System.Windows.Forms.Application", 0,
                                   0, 0, "Idle", 0, 0, 0);
             return std::string("found");
         },
         "found"},
    };
    return all;
}

void checkAll() {
    for (const Way& way : ways()) {
        SCOPED_TRACE(way.label);
        std::string got;
        try {
            got = way.call();
        } catch (const gxhost::Error& e) {
            got = "error " + std::to_string(e.code()) + ": " + e.message();
            for (const auto& c : runtime().carriers(e.error()))
                got += " | " + c.message.value_or("");
        }
        EXPECT_EQ(got, way.expected);
    }
}

// Declared first, so it runs first: nothing before it named these assemblies.
TEST(SimpleNames, FirstInTheProcess) {
    checkAll();
}

TEST(SimpleNames, AfterOtherCalls) {
    const int64_t live = runtime().liveObjectIds();
    checkAll();
    EXPECT_EQ(runtime().liveObjectIds(), live);
}

}  // namespace
