// Kept: a name's value replaced or freed, the target's type read once when it is kept.
#include "Kept.h"
#include <stdexcept>

namespace gorix::cli {

namespace {
std::string bare(const std::string& name) {
    return Kept::isName(name) ? name.substr(1) : name;
}
std::string text(const char* s) {
    return s ? s : "";
}
}  // namespace

Kept::~Kept() {
    for (auto& [name, value] : m_values)
        release(value.id);
}

void Kept::release(gxhost::Id id) noexcept {
    if (id)
        try {
            m_agent.freeInstance(id);
        } catch (...) {
            // Nothing to report to: the value is gone either way.
        }
}

void Kept::keep(const std::string& name, gxhost::Id id) {
    KeptValue value;
    value.id = id;
    if (id) {
        gorix::GXTypeInfo info{};
        try {
            m_agent.getTypeInfoForObject(id, &info);
            value.typeName = text(info.typeName);
            value.qualifiedName = text(info.assemblyQualifiedName);
            value.assembly = text(info.assemblyName);
            if (info.assemblyPath && *info.assemblyPath)
                value.path = info.assemblyPath;
            m_agent.freeTypeInfo(&info);
        } catch (...) {
            m_agent.freeTypeInfo(&info);
            release(id);
            throw;
        }
    }
    auto [at, added] = m_values.try_emplace(bare(name), value);
    if (!added) {
        const gxhost::Id old = at->second.id;
        at->second = value;  // the table names the new value before the old one goes
        release(old);
    }
}

const KeptValue& Kept::get(const std::string& name) const {
    auto at = m_values.find(bare(name));
    if (at != m_values.end())
        return at->second;
    std::string names;
    for (const auto& [kept, value] : m_values)
        names += (names.empty() ? "" : " ") + ("$" + kept);
    throw std::invalid_argument("$" + bare(name) + " is not a kept value" +
                                (names.empty() ? std::string(" (none is kept yet: $NAME = COMMAND keeps one)")
                                               : " (kept: " + names + ")"));
}

void Kept::free(const std::string& name) {
    const gxhost::Id id = get(name).id;
    m_values.erase(bare(name));
    release(id);
}

}  // namespace gorix::cli
