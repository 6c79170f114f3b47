// Native members of DNReflect, the catalogue's static entry points.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>

namespace catalogue {

/// The catalogue's operations for the host.
class DNReflect {
public:
    /// The same loader as the agent's: registers the path, loads by name; null on any failure.
    static void loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath, MonoObject** assembly);

    // Reflection catalogue: assemblies
    static void listGACAssemblies(intptr_t* list);
    static void freeAssemblyList(intptr_t ppAssemblyList);
    static void getAssembly(MonoObject* assembly, intptr_t pAssembly);
    static void freeAssembly(intptr_t pAssembly);
};

}  // namespace catalogue
