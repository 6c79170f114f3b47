// Host path objects: parsing, text form and the table of live paths.
#include "PathTable.h"

#include "LiveCounters.h"

namespace gxrt::detail {

// Converts between path text and components, and owns the live path objects. The raw pointer
// handed out is also the map key, so an unknown pointer is looked up and never followed. One mutex
// guards the map; parse and text use no shared state and need no lock.
PathTable& PathTable::instance() noexcept {
    static PathTable table;
    return table;
}

std::optional<gorix::GXPath> PathTable::parse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    gorix::GXPath path;
    if (text.empty()) return path;
    path.kind = text.front() == '/' ? gorix::GXPath::Kind::Absolute : gorix::GXPath::Kind::Relative;
    std::size_t pos = 0;
    // Empty pieces are skipped, so "/a//b/" gives the components a and b. With "a/" the last round
    // starts at the end of the text and adds nothing; the next pos is past it and ends the loop.
    while (pos <= text.size()) {
        std::size_t end = text.find('/', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end > pos) path.components.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return path;
}

std::string PathTable::text(const gorix::GXPath& path) {
    std::string out;
    if (path.kind == gorix::GXPath::Kind::Empty) return out;
    // The root slash is written here and separators only from the second component on, so an
    // absolute path without components gives "/".
    if (path.kind == gorix::GXPath::Kind::Absolute) out = "/";
    for (std::size_t i = 0; i < path.components.size(); ++i) {
        if (i > 0) out += '/';
        out += path.components[i];
    }
    return out;
}

gorix::Path_t PathTable::add(gorix::GXPath path) {
    auto owned = std::make_unique<gorix::GXPath>(std::move(path));
    gorix::Path_t p = owned.get();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths.emplace(p, std::move(owned));
    LiveCounters::instance().paths.fetch_add(1);
    return p;
}

bool PathTable::contains(gorix::Path_t p) const noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paths.count(p) != 0;
}

std::optional<gorix::GXPath> PathTable::get(gorix::Path_t p) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_paths.find(p);
    if (it == m_paths.end()) return std::nullopt;
    // Returns a copy, since another thread may change or destroy the path once the lock is gone.
    return *it->second;
}

bool PathTable::assign(gorix::Path_t p, gorix::GXPath path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_paths.find(p);
    if (it == m_paths.end()) return false;
    *it->second = std::move(path);
    return true;
}

bool PathTable::destroy(gorix::Path_t p) noexcept {
    // Takes over the path so its strings are freed outside the lock.
    std::unique_ptr<gorix::GXPath> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_paths.find(p);
        if (it == m_paths.end()) return false;
        gone = std::move(it->second);
        m_paths.erase(it);
    }
    LiveCounters::instance().paths.fetch_sub(1);
    return true;
}

}  // namespace gxrt::detail
