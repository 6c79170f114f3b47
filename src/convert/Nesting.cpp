// The bound on nested host data: entering one more level, or failing before it.
#include "convert/Nesting.h"
#include <string>
#include "convert/HostData.h"

namespace convert {

Nesting::Nesting(const Context& cx) : m_cx(cx) {
    if (cx.depth >= kMaxLevels) {
        const std::string what =
            "clusters, arrays or variants nested deeper than " + std::to_string(kMaxLevels) + " levels";
        invalidHostData(what.c_str());
    }
    ++cx.depth;
}

}  // namespace convert
