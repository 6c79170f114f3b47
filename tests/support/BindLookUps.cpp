// For suites that link engine sources of their own: binds that copy's runtime look-ups once the runtime runs.
#include <gtest/gtest.h>
#include "clr/Bound.h"
#include "clr/ThreadState.h"
#include "support/Runtime.h"

namespace {
class BindLookUps : public ::testing::Environment {
public:
    void SetUp() override {
        test::runtime();  // registered before the entry point's environment, so it starts the runtime itself
        clr::GcUnsafeRegion unsafe;
        clr::bindAll();
    }
};

[[maybe_unused]] ::testing::Environment* const g_bindLookUps = ::testing::AddGlobalTestEnvironment(new BindLookUps);
}  // namespace
