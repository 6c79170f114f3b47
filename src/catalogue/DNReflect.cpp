// DNReflect: the catalogue's assembly loader.
#include "catalogue/DNReflect.h"
#include "broker/CompInfoAssemblyResolver.h"
#include "clr/Method.h"

namespace catalogue {

void DNReflect::loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath, MonoObject** assembly) {
    clr::store(assembly, broker::CompInfoAssemblyResolver::loadAnAssembly(assemblyName, assemblyPath));
}

}  // namespace catalogue
