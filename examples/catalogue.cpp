// The catalogue: the assembly cache, an assembly's interfaces by namespace, and a class's methods, as
// native records that go back to the bridge through their own free calls.
#include <iostream>
#include <string>
#include "gorix/gxhost.h"

using gxhost::Catalogue;

int main() {
    try {
        gxhost::Runtime::start();

        gorix::GXAssemblyList* cache = Catalogue::listGACAssemblies();
        std::cout << cache->numAssemblies << " assemblies in the cache; System.Xml is "
                  << Catalogue::displayName("System.Xml") << "\n";
        Catalogue::freeAssemblyList(&cache);  // frees the list and sets cache to null

        // Only the classes whose flag word holds kClassInterface, grouped by namespace.
        gorix::GXAssemblyInfo info{};
        Catalogue::listNameSpaces(Catalogue::assembly("System.Xml"), gorix::kClassInterface, &info);
        for (int32_t i = 0; i < info.numNamespaces; ++i) {
            const gorix::GXNamespaceInfo& ns = *info.ppNamespaces[i];
            std::cout << ns.name << ":";
            for (int32_t j = 0; j < ns.numClasses; ++j)
                std::cout << " " << ns.classNames[j];
            std::cout << "\n";
        }
        Catalogue::freeNamespaceArray(info.ppNamespaces, info.numNamespaces);

        // The public methods of System.Version; ppParams[0] of each is its return value.
        gorix::GXMethList* methods = nullptr;
        Catalogue::listMethodsInClass(Catalogue::type("System.Version"), &methods, true);
        for (int32_t i = 0; i < methods->numMethods; ++i) {
            const gorix::GXMethodInfo& m = *methods->ppMethods[i];
            std::cout << "System.Version." << m.name << " (" << m.numParams - 1 << " parameters) returns "
                      << m.ppParams[0]->typeInfo.typeName << "\n";
        }
        Catalogue::freeMethodList(methods);
    } catch (const gxhost::Error& e) {
        std::cout << "error " << e.code() << ": " << e.summary() << "\n";
        return 1;
    }
}
