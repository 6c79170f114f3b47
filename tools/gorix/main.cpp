// gorix: the command-line host. Creates objects and calls members with typed host values through the
// bridge, browses the assembly cache, an assembly's classes and a class's members, and watches events.
//
// Exit status: 0 done; 1 the bridge failed, or the type or member is not there; 2 the command line is
// wrong (an unknown subcommand or option, a missing or extra argument, a value that does not parse).
#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include "Browse.h"
#include "HostValue.h"
#include "MemberCall.h"
#include "TypeNames.h"
#include "Watch.h"
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

namespace {

constexpr int kFailed = 1, kUsage = 2;

/// Prints a failure on one line, "error CODE: MESSAGE; caused by TYPE: MESSAGE", and gives the exit status.
int report(const gxhost::Error& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return kFailed;
}

/// A mistake on the command line, printed with where to read on.
int usage(const std::string& what, const std::string& subcommand = "") {
    std::cout.flush();
    std::cerr << "gorix: " << what << "\n"
              << "Run 'gorix " << (subcommand.empty() ? "" : subcommand + " ") << "--help' for more information.\n";
    return kUsage;
}

/// A first word that is no subcommand (nor an option), with the subcommand it was probably meant to be,
/// or else every subcommand the application has.
std::optional<std::string> unknownSubcommand(int argc, char** argv, const CLI::App& app) {
    if (argc < 2 || argv[1][0] == '-')
        return std::nullopt;
    const std::string word = argv[1];
    std::vector<std::string> commands;
    for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; }))
        commands.push_back(c->get_name());
    for (const std::string& c : commands)
        if (c == word)
            return std::nullopt;
    std::string text = "'" + word + "' is not a gorix command";
    std::string guess = gorix::cli::closest(word, commands);
    if (!guess.empty())
        return text + "; did you mean '" + guess + "'?";
    std::string list;
    for (const std::string& c : commands)
        list += (list.empty() ? "" : ", ") + c;
    return text + " (commands: " + list + ")";
}

/// A count of deliveries: a whole number of at least one (a text that is no number is left for the
/// option's own conversion to refuse).
const CLI::Validator kAtLeastOne(
    [](std::string& text) -> std::string {
        long long n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc::invalid_argument || end != text.data() + text.size() || n >= 1)
            return "";
        return "a count is 1 or more, not " + text;
    },
    "COUNT >= 1");

gxhost::Runtime& start() {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    // The host frees the identifier that came with a cookie when the cookie goes.
    gxrt::Cookies::SetReleaseHook([&runtime](gorix::MagicCookie_t, const gxrt::CookieInfo& info) {
        runtime.defaultAgent().freeInstance(info.objectId);
    });
    return runtime;
}

/// `gorix new`: creates an object with the constructor that accepts the arguments; prints its identifier.
int createObject(const std::string& type, const std::string& assembly, const gxhost::Text& path,
                 const std::vector<std::string>& args) {
    gorix::cli::MemberCall target(start(), type, assembly, path);
    std::cout << target.create(args) << "\n";
    return 0;
}

/// `gorix call`: calls a method, property or field and prints the result as the host sees it.
int callMember(const std::string& type, const std::string& member, bool instance, const std::vector<std::string>& args,
               const std::string& assembly, const gxhost::Text& path) {
    gorix::cli::MemberCall target(start(), type, assembly, path);
    if (auto result = target.call(member, instance, args))
        std::cout << *result << "\n";
    return 0;
}

/// Runs one demonstrated command line, printing it first; a failure is printed as gorix prints it.
template <typename F>
void show(const std::string& command, F&& run) {
    std::cout << "\n$ gorix " << command << "\n";
    try {
        run();
    } catch (const gxhost::Error& e) {
        report(e);
    }
}

/// No arguments: a short tour of what the bridge does.
int demonstrate() {
    gxhost::Runtime& runtime = start();
    const gxhost::Agent& agent = runtime.defaultAgent();
    std::cout << "Korrand.Gorix bridge, loaded from " << runtime.bridgeDir() << "\n";
    const std::string core = "mscorlib";
    auto call = [&](const std::string& type, const std::string& member, const std::vector<std::string>& args,
                    bool instance = false) {
        std::string line = "call " + type + " " + member + (instance ? " --instance" : "");
        for (const std::string& a : args)
            line += " '" + a + "'";
        show(line, [&] { callMember(type, member, instance, args, core, std::nullopt); });
    };
    show("new System.Text.StringBuilder", [&] { createObject("System.Text.StringBuilder", core, std::nullopt, {}); });
    show("new System.Text.StringBuilder 'str:Gorix'",
         [&] { createObject("System.Text.StringBuilder", core, std::nullopt, {"str:Gorix"}); });

    std::vector<gxhost::Id> none;
    gxhost::Id list = agent.createInstance(core, std::nullopt, "System.Collections.ArrayList", {}, none);
    std::cout << "\nAn ArrayList is an IList: "
              << (agent.isDownCastOK(list, core, "System.Collections.IList") ? "yes" : "no") << "\n";
    agent.freeInstance(list);

    call("System.Math", "Max", {"i32:3", "i32:5"});
    call("System.Math", "Sqrt", {"f64:2.25"});
    call("System.String", "Concat", {"str:Korrand", "str:.Gorix"});
    call("System.String", "Join", {"str:+", "[str]:a,b,c"});
    call("System.Buffer", "ByteLength", {"[[f64]]:1,2;3,4"});
    call("System.IO.Path", "GetFileName", {"path:/data/x.txt"});
    call("System.String", "Concat", {"{i32:1,str:a,bool:1}"});
    call("System.Convert", "ToBoolean", {"i32:1"});
    call("System.TimeZoneInfo", "ConvertTimeToUtc", {"time:2000-01-01T00:00:00.5Z"});
    call("System.Int32", "MaxValue", {});
    call("System.Text.StringBuilder", "Capacity", {}, true);
    call("System.Text.Encoding", "UTF8", {});

    show("new No.Such.Type", [&] { createObject("No.Such.Type", core, std::nullopt, {}); });
    show("new System.IO.FileStream   (no parameterless constructor)",
         [&] { createObject("System.IO.FileStream", core, std::nullopt, {}); });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"gorix: use .NET objects through the Korrand.Gorix bridge (no command: a short demonstration)"};
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", "gorix " GORIX_VERSION " (Korrand.Gorix bridge " GORIX_VERSION ")");
    const std::string values =
        "typed host values: i32:5 f64:2.5 str:abc bool:1 path:/data/x.txt [i32]:1,2,3 [[f64]]:1,2;3,4 "
        "time:2000-01-01T00:00:00Z {i32:1,str:a} (kinds i8 i16 i32 i64 u8 u16 u32 u64 f32 f64 bool str path time ref)";
    const std::string assemblyHelp =
        "assembly: a display name, or a simple name of the assembly cache (System.Xml: its highest version); "
        "default the core library";

    std::string type, assembly = "mscorlib";
    std::optional<std::string> path;
    std::vector<std::string> args;
    CLI::App* create = app.add_subcommand("new", "create an object with the constructor that accepts the arguments");
    create->add_option("TYPE", type, "full type name")->required();
    create->add_option("-a,--assembly", assembly, assemblyHelp);
    create->add_option("-p,--path", path, "assembly path, for an assembly outside the bridge folder and the cache");
    create->add_option("ARGS", args, values);

    std::string member;
    bool instance = false;
    CLI::App* call = app.add_subcommand("call", "call a method, property or field and print its result");
    call->add_option("TYPE", type, "full type name")->required();
    call->add_option("MEMBER", member,
                     "a method, else a property (read, or written with one value), else a field; a generic method "
                     "with its type arguments as in a constructed type's name (IndexOf[[System.Int32]], "
                     "IndexOf[System.Int32], Convert[[System.Int32],[System.String]]), or without them where the "
                     "argument types give them; optional parameters may be left out and params arguments "
                     "given one by one")
        ->required();
    call->add_option("-a,--assembly", assembly, assemblyHelp);
    call->add_option("-p,--path", path, "assembly path, for an assembly outside the bridge folder and the cache");
    call->add_flag("--instance", instance, "an instance member of an object made with the parameterless constructor");
    call->add_option("ARGS", args, values);

    // Reflection catalogue: browsing the cache, an assembly's classes and a class's members.
    std::string pattern;
    CLI::App* gac = app.add_subcommand("gac", "list the global assembly cache");
    gac->add_option("PATTERN", pattern, "only assemblies whose simple name holds this text, or matches this glob "
                                        "(System.Xml*), in any letter case");
    std::string browsed;
    int32_t classFlags = 0;
    CLI::App* types = app.add_subcommand("types", "list an assembly's namespaces and classes with their flag words");
    types->add_option("ASSEMBLY", browsed, "a display name, or a simple name of the assembly cache")->required();
    types->add_option("-p,--path", path, "assembly path");
    types->add_option("--flags", classFlags, "list only classes whose flag word holds all these bits (2 interfaces, "
                                             "1 constructible, 4 controls)");
    std::string memberAssembly = "mscorlib";
    CLI::App* members = app.add_subcommand("members", "list a type's constructors, methods, properties, fields and events");
    members->add_option("TYPE", browsed, "full type name")->required();
    members->add_option("-a,--assembly", memberAssembly, assemblyHelp);
    members->add_option("-p,--path", path, "assembly path");

    // Events: a host callable on an event, printing each delivery.
    gorix::cli::WatchRequest watched;
    CLI::App* watch = app.add_subcommand("watch", "subscribe to an event and print each delivery: its event type, "
                                                  "cookie and arguments as host values");
    watch->add_option("TYPE", watched.type, "full type name")->required();
    watch->add_option("EVENT", watched.event, "the event's name")->required();
    watch->add_option("-a,--assembly", watched.assembly, "assembly display name (default: the core library)")
        ->default_val("mscorlib");
    watch->add_option("-p,--path", watched.path, "assembly path");
    watch->add_flag("--instance", watched.instance,
                    "an instance event of an object made with the parameterless constructor (else a static event)");
    watch->add_option("--fire", watched.fire, "MEMBER [VALUES...]: call a member that raises the event (on the "
                                              "object with --instance), with typed host values")
        ->expected(1, -1);
    watch->add_option("--count", watched.count, "stop after this many deliveries, 1 or more (else at an interrupt)")
        ->check(kAtLeastOne);

    if (auto unknown = unknownSubcommand(argc, argv, app))
        return usage(*unknown);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const CLI::App* chosen = app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
        return usage(e.what(), chosen ? chosen->get_name() : "");
    }
    try {
        if (gac->parsed())
            return gorix::browseCache(std::cout, std::cerr, pattern);
        if (types->parsed())
            return gorix::browseTypes(std::cout, browsed, path, classFlags);
        if (members->parsed())
            return gorix::browseMembers(std::cout, browsed, memberAssembly, path);
        if (create->parsed())
            return createObject(type, assembly, path, args);
        if (call->parsed())
            return callMember(type, member, instance, args, assembly, path);
        if (watch->parsed())
            return gorix::cli::watch(start(), watched, std::cout);
        return demonstrate();
    } catch (const gxhost::Error& e) {
        return report(e);
    } catch (const std::invalid_argument& e) {
        return usage(e.what(), call->parsed() ? "call" : create->parsed() ? "new" : "");
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "gorix: " << e.what() << "\n";
        return kFailed;
    }
}
