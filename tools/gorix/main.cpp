// gorix: the command-line host. Creates objects and calls static methods through the bridge (more
// subcommands join as the bridge grows: assembly cache, types, members, calls with host values, events).
#include <CLI/CLI.hpp>
#include <iostream>
#include "Browse.h"
#include "ErrorTexts.h"
#include "gorix/gxhost.h"

namespace {

/// Prints a failure as "error CODE: TEXT" and gives the exit status.
int report(const gxhost::Error& e) {
    std::cerr << "error " << e.code() << ": " << (e.hasText() ? e.text() : gorix::errorText(e.code())) << "\n";
    return 1;
}

/// `gorix new`: creates an object with the parameterless constructor and prints its identifier.
int createObject(const std::string& type, const std::string& assembly, const gxhost::Text& path) {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    std::vector<gxhost::Id> none;
    gxhost::Id id = runtime.defaultAgent().createInstance(assembly, path, type, {}, none);
    std::cout << runtime.objectIdText(id) << "\n";
    return 0;
}

/// `gorix call`: calls a static method with text arguments (each passed as System.String) and prints
/// the result's text, or nothing for a method without result.
int callStatic(const std::string& type, const std::string& method, const std::vector<std::string>& args,
               const std::string& assembly, const gxhost::Text& path) {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    std::vector<gxhost::Text> typeNames = {std::nullopt};
    std::vector<gxhost::Id> ids = {0};
    for (const std::string& arg : args) {
        typeNames.push_back("System.String");
        ids.push_back(runtime.newObjectId(runtime.string(arg)));
    }
    auto freeAll = [&] {
        for (gxhost::Id id : ids)
            runtime.defaultAgent().freeInstance(id);
    };
    try {
        runtime.defaultAgent().invokeMethod(1, assembly, path, type, 0, method, typeNames, {}, ids);
    } catch (...) {
        freeAll();
        throw;
    }
    if (ids[0])
        std::cout << runtime.target(ids[0]).toString() << "\n";
    freeAll();
    return 0;
}

/// No arguments: a short tour of what the bridge does.
int demonstrate() {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    const gxhost::Agent& agent = runtime.defaultAgent();
    std::cout << "Korrand.Gorix bridge, loaded from " << runtime.bridgeDir() << "\n\n";
    std::cout << "$ gorix new System.Text.StringBuilder\n";
    createObject("System.Text.StringBuilder", "mscorlib", std::nullopt);
    std::cout << "\n$ gorix new System.Collections.Generic.List`1[System.String]\n";
    createObject("System.Collections.Generic.List`1[System.String]", "mscorlib", std::nullopt);

    std::vector<gxhost::Id> none;
    gxhost::Id list = agent.createInstance("mscorlib", std::nullopt, "System.Collections.ArrayList", {}, none);
    std::cout << "\nAn ArrayList is an IList: "
              << (agent.isDownCastOK(list, "mscorlib", "System.Collections.IList") ? "yes" : "no") << "\n";
    agent.freeInstance(list);

    std::cout << "\n$ gorix call System.String Concat Korrand .Gorix\n";
    callStatic("System.String", "Concat", {"Korrand", ".Gorix"}, "mscorlib", std::nullopt);

    std::cout << "\n$ gorix new No.Such.Type\n";
    try {
        createObject("No.Such.Type", "mscorlib", std::nullopt);
    } catch (const gxhost::Error& e) {
        report(e);
    }
    std::cout << "\n$ gorix new System.IO.FileStream   (no parameterless constructor)\n";
    try {
        createObject("System.IO.FileStream", "mscorlib", std::nullopt);
    } catch (const gxhost::Error& e) {
        report(e);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"gorix: use .NET objects through the Korrand.Gorix bridge"};
    app.require_subcommand(0, 1);

    std::string type, assembly = "mscorlib";
    std::optional<std::string> path;
    CLI::App* create = app.add_subcommand("new", "create an object with its parameterless constructor");
    create->add_option("TYPE", type, "full type name")->required();
    create->add_option("-a,--assembly", assembly, "assembly display name (default: the core library)");
    create->add_option("-p,--path", path, "assembly path");

    std::string method;
    std::vector<std::string> callArgs;
    CLI::App* call = app.add_subcommand("call", "call a static method with text arguments and print its result");
    call->add_option("TYPE", type, "full type name")->required();
    call->add_option("METHOD", method, "method name")->required();
    call->add_option("ARGS", callArgs, "arguments, each passed as a System.String");
    call->add_option("-a,--assembly", assembly, "assembly display name (default: the core library)");
    call->add_option("-p,--path", path, "assembly path");

    // Reflection catalogue: browsing the cache, an assembly's classes and a class's members.
    CLI::App* gac = app.add_subcommand("gac", "list the global assembly cache");
    std::string browsed;
    int32_t classFlags = 0;
    CLI::App* types = app.add_subcommand("types", "list an assembly's namespaces and classes with their flag words");
    types->add_option("ASSEMBLY", browsed, "assembly display name")->required();
    types->add_option("-p,--path", path, "assembly path");
    types->add_option("--flags", classFlags, "list only classes whose flag word holds all these bits (2 interfaces, "
                                             "1 constructible, 4 controls)");
    std::string memberAssembly = "mscorlib";
    CLI::App* members = app.add_subcommand("members", "list a type's constructors, methods, properties, fields and events");
    members->add_option("TYPE", browsed, "full type name")->required();
    members->add_option("-a,--assembly", memberAssembly, "assembly display name (default: the core library)");
    members->add_option("-p,--path", path, "assembly path");

    CLI11_PARSE(app, argc, argv);
    try {
        if (gac->parsed())
            return gorix::browseCache(std::cout);
        if (types->parsed())
            return gorix::browseTypes(std::cout, browsed, path, classFlags);
        if (members->parsed())
            return gorix::browseMembers(std::cout, browsed, memberAssembly, path);
        if (create->parsed())
            return createObject(type, assembly, path);
        if (call->parsed())
            return callStatic(type, method, callArgs, assembly, path);
        return demonstrate();
    } catch (const gxhost::Error& e) {
        return report(e);
    } catch (const std::exception& e) {
        std::cerr << "gorix: " << e.what() << "\n";
        return 2;
    }
}
