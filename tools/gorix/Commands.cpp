// Commands: the command line's options, its mistakes with where to read on, and each command carried out.
#include "Commands.h"
#include <charconv>
#include <iostream>
#include "Browse.h"
#include "MemberCall.h"
#include "Session.h"
#include "TypeNames.h"
#include "gorix/gxrt.h"

namespace gorix::cli {

namespace {

/// Prints a failure on one line, "error CODE: MESSAGE; caused by TYPE: MESSAGE", and gives the exit status.
int report(const gxhost::Error& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return kFailed;
}

/// A first word that is no subcommand (nor an option), with the subcommand it was probably meant to be,
/// or else every subcommand the application has.
std::optional<std::string> unknownSubcommand(const std::vector<std::string>& words, const CLI::App& app) {
    if (words.empty() || words[0].empty() || words[0][0] == '-')
        return std::nullopt;
    const std::string& word = words[0];
    std::vector<std::string> commands;
    for (const CLI::App* c : app.get_subcommands([](const CLI::App*) { return true; }))
        commands.push_back(c->get_name());
    for (const std::string& c : commands)
        if (c == word)
            return std::nullopt;
    std::string text = "'" + word + "' is not a gorix command";
    std::string guess = closest(word, commands);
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

const char* const kValues =
    "typed host values: i32:5 f64:2.5 str:abc bool:1 path:/data/x.txt [i32]:1,2,3 [[f64]]:1,2;3,4 "
    "time:2000-01-01T00:00:00Z {i32:1,str:a} enum:System.IO.FileMode.Open enum:System.IO.FileAccess.Read|Write "
    "(kinds i8 i16 i32 i64 u8 u16 u32 u64 f32 f64 bool str path time ref enum; an enumeration of the core library "
    "or the call's assembly, passed as its underlying integer with the enumeration's type name); in gorix shell "
    "$NAME passes a kept value";
const char* const kAssemblyHelp =
    "assembly: a display name, or a simple name of the assembly cache (System.Xml: its highest version); "
    "default the core library";

}  // namespace

Commands::Commands(Kept* kept) : m_kept(kept) {
    m_watched.kept = kept;
    m_app.require_subcommand(0, 1);
    m_app.set_version_flag("--version", "gorix " GORIX_VERSION " (Korrand.Gorix bridge " GORIX_VERSION ")");

    m_new = m_app.add_subcommand("new", "create an object with the constructor that accepts the arguments");
    m_new->add_option("TYPE", m_type, "full type name")->required();
    m_new->add_option("-a,--assembly", m_assembly, kAssemblyHelp);
    m_new->add_option("-p,--path", m_path, "assembly path, for an assembly outside the bridge folder and the cache");
    m_new->add_option("ARGS", m_args, kValues);

    m_call = m_app.add_subcommand("call", "call a method, property or field and print its result");
    m_call->add_option("TYPE", m_type, "full type name, or in gorix shell $NAME: an instance member of a kept object")
        ->required();
    m_call->add_option("MEMBER", m_member,
                       "a method, else a property (read, or written with one value), else a field; a generic method "
                       "with its type arguments as in a constructed type's name (IndexOf[[System.Int32]], "
                       "IndexOf[System.Int32], Convert[[System.Int32],[System.String]]), or without them where the "
                       "argument types give them; optional parameters may be left out and params arguments "
                       "given one by one")
        ->required();
    m_call->add_option("-a,--assembly", m_assembly, kAssemblyHelp);
    m_call->add_option("-p,--path", m_path, "assembly path, for an assembly outside the bridge folder and the cache");
    m_call->add_flag("--instance", m_instance, "an instance member of an object made with the parameterless constructor");
    m_call->add_flag("--json", m_json, "the result as one JSON object: {\"kind\":\"i32\",\"value\":5}");
    m_call->add_option("ARGS", m_args, kValues);

    // Reflection catalogue: browsing the cache, an assembly's classes and a class's members.
    m_gac = m_app.add_subcommand("gac", "list the global assembly cache");
    m_gac->add_option("PATTERN", m_pattern, "only assemblies whose simple name holds this text, or matches this glob "
                                            "(System.Xml*), in any letter case");
    m_types = m_app.add_subcommand("types", "list an assembly's namespaces and classes with their flag words, and "
                                            "its generic type definitions");
    m_types->add_option("ASSEMBLY", m_browsed, "a display name, or a simple name of the assembly cache")->required();
    m_types->add_option("-p,--path", m_path, "assembly path");
    m_types->add_option("--flags", m_classFlags, "list only classes whose flag word holds all these bits (2 "
                                                 "interfaces, 1 constructible, 4 controls)");
    m_types->add_flag("--json", m_json, "one JSON object a class");
    m_members = m_app.add_subcommand("members", "list a type's constructors, methods, generic methods, operators, "
                                                "properties, fields and events, with types as calls write them");
    m_members->add_option("TYPE", m_browsed, "full type name (a generic definition with its arity: "
                                             "System.Collections.Generic.List`1), or in gorix shell $NAME")
        ->required();
    m_members->add_option("-a,--assembly", m_memberAssembly, kAssemblyHelp);
    m_members->add_option("-p,--path", m_path, "assembly path");
    m_members->add_flag("--json", m_json, "one JSON object a member, after one for the type");

    // Events: a host callable on an event, printing each delivery.
    m_watch = m_app.add_subcommand("watch", "subscribe to an event and print each delivery: its event type, "
                                            "cookie and arguments as host values");
    m_watch->add_option("TYPE", m_watched.type, "full type name, or in gorix shell $NAME: an event of a kept object")
        ->required();
    m_watch->add_option("EVENT", m_watched.event, "the event's name")->required();
    m_watch->add_option("-a,--assembly", m_watched.assembly, "assembly display name (default: the core library)")
        ->default_val("mscorlib");
    m_watch->add_option("-p,--path", m_watched.path, "assembly path");
    m_watch->add_flag("--instance", m_watched.instance,
                      "an instance event of an object made with the parameterless constructor (else a static event)");
    m_watch->add_option("--fire", m_watched.fire, "MEMBER [VALUES...]: call a member that raises the event (on the "
                                                  "object with --instance), with typed host values")
        ->expected(1, -1);
    m_watch->add_option("--count", m_watched.count, "stop after this many deliveries, 1 or more (else at an interrupt)")
        ->check(kAtLeastOne);
    m_watch->add_flag("--json", m_watched.json, "one JSON object a delivery");
    m_watch->add_flag("--expand", m_watched.expand, "show each argument's public properties (NAME = VALUE) too");

    m_shell = m_app.add_subcommand(
        "shell", "a session: commands one a line, from FILE, else standard input (a prompt on a terminal); "
                 "$NAME = new ... or $NAME = call ... keeps the result, $NAME shows it, free $NAME frees it, "
                 "and $NAME passes it (as an argument, or as the object of call, watch and members)");
    m_shell->add_option("FILE", m_script, "a file of commands; blank lines and lines starting with # are skipped");
}

std::string Commands::chosen() const {
    return m_app.get_subcommands().empty() ? "" : m_app.get_subcommands().front()->get_name();
}

int Commands::usage(const std::string& what) const {
    std::cout.flush();
    const std::string subcommand = chosen();
    std::cerr << "gorix: " << what << "\n"
              << "Run 'gorix " << (subcommand.empty() ? "" : subcommand + " ") << "--help' for more information.\n";
    return kUsage;
}

std::optional<int> Commands::parse(std::vector<std::string> words) {
    if (auto unknown = unknownSubcommand(words, m_app))
        return usage(*unknown);
    std::reverse(words.begin(), words.end());
    try {
        m_app.parse(words);
    } catch (const CLI::CallForHelp& e) {
        return m_app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return m_app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return m_app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage(e.what());
    }
    return std::nullopt;
}

int Commands::run(const std::string& keepAs) {
    try {
        return dispatch(keepAs);
    } catch (const gxhost::Error& e) {
        return report(e);
    } catch (const std::invalid_argument& e) {
        return usage(e.what());
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "gorix: " << e.what() << "\n";
        return kFailed;
    }
}

int Commands::dispatch(const std::string& keepAs) {
    if (!keepAs.empty() && !m_new->parsed() && !m_call->parsed())
        throw std::invalid_argument("only new and call give a value to keep in " + keepAs);
    if (m_shell->parsed()) {
        if (m_kept)
            throw std::invalid_argument("a session runs no session of its own");
        start();
        return m_script.empty() ? Session::run(std::cin, "", std::cout, std::cerr)
                                : Session::runFile(m_script, std::cout, std::cerr);
    }
    if (m_gac->parsed())
        return browseCache(std::cout, std::cerr, m_pattern);
    const bool browsesKept = Kept::isName(m_browsed);
    if (browsesKept && !m_kept)
        throw std::invalid_argument(m_browsed + " names a kept value, which only gorix shell keeps");
    if (m_types->parsed())
        return browseTypes(std::cout, std::cerr, m_browsed, m_path, m_classFlags, m_json);
    if (m_members->parsed()) {
        if (!browsesKept)
            return browseMembers(std::cout, std::cerr, m_browsed, m_memberAssembly, m_path, m_json);
        const KeptValue& value = m_kept->get(m_browsed);
        if (!value.id)
            throw std::invalid_argument(m_browsed + " is null: it has no type to list");
        return browseMembers(std::cout, std::cerr, value.typeName, value.assembly, value.path, m_json);
    }
    if (m_new->parsed())
        return createObject(keepAs);
    if (m_call->parsed())
        return callMember(keepAs);
    if (m_watch->parsed())
        return watch(start(), m_watched, std::cout);
    return demonstrate();
}

/// `gorix new`: creates an object with the constructor that accepts the arguments; prints its identifier.
int Commands::createObject(const std::string& keepAs) {
    MemberCall target(start(), m_type, m_assembly, m_path, m_kept);
    if (keepAs.empty()) {
        std::cout << target.create(m_args) << "\n";
        return 0;
    }
    m_kept->keep(keepAs, target.createWith(m_args));
    return 0;
}

/// `gorix call`: calls a method, property or field and prints the result as the host sees it.
int Commands::callMember(const std::string& keepAs) {
    gxhost::Runtime& runtime = start();
    const bool onKept = Kept::isName(m_type);
    if (onKept && !m_kept)
        throw std::invalid_argument(m_type + " names a kept value, which only gorix shell keeps");
    if (onKept && m_instance)
        throw std::invalid_argument("--instance makes an object of a type; " + m_type + " is an object already");
    const KeptValue* kept = onKept ? &m_kept->get(m_type) : nullptr;
    MemberCall target = kept ? MemberCall(runtime, *kept, m_kept) : MemberCall(runtime, m_type, m_assembly, m_path, m_kept);
    gxhost::Id made = 0;
    if (m_instance)
        made = target.createDefault();
    gxhost::Id result = 0;
    try {
        result = target.invoke(kept ? kept->id : made, m_member, m_args);
    } catch (...) {
        if (made)
            runtime.defaultAgent().freeInstance(made);
        throw;
    }
    if (made)
        runtime.defaultAgent().freeInstance(made);
    if (!keepAs.empty()) {
        m_kept->keep(keepAs, result);
        return 0;
    }
    std::optional<Shown> shown;
    try {
        shown = target.show(result);
    } catch (...) {
        target.result(result);
        throw;
    }
    target.result(result);
    if (shown)
        std::cout << (m_json ? shown->json : shown->text) << "\n";
    return 0;
}

int Commands::demonstrate() {
    gxhost::Runtime& runtime = start();
    const gxhost::Agent& agent = runtime.defaultAgent();
    std::cout << "Korrand.Gorix bridge, loaded from " << runtime.bridgeDir() << "\n";
    auto show = [](const std::vector<std::string>& words, const std::string& note = "") {
        std::string line;
        for (const std::string& w : words)
            line += " " + (w.find_first_of(" |[{$") == std::string::npos ? w : "'" + w + "'");
        std::cout << "\n$ gorix" << line << note << "\n";
        Commands command;
        if (!command.parse(words))
            command.run();
        std::cout.flush();
        std::cerr.flush();
    };
    show({"new", "System.Text.StringBuilder"});
    show({"new", "System.Text.StringBuilder", "str:Gorix"});

    std::vector<gxhost::Id> none;
    gxhost::Id list = agent.createInstance("mscorlib", std::nullopt, "System.Collections.ArrayList", {}, none);
    std::cout << "\nAn ArrayList is an IList: "
              << (agent.isDownCastOK(list, "mscorlib", "System.Collections.IList") ? "yes" : "no") << "\n";
    agent.freeInstance(list);

    show({"call", "System.Math", "Max", "i32:3", "i32:5"});
    show({"call", "System.Math", "Sqrt", "f64:2.25"});
    show({"call", "System.String", "Concat", "str:Korrand", "str:.Gorix"});
    show({"call", "System.String", "Join", "str:+", "[str]:a,b,c"});
    show({"call", "System.Buffer", "ByteLength", "[[f64]]:1,2;3,4"});
    show({"call", "System.IO.Path", "GetFileName", "path:/data/x.txt"});
    show({"call", "System.String", "Concat", "{i32:1,str:a,bool:1}"});
    show({"call", "System.Convert", "ToBoolean", "i32:1"});
    show({"call", "System.TimeZoneInfo", "ConvertTimeToUtc", "time:2000-01-01T00:00:00.5Z"});
    show({"call", "System.Convert", "ToInt32", "enum:System.IO.FileMode.Open"});
    show({"call", "System.Int32", "MaxValue"});
    show({"call", "System.Text.StringBuilder", "Capacity", "--instance"});
    show({"call", "System.Text.Encoding", "UTF8"});
    show({"call", "System.Math", "Max", "i32:3", "i32:5", "--json"});

    show({"new", "No.Such.Type"});
    show({"new", "System.IO.FileStream"}, "   (no parameterless constructor)");
    return 0;
}

}  // namespace gorix::cli
