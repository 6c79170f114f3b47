// Internal to gxhost: the typed layer's method calls prepared once per call shape and reused.
#pragma once
#include <string>
#include <vector>
#include "gorix/gxhost.h"

namespace gxhost::detail {

/// Prepared method calls of the default agent by their whole shape (invoke type, assembly, type,
/// method and parameter type names), so a typed call of a shape met before passes identifiers only
/// and skips the member look-up by name, with the results of Agent::invokeMethod. At most a few
/// thousand shapes are kept; any thread.
class PreparedCalls {
public:
    /// The prepared call of the shape, made on first use. Call with the thread entered (Entered).
    static PreparedMethod get(const Agent& agent, int32_t invokeType, const Text& assembly, const std::string& type,
                              const std::string& method, const std::vector<Text>& typeNames);
};

}  // namespace gxhost::detail
