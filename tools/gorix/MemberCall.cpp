// MemberCall: the member's kind by reflection, arguments through host data, the call, the result back.
#include "MemberCall.h"
#include <stdexcept>
#include <utility>
#include "HostValue.h"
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

/// The arguments as host values, their identifiers and the type names they are passed as.
struct Arguments {
    explicit Arguments(const gxhost::Agent& agent) : ids(agent) {}
    std::vector<HostValue> values;
    Ids ids;
    std::vector<gxhost::Text> typeNames;
};

void convertArguments(const gxhost::Agent& agent, const std::vector<std::string>& texts, Arguments& out) {
    const int32_t domainId = texts.empty() ? 0 : agent.domainId();
    for (const std::string& text : texts) {
        try {
            out.values.push_back(HostValue::parse(text, domainId));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("argument " + std::to_string(out.values.size() + 1) + ": " + e.what());
        }
        HostValue& v = out.values.back();
        out.typeNames.push_back(v.typeName());
        out.ids.ids.push_back(agent.convertToDNType(v.data(), v.descriptor(), v.typeName()));
    }
}
}  // namespace

MemberCall::MemberCall(gxhost::Runtime& runtime, std::string type, std::string assembly, gxhost::Text path)
    : m_runtime(runtime), m_agent(runtime.defaultAgent()), m_type(std::move(type)),
      m_assembly(assemblyName(assembly, path)), m_path(std::move(path)) {}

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
        throw NotFound(m_type + "." + member + (instance ? " is a static member: call it without --instance"
                                                         : " is an instance member: call it with --instance"));
    throw NotFound(m_type + " has no public " + (instance ? "instance" : "static") + " method, property or field " +
                   member);
}

std::string MemberCall::propertyType(const std::string& member) const {
    gxhost::Object type = findType(m_runtime, m_assembly, m_path, m_type);
    gxhost::Object property = m_runtime.call(type, "GetProperty", {member});
    return m_runtime.call(m_runtime.call(property, "get_PropertyType"), "get_AssemblyQualifiedName").asString();
}

std::optional<std::string> MemberCall::result(gxhost::Id& id) const {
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
    m_agent.convertToGXType(id, value.data(), value.descriptor(), true);
    std::string text = value.format();
    // A reference number is all a host sees of such an object; the object's text is shown beside it.
    if (value.isReference())
        if (auto cookie = gxrt::Cookies::Find(value.cookie()))
            text += "  (" + typeName + ": " + m_runtime.target(cookie->objectId).toString() + ")";
    return text;
}

gxhost::Id MemberCall::createDefault() {
    std::vector<gxhost::Id> none;
    return m_agent.createInstance(m_assembly, m_path, m_type, {}, none);
}

std::optional<std::string> MemberCall::call(const std::string& member, bool instance,
                                            const std::vector<std::string>& args) {
    Ids self(m_agent);
    if (instance)
        self.ids.push_back(createDefault());
    return callOn(instance ? self.ids[0] : 0, member, args);
}

std::optional<std::string> MemberCall::callOn(gxhost::Id object, const std::string& member,
                                              const std::vector<std::string>& args) {
    const bool instance = object != 0;
    const int32_t invokeType = instance ? gxhost::kInvokeInstance : gxhost::kInvokeStatic;
    Arguments arguments(m_agent);
    convertArguments(m_agent, args, arguments);
    const Kind kind = kindOf(member, instance);
    switch (kind) {
    case Kind::Method: {
        std::vector<gxhost::Text> typeNames = {std::nullopt};
        typeNames.insert(typeNames.end(), arguments.typeNames.begin(), arguments.typeNames.end());
        std::vector<gxhost::Id>& ids = arguments.ids.ids;
        ids.insert(ids.begin() + gxhost::kResultSlot, 0);
        m_agent.invokeMethod(invokeType, m_assembly, m_path, m_type, object, member, typeNames, {}, ids);
        gxhost::Id resultId = ids[gxhost::kResultSlot];
        ids[gxhost::kResultSlot] = 0;
        Ids owned(m_agent);
        owned.ids.push_back(resultId);
        return result(owned.ids[0]);
    }
    case Kind::Property:
    case Kind::Field: {
        if (args.size() > 1)
            throw std::invalid_argument(m_type + "." + member + " takes no argument to read it and one to write it, not " +
                                        std::to_string(args.size()));
        const bool read = args.empty();
        const gxhost::Id value = read ? 0 : arguments.ids.ids[0];
        Ids owned(m_agent);
        gxhost::Id slot = 0;
        if (kind == Kind::Property)
            slot = m_agent.invokeProperty(invokeType, m_assembly, m_path, m_type, object, member,
                                          propertyType(member), read, value);
        else
            slot = m_agent.getSetField(invokeType, m_assembly, m_path, m_type, object, member, read, value);
        if (!read)
            return std::nullopt;
        owned.ids.push_back(slot);
        return result(owned.ids[0]);
    }
    }
    return std::nullopt;
}

std::string MemberCall::create(const std::vector<std::string>& args) {
    Arguments arguments(m_agent);
    convertArguments(m_agent, args, arguments);
    Ids created(m_agent);
    created.ids.push_back(m_agent.createInstance(m_assembly, m_path, m_type, {}, arguments.ids.ids));
    return m_runtime.objectIdText(created.ids[0]);
}

}  // namespace gorix::cli
