// Native members of CompInfoAssemblyResolver: the path registry, the domain's resolver and the shared loader.
#pragma once
#include <mono/metadata/object.h>

namespace broker {

/// Paths registered by lower-cased assembly name, per domain; the registry table is its own lock.
class CompInfoAssemblyResolver {
public:
    static MonoClass* managedClass();

    // Internal calls: the registry table comes as an argument.
    static void registerPath(MonoObject* registry, MonoString* assemblyName, MonoString* assemblyPath);
    static void resolve(MonoObject* registry, MonoObject* args, MonoObject** assembly);

    /// Adds Resolver to the current domain's AssemblyResolve event; a failure is ignored.
    static void hook() noexcept;
    /// The first step of loadAnAssembly: trims name and path and registers the pair; returns the trimmed
    /// name, or null (registering nothing) when it is empty.
    static MonoString* registerForLoad(MonoString* assemblyName, MonoString* assemblyPath);
    /// Trims name and path, registers the pair and loads by name; null for an empty name or a failed load.
    /// The agent's and the catalogue's LoadAnAssembly are both this.
    static MonoObject* loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath);
};

}  // namespace broker
