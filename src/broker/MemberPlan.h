// What one cached member look-up resolved, in the form the direct call path reads.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>
#include <mono/metadata/object.h>

namespace broker {

/// How one argument reaches a planned method without the binder.
struct ArgumentFit {
    enum class Pass : uint8_t {
        Reference,  ///< a reference parameter: the object itself (null fits)
        Value,      ///< a value-type parameter: the unboxed data of a box of exactly that class
        Array,      ///< by reference or nullable: through an argument array, as reflection passes it
    };
    Pass pass;
    MonoClass* klass;  ///< the parameter's class (the referred class for a by-reference one)
    bool anyObject;    ///< the parameter is System.Object: every argument fits
};

/// How a call's arguments become the chosen method's: as they are, with the remaining optional
/// parameters left to their defaults, or with the trailing ones packed into the params array.
struct ArgumentFill {
    enum class Kind : uint8_t { None, Defaults, Params };
    Kind kind = Kind::None;
    uint32_t parameters = 0;      ///< the method's parameter count
    MonoClass* element = nullptr; ///< params: the array's element class
};

/// A look-up's answer for calls of one key in one domain. Made once by the call that looked it up,
/// then shared by the cache and by the threads that use it; never changed but for the registration
/// stamp. Runtime pointers in it stay valid as long as the domain it was made in.
struct MemberPlan {
    enum class Call : uint8_t {
        None,    ///< no direct call: the cached reflection objects serve every call
        Method,  ///< the runtime method, called as MethodInfo.Invoke calls it
        Getter,  ///< a property's get accessor, called as PropertyInfo.GetValue calls it
        Field,   ///< an instance field, read as FieldInfo.GetValue reads it
    };

    // What the answer depends on.
    std::string key;                ///< the MemberKey bytes
    uint64_t hash = 0;              ///< their hash
    uint64_t loads = 0;             ///< the assembly loads counted when the look-up was made
    uint64_t changes = 0;           ///< the path registry's changes counted then
    bool registryDependent = false; ///< the look-up consulted the path registry (a load fell back to it)
    bool registers = false;         ///< the look-up registered the call's assembly path
    bool asciiName = true;          ///< the assembly name is ASCII, so its registry key differs between
                                    ///< cultures only in the lower case of 'I'
    bool capitalI = false;          ///< the name has an 'I'
    char16_t lowerI = u'i';         ///< the lower case of 'I' in the culture of the look-up
    /// The registry's change count at which it last held what this call registers.
    mutable std::atomic<uint64_t> registeredAt{0};

    ArgumentFill fill;              ///< how the arguments reach the method (a filled call takes reflection)

    // The direct call, for a target of the key's class.
    Call call = Call::None;
    MonoMethod* callee = nullptr;   ///< method or getter: the override the key's class runs
    bool unboxReceiver = false;     ///< the callee belongs to a value type and takes the unboxed target
    bool wrapsEverything = false;   ///< every failure of the callee is wrapped (getters)
    std::vector<ArgumentFit> arguments;
    uint32_t fieldOffset = 0;       ///< field: offset in the object
    MonoClass* fieldClass = nullptr;
    bool fieldIsReference = false;
    MonoVTable* fieldBox = nullptr; ///< a primitive or enum field: the domain's vtable of its boxes
    uint32_t fieldSize = 0;         ///< and the size of its value
    MonoVTable* objectArray = nullptr;  ///< method: the domain's vtable of object[], for argument arrays
    bool targetIsControl = false;   ///< the key's class implements ISynchronizeInvoke
    bool plainHash = false;         ///< the key's class hashes with Object.GetHashCode
};

}  // namespace broker
