// DNReflect: the catalogue's assembly loader and its entry points for the host.
#include "catalogue/DNReflect.h"
#include "broker/CompInfoAssemblyResolver.h"
#include "catalogue/AssemblyCatalogue.h"
#include "clr/Method.h"

namespace catalogue {

void DNReflect::loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath, MonoObject** assembly) {
    clr::store(assembly, broker::CompInfoAssemblyResolver::loadAnAssembly(assemblyName, assemblyPath));
}

// Reflection catalogue: assemblies

void DNReflect::listGACAssemblies(intptr_t* list) {
    *list = reinterpret_cast<intptr_t>(AssemblyCatalogue::listCache());
}

void DNReflect::freeAssemblyList(intptr_t ppAssemblyList) {
    AssemblyCatalogue::freeList(reinterpret_cast<gorix::GXAssemblyList**>(ppAssemblyList));
}

void DNReflect::getAssembly(MonoObject* assembly, intptr_t pAssembly) {
    AssemblyCatalogue::fill(assembly, reinterpret_cast<gorix::GXAssembly*>(pAssembly));
}

void DNReflect::freeAssembly(intptr_t pAssembly) {
    AssemblyCatalogue::free(reinterpret_cast<gorix::GXAssembly*>(pAssembly));
}

}  // namespace catalogue
