// The bound on how deeply host data nests (clusters, arrays, measure data, variants' contents) in one conversion.
#pragma once
#include <cstdint>
#include "convert/Context.h"

namespace convert {

/// One level of nested host data entered by a conversion, counted on its Context for as long as the
/// owner lives. The readers and writers of clusters, arrays and variants recurse into their elements
/// as the host's descriptors and data lead; a hostile or cyclic descriptor would take that recursion
/// past the end of the thread's stack. Entering a level past kMaxLevels fails with DNError Conversion
/// before anything of that level is read or written.
class Nesting {
public:
    /// Levels one conversion may enter. Arrays, the costliest level, take about 1.1 KB of stack each
    /// (1.8 KB in the AddressSanitizer build), clusters about 0.3 KB, so a conversion this deep stays
    /// within a quarter of a 512 KB host thread's stack in either direction.
    static constexpr int32_t kMaxLevels = 64;

    explicit Nesting(const Context& cx);
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    ~Nesting() { --m_cx.depth; }

private:
    const Context& m_cx;
};

}  // namespace convert
