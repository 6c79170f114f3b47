// Arrays both ways: a host matrix becomes a .NET double[,], a .NET string[] comes back as host data.
#include <iostream>
#include <string>
#include <vector>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

using gxhost::Id;

int main() {
    try {
        const gxhost::Agent& agent = gxhost::Runtime::start().defaultAgent();

        // Host to .NET: a 2 x 3 array handle of f64, rows first, as the host lays it out.
        gxrt::TypeRef matrixType = gxrt::Types::Array(gxrt::Types::F64(), 2);
        gorix::GXHandle matrix = gxrt::Arrays::Of<double>({1, 2, 3, 4, 5, 6}, {2, 3});
        std::vector<Id> ids = {0, agent.convertToDNType(&matrix, matrixType.get(), std::string("System.Double[,]"))};
        agent.invokeMethod(gxhost::kInvokeStatic, "mscorlib", std::nullopt, "System.Buffer", 0, "ByteLength",
                           {std::nullopt, "System.Array"}, {}, ids);
        int32_t bytes = 0;
        gxrt::TypeRef i32 = gxrt::Types::I32();
        agent.convertToGXType(ids[gxhost::kResultSlot], &bytes, i32.get(), true);
        agent.freeInstance(ids[1]);
        gxrt::Types::DisposeData(matrixType, &matrix);
        std::cout << "a 2 x 3 matrix of doubles is " << bytes << " bytes in .NET\n";

        // .NET to host: "a,b,c".Split(',') into a host array of strings (the bridge makes the handle).
        gorix::LStrHandle text = gxrt::Memory::NewString("a,b,c");
        gxrt::TypeRef string = gxrt::Types::String();
        Id csv = agent.convertToDNType(&text, string.get());
        gxrt::TypeRef charsType = gxrt::Types::Array(gxrt::Types::U16());
        gorix::GXHandle separators = gxrt::Arrays::Of<uint16_t>({u','});
        std::vector<Id> split = {0, agent.convertToDNType(&separators, charsType.get(), std::string("System.Char[]"))};
        gxrt::Types::DisposeData(charsType, &separators);
        agent.invokeMethod(gxhost::kInvokeInstance, "mscorlib", std::nullopt, "System.String", csv, "Split",
                           {std::nullopt, "System.Char[]"}, {}, split);
        gxrt::TypeRef stringsType = gxrt::Types::Array(string);
        gorix::GXHandle parts = nullptr;
        agent.convertToGXType(split[gxhost::kResultSlot], &parts, stringsType.get(), true);
        for (const std::string& part : gxrt::Arrays::Strings(parts))
            std::cout << "part: " << part << "\n";
        agent.freeInstance(split[1]);
        agent.freeInstance(csv);
        gxrt::Types::DisposeData(stringsType, &parts);
        gxrt::Types::DisposeData(string, &text);
    } catch (const gxhost::Error& e) {
        std::cout << "error " << e.code() << ": " << e.summary() << "\n";
        return 1;
    }
}
