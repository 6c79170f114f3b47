// gxhost's direct engine calls beside the managed DomainAgent methods: the same results and errors.
#include <gtest/gtest.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>
#include <functional>
#include "broker/BrokerTest.h"

namespace {

using gxhost::Id;
using test::agent;
using test::boxed;
using test::kStatic;

/// What a host sees of a call: its result's text, or its error's code and message.
struct Outcome {
    std::string result;
    int32_t code = 0;
    std::string message;
    bool operator==(const Outcome& o) const { return result == o.result && code == o.code && message == o.message; }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{result '" << o.result << "', code " << o.code << ", '" << o.message << "'}";
}

MonoClass* bridgeClass(const char* name) {
    MonoImage* bridge = mono_image_loaded("Korrand.Gorix");
    return bridge ? mono_class_from_name(bridge, "Korrand.Gorix", name) : nullptr;
}

std::string text(MonoString* s) {
    if (!s)
        return "";
    char* utf8 = mono_string_to_utf8(s);
    std::string copy(utf8);
    mono_free(utf8);
    return copy;
}

/// Calls a DomainAgent method on the default agent through the runtime, as managed code calls it; a
/// failure becomes its DNError's code and message, as gxhost reports it.
Outcome managed(const char* name, int argc, void** args) {
    gxhost::ManagedScope scope;
    MonoClass* agentClass = bridgeClass("DomainAgent");
    MonoMethod* method = mono_class_get_method_from_name(agentClass, name, argc);
    MonoObject* self = mono_gchandle_get_target(agent().object().handle());
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, self, args, &exception);
    Outcome outcome;
    if (!exception)
        return outcome;
    MonoClass* errorClass = bridgeClass("DNError");
    void* fromArgs[] = {exception};
    MonoObject* error = mono_runtime_invoke(mono_class_get_method_from_name(errorClass, "DNErrorFromException", 1),
                                            nullptr, fromArgs, nullptr);
    outcome.code = *static_cast<int32_t*>(mono_object_unbox(
        mono_runtime_invoke(mono_class_get_method_from_name(errorClass, "get_ErrorCode", 0), error, nullptr, nullptr)));
    outcome.message = text(reinterpret_cast<MonoString*>(
        mono_runtime_invoke(mono_class_get_method_from_name(errorClass, "get_Message", 0), error, nullptr, nullptr)));
    return outcome;
}

Outcome direct(const std::function<void()>& call) {
    Outcome outcome;
    try {
        call();
    } catch (const gxhost::Error& e) {
        outcome.code = e.code();
        outcome.message = e.hasText() ? e.message() : "";  // the text the bridge gave, as the managed side reads it
    }
    return outcome;
}

/// The text of the result slot's target, which is freed.
std::string taken(Id id) {
    if (!id)
        return "";
    std::string s = agent().getInstance(id).toString();
    agent().freeInstance(id);
    return s;
}

MonoString* managedText(const gxhost::Text& t) {
    return t ? mono_string_new(mono_domain_get(), t->c_str()) : nullptr;
}

struct MethodCase {
    const char* label;
    const char* method;
    std::vector<gxhost::Text> typeNames;
};

// A success, a managed exception of the method, a method that is not there, and one whose parameter
// type names a class of the bridge without its assembly (resolved with the bridge as the caller).
const MethodCase kMethodCases[] = {
    {"success", "Twice", {std::nullopt, "System.Int32"}},
    {"the method throws", "StaticFail", {std::nullopt}},
    {"no such method", "Twice", {std::nullopt, "System.String"}},
    {"a bridge type by its name alone", "Twice", {std::nullopt, "Korrand.Gorix.ObjectId"}},
};

TEST(DirectPath, InvokeMethodAnswersAsTheManagedMethod) {
    for (const MethodCase& c : kMethodCases) {
        SCOPED_TRACE(c.label);
        const size_t n = c.typeNames.size();
        std::vector<int32_t> flags(n, 0);
        auto arguments = [&] {
            std::vector<Id> ids(n, 0);
            for (size_t i = 1; i < n; ++i)
                ids[i] = boxed(21);
            return ids;
        };
        auto release = [&](std::vector<Id>& ids, Outcome& o) {
            o.result = taken(ids[0]);
            for (size_t i = 1; i < n; ++i)
                agent().freeInstance(ids[i]);
        };

        std::vector<Id> ids = arguments();
        Outcome viaSdk = direct([&] {
            agent().invokeMethod(kStatic, "Members", std::nullopt, "Members.Calc", 0, c.method, c.typeNames, flags, ids);
        });
        release(ids, viaSdk);

        ids = arguments();
        Outcome viaManaged;
        {
            gxhost::ManagedScope scope;
            MonoDomain* domain = mono_domain_get();
            MonoArray* names = mono_array_new(domain, mono_get_string_class(), n);
            for (size_t i = 0; i < n; ++i)
                mono_array_setref(names, i, managedText(c.typeNames[i]));
            MonoArray* flagArray = mono_array_new(domain, mono_get_int32_class(), n);
            MonoArray* idArray = mono_array_new(domain, bridgeClass("ObjectId"), n);
            for (size_t i = 0; i < n; ++i)
                *mono_array_addr(idArray, intptr_t, i) = ids[i];
            int32_t invokeType = kStatic;
            intptr_t target = 0;
            void* args[] = {&invokeType, managedText("Members"), nullptr, managedText("Members.Calc"), &target,
                            managedText(c.method), names, flagArray, &idArray};
            viaManaged = managed("InvokeMethod", 9, args);
            ids[0] = static_cast<Id>(*mono_array_addr(idArray, intptr_t, 0));
        }
        release(ids, viaManaged);
        EXPECT_EQ(viaSdk, viaManaged);
    }
    // The success case gave a result, and the failures an error.
    std::vector<Id> ids = {0, boxed(21)};
    agent().invokeMethod(kStatic, "Members", std::nullopt, "Members.Calc", 0, "Twice", kMethodCases[0].typeNames,
                         {0, 0}, ids);
    EXPECT_EQ(taken(ids[0]), "42");
    agent().freeInstance(ids[1]);
}

TEST(DirectPath, FreeInstanceRefusesAFreedIdentifierAsTheManagedMethod) {
    Id freed = boxed(5);
    agent().freeInstance(freed);
    Outcome viaSdk = direct([&] { agent().freeInstance(freed); });
    intptr_t value = freed;
    int32_t remove = 0;
    void* args[] = {&value, &remove};
    Outcome viaManaged = managed("FreeInstance", 2, args);
    EXPECT_NE(viaSdk.code, 0);
    EXPECT_EQ(viaSdk, viaManaged);
}

TEST(DirectPath, PropertyReadsAndFailuresMatchTheManagedMethod) {
    for (const char* property : {"StaticText", "NoSuchProperty"}) {
        SCOPED_TRACE(property);
        Id read = 0;
        Outcome viaSdk = direct([&] {
            read = agent().invokeProperty(kStatic, "Members", std::nullopt, "Members.Calc", 0, property,
                                          "System.String", true);
        });
        viaSdk.result = taken(read);
        intptr_t slot = 0;
        Outcome viaManaged;
        {
            gxhost::ManagedScope scope;
            int32_t invokeType = kStatic;
            intptr_t target = 0;
            MonoBoolean get = true;
            void* args[] = {&invokeType, managedText("Members"), nullptr, managedText("Members.Calc"), &target,
                            managedText(property), managedText("System.String"), &get, &slot};
            viaManaged = managed("InvokeProperty", 9, args);
        }
        viaManaged.result = taken(static_cast<Id>(slot));
        EXPECT_EQ(viaSdk, viaManaged);
    }
}

// gxhost finds an agent of the default domain at the address its handle pinned when the Agent was made,
// without asking the runtime: the object must stay there through collections, also one made just now
// (a new object starts in the nursery, which a collection empties by moving what survives).
TEST(DirectPath, AnAgentStaysWhereItsHandlePinnedIt) {
    for (int round = 0; round < 3; ++round) {
        gxhost::Agent fresh = test::runtime().newAgent();
        // Kept disguised: an address on this stack would pin the object by itself.
        constexpr uintptr_t kMask = 0x5A5A5A5A5A5A5A5A;
        const uintptr_t disguised = reinterpret_cast<uintptr_t>(fresh.object().pinnedTarget()) ^ kMask;
        ASSERT_NE(disguised, kMask);
        for (int collection = 0; collection < 3; ++collection) {
            {
                gxhost::ManagedScope scope;
                mono_gc_collect(collection == 2 ? mono_gc_max_generation() : 0);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(mono_gchandle_get_target(fresh.object().handle())) ^ kMask,
                          disguised);
            }
            const int32_t value = 40 + collection;
            Id id = boxed(value);
            EXPECT_EQ(fresh.getInstance(id).asInt32(), value);
            fresh.freeInstance(id);
        }
    }
}

}  // namespace
