// A small host built against an installed copy: checks that the SDK starts the bridge installed
// beside it, calls a method with host data converted through gxrt, and reports what it saw.
//
// Usage: host PREFIX. Prints "Math.Max(3, 5) = 5 from PREFIX/..." and exits 0, or names the fault.
#include <iostream>
#include <string>
#include <vector>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: host PREFIX\n";
        return 2;
    }
    const std::string prefix = argv[1];
    try {
        gxhost::Runtime& runtime = gxhost::Runtime::start();
        if (runtime.bridgeDir().compare(0, prefix.size(), prefix) != 0) {
            std::cerr << "the bridge was started from " << runtime.bridgeDir() << ", not from " << prefix << "\n";
            return 1;
        }
        const gxhost::Agent& agent = runtime.defaultAgent();
        int32_t three = 3, five = 5, result = 0;
        gxrt::TypeRef i32 = gxrt::Types::I32();
        std::vector<gxhost::Id> ids = {0, agent.convertToDNType(&three, i32.get()), agent.convertToDNType(&five, i32.get())};
        agent.invokeMethod(gxhost::kInvokeStatic, "mscorlib", std::nullopt, "System.Math", 0, "Max",
                           {std::nullopt, "System.Int32", "System.Int32"}, {}, ids);
        agent.convertToGXType(ids[gxhost::kResultSlot], &result, i32.get(), true);
        agent.freeInstance(ids[1]);
        agent.freeInstance(ids[2]);
        std::cout << "Math.Max(3, 5) = " << result << " from " << runtime.bridgeDir() << "\n";
        return result == 5 ? 0 : 1;
    } catch (const gxhost::Error& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
