// Move-only owner of a parsed assembly name (mono_assembly_name_new).
#pragma once
#include <mono/metadata/assembly.h>
#include <mono/utils/mono-publib.h>

namespace clr {

/// Owns one MonoAssemblyName. The runtime's mono_assembly_name_free releases only the name's
/// members, so the destructor also frees the record itself.
class AssemblyName {
public:
    /// The name parsed from display-name text ("System, Version=4.0.0.0, ..."); empty when the
    /// text does not parse.
    static AssemblyName parse(const char* displayName) noexcept {
        return AssemblyName(mono_assembly_name_new(displayName));
    }

    AssemblyName(AssemblyName&& other) noexcept : m_name(other.m_name) { other.m_name = nullptr; }
    AssemblyName& operator=(AssemblyName&&) = delete;
    AssemblyName(const AssemblyName&) = delete;
    AssemblyName& operator=(const AssemblyName&) = delete;
    ~AssemblyName() {
        if (m_name) {
            mono_assembly_name_free(m_name);
            mono_free(m_name);
        }
    }

    MonoAssemblyName* get() const noexcept { return m_name; }
    explicit operator bool() const noexcept { return m_name != nullptr; }

private:
    explicit AssemblyName(MonoAssemblyName* name) noexcept : m_name(name) {}
    MonoAssemblyName* m_name;
};

}  // namespace clr
