// A third-party library from a host: Newtonsoft.Json (Debian's libnewtonsoft-json5.0-cil, in the assembly
// cache) parses a document, the host reads values out through generic methods and indexers, and sorts a
// list with a comparison of its own.
#include <iostream>
#include <string>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

int main() {
    try {
        gxhost::Runtime& rt = gxhost::Runtime::start();
        const char* json = R"({"name": "gorix", "version": 3, "tags": ["bridge", "mono", "json"],
                               "owner": {"team": "host", "since": 2026}})";

        // JObject.Parse(string); the simple name finds the cache's highest version of the library.
        gxhost::Ref doc = rt.type("Newtonsoft.Json.Linq.JObject", "Newtonsoft.Json").call("Parse", json);

        // JToken.Value<T>(object key): a generic method named with its type argument.
        const auto name = doc.call("Value[[System.String]]", "name").as<std::string>();
        // The indexer gives a JToken; ToObject<T>() converts it.
        const int version = doc.item("version").call("ToObject[[System.Int32]]").as<int>();
        std::cout << name << " version " << version << "\n";

        std::cout << "tags:";
        for (gxhost::Ref tag : doc.item("tags").each())
            std::cout << " " << tag.call("ToObject[[System.String]]").as<std::string>();
        std::cout << "\n";

        gxhost::Ref owner = doc.item("owner");
        std::cout << "owner: " << owner.call("Value[[System.String]]", "team").as<std::string>() << " since "
                  << owner.call("Value[[System.Int32]]", "since").as<int>() << "\n";

        // List<string>.Sort(Comparison<string>) with a host comparison: shorter first, then by text.
        gxhost::Ref byLength = rt.delegate("System.Comparison`1[[System.String]]", [](const std::string& a, const std::string& b) {
            const int order = a.size() != b.size() ? (a.size() < b.size() ? -1 : 1) : a.compare(b);
            return order < 0 ? -1 : order > 0 ? 1 : 0;
        });
        gxhost::Ref tags = doc.item("tags").call("ToObject[[System.Collections.Generic.List`1[[System.String]]]]");
        tags.call("Sort", byLength);
        std::cout << "sorted:";
        for (gxhost::Ref tag : tags.each())
            std::cout << " " << tag.as<std::string>();
        // The comparisons' values came through the host runtime's cookies (libgxrt, whose callback
        // dispatch runs the lambda): none is left.
        std::cout << ", host cookies left: " << gxrt::live().cookies << "\n";

        // JsonConvert.DeserializeObject(string) beside its generic twin DeserializeObject<T>(string): the
        // non-generic one is called without type arguments.
        gxhost::Ref array = rt.type("Newtonsoft.Json.JsonConvert", "Newtonsoft.Json").call("DeserializeObject", "[5, 3, 8]");
        std::cout << array.get("Count").as<int>() << " numbers, the first " << array.item(0).call("ToObject[[System.Int32]]").as<int>()
                  << "\n";
    } catch (const gxhost::Error& e) {
        std::cout << "error " << e.code() << ": " << e.summary() << "\n";
        return 1;
    }
}
