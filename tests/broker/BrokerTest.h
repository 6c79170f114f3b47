// What the broker suites share: the default agent, boxed values from the Broker fixture, invoke types.
#pragma once
#include "support/Runtime.h"

namespace test {

constexpr int32_t kStatic = gxhost::kInvokeStatic, kInstance = gxhost::kInvokeInstance;

/// The default domain's agent.
inline const gxhost::Agent& agent() {
    return runtime().defaultAgent();
}

/// A new identifier for a boxed Int32 (Fixtures.Values.Box).
inline gxhost::Id boxed(int value) {
    return runtime().newObjectId(runtime().callStatic("Broker", "Fixtures.Values", "Box", {value}));
}

}  // namespace test
