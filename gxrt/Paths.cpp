// Public helpers over the path table.
#include "PathTable.h"
#include "gorix/gxrt.h"

namespace gxrt {

// Creates paths and reads them back through the table shared with the host functions. Text and
// Components work on a copy and give nothing for a path that is not live.
gorix::Path_t Paths::Make(std::string_view text) {
    auto path = detail::PathTable::parse(text);
    if (!path) return nullptr;
    return detail::PathTable::instance().add(std::move(*path));
}

std::optional<std::string> Paths::Text(gorix::Path_t path) {
    auto p = detail::PathTable::instance().get(path);
    if (!p) return std::nullopt;
    return detail::PathTable::text(*p);
}

std::optional<std::vector<std::string>> Paths::Components(gorix::Path_t path) {
    auto p = detail::PathTable::instance().get(path);
    if (!p) return std::nullopt;
    return p->components;
}

}  // namespace gxrt
