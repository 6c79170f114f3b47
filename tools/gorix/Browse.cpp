// Browsers over the bridge's native catalogue records, read as a host's browser reads them.
#include "Browse.h"
#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>
#include <vector>
#include "TypeLookup.h"
#include "TypeNames.h"

namespace gorix {

namespace {

using gxhost::Catalogue;

std::string text(const char* s) {
    return s ? s : "";
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

/// A catalogue list freed by its own free operation when the browser is done with it.
template <typename List, void (*Free)(List*)>
struct Owned {
    List* list = nullptr;
    ~Owned() { Free(list); }
};

/// "in ", "out ", "ref " for by-reference parameters, with the optional and locale marks.
std::string direction(const GXParamInfo& p) {
    std::string s;
    if (p.flags & kParamOptional)
        s += "[optional] ";
    if (p.flags & kParamLcid)
        s += "[lcid] ";
    if (p.typeInfo.flags & kTypeIsByRef) {
        switch (p.flags & kParamInOut) {
        case kParamInOut: s += "ref "; break;
        case kParamOut: s += "out "; break;
        default: s += "in "; break;
        }
    }
    return s;
}

std::string typeName(const GXTypeInfo& t) {
    std::string name = t.typeName ? cli::shortTypeName(t.typeName) : "?";
    return name == "System.Void" ? "void" : name;
}

/// A listing's lines sorted by member name (letter case aside), then by the whole line.
using Lines = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> sorted(Lines lines) {
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        std::string la = lower(a.first), lb = lower(b.first);
        return la != lb ? la < lb : a.second < b.second;
    });
    std::vector<std::string> out;
    for (auto& line : lines)
        out.push_back(std::move(line.second));
    return out;
}

/// "static R Name(in T a, ...)" of a method, constructor or event record.
std::string signature(const GXMethodInfo& m, bool withReturn) {
    std::string s = (m.flags & kMemberStatic) ? "static " : "";
    if (withReturn)
        s += typeName(m.ppParams[0]->typeInfo) + " ";
    s += text(m.name) + "(";
    for (int32_t i = 1; i < m.numParams; ++i) {
        const GXParamInfo& p = *m.ppParams[i];
        s += (i > 1 ? ", " : "") + direction(p) + typeName(p.typeInfo) + " " + text(p.name);
    }
    return s + ")";
}

void section(std::ostream& out, const char* title, const std::vector<std::string>& lines) {
    out << title << " (" << lines.size() << ")\n";
    for (const std::string& line : lines)
        out << "  " << line << "\n";
}

std::vector<std::string> methodLines(const gxhost::Object& type, bool methods) {
    Owned<GXMethList, &Catalogue::freeMethodList> owned;
    Catalogue::listMethodsInClass(type, &owned.list, methods);
    Lines lines;
    for (int32_t i = 0; i < owned.list->numMethods; ++i)
        lines.emplace_back(text(owned.list->ppMethods[i]->name), signature(*owned.list->ppMethods[i], methods));
    return sorted(std::move(lines));
}

std::vector<std::string> propertyLines(const gxhost::Object& type) {
    Owned<GXPropList, &Catalogue::freePropertyList> owned;
    Catalogue::listPropsInClass(type, &owned.list);
    Lines lines;
    for (int32_t i = 0; i < owned.list->numProps; ++i) {
        const GXPropInfo& p = *owned.list->ppProps[i];
        std::string s = (p.flags & kMemberStatic) ? "static " : "";
        s += typeName(p.typeInfo) + " " + text(p.name);
        if (p.flags & kMemberField)
            s += (p.flags & kMemberWritable) ? "  (field)" : "  (read-only field)";
        else
            s += std::string(" {") + ((p.flags & kMemberReadable) ? " get;" : "") +
                 ((p.flags & kMemberWritable) ? " set;" : "") + " }";
        lines.emplace_back(text(p.name), s);
    }
    return sorted(std::move(lines));
}

std::vector<std::string> eventLines(const gxhost::Object& type) {
    Owned<GXEventList, &Catalogue::freeEventList> owned;
    Catalogue::listEventsInClass(type, &owned.list);
    Lines lines;
    for (int32_t i = 0; i < owned.list->numEvents; ++i)
        lines.emplace_back(text(owned.list->ppEvents[i]->name), signature(*owned.list->ppEvents[i], true));
    return sorted(std::move(lines));
}

/// "I" for an interface, "C" constructible, "D" with a parameterless constructor, "U" a control.
std::string flagLetters(int32_t word) {
    std::string s;
    s += (word & kClassInterface) ? 'I' : '-';
    s += (word & kClassConstructible) ? 'C' : '-';
    s += (word & kClassDefaultConstructor) ? 'D' : '-';
    s += (word & kClassControl) ? 'U' : '-';
    return s;
}

/// The cache's full display names, in the library's order.
std::vector<std::string> cacheNames() {
    GXAssemblyList* list = Catalogue::listGACAssemblies();
    std::vector<std::string> names;
    for (int32_t i = 0; i < list->numAssemblies; ++i)
        names.push_back(text(list->assemblies[i].fullName));
    Catalogue::freeAssemblyList(&list);
    return names;
}

/// What a listed class is: an enumeration, a value type, an interface, a delegate or a class.
std::string kindOf(gxhost::Runtime& runtime, const gxhost::Object& assembly, const gxhost::Object& delegate,
                   const std::string& fullName) {
    gxhost::Object type = runtime.call(assembly, "GetType", {fullName});
    if (type.isNull())
        return "?";
    if (runtime.call(type, "get_IsEnum").asBool())
        return "enum";
    if (runtime.call(type, "get_IsValueType").asBool())
        return "struct";
    if (runtime.call(type, "get_IsInterface").asBool())
        return "interface";
    if (runtime.call(type, "IsSubclassOf", {delegate}).asBool())
        return "delegate";
    return "class";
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

int browseTypes(std::ostream& out, const std::string& assembly, const gxhost::Text& path, int32_t flags) {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    gxhost::Object loaded = Catalogue::assembly(cli::assemblyName(assembly, path), path);
    gxhost::Object delegate = Catalogue::type("System.MulticastDelegate");
    GXAssemblyInfo info{};
    Catalogue::listNameSpaces(loaded, flags, &info);
    struct Release {
        GXAssemblyInfo& info;
        ~Release() { Catalogue::freeNamespaceArray(info.ppNamespaces, info.numNamespaces); }
    } release{info};
    int32_t total = 0;
    out << "flag word: I interface, C constructible, D parameterless constructor, U user-interface control;\n"
        << "then what each is: class, struct (a value type), enum, interface or delegate\n";
    for (int32_t i = 0; i < info.numNamespaces; ++i) {
        const GXNamespaceInfo& ns = *info.ppNamespaces[i];
        out << "\n" << text(ns.name) << "\n";
        const std::string prefix = text(ns.name) == "NULL" ? "" : text(ns.name) + ".";
        for (int32_t j = 0; j < ns.numClasses; ++j) {
            std::string word = std::to_string(ns.classFlags[j]);
            std::string kind = kindOf(runtime, loaded, delegate, prefix + text(ns.classNames[j]));
            out << "  " << std::string(3 - std::min<size_t>(word.size(), 3), ' ') << word << " "
                << flagLetters(ns.classFlags[j]) << "  " << kind << std::string(10 - std::min<size_t>(kind.size(), 9), ' ')
                << text(ns.classNames[j]) << "\n";
        }
        total += ns.numClasses;
    }
    out << "\n" << info.numNamespaces << " namespaces, " << total << " classes\n";
    return 0;
}

int browseMembers(std::ostream& out, const std::string& typeName, const std::string& assembly,
                  const gxhost::Text& path) {
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    gxhost::Object type = cli::findType(runtime, cli::assemblyName(assembly, path), path, typeName);
    GXClassInfo info{};
    Catalogue::getClassInfoForType(type, &info);
    out << cli::shortTypeName(text(info.typeName)) << ((info.flags & kClassInterface) ? "  (interface)" : "") << "\n";
    out << "  assembly: " << text(info.assembly.fullName) << "\n";
    std::string chain;
    for (const GXClassInfo* b = info.pBaseClass; b; b = b->pBaseClass)
        chain += (chain.empty() ? "" : " : ") + cli::shortTypeName(text(b->typeName));
    if (!chain.empty())
        out << "  base: " << chain << "\n";
    for (int32_t i = 0; i < info.numInterfaces; ++i)
        out << (i == 0 ? "  interfaces: " : ", ") << cli::shortTypeName(text(info.ppInterfaces[i]->typeName))
            << (i + 1 == info.numInterfaces ? "\n" : "");
    Catalogue::freeClassInfo(&info);
    out << "\n";
    section(out, "Constructors", methodLines(type, false));
    section(out, "Methods", methodLines(type, true));
    section(out, "Properties and fields", propertyLines(type));
    section(out, "Events", eventLines(type));
    return 0;
}

}  // namespace gorix
