// Shared fixture of the conversion suites: the default agent, typed values, reads and writes through
// the agent's conversion operations, and the check that gxrt holds nothing new afterwards.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "gorix/gxrtTesting.h"
#include "support/Runtime.h"
#include "support/LiveGuard.h"

namespace test {

/// Bytes as upper-case hex pairs separated by blanks ("0A FF").
inline std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

class Conversion : public test::LiveGuard {
protected:

    static const gxhost::Agent& agent() { return runtime().defaultAgent(); }
    static gxhost::Object fixture(const std::string& method, const std::vector<gxhost::Arg>& args = {}) {
        return runtime().callStatic("Conversion", "Fixtures.Conversion", method, args);
    }
    /// "Type:text" of an object (Fixtures.Conversion.Describe).
    static std::string describe(const gxhost::Object& value) { return fixture("Describe", {value}).asString(); }
    /// A new identifier for a value of the named type made from invariant text.
    static gxhost::Id value(const std::string& type, const std::string& text) {
        return runtime().newObjectId(fixture("Value", {type, text}));
    }
    static gxhost::Id id(const gxhost::Object& value) { return runtime().newObjectId(value); }

    /// The datum read through ConvertToDNType and described; the identifier is freed.
    static std::string read(void* data, gxrt::TypeArg td, const gxhost::Text& typeName = std::nullopt) {
        gxhost::Id id = agent().convertToDNType(data, td.td, typeName);
        if (id == 0)
            return "null";
        std::string text = describe(runtime().target(id));
        agent().freeInstance(id);
        return text;
    }
    /// Writes the value through ConvertToGXType, freeing the identifier.
    static void write(gxhost::Id value, void* data, gxrt::TypeArg td) {
        agent().convertToGXType(value, data, td.td, true);
        EXPECT_EQ(value, 0);
    }

    /// What a failing call threw: "DNError <code>" for the library's own errors, else the type of the
    /// platform exception; "none" when it did not fail.
    static std::string failure(const std::function<void()>& body) {
        try {
            body();
        } catch (const gxhost::Error& e) {
            if (e.code() != 1172)
                return "DNError " + std::to_string(e.code());
            auto chain = runtime().carriers(e.error());
            return chain.empty() || !chain[0].type ? "DNError 1172" : *chain[0].type;
        }
        return "none";
    }

};

}  // namespace test
