// Internal to gxhost: the typed layer's method calls prepared once per call shape and reused.
#pragma once
#include <string>
#include "gorix/gxhost.h"
#include "TypedValues.h"

namespace gxhost::detail {

/// Prepared method calls of the default agent by their whole shape (invoke type, assembly, type, method
/// and parameter type names), so a typed call of a shape met before skips the member look-up by name,
/// with the results of Agent::invokeMethod, and passes kept arguments as objects, without identifiers.
/// A call on another agent is an Agent::invokeMethod. At most a few thousand shapes are kept; any thread.
class PreparedCalls {
public:
    /// Calls the method of the shape on the target (0 for a static call), the prepared call made on first
    /// use; the result is left in the arguments' result slot. Call with the thread entered (Entered).
    static void call(const Agent& agent, int32_t invokeType, const Text& assembly, const std::string& type,
                     const std::string& method, Id target, Arguments& args);
};

}  // namespace gxhost::detail
