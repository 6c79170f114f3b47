// Objects and calls: create a .NET object, call its methods and properties with host data, free it.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

using gxhost::Id;

int main() {
    try {
        gxhost::Runtime& runtime = gxhost::Runtime::start();  // finds the bridge installed beside libgxhost.so
        const gxhost::Agent& agent = runtime.defaultAgent();

        // A host string becomes a .NET object: the identifier is ours until we free it.
        gorix::LStrHandle text = gxrt::Memory::NewString("Korrand");
        gxrt::TypeRef string = gxrt::Types::String();
        std::vector<Id> args = {agent.convertToDNType(&text, string.get(), std::string("System.String"))};
        Id builder = agent.createInstance("mscorlib", std::nullopt, "System.Text.StringBuilder", {}, args);
        agent.freeInstance(args[0]);

        // StringBuilder.Append(string): slot kResultSlot receives the result, argument 1 follows.
        gorix::LStrHandle suffix = gxrt::Memory::NewString(".Gorix");
        std::vector<Id> ids = {0, agent.convertToDNType(&suffix, string.get())};
        agent.invokeMethod(gxhost::kInvokeInstance, "mscorlib", std::nullopt, "System.Text.StringBuilder", builder,
                           "Append", {std::nullopt, "System.String"}, {}, ids);
        for (Id id : ids)
            agent.freeInstance(id);

        // A property read: a new identifier for the value, converted back into host data.
        Id length = agent.invokeProperty(gxhost::kInvokeInstance, "mscorlib", std::nullopt, "System.Text.StringBuilder",
                                         builder, "Length", "System.Int32", true);
        int32_t n = 0;
        gxrt::TypeRef i32 = gxrt::Types::I32();
        agent.convertToGXType(length, &n, i32.get(), true);  // frees the identifier, sets it to 0

        std::cout << agent.getInstance(builder).toString() << " has " << n << " characters\n";
        agent.freeInstance(builder);  // never use the value again: it may name another object at once
        gxrt::Types::DisposeData(string, &text);
        gxrt::Types::DisposeData(string, &suffix);

        // Every failure is a gxhost::Error with the bridge's code and why.
        agent.createInstance("mscorlib", std::nullopt, "System.NoSuchType", {}, args);
    } catch (const gxhost::Error& e) {
        std::cout << "error " << e.code() << ": " << e.summary() << "\n";
    }
}
