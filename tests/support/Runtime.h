// Shared helpers of the runtime tests: the started runtime and expectations on bridge errors.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include "gorix/gxhost.h"

namespace test {

/// The runtime of this test process, started on first use from the tests' bin folder (links to the
/// bridge beside the fixture assemblies).
inline gxhost::Runtime& runtime() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    return gxhost::Runtime::start(options);
}

/// Runs body and returns the gxhost::Error it threw; fails the test when it throws none.
inline gxhost::Error errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const gxhost::Error& e) {
        return e;
    }
    ADD_FAILURE() << "expected a bridge error";
    return gxhost::Error(0, "", false, gxhost::Object());
}

/// Whether text starts with prefix.
inline bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace test
