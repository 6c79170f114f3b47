// Objects and calls: create a .NET object, call its methods and properties, read values back.
#include <iostream>
#include <string>
#include "gorix/gxhost.h"

int main() {
    try {
        gxhost::Runtime& rt = gxhost::Runtime::start();  // finds the bridge installed beside libgxhost.so

        // A Ref owns its object's identifier and frees it when its last copy goes.
        gxhost::Ref builder = rt.type("System.Text.StringBuilder").create("Korrand");
        builder.call("Append", ".Gorix");  // Append(String), chosen from the argument's type
        const int length = builder.get("Length").as<int>();
        std::cout << builder.toString() << " has " << length << " characters\n";

        // Every failure is a gxhost::Error with the bridge's code and why.
        rt.type("System.NoSuchType").create();
    } catch (const gxhost::Error& e) {
        std::cout << "error " << e.code() << ": " << e.summary() << "\n";
    }
}
