// MemberCall: the member's kind by reflection, arguments through host data, the call, the result back.
#include "MemberCall.h"
#include <stdexcept>
#include <utility>
#include "HostValue.h"
#include "Json.h"
#include "TypeLookup.h"

namespace gorix::cli {

namespace {
// BindingFlags and MemberTypes of the platform.
constexpr int32_t kInstance = 4, kStatic = 8, kPublic = 16, kFlattenHierarchy = 64;
constexpr int32_t kFieldMember = 4, kMethodMember = 8, kPropertyMember = 16;

/// Identifiers the command line holds, freed when it goes.
class Ids {
public:
    explicit Ids(const gxhost::Agent& agent) : m_agent(agent) {}
    Ids(const Ids&) = delete;
    Ids& operator=(const Ids&) = delete;
    ~Ids() {
        // A zero slot is skipped, so code that hands an identifier to another owner zeroes its own
        // slot first.
        for (gxhost::Id id : ids)
            if (id)
                try {
                    m_agent.freeInstance(id);
                } catch (...) {
                    // Freeing runs on the way out of a failure too; the first failure is the one reported.
                }
    }
    std::vector<gxhost::Id> ids;

private:
    const gxhost::Agent& m_agent;
};

/// The arguments as host values, their identifiers and the type names they are passed as. The
/// identifiers converted here are freed with it; a kept value's stays the session's.
struct Arguments {
    explicit Arguments(const gxhost::Agent& agent) : owned(agent) {}
    std::vector<HostValue> values;
    Ids owned;
    std::vector<gxhost::Id> ids;
    std::vector<gxhost::Text> typeNames;
};

void convertArguments(const gxhost::Agent& agent, const Kept* kept, const EnumLookup& enums,
                      const std::vector<std::string>& texts, Arguments& out) {
    const int32_t domainId = texts.empty() ? 0 : agent.domainId();
    for (const std::string& text : texts) {
        const std::string position = "argument " + std::to_string(out.ids.size() + 1) + ": ";
        if (Kept::isName(text)) {
            if (!kept)
                throw std::invalid_argument(position + text + " names a kept value, which only gorix shell keeps");
            const KeptValue* value = nullptr;
            try {
                value = &kept->get(text);
            } catch (const std::invalid_argument& e) {
                throw std::invalid_argument(position + e.what());
            }
            out.ids.push_back(value->id);
            // A null value fits any reference parameter.
            out.typeNames.push_back(value->id ? value->qualifiedName : "System.Object");
            continue;
        }
        try {
            out.values.push_back(HostValue::parse(text, domainId, enums));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(position + e.what());
        }
        HostValue& v = out.values.back();
        out.typeNames.push_back(v.typeName());
        out.owned.ids.push_back(agent.convertToDNType(v.data(), v.descriptor(), v.typeName()));
        out.ids.push_back(out.owned.ids.back());
    }
}
}  // namespace

MemberCall::MemberCall(gxhost::Runtime& runtime, std::string type, std::string assembly, gxhost::Text path,
                       const Kept* kept)
    : m_runtime(runtime), m_agent(runtime.defaultAgent()), m_type(std::move(type)),
      m_assembly(assemblyName(assembly, path)), m_path(std::move(path)), m_kept(kept) {}

MemberCall::MemberCall(gxhost::Runtime& runtime, const KeptValue& target, const Kept* kept)
    : m_runtime(runtime), m_agent(runtime.defaultAgent()), m_type(target.typeName), m_assembly(target.assembly),
      m_path(target.path), m_kept(kept), m_onKept(true) {
    if (!target.id)
        throw std::invalid_argument("the kept value is null: it has no members to call");
}

gxhost::Object MemberCall::type() const { return findType(m_runtime, m_assembly, m_path, m_type); }

namespace {
/// A generic method's name without the type arguments it carries (Count[[System.Int32]] is Count).
std::string withoutTypeArguments(const std::string& member) {
    const size_t open = member.find('[');
    return open != std::string::npos && open > 0 && member.back() == ']' ? member.substr(0, open) : member;
}
}  // namespace

std::optional<MemberCall::Kind> MemberCall::kindOf(const gxhost::Object& type, const std::string& member,
                                                   bool instance) const {
    const int32_t flags = kPublic | (instance ? kInstance : kStatic | kFlattenHierarchy);
    for (auto [memberType, kind] : {std::pair{kMethodMember, Kind::Method}, std::pair{kPropertyMember, Kind::Property},
                                    std::pair{kFieldMember, Kind::Field}}) {
        const std::string name = kind == Kind::Method ? withoutTypeArguments(member) : member;
        gxhost::Object found = m_runtime.call(type, "GetMember", {name, memberType, flags});
        if (m_runtime.call(found, "get_Length").asInt32() > 0)
            return kind;
    }
    return std::nullopt;
}

MemberCall::Kind MemberCall::kindOf(const std::string& member, bool instance) const {
    gxhost::Object type = findType(m_runtime, m_assembly, m_path, m_type);
    if (auto kind = kindOf(type, member, instance))
        return *kind;
    // The member may exist with the other binding: say which switch the call needs.
    if (kindOf(type, member, !instance))
        throw NotFound(m_type + "." + member +
                       (!instance   ? " is an instance member: call it with --instance"
                        : m_onKept ? " is a static member: call it on the type, call " + m_type + " " + member
                                   : " is a static member: call it without --instance"));
    throw NotFound(m_type + " has no public " + (instance ? "instance" : "static") + " method, property or field " +
                   member);
}

std::string MemberCall::propertyType(const std::string& member) const {
    gxhost::Object type = findType(m_runtime, m_assembly, m_path, m_type);
    gxhost::Object property = m_runtime.call(type, "GetProperty", {member});
    // The assembly-qualified name is used because the property's type may live in another assembly
    // than m_assembly.
    return m_runtime.call(m_runtime.call(property, "get_PropertyType"), "get_AssemblyQualifiedName").asString();
}

std::optional<std::string> MemberCall::result(gxhost::Id& id) const {
    Ids owned(m_agent);
    owned.ids.push_back(id);
    id = 0;
    if (auto shown = show(owned.ids[0]))
        return shown->text;
    return std::nullopt;
}

std::optional<Shown> MemberCall::show(gxhost::Id id) const {
    if (!id)
        return std::nullopt;
    gorix::GXTypeInfo info{};
    m_agent.getTypeInfoForObject(id, &info);
    struct Emptied {
        const gxhost::Agent& agent;
        gorix::GXTypeInfo* info;
        ~Emptied() { agent.freeTypeInfo(info); }
    } emptied{m_agent, &info};
    HostValue value = HostValue::forType(info);
    const std::string typeName = info.typeName ? info.typeName : "?";
    gxhost::Id slot = id;
    m_agent.convertToGXType(slot, value.data(), value.descriptor(), false);
    Shown shown{value.format(), value.json()};
    // A reference number is all a host sees of such an object; the object's text is shown beside it.
    if (value.isReference())
        if (auto cookie = gxrt::Cookies::Find(value.cookie())) {
            const std::string objectText = m_runtime.target(cookie->objectId).toString();
            shown.text += "  (" + typeName + ": " + objectText + ")";
            shown.json.pop_back();
            shown.json += ",\"type\":" + jsonString(typeName) + ",\"text\":" + jsonString(objectText) + "}";
        }
    return shown;
}

gxhost::Id MemberCall::createDefault() {
    std::vector<gxhost::Id> none;
    return m_agent.createInstance(m_assembly, m_path, m_type, {}, none);
}

std::optional<std::string> MemberCall::call(const std::string& member, bool instance,
                                            const std::vector<std::string>& args) {
    // Holds the new object until callOn has turned the result into text. For a static call it
    // stays empty and 0 is passed, which callOn takes to mean static.
    Ids self(m_agent);
    if (instance)
        self.ids.push_back(createDefault());
    return callOn(instance ? self.ids[0] : 0, member, args);
}

std::optional<std::string> MemberCall::callOn(gxhost::Id object, const std::string& member,
                                              const std::vector<std::string>& args) {
    gxhost::Id id = invoke(object, member, args);
    return result(id);
}

gxhost::Id MemberCall::invoke(gxhost::Id object, const std::string& member, const std::vector<std::string>& args) {
    const bool instance = object != 0;
    const int32_t invokeType = instance ? gxhost::kInvokeInstance : gxhost::kInvokeStatic;
    Arguments arguments(m_agent);
    convertArguments(m_agent, m_kept, enums(), args, arguments);
    const Kind kind = kindOf(member, instance);
    switch (kind) {
    case Kind::Method: {
        std::vector<gxhost::Text> typeNames = {std::nullopt};
        typeNames.insert(typeNames.end(), arguments.typeNames.begin(), arguments.typeNames.end());
        std::vector<gxhost::Id> ids = arguments.ids;
        ids.insert(ids.begin() + gxhost::kResultSlot, 0);
        try {
            m_agent.invokeMethod(invokeType, m_assembly, m_path, m_type, object, member, typeNames, {}, ids);
        } catch (...) {
            // A failure after the call may leave the result in its slot.
            Ids left(m_agent);
            left.ids.push_back(ids[gxhost::kResultSlot]);
            throw;
        }
        return ids[gxhost::kResultSlot];
    }
    case Kind::Property:
    case Kind::Field: {
        if (args.size() > 1)
            throw std::invalid_argument(m_type + "." + member + " takes no argument to read it and one to write it, not " +
                                        std::to_string(args.size()));
        const bool read = args.empty();
        const gxhost::Id value = read ? 0 : arguments.ids[0];
        gxhost::Id slot = 0;
        if (kind == Kind::Property)
            slot = m_agent.invokeProperty(invokeType, m_assembly, m_path, m_type, object, member,
                                          propertyType(member), read, value);
        else
            slot = m_agent.getSetField(invokeType, m_assembly, m_path, m_type, object, member, read, value);
        return read ? slot : 0;
    }
    }
    return 0;
}

gxhost::Id MemberCall::createWith(const std::vector<std::string>& args) {
    Arguments arguments(m_agent);
    convertArguments(m_agent, m_kept, enums(), args, arguments);
    return m_agent.createInstance(m_assembly, m_path, m_type, {}, arguments.ids);
}

std::string MemberCall::create(const std::vector<std::string>& args) {
    Ids created(m_agent);
    created.ids.push_back(createWith(args));
    return m_runtime.objectIdText(created.ids[0]);
}

EnumLookup MemberCall::enums() const {
    return [this](const std::string& name) { return findEnum(m_assembly, m_path, name); };
}

}  // namespace gorix::cli
