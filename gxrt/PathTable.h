// Host path objects: parsing, text form and the table of live paths.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gorix/Records.h"

namespace gorix {
/// A host path: empty, or absolute or relative with its components (no empty ones).
struct GXPath {
    enum class Kind { Empty, Absolute, Relative };
    Kind kind = Kind::Empty;
    std::vector<std::string> components;
};
}  // namespace gorix

namespace gxrt::detail {

/// Every live path; paths not in the table are refused, never dereferenced.
class PathTable {
public:
    /// The process-wide table.
    static PathTable& instance() noexcept;
    /// Parses "/a/b", "a//b/", "" ...; nothing when the text holds a NUL byte.
    static std::optional<gorix::GXPath> parse(std::string_view text);
    /// Text of a path: "/a/b", "a/b", "/" or "".
    static std::string text(const gorix::GXPath& path);

    /// Stores a new path and counts it.
    gorix::Path_t add(gorix::GXPath path);
    /// True for a live path.
    bool contains(gorix::Path_t p) const noexcept;
    /// Copy of a live path.
    std::optional<gorix::GXPath> get(gorix::Path_t p) const;
    /// Replaces the contents of a live path; false if not live.
    bool assign(gorix::Path_t p, gorix::GXPath path);
    /// Destroys a live path; false if not live.
    bool destroy(gorix::Path_t p) noexcept;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<gorix::Path_t, std::unique_ptr<gorix::GXPath>> m_paths;
};

}  // namespace gxrt::detail
