// Browsers over the bridge's native catalogue records, read as a host's browser reads them, with what the
// catalogue leaves out (generic definitions, operators) read by reflection.
#include "Browse.h"
#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>
#include "Json.h"
#include "MemberLine.h"
#include "TypeLookup.h"
#include "TypeNames.h"

namespace gorix {

namespace {

using cli::MemberLine;
using cli::MemberParameter;
using gxhost::Catalogue;

// A null C string from a record becomes an empty string, since building a std::string from a null
// pointer is undefined.
std::string text(const char* s) {
    return s ? s : "";
}

// Works byte by byte, and the lambda takes unsigned char because std::tolower is undefined for a
// negative char, which a byte above 127 can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

/// A catalogue list freed by its own free operation when the browser is done with it.
template <typename List, void (*Free)(List*)>
struct Owned {
    // Filled through its address by the listing call. Do not copy an Owned: both destructors would
    // free the same list.
    List* list = nullptr;
    ~Owned() { Free(list); }
};

/// "in", "out", "ref" for by-reference parameters, after the optional and locale marks.
std::string direction(const GXParamInfo& p) {
    std::string s;
    if (p.flags & kParamOptional)
        s += "[optional] ";
    if (p.flags & kParamLcid)
        s += "[lcid] ";
    if (p.typeInfo.flags & kTypeIsByRef) {
        switch (p.flags & kParamInOut) {
        case kParamInOut: s += "ref"; break;
        case kParamOut: s += "out"; break;
        default: s += "in"; break;
        }
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string callName(const std::string& platformName) {
    std::string name = cli::callTypeName(platformName);
    return name == "System.Void" ? "void" : name;
}

std::string typeName(const GXTypeInfo& t) {
    return t.typeName ? callName(t.typeName) : "?";
}

/// A group's members sorted by name (letter case aside), then by the whole line.
void sortMembers(std::vector<MemberLine>& lines) {
    std::sort(lines.begin(), lines.end(), [](const MemberLine& a, const MemberLine& b) {
        std::string la = lower(a.name), lb = lower(b.name);
        return la != lb ? la < lb : a.text() < b.text();
    });
}

/// A method, constructor or event record (an event by its handler's signature).
MemberLine recordLine(const GXMethodInfo& m, bool withReturn) {
    MemberLine line;
    line.name = text(m.name);
    line.isStatic = (m.flags & kMemberStatic) != 0;
    if (withReturn)
        line.type = typeName(m.ppParams[0]->typeInfo);
    line.parameters.emplace();
    for (int32_t i = 1; i < m.numParams; ++i) {
        const GXParamInfo& p = *m.ppParams[i];
        line.parameters->push_back({direction(p), typeName(p.typeInfo), text(p.name)});
    }
    return line;
}

std::vector<MemberLine> methodRecords(const gxhost::Object& type, bool methods) {
    Owned<GXMethList, &Catalogue::freeMethodList> owned;
    Catalogue::listMethodsInClass(type, &owned.list, methods);
    std::vector<MemberLine> lines;
    for (int32_t i = 0; i < owned.list->numMethods; ++i)
        lines.push_back(recordLine(*owned.list->ppMethods[i], methods));
    return lines;
}

std::vector<MemberLine> propertyRecords(const gxhost::Object& type) {
    Owned<GXPropList, &Catalogue::freePropertyList> owned;
    Catalogue::listPropsInClass(type, &owned.list);
    std::vector<MemberLine> lines;
    for (int32_t i = 0; i < owned.list->numProps; ++i) {
        const GXPropInfo& p = *owned.list->ppProps[i];
        MemberLine line;
        line.name = text(p.name);
        line.isStatic = (p.flags & kMemberStatic) != 0;
        line.type = typeName(p.typeInfo);
        line.readable = (p.flags & kMemberReadable) != 0;
        line.writable = (p.flags & kMemberWritable) != 0;
        line.field = (p.flags & kMemberField) != 0;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<MemberLine> eventRecords(const gxhost::Object& type) {
    Owned<GXEventList, &Catalogue::freeEventList> owned;
    Catalogue::listEventsInClass(type, &owned.list);
    std::vector<MemberLine> lines;
    for (int32_t i = 0; i < owned.list->numEvents; ++i)
        lines.push_back(recordLine(*owned.list->ppEvents[i], true));
    return lines;
}

/// Reflection over the generic definitions and operators the catalogue leaves out.
class Reflected {
public:
    explicit Reflected(gxhost::Runtime& runtime) : m_rt(runtime) {}

    /// The elements of a managed array.
    std::vector<gxhost::Object> items(const gxhost::Object& array) {
        std::vector<gxhost::Object> out;
        const int32_t n = m_rt.call(array, "get_Length").asInt32();
        for (int32_t i = 0; i < n; ++i)
            out.push_back(m_rt.call(array, "GetValue", {i}));
        return out;
    }
    bool is(const gxhost::Object& o, const char* property) { return m_rt.call(o, property).asBool(); }
    std::string string(const gxhost::Object& o, const char* property) {
        gxhost::Object s = m_rt.call(o, property);
        return s.isNull() ? "" : s.asString();
    }
    /// A type as calls write it: its full name, or its text when it involves generic parameters.
    std::string typeText(const gxhost::Object& type) {
        // Inside a generic definition its own type over its parameters is the definition itself.
        if (is(type, "get_IsGenericTypeDefinition")) {
            std::string name = string(type, "get_FullName") + "[[";
            const std::vector<std::string> parameters = typeParameters(type);
            for (size_t i = 0; i < parameters.size(); ++i)
                name += (i ? "],[" : "") + parameters[i];
            return name + "]]";
        }
        gxhost::Object full = m_rt.call(type, "get_FullName");
        return callName(full.isNull() ? type.toString() : full.asString());
    }
    std::vector<std::string> typeParameters(const gxhost::Object& genericDefinition) {
        std::vector<std::string> names;
        for (const gxhost::Object& t : items(m_rt.call(genericDefinition, "GetGenericArguments")))
            names.push_back(string(t, "get_Name"));
        return names;
    }
    /// A method or constructor (named `name`), or an event's handler Invoke.
    MemberLine method(const gxhost::Object& m, const std::string& name, bool withReturn) {
        MemberLine line;
        line.name = name;
        line.isStatic = is(m, "get_IsStatic");
        if (withReturn)
            line.type = typeText(m_rt.call(m, "get_ReturnType"));
        if (is(m, "get_IsGenericMethodDefinition"))
            line.typeParameters = typeParameters(m);
        line.parameters.emplace();
        for (const gxhost::Object& p : items(m_rt.call(m, "GetParameters"))) {
            gxhost::Object type = m_rt.call(p, "get_ParameterType");
            std::string mode = is(p, "get_IsOptional") ? "[optional]" : "";
            if (is(type, "get_IsByRef")) {
                const bool out = is(p, "get_IsOut"), in = is(p, "get_IsIn");
                mode += std::string(mode.empty() ? "" : " ") + (out && !in ? "out" : in && !out ? "in" : "ref");
                type = m_rt.call(type, "GetElementType");
            }
            line.parameters->push_back({mode, typeText(type), string(p, "get_Name")});
        }
        return line;
    }
    /// Public methods of the type by what they are: generic definitions, operators, the others.
    void methods(const gxhost::Object& type, std::vector<MemberLine>* plain, std::vector<MemberLine>& generic,
                 std::vector<MemberLine>& operators) {
        for (const gxhost::Object& m : items(m_rt.call(type, "GetMethods"))) {
            const std::string name = string(m, "get_Name");
            if (is(m, "get_IsSpecialName")) {
                if (name.rfind("op_", 0) == 0)
                    operators.push_back(method(m, name, true));
            } else if (is(m, "get_IsGenericMethodDefinition")) {
                generic.push_back(method(m, name, true));
            } else if (plain) {
                plain->push_back(method(m, name, true));
            }
        }
    }
    std::vector<MemberLine> constructors(const gxhost::Object& type, const std::string& name) {
        std::vector<MemberLine> lines;
        for (const gxhost::Object& c : items(m_rt.call(type, "GetConstructors")))
            lines.push_back(method(c, name, false));
        return lines;
    }
    std::vector<MemberLine> propertiesAndFields(const gxhost::Object& type) {
        std::vector<MemberLine> lines;
        for (const gxhost::Object& p : items(m_rt.call(type, "GetProperties"))) {
            if (m_rt.call(m_rt.call(p, "GetIndexParameters"), "get_Length").asInt32() > 0)
                continue;
            gxhost::Object getter = m_rt.call(p, "GetGetMethod"), setter = m_rt.call(p, "GetSetMethod");
            MemberLine line;
            line.name = string(p, "get_Name");
            line.isStatic = is(getter.isNull() ? setter : getter, "get_IsStatic");
            line.type = typeText(m_rt.call(p, "get_PropertyType"));
            line.readable = !getter.isNull();
            line.writable = !setter.isNull();
            lines.push_back(std::move(line));
        }
        for (const gxhost::Object& f : items(m_rt.call(type, "GetFields"))) {
            MemberLine line;
            line.name = string(f, "get_Name");
            line.isStatic = is(f, "get_IsStatic");
            line.type = typeText(m_rt.call(f, "get_FieldType"));
            line.readable = line.field = true;
            line.writable = !is(f, "get_IsInitOnly") && !is(f, "get_IsLiteral");
            lines.push_back(std::move(line));
        }
        return lines;
    }
    std::vector<MemberLine> events(const gxhost::Object& type) {
        std::vector<MemberLine> lines;
        for (const gxhost::Object& e : items(m_rt.call(type, "GetEvents"))) {
            gxhost::Object invoke = m_rt.call(m_rt.call(e, "get_EventHandlerType"), "GetMethod", {std::string("Invoke")});
            if (!invoke.isNull())
                lines.push_back(method(invoke, string(e, "get_Name"), true));
        }
        return lines;
    }
    /// What a type is: an enumeration, a value type, an interface, a delegate or a class.
    std::string kindOf(const gxhost::Object& type, const gxhost::Object& delegate) {
        if (is(type, "get_IsEnum"))
            return "enum";
        if (is(type, "get_IsValueType"))
            return "struct";
        if (is(type, "get_IsInterface"))
            return "interface";
        if (m_rt.call(type, "IsSubclassOf", {delegate}).asBool())
            return "delegate";
        return "class";
    }

private:
    gxhost::Runtime& m_rt;
};

/// "I" for an interface, "C" constructible, "D" with a parameterless constructor, "U" a control.
std::string flagLetters(int32_t word) {
    // Each letter has a fixed position with a dash for a clear bit, so the column stays four wide:
    // an interface with no other bit gives "I---".
    std::string s;
    s += (word & kClassInterface) ? 'I' : '-';
    s += (word & kClassConstructible) ? 'C' : '-';
    s += (word & kClassDefaultConstructor) ? 'D' : '-';
    s += (word & kClassControl) ? 'U' : '-';
    return s;
}

/// The cache's full display names, in the library's order.
std::vector<std::string> cacheNames() {
    // The names are copied out before the list is freed, because the records' strings belong to
    // it.
    GXAssemblyList* list = Catalogue::listGACAssemblies();
    std::vector<std::string> names;
    for (int32_t i = 0; i < list->numAssemblies; ++i)
        names.push_back(text(list->assemblies[i].fullName));
    Catalogue::freeAssemblyList(&list);
    return names;
}

std::string jsonList(const std::vector<std::string>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i)
        s += (i ? "," : "") + cli::jsonString(items[i]);
    return s + "]";
}

/// What `members` says of the type itself.
struct TypeHeader {
    std::string name, assembly;
    bool isInterface = false;
    std::vector<std::string> typeParameters, bases, interfaces;
};

TypeHeader recordHeader(const gxhost::Object& type) {
    GXClassInfo info{};
    Catalogue::getClassInfoForType(type, &info);
    TypeHeader h;
    h.name = callName(text(info.typeName));
    h.assembly = text(info.assembly.fullName);
    h.isInterface = (info.flags & kClassInterface) != 0;
    for (const GXClassInfo* b = info.pBaseClass; b; b = b->pBaseClass)
        h.bases.push_back(callName(text(b->typeName)));
    for (int32_t i = 0; i < info.numInterfaces; ++i)
        h.interfaces.push_back(callName(text(info.ppInterfaces[i]->typeName)));
    Catalogue::freeClassInfo(&info);
    return h;
}

TypeHeader reflectedHeader(gxhost::Runtime& runtime, Reflected& r, const gxhost::Object& type) {
    TypeHeader h;
    h.name = r.string(type, "get_FullName");
    h.assembly = r.string(runtime.call(type, "get_Assembly"), "get_FullName");
    h.isInterface = r.is(type, "get_IsInterface");
    h.typeParameters = r.typeParameters(type);
    for (gxhost::Object b = runtime.call(type, "get_BaseType"); !b.isNull(); b = runtime.call(b, "get_BaseType"))
        h.bases.push_back(r.typeText(b));
    for (const gxhost::Object& i : r.items(runtime.call(type, "GetInterfaces")))
        h.interfaces.push_back(r.typeText(i));
    return h;
}

void printHeader(std::ostream& out, const TypeHeader& h, bool json) {
    if (json) {
        out << "{\"type\":" << cli::jsonString(h.name) << ",\"assembly\":" << cli::jsonString(h.assembly)
            << ",\"interface\":" << (h.isInterface ? "true" : "false") << ",\"typeParameters\":"
            << jsonList(h.typeParameters) << ",\"base\":" << jsonList(h.bases) << ",\"interfaces\":"
            << jsonList(h.interfaces) << "}\n";
        return;
    }
    out << h.name << (h.isInterface ? "  (interface)" : "");
    for (size_t i = 0; i < h.typeParameters.size(); ++i)
        out << (i ? ", " : "  (generic definition of ") << h.typeParameters[i]
            << (i + 1 == h.typeParameters.size() ? ")" : "");
    out << "\n  assembly: " << h.assembly << "\n";
    std::string chain;
    for (const std::string& b : h.bases)
        chain += (chain.empty() ? "" : " : ") + b;
    if (!chain.empty())
        out << "  base: " << chain << "\n";
    for (size_t i = 0; i < h.interfaces.size(); ++i)
        out << (i == 0 ? "  interfaces: " : ", ") << h.interfaces[i] << (i + 1 == h.interfaces.size() ? "\n" : "");
    out << "\n";
}

}  // namespace

int browseCache(std::ostream& out, std::ostream& notes, const std::string& pattern) {
    gxhost::Runtime::start();
    std::vector<std::string> all = cacheNames(), names;
    for (const std::string& name : all)
        if (pattern.empty() || cli::matches(name.substr(0, name.find(',')), pattern))
            names.push_back(name);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string la = lower(a), lb = lower(b);
        return la != lb ? la < lb : a < b;
    });
    for (const std::string& name : names)
        out << name << "\n";
    out.flush();  // the names before the note when both streams go to one place
    if (pattern.empty())
        notes << names.size() << " assemblies\n";
    else
        notes << names.size() << " of " << all.size() << " assemblies match " << pattern << "\n";
    return 0;
}

int browseTypes(std::ostream& out, std::ostream& notes, const std::string& assembly, const gxhost::Text& path,
                int32_t flags, bool json) {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    Reflected r(runtime);
    gxhost::Object loaded = Catalogue::assembly(cli::assemblyName(assembly, path), path);
    gxhost::Object delegate = Catalogue::type("System.MulticastDelegate");
    GXAssemblyInfo info{};
    Catalogue::listNameSpaces(loaded, flags, &info);
    struct Release {
        GXAssemblyInfo& info;
        ~Release() { Catalogue::freeNamespaceArray(info.ppNamespaces, info.numNamespaces); }
    } release{info};
    int32_t total = 0;
    if (!json)
        notes << "flag word: I interface, C constructible, D parameterless constructor, U user-interface control;\n"
              << "then what each is: class, struct (a value type), enum, interface or delegate\n";
    for (int32_t i = 0; i < info.numNamespaces; ++i) {
        const GXNamespaceInfo& ns = *info.ppNamespaces[i];
        if (!json)
            out << (i ? "\n" : "") << text(ns.name) << "\n";
        const std::string prefix = text(ns.name) == "NULL" ? "" : text(ns.name) + ".";
        for (int32_t j = 0; j < ns.numClasses; ++j) {
            gxhost::Object type = runtime.call(loaded, "GetType", {prefix + text(ns.classNames[j])});
            const std::string kind = type.isNull() ? "?" : r.kindOf(type, delegate);
            const std::string word = std::to_string(ns.classFlags[j]);
            if (json)
                out << "{\"namespace\":" << cli::jsonString(text(ns.name)) << ",\"name\":"
                    << cli::jsonString(text(ns.classNames[j])) << ",\"flags\":" << word << ",\"letters\":\""
                    << flagLetters(ns.classFlags[j]) << "\",\"kind\":\"" << kind << "\"}\n";
            else
                out << "  " << std::string(3 - std::min<size_t>(word.size(), 3), ' ') << word << " "
                    << flagLetters(ns.classFlags[j]) << "  " << kind
                    << std::string(10 - std::min<size_t>(kind.size(), 9), ' ') << text(ns.classNames[j]) << "\n";
        }
        total += ns.numClasses;
    }
    // Generic type definitions, which the catalogue leaves out: they have no flag word of their own (none
    // is constructible before it is closed), so a filter other than interfaces lists none of them.
    int32_t generic = 0;
    if (flags == 0 || flags == kClassInterface) {
        std::vector<std::pair<std::string, std::string>> lines;  // full name, line
        for (const gxhost::Object& type : r.items(runtime.call(loaded, "GetExportedTypes"))) {
            if (!r.is(type, "get_IsGenericTypeDefinition") || (flags && !r.is(type, "get_IsInterface")))
                continue;
            const std::string full = r.string(type, "get_FullName"), ns = r.string(type, "get_Namespace");
            const std::string kind = r.kindOf(type, delegate);
            const std::vector<std::string> parameters = r.typeParameters(type);
            std::string line;
            if (json) {
                line = "{\"namespace\":" + cli::jsonString(ns.empty() ? "NULL" : ns) + ",\"name\":" +
                       cli::jsonString(ns.empty() ? full : full.substr(ns.size() + 1)) + ",\"kind\":\"" + kind +
                       "\",\"generic\":true,\"typeParameters\":" + jsonList(parameters) + "}";
            } else {
                std::string list;
                for (const std::string& p : parameters)
                    list += (list.empty() ? "" : ", ") + p;
                line = "  " + kind + std::string(10 - std::min<size_t>(kind.size(), 9), ' ') + full + "  (" + list + ")";
            }
            lines.emplace_back(full, line);
        }
        std::sort(lines.begin(), lines.end());
        if (!json && !lines.empty())
            out << "\nGeneric type definitions\n";
        for (const auto& [full, line] : lines)
            out << line << "\n";
        generic = static_cast<int32_t>(lines.size());
    }
    out.flush();
    notes << info.numNamespaces << " namespaces, " << total << " classes, " << generic
          << " generic type definitions\n";
    return 0;
}

int browseMembers(std::ostream& out, std::ostream& notes, const std::string& typeName, const std::string& assembly,
                  const gxhost::Text& path, bool json) {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    Reflected r(runtime);
    gxhost::Object type = cli::findType(runtime, cli::assemblyName(assembly, path), path, typeName);
    // The catalogue leaves a generic type definition's record empty and names none of the types over its
    // parameters: reflection lists its members.
    const bool definition = r.is(type, "get_IsGenericTypeDefinition");
    const TypeHeader header = definition ? reflectedHeader(runtime, r, type) : recordHeader(type);
    std::vector<MemberLine> constructors, methods, generic, operators, properties, events;
    if (definition) {
        const std::string simple = r.string(type, "get_Name");
        constructors = r.constructors(type, simple.substr(0, simple.find('`')));
        r.methods(type, &methods, generic, operators);
        properties = r.propertiesAndFields(type);
        events = r.events(type);
    } else {
        constructors = methodRecords(type, false);
        methods = methodRecords(type, true);
        r.methods(type, nullptr, generic, operators);
        properties = propertyRecords(type);
        events = eventRecords(type);
    }
    printHeader(out, header, json);
    const std::pair<const char*, std::vector<MemberLine>*> groups[] = {
        {"Constructors", &constructors}, {"Methods", &methods}, {"Generic methods", &generic},
        {"Operators", &operators}, {"Properties and fields", &properties}, {"Events", &events}};
    std::string counts;
    for (const auto& [title, lines] : groups) {
        sortMembers(*lines);
        if (!json)
            out << title << "\n";
        const std::string group = lower(title);
        for (const MemberLine& line : *lines)
            out << (json ? line.json(group) : "  " + line.text()) << "\n";
        counts += (counts.empty() ? "" : ", ") + std::to_string(lines->size()) + " " + group;
    }
    out.flush();
    notes << counts << "\n";
    return 0;
}

}  // namespace gorix
