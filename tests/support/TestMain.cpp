// Test entry point: starts the runtime once for the whole executable, then runs every suite.
#include <gtest/gtest.h>
#include "support/Runtime.h"

namespace {
class RuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { test::runtime(); }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests must not fork a process that already runs the runtime's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
    return RUN_ALL_TESTS();
}
