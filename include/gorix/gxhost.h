// Host SDK: starts Mono embedded, loads the bridge and calls its public operations as a native host does.
//
// Threads: every call may come from any thread; a thread the runtime does not know is attached on its
// first call and detached when it ends. Identifiers are the host's 32-bit form of ObjectId.
// Failures: every operation throws gxhost::Error, holding the code and text the host would show.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>
#include "gorix/Records.h"

#define GXHOST_API __attribute__((visibility("default")))

namespace gxhost {

/// Text that may be null (std::nullopt), as the bridge's string arguments may.
using Text = std::optional<std::string>;
/// The host's 32-bit form of an ObjectId; 0 is the null identifier.
using Id = int32_t;

/// A strong reference to one managed object (empty for null). Copies share the reference.
class GXHOST_API Object {
public:
    Object() = default;
    bool isNull() const noexcept { return !m_handle; }
    /// The object's ToString(); "" for null.
    std::string toString() const;
    /// The namespace-qualified name of the object's class; "" for null.
    std::string typeName() const;
    /// The value of a boxed int32 or bool, or the text of a string. Throws std::logic_error otherwise.
    int32_t asInt32() const;
    bool asBool() const;
    std::string asString() const;
    /// Internal: the runtime's GC handle value.
    uint32_t handle() const noexcept { return m_handle ? m_handle->value : 0; }
    /// Internal: adopts a GC handle value.
    static Object adopt(uint32_t handle);

private:
    struct Handle {
        uint32_t value;
        ~Handle();
    };
    std::shared_ptr<Handle> m_handle;
};

/// One link of an error's carrier chain.
struct Carrier {
    Text type, message, memberName, source, stackTrace, helpLink;
};

/// A failure as the host sees it: DNErrorFromException, then code and text (ExtractErrorMsg's rules).
class GXHOST_API Error : public std::runtime_error {
public:
    Error(int32_t code, std::string text, bool hasText, Object error);
    int32_t code() const noexcept { return m_code; }
    /// The message with the detail of its carrier (", (" ... ")"); empty for a code-only error.
    const std::string& text() const noexcept { return m_text; }
    /// False for a code-only error, whose text the host owns.
    bool hasText() const noexcept { return m_hasText; }
    /// The managed DNError.
    const Object& error() const noexcept { return m_error; }

private:
    int32_t m_code;
    std::string m_text;
    bool m_hasText;
    Object m_error;
};

/// An argument of a generic managed call.
using Arg = std::variant<std::nullptr_t, int32_t, bool, std::string, Object>;

namespace detail {
struct PreparedState;
}

/// An InvokeMethod call made ready once and then called many times with identifiers only: the
/// names, the parameter type names and the flags became managed objects when it was prepared
/// (Agent::prepareMethod), so a call converts nothing but the identifiers. Copies share what was
/// prepared, which lives until the last copy goes (the agent is kept alive with it).
///
/// Threads: any thread may call it, also several at once; each call passes and gets back its own
/// identifiers. Results are exactly those of Agent::invokeMethod with the same arguments.
class GXHOST_API PreparedMethod {
public:
    PreparedMethod() = default;
    bool isNull() const noexcept { return !m_state; }
    /// Calls the method on the target objectId (0 for a static method, or an instance call without
    /// object, which fails as InvokeMethod does). parameterIds has one slot per prepared parameter
    /// type name: slot 0 is disposed and receives the result, so passing the previous result back in
    /// it frees that one; slots whose flag has bit 2 are replaced by the outputs. The slots are written
    /// back also when the call fails after writing some of them.
    void invoke(Id objectId, std::vector<Id>& parameterIds) const;
    /// The same on count slots at parameterIds.
    void invoke(Id objectId, Id* parameterIds, size_t count) const;

private:
    friend class Agent;
    explicit PreparedMethod(std::shared_ptr<const detail::PreparedState> state) : m_state(std::move(state)) {}
    std::shared_ptr<const detail::PreparedState> m_state;
};

/// An InvokeProperty or GetSetField call made ready once (Agent::prepareProperty, prepareField),
/// called with identifiers only; shared and thread-safe as PreparedMethod is.
class GXHOST_API PreparedAccess {
public:
    PreparedAccess() = default;
    bool isNull() const noexcept { return !m_state; }
    /// Reads or writes the member of objectId (0 for a static member): `parameter` is the value to
    /// write or the slot a read fills; returns the slot afterwards (a read's new identifier, which the
    /// caller owns), exactly as Agent::invokeProperty and getSetField return it.
    Id access(Id objectId, Id parameter = 0) const;

private:
    friend class Agent;
    explicit PreparedAccess(std::shared_ptr<const detail::PreparedState> state) : m_state(std::move(state)) {}
    std::shared_ptr<const detail::PreparedState> m_state;
};

/// A DomainAgent, local or behind a cross-domain proxy; calls run in the agent's own domain.
class GXHOST_API Agent {
public:
    Agent() = default;
    explicit Agent(Object agent) : m_agent(std::move(agent)) {}
    bool isNull() const noexcept { return m_agent.isNull(); }
    const Object& object() const noexcept { return m_agent; }

    void init(Id domId, bool isDefaultDomain) const;
    /// DomainId, as the host's 32-bit value.
    Id domainId() const;
    /// CreateInstance: returns the new identifier (pInstance starts as `previous`, disposed by the agent).
    /// `parameterIds` are updated in place where `parameterFlags` has bit 2.
    Id createInstance(const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                      const std::vector<int32_t>& parameterFlags, std::vector<Id>& parameterIds, Id previous = 0) const;
    /// CreateInstance with a null parameterIds array, which the agent refuses (code 1172).
    void createInstanceWithoutArguments(const Text& assemblyName, const Text& typeName) const;
    void freeInstance(Id objectId, int32_t removeObjFromSyncInvokeTable = 0) const;
    Object getInstance(Id objectId) const;
    bool isDownCastOK(Id objectId, const Text& assemblyName, const Text& typeName) const;
    /// The COM IUnknown of the target; the caller owns the reference (release through its vtable).
    void* getIUnknownForObject(Id objectId) const;
    Id getObjectForIUnknown(void* pUnknown) const;
    /// The application domain the agent runs in (its FriendlyName through toString of a call).
    std::string appDomainName() const;

    /// InvokeMethod: invokeType 1 for a static method. Index 0 of the three arrays is the result:
    /// parameterIds[0] is disposed and receives it; output arguments (flag bit 2) are replaced in place.
    void invokeMethod(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                      Id objectId, const Text& methodName, const std::vector<Text>& parameterTypeNames,
                      const std::vector<int32_t>& parameterFlags, std::vector<Id>& parameterIds) const;
    /// InvokeProperty: `parameter` is the value to write or the slot a read fills; returns the slot afterwards.
    Id invokeProperty(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                      Id objectId, const Text& propertyName, const Text& propertyTypeName, bool getProperty,
                      Id parameter = 0) const;
    /// GetSetField: as invokeProperty, for a field.
    Id getSetField(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath, const Text& typeName,
                   Id objectId, const Text& fieldName, bool getField, Id parameter = 0) const;

    // Prepared calls, for hot loops: the same operations with everything but the identifiers made once.
    /// InvokeMethod with these names, type names and flags (parameterTypeNames[0] and parameterFlags[0]
    /// belong to the result slot and are not read); call it with PreparedMethod::invoke.
    PreparedMethod prepareMethod(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                 const Text& typeName, const Text& methodName,
                                 const std::vector<Text>& parameterTypeNames,
                                 const std::vector<int32_t>& parameterFlags) const;
    /// InvokeProperty with these names, reading (getProperty) or writing; call it with PreparedAccess::access.
    PreparedAccess prepareProperty(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                   const Text& typeName, const Text& propertyName, const Text& propertyTypeName,
                                   bool getProperty) const;
    /// GetSetField with these names, reading (getField) or writing.
    PreparedAccess prepareField(int32_t invokeType, const Text& assemblyName, const Text& assemblyPath,
                                const Text& typeName, const Text& fieldName, bool getField) const;

    // Data conversion
    /// ConvertToDNType: a new identifier (the caller frees it) for the value of the host datum at `data`,
    /// which `td` describes; `typeName` names what the value is used as. 0 for a null value or location.
    Id convertToDNType(void* data, gorix::IgxTypeDescriptor* td, const Text& typeName = std::nullopt) const;
    /// ConvertToGXType: writes the target of `slot` into the host datum at `data`; with `freeData` the
    /// identifier is disposed and `slot` becomes 0, also when the write fails.
    void convertToGXType(Id& slot, void* data, gorix::IgxTypeDescriptor* td, bool freeData) const;

    // Reflection catalogue
    /// GetTypeInfoForObject: fills the host's record for the run-time type of the identifier's target.
    void getTypeInfoForObject(Id objectId, gorix::GXTypeInfo* record) const;
    /// FreeTypeInfo: empties that record (its storage stays the caller's).
    void freeTypeInfo(gorix::GXTypeInfo* record) const;

private:
    Object m_agent;
};

/// A second application domain with its agent; unloaded when destroyed.
class GXHOST_API Domain {
public:
    Domain(Object appDomain, Agent agent, Id domId);
    ~Domain();
    Domain(const Domain&) = delete;
    Domain& operator=(const Domain&) = delete;
    const Agent& agent() const noexcept { return m_agent; }
    /// The identifier (in the default domain) the agent was initialised with.
    Id domainId() const noexcept { return m_domId; }
    /// A further, uninitialised DomainAgent in this domain.
    Agent newAgent() const;
    /// The System.AppDomain (a proxy from the default domain).
    const Object& appDomain() const noexcept { return m_appDomain; }

private:
    Object m_appDomain;
    Agent m_agent;
    Id m_domId;
};

/// The calling thread ready for the runtime's embedding API, for the life of the scope: attached
/// (once per thread) and in the state where managed objects may be touched. The SDK's own calls do
/// this themselves; a host that also calls the embedding API directly holds a scope around that
/// code, and must not wait on its own locks or threads inside it (a collection would wait for it).
/// Between scopes, threads the SDK attached rest in the state the collector does not wait for.
class GXHOST_API ManagedScope {
public:
    ManagedScope();
    ~ManagedScope();
    ManagedScope(const ManagedScope&) = delete;
    ManagedScope& operator=(const ManagedScope&) = delete;

private:
    void* m_cookie = nullptr;
};

/// Where the bridge is and how the default domain is set up.
struct Options {
    /// Folder of Korrand.Gorix.dll; empty: the folder of the gxhost library itself.
    std::string bridgeDir;
    /// The default domain's configuration file; empty: "gorix.config" in the bridge folder.
    std::string configFile;
};

/// The embedded runtime, started once per process.
class GXHOST_API Runtime {
public:
    /// Starts Mono and loads the bridge on the first call; later calls return the same runtime.
    static Runtime& start(const Options& options = {});
    const std::string& bridgeDir() const noexcept;

    /// The default domain's agent, created and initialised (isDefaultDomain true) on first use.
    const Agent& defaultAgent();
    /// A new, uninitialised DomainAgent in the default domain.
    Agent newAgent();
    /// A new application domain whose base is the bridge folder, with an agent (initialised with an
    /// identifier of its own unless initAgent is false).
    std::unique_ptr<Domain> createDomain(const std::string& name, const std::string& configFile = "",
                                         bool initAgent = true);

    // Static members of DomainAgent, in the default domain.
    Agent instance();
    bool isDefaultDomain();
    Agent getAgentForDomain(int32_t appDomain);

    // DNReflect, in the default domain.
    /// DNReflect.LoadAnAssembly: the assembly, or a null Object when it does not load.
    Object loadAnAssembly(const Text& assemblyName, const Text& assemblyPath);

    // ObjectId, in the default domain.
    Id newObjectId(const Object& target);
    Object target(Id id);
    void dispose(Id id);
    std::string objectIdText(Id id);
    std::string objectIdText(Id id, const std::string& format);
    bool objectIdEquals(Id id, const Object& other);
    bool objectIdEqualsId(Id id, Id other);
    bool objectIdEqualsIntPtr(Id id, intptr_t other);
    int32_t objectIdHash(Id id);

    // DNError.
    /// DNErrorFromException of any managed exception; null when it gives null.
    Object dnErrorFromException(const Object& exception);
    /// DNErrorFromException(null).
    Object dnErrorFromNull();
    int32_t errorCode(const Object& dnError);
    Text errorMessage(const Object& dnError);
    std::string errorText(const Object& dnError);
    /// The carrier chain of a DNError, outermost first.
    std::vector<Carrier> carriers(const Object& dnError);
    /// DetailedMessage and ToString of the DNError's carrier (empty without one).
    std::string detailedMessage(const Object& dnError);
    std::string carrierText(const Object& dnError);
    /// A new DNError(code, message), or DNError(code, message, inner) when inner is not null.
    Object newError(int32_t code, const Text& message, const Object& inner = Object());
    /// DNError.ExtractErrorMsg: the code; the text goes into the host string handle at errMsg
    /// (which may be null) through the host runtime, which must be loaded in the process.
    int32_t extractErrorMsg(const Object& dnError, gorix::LStrHandle* errMsg);

    // DNObjUtils. Each block goes back to its own family's release.
    /// Zero-filled C-runtime block; Malloc and Calloc.
    void* malloc(uint32_t size);
    void* calloc(uint32_t size);
    void free(void* block);
    /// Zero-filled global-heap block.
    void* hAlloc(uint32_t size);
    void hFree(void* block);
    /// NUL-terminated single-byte (UTF-8) text; null for a null text.
    char* toAnsiString(const Text& text);
    /// Same, for a managed string the host holds (null Object: null).
    char* toAnsiString(const Object& text);
    void freeAnsiString(char* text);
    /// Length-prefixed UTF-16 text; null for a null text.
    char16_t* toBSTR(const Text& text);
    void freeBSTR(char16_t* bstr);
    /// Two lower-case hexadecimal digits per byte; "null" for a null (nullopt) or empty array.
    std::string bytesToHexString(const std::optional<std::vector<uint8_t>>& bytes);

    // Generic calls, for hosts (and tests) that need a managed value the bridge does not hand out.
    /// Static method by assembly display name (or file path), full type name, method name and arity.
    Object callStatic(const std::string& assembly, const std::string& type, const std::string& method,
                      const std::vector<Arg>& args = {});
    /// Instance method of the object's own class (or a base class) by name and arity.
    Object call(const Object& self, const std::string& method, const std::vector<Arg>& args = {});
    Object string(const std::string& text);

private:
    Runtime() = default;
};

/// Live blocks of the bridge's four native memory families.
struct LiveBlocks {
    int64_t cRuntime = 0;     ///< C-runtime blocks (records, lists, arrays)
    int64_t ansiStrings = 0;  ///< catalogue strings
    int64_t globalHeap = 0;   ///< global-heap blocks
    int64_t bstrs = 0;        ///< BSTRs
    bool operator==(const LiveBlocks& o) const noexcept {
        return cRuntime == o.cRuntime && ansiStrings == o.ansiStrings && globalHeap == o.globalHeap && bstrs == o.bstrs;
    }
    bool operator!=(const LiveBlocks& o) const noexcept { return !(*this == o); }
};

/// The reflection catalogue as the host's browsers use it: DNObjUtils' type information and
/// DNReflect's listings, in the default domain. Every record, list and text comes from the bridge
/// and goes back through its matching free call, never through free(). Runtime::start() first.
class GXHOST_API Catalogue {
public:
    /// Blocks of each family the bridge has handed out and not taken back.
    static LiveBlocks liveBlocks();

    /// A System.Type by name (Type.GetType with throwOnError: assembly-qualified, or of the core library).
    static Object type(const std::string& name);
    /// The type of that full name in an assembly loaded by display name (and path, when given).
    static Object type(const std::string& assemblyName, const Text& assemblyPath, const std::string& typeName);
    /// An assembly loaded by display name (and path); a failed load throws.
    static Object assembly(const std::string& assemblyName, const Text& assemblyPath = std::nullopt);

    /// DNObjUtils.FillTypeInfo: fills the caller's record; emptied again when it fails.
    static void fillTypeInfo(const Object& type, gorix::GXTypeInfo* record);
    /// DNObjUtils.FreeTypeInfo.
    static void freeTypeInfo(gorix::GXTypeInfo* record);
    /// DNReflect.FreeTypeInfo, the catalogue's entry point for the same.
    static void reflectFreeTypeInfo(gorix::GXTypeInfo* record);

    /// DNReflect.ListGACAssemblies: the cache's distinct assemblies and the core library, unordered.
    static gorix::GXAssemblyList* listGACAssemblies();
    /// DNReflect.FreeAssemblyList: frees *list and sets it to null.
    static void freeAssemblyList(gorix::GXAssemblyList** list);
    /// DNReflect.GetAssembly: fills the caller's record.
    static void getAssembly(const Object& assembly, gorix::GXAssembly* record);
    /// DNReflect.FreeAssembly.
    static void freeAssembly(gorix::GXAssembly* record);
    /// GlobalAssemblyCache.GetAssemblyEnumerator: the managed enumerator (a runtime-callable wrapper).
    static Object assemblyEnumerator();

    /// DNReflect.ListNameSpaces into the caller's record.
    static void listNameSpaces(const Object& assembly, int32_t flags, gorix::GXAssemblyInfo* info);
    /// DNReflect.FreeNamespaceArray.
    static void freeNamespaceArray(gorix::GXNamespaceInfo** block, int32_t count);
    /// DNReflect.GetClassInfoForType into the caller's record.
    static void getClassInfoForType(const Object& type, gorix::GXClassInfo* record);
    /// DNReflect.FreeClassInfo.
    static void freeClassInfo(gorix::GXClassInfo* record);

    /// DNReflect.ListMethodsInClass: *variable receives the new list before it is filled (so it is
    /// set, and must be freed, also when the call throws); methods false lists constructors.
    static void listMethodsInClass(const Object& type, gorix::GXMethList** variable, bool methods);
    /// DNReflect.GetMethodsOrConstrsInClass into a zero-filled list block from malloc().
    static void getMethodsOrConstrsInClass(const Object& type, gorix::GXMethList* list, bool methods);
    /// DNReflect.FreeMethodList.
    static void freeMethodList(gorix::GXMethList* list);
    /// DNReflect.ListPropsInClass, GetPropertiesInClass and FreePropertyList, likewise.
    static void listPropsInClass(const Object& type, gorix::GXPropList** variable);
    static void getPropertiesInClass(const Object& type, gorix::GXPropList* list);
    static void freePropertyList(gorix::GXPropList* list);
    /// DNReflect.ListEventsInClass, GetEventsInClass and FreeEventList, likewise.
    static void listEventsInClass(const Object& type, gorix::GXEventList** variable);
    static void getEventsInClass(const Object& type, gorix::GXEventList* list);
    static void freeEventList(gorix::GXEventList* list);
};

}  // namespace gxhost
