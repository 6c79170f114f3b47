// SinkEmitter: the sink's look-ups, its type and method, its locals and its body, instruction by instruction.
#include "events/SinkEmitter.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/Method.h"
#include "clr/StaticField.h"
#include "clr/Strings.h"
#include "errors/DNError.h"
#include "events/CallbackHandler.h"

namespace events {

namespace {

MonoClass* emitClass(const char* name) {
    return clr::corlibClass("System.Reflection.Emit", name);
}

/// The instructions a sink uses, by their names among the platform's OpCodes fields.
enum class Op : size_t {
    Ldc_I4, Newarr, Stloc, Ldloc, Call, Callvirt, Stelem_I4, Stelem_Ref, Ldelem_Ref, Ldarg, Ldobj, Stobj,
    Box, Unbox, Castclass, Stind_Ref, Ldtoken, Newobj, Ldnull, Dup, Brfalse, Br, Pop, Ret, Count
};
// Each name sits at the index of its Op value, so a new instruction goes into both lists at the
// same place. The assertion below compares only the counts; two swapped names would pass it and
// emit the wrong instruction.
constexpr const char* kOpNames[] = {
    "Ldc_I4", "Newarr", "Stloc", "Ldloc", "Call", "Callvirt", "Stelem_I4", "Stelem_Ref", "Ldelem_Ref", "Ldarg",
    "Ldobj", "Stobj", "Box", "Unbox", "Castclass", "Stind_Ref", "Ldtoken", "Newobj", "Ldnull", "Dup", "Brfalse",
    "Br", "Pop", "Ret"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == static_cast<size_t>(Op::Count), "one name per instruction");

/// The value of one OpCode (a small struct of bytes, passed to Emit by address).
struct OpCodeValue {
    // Zeroed in full, so the bytes past a smaller OpCode stay equal in all entries and the
    // whole-buffer comparison in readOpCodes sees only real differences.
    alignas(8) uint8_t bytes[16] = {};
};

/// The OpCodes values, read once from the platform's static fields (the same in every domain).
struct OpCodeTable {
    std::array<OpCodeValue, static_cast<size_t>(Op::Count)> values;
    const OpCodeValue& operator[](Op op) const { return values[static_cast<size_t>(op)]; }
};

OpCodeTable readOpCodes() {
    MonoClass* opCode = emitClass("OpCode");
    if (mono_class_value_size(opCode, nullptr) > static_cast<int32_t>(sizeof(OpCodeValue::bytes)))
        throw std::logic_error("System.Reflection.Emit.OpCode is larger than the engine expects");
    MonoClass* opCodes = emitClass("OpCodes");
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), opCodes);
    if (!vtable)
        throw std::logic_error("System.Reflection.Emit.OpCodes has no static data");
    // The fields are set by the class's static constructor, which reading them does not run.
    mono_runtime_class_init(vtable);
    OpCodeTable table;
    for (size_t i = 0; i < table.values.size(); ++i) {
        clr::StaticField(opCodes, kOpNames[i]).read(vtable, table.values[i].bytes);
    }
    if (std::memcmp(table[Op::Ret].bytes, table[Op::Pop].bytes, sizeof(OpCodeValue::bytes)) == 0)
        throw std::logic_error("System.Reflection.Emit.OpCodes read as nothing");
    return table;
}

const clr::Bound<OpCodeTable> g_ops(readOpCodes);

/// The platform's members that generation calls.
struct Api {
    // type and ilGenerator come before the methods whose initialisers use them. Each Emit overload
    // below encodes its own kind of operand, so the signature has to fit the instruction: Ldc_I4
    // takes the 32-bit one, Ldarg the 16-bit one.
    MonoClass* type = clr::corlibClass("System", "Type");
    MonoClass* ilGenerator = emitClass("ILGenerator");
    clr::Method getConstructor{type, "GetConstructor(System.Type[])"};
    clr::Method getMethod{type, "GetMethod(string,System.Type[])"};
    clr::Method isByRef{type, "get_IsByRef()"};
    clr::Method elementType{type, "GetElementType()"};
    clr::Method isValueType{type, "get_IsValueType()"};
    clr::Method isPublic{clr::corlibClass("System.Reflection", "MethodBase"), "get_IsPublic()"};
    clr::Method getTypeFromHandle{type, "GetTypeFromHandle(System.RuntimeTypeHandle)"};
    MonoClass* array = clr::corlibClass("System", "Array");
    clr::Method defineType{emitClass("ModuleBuilder"), "DefineType(string,System.Reflection.TypeAttributes)"};
    clr::Method defineMethod{emitClass("TypeBuilder"),
                             "DefineMethod(string,System.Reflection.MethodAttributes,System.Type,System.Type[])"};
    clr::Method createType{emitClass("TypeBuilder"), "CreateType()"};
    clr::Method setInitLocals{emitClass("MethodBuilder"), "set_InitLocals(bool)"};
    clr::Method getILGenerator{emitClass("MethodBuilder"), "GetILGenerator()"};
    clr::Method declareLocal{ilGenerator, "DeclareLocal(System.Type)"};
    clr::Method defineLabel{ilGenerator, "DefineLabel()"};
    clr::Method markLabel{ilGenerator, "MarkLabel(System.Reflection.Emit.Label)"};
    clr::Method emit{ilGenerator, "Emit(System.Reflection.Emit.OpCode)"};
    clr::Method emitInt{ilGenerator, "Emit(System.Reflection.Emit.OpCode,int)"};
    clr::Method emitShort{ilGenerator, "Emit(System.Reflection.Emit.OpCode,int16)"};
    clr::Method emitType{ilGenerator, "Emit(System.Reflection.Emit.OpCode,System.Type)"};
    clr::Method emitMethod{ilGenerator, "Emit(System.Reflection.Emit.OpCode,System.Reflection.MethodInfo)"};
    clr::Method emitConstructor{ilGenerator, "Emit(System.Reflection.Emit.OpCode,System.Reflection.ConstructorInfo)"};
    clr::Method emitLocal{ilGenerator, "Emit(System.Reflection.Emit.OpCode,System.Reflection.Emit.LocalBuilder)"};
    clr::Method emitLabel{ilGenerator, "Emit(System.Reflection.Emit.OpCode,System.Reflection.Emit.Label)"};
    clr::Method emitCall{ilGenerator, "EmitCall(System.Reflection.Emit.OpCode,System.Reflection.MethodInfo,System.Type[])"};
};

const clr::Bound<Api> g_api([] { return Api{}; });

// TypeAttributes.Public; MethodAttributes.Public | MethodAttributes.Static.
constexpr int32_t kPublicType = 0x1;
constexpr int32_t kPublicStaticMethod = 0x6 | 0x10;

bool flag(const clr::Method& m, MonoObject* self) {
    return clr::unbox<MonoBoolean>(m.invokeVirtual(self)) != 0;
}

// An empty list gives an array of length zero, which GetConstructor and GetMethod read as "no
// parameters"; they reject null in that place.
MonoArray* typeArray(std::initializer_list<MonoObject*> types) {
    MonoArray* array = mono_array_new(mono_domain_get(), g_api->type, types.size());
    size_t i = 0;
    for (MonoObject* t : types)
        mono_array_setref(array, i++, t);
    return array;
}

/// A branch target of the method being written (a boxed Label, kept on the stack).
struct Label {
    MonoObject* boxed;
};

/// The ILGenerator of the sink method, one call per instruction.
class IlWriter {
public:
    explicit IlWriter(MonoObject* generator) : m_il(generator), m_api(g_api), m_ops(g_ops) {}

    MonoObject* declareLocal(MonoObject* type) const {
        void* args[] = {type};
        return m_api.declareLocal.invoke(m_il, args);
    }
    Label defineLabel() const { return Label{m_api.defineLabel.invoke(m_il)}; }
    void mark(Label label) const {
        void* args[] = {mono_object_unbox(label.boxed)};
        m_api.markLabel.invoke(m_il, args);
    }

    // Emit(OpCode) has one parameter, so the runtime reads only the first entry of the argument
    // array and the null operand is ignored.
    void op(Op op) const { call(m_api.emit, op, nullptr); }
    void op(Op op, int32_t value) const { call(m_api.emitInt, op, &value); }
    /// An argument index (Ldarg takes a 16-bit operand).
    void arg(Op op, int16_t index) const { call(m_api.emitShort, op, &index); }
    void type(Op op, MonoObject* type) const { call(m_api.emitType, op, type); }
    void method(Op op, MonoObject* method) const { call(m_api.emitMethod, op, method); }
    void constructor(Op op, MonoObject* constructor) const { call(m_api.emitConstructor, op, constructor); }
    /// A local by its LocalBuilder; the platform picks the short form of the instruction.
    void local(Op op, MonoObject* local) const { call(m_api.emitLocal, op, local); }
    void branch(Op op, Label label) const { call(m_api.emitLabel, op, mono_object_unbox(label.boxed)); }
    void virtualCall(MonoObject* method) const {
        void* args[] = {opCode(Op::Callvirt), method, nullptr};
        m_api.emitCall.invoke(m_il, args);
    }

private:
    void* opCode(Op op) const { return const_cast<uint8_t*>(m_ops[op].bytes); }
    void call(const clr::Method& emit, Op op, void* operand) const {
        void* args[] = {opCode(op), operand};
        emit.invoke(m_il, args);
    }

    MonoObject* m_il;
    const Api& m_api;
    const OpCodeTable& m_ops;
};

/// What the body needs to know of one parameter.
struct Parameter {
    bool byRef;
    MonoObject* type;  ///< the element type of a by-reference parameter
    bool valueType;
};

bool isObjectType(MonoObject* type) {
    return mono_type_get_type(clr::monoTypeOf(type)) == MONO_TYPE_OBJECT;
}

/// The members of the platform and of CallbackHandler that a sink's body calls.
struct Callees {
    MonoObject* constructor;        ///< CallbackHandler's public parameterless constructor
    MonoObject* callGorix;          ///< CallbackHandler.CallGorix(int[], object[], Type)
    MonoObject* initialize;         ///< Array.Initialize()
    MonoObject* getTypeFromHandle;  ///< Type.GetTypeFromHandle(RuntimeTypeHandle)
};

/// The three look-ups that can refuse generation, made before anything is defined in the module.
Callees lookUpCallees(MonoObject* handlerType, MonoObject* intArrayType, MonoObject* objectArrayType,
                      MonoObject* typeType) {
    const Api& api = g_api;
    void* noTypes[] = {typeArray({})};
    MonoObject* constructor = api.getConstructor.invokeVirtual(handlerType, noTypes);
    if (!constructor || !flag(api.isPublic, constructor))
        throw errors::DNError(errors::SinkGeneration);
    void* callGorixArgs[] = {clr::newString("CallGorix"), typeArray({intArrayType, objectArrayType, typeType})};
    MonoObject* callGorix = api.getMethod.invokeVirtual(handlerType, callGorixArgs);
    if (!callGorix)
        throw errors::DNError(errors::SinkGeneration);
    void* initializeArgs[] = {clr::newString("Initialize"), typeArray({})};
    MonoObject* initialize = api.getMethod.invokeVirtual(clr::typeObject(api.array), initializeArgs);
    if (!initialize)
        throw errors::DNError(errors::SinkGeneration);
    MonoObject* getTypeFromHandle =
        reinterpret_cast<MonoObject*>(mono_method_get_object(mono_domain_get(), api.getTypeFromHandle.get(), nullptr));
    return Callees{constructor, callGorix, initialize, getTypeFromHandle};
}

/// The public type and its public static method of the given signature; the method's builder.
MonoObject* defineSinkMethod(MonoObject* module, MonoString* typeName, MonoString* methodName,
                             MonoObject* returnType, MonoArray* parameterTypes, MonoObject** typeBuilder) {
    const Api& api = g_api;
    int32_t typeAttributes = kPublicType;
    void* defineTypeArgs[] = {typeName, &typeAttributes};
    *typeBuilder = api.defineType.invokeVirtual(module, defineTypeArgs);
    int32_t methodAttributes = kPublicStaticMethod;
    void* defineMethodArgs[] = {methodName, &methodAttributes, returnType, parameterTypes};
    MonoObject* methodBuilder = api.defineMethod.invokeVirtual(*typeBuilder, defineMethodArgs);
    // The default result of a value type is read from a local, which must start zeroed.
    MonoBoolean initLocals = true;
    void* initLocalsArgs[] = {&initLocals};
    api.setInitLocals.invokeVirtual(methodBuilder, initLocalsArgs);
    return methodBuilder;
}

/// What the body needs to know of each declared parameter.
std::vector<Parameter> describeParameters(MonoArray* parameterTypes) {
    const Api& api = g_api;
    const size_t count = clr::length(parameterTypes);
    std::vector<Parameter> parameters;
    parameters.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        MonoObject* declared = clr::element(parameterTypes, k);
        const bool byRef = flag(api.isByRef, declared);
        MonoObject* type = byRef ? api.elementType.invokeVirtual(declared) : declared;
        parameters.push_back(Parameter{byRef, type, flag(api.isValueType, type)});
    }
    return parameters;
}

/// The body of one sink method, written as named steps in the order they run.
class SinkBody {
public:
    /// first: the argument that holds the first value (1 when argument 0 is the callback array).
    SinkBody(const IlWriter& il, const Callees& callees, MonoObject* handlerType, MonoObject* returnType,
             std::vector<Parameter> parameters, int16_t first)
        : m_il(il), m_callees(callees), m_handlerType(handlerType), m_returnType(returnType),
          m_returns(CallbackHandler::isNotVoid(returnType)), m_parameters(std::move(parameters)), m_first(first) {}

    /// An event sink's body: its registration's constants built in.
    void write(const CallbackInfo& info) {
        declareLocals();
        fillCallbackArray(info);
        writeDelivery();
    }
    /// A delegate sink's body: the callback array is argument 0, which the delegate is closed over.
    void writeShared() {
        declareLocals();
        takeCallbackArray();
        writeDelivery();
    }

private:
    void writeDelivery() {
        packArguments();
        if (m_returns)
            keepReturnType();
        deliver();
        writeBackArguments();
        returnResult();
    }

    /// The callback array, the argument array and the handler; for a result, its type and a zeroed value.
    void declareLocals() {
        MonoObject* intArrayType = clr::typeObject(mono_array_class_get(mono_get_int32_class(), 1));
        MonoObject* objectArrayType = clr::typeObject(mono_array_class_get(mono_get_object_class(), 1));
        m_callbackArray = m_il.declareLocal(intArrayType);
        m_arguments = m_il.declareLocal(objectArrayType);
        m_handler = m_il.declareLocal(m_handlerType);
        if (m_returns) {
            m_resultType = m_il.declareLocal(clr::typeObject(g_api->type));
            m_defaultResult = m_il.declareLocal(m_returnType);
        }
    }

    /// The registration's five constants, built into the body, stored in a new int array.
    void fillCallbackArray(const CallbackInfo& info) {
        const std::array<int32_t, 5> constants = info.asArray();
        m_il.op(Op::Ldc_I4, static_cast<int32_t>(constants.size()));
        m_il.type(Op::Newarr, clr::typeObject(mono_get_int32_class()));
        m_il.local(Op::Stloc, m_callbackArray);
        m_il.local(Op::Ldloc, m_callbackArray);
        m_il.method(Op::Call, m_callees.initialize);
        for (size_t i = 0; i < constants.size(); ++i) {
            m_il.local(Op::Ldloc, m_callbackArray);
            m_il.op(Op::Ldc_I4, static_cast<int32_t>(i));
            m_il.op(Op::Ldc_I4, constants[i]);
            m_il.op(Op::Stelem_I4);
        }
    }

    /// The callback array the delegate carries, from argument 0.
    void takeCallbackArray() {
        m_il.arg(Op::Ldarg, 0);
        m_il.local(Op::Stloc, m_callbackArray);
    }

    /// Every argument into a new object array: the value behind a by-reference one, value types boxed.
    void packArguments() {
        m_il.op(Op::Ldc_I4, static_cast<int32_t>(m_parameters.size()));
        m_il.type(Op::Newarr, clr::typeObject(mono_get_object_class()));
        m_il.local(Op::Stloc, m_arguments);
        for (size_t k = 0; k < m_parameters.size(); ++k) {
            const Parameter& p = m_parameters[k];
            m_il.local(Op::Ldloc, m_arguments);
            m_il.op(Op::Ldc_I4, static_cast<int32_t>(k));
            m_il.arg(Op::Ldarg, argument(k));
            if (p.byRef)
                m_il.type(Op::Ldobj, p.type);
            if (p.valueType)
                m_il.type(Op::Box, p.type);
            m_il.op(Op::Stelem_Ref);
        }
    }

    /// The return type as a Type object (ldtoken, GetTypeFromHandle), for the delivery to convert to.
    void keepReturnType() {
        m_il.type(Op::Ldtoken, m_returnType);
        m_il.method(Op::Call, m_callees.getTypeFromHandle);
        m_il.local(Op::Stloc, m_resultType);
    }

    /// A new CallbackHandler delivers the event: CallGorix(callbacks, arguments, return type or null).
    /// Its result stays on the stack for returnResult.
    void deliver() {
        m_il.constructor(Op::Newobj, m_callees.constructor);
        m_il.local(Op::Stloc, m_handler);
        m_il.local(Op::Ldloc, m_handler);
        m_il.local(Op::Ldloc, m_callbackArray);
        m_il.local(Op::Ldloc, m_arguments);
        if (m_returns)
            m_il.local(Op::Ldloc, m_resultType);
        else
            m_il.op(Op::Ldnull);
        m_il.virtualCall(m_callees.callGorix);
    }

    /// Each by-reference argument receives its array element, which the delivery may have replaced.
    void writeBackArguments() {
        for (size_t k = 0; k < m_parameters.size(); ++k) {
            const Parameter& p = m_parameters[k];
            if (!p.byRef)
                continue;
            m_il.arg(Op::Ldarg, argument(k));
            m_il.local(Op::Ldloc, m_arguments);
            m_il.op(Op::Ldc_I4, static_cast<int32_t>(k));
            m_il.op(Op::Ldelem_Ref);
            if (p.valueType) {
                m_il.type(Op::Unbox, p.type);
                m_il.type(Op::Ldobj, p.type);
                m_il.type(Op::Stobj, p.type);
            } else {
                if (!isObjectType(p.type))
                    m_il.type(Op::Castclass, p.type);
                m_il.op(Op::Stind_Ref);
            }
        }
    }

    /// CallGorix's result: dropped for void; for a value type unboxed, or the zeroed local when the
    /// delivery gave null; for a reference type passed on, cast unless it is object.
    void returnResult() {
        if (!m_returns) {
            m_il.op(Op::Pop);
        } else if (flag(g_api->isValueType, m_returnType)) {
            const Label isNull = m_il.defineLabel();
            const Label done = m_il.defineLabel();
            m_il.op(Op::Dup);
            m_il.branch(Op::Brfalse, isNull);
            m_il.type(Op::Unbox, m_returnType);
            m_il.type(Op::Ldobj, m_returnType);
            m_il.branch(Op::Br, done);
            m_il.mark(isNull);
            m_il.op(Op::Pop);
            m_il.local(Op::Ldloc, m_defaultResult);
            m_il.mark(done);
        } else if (!isObjectType(m_returnType)) {
            m_il.type(Op::Castclass, m_returnType);
        }
        m_il.op(Op::Ret);
    }

    int16_t argument(size_t k) const { return static_cast<int16_t>(m_first + static_cast<int16_t>(k)); }

    const IlWriter& m_il;
    const Callees& m_callees;
    MonoObject* m_handlerType;
    MonoObject* m_returnType;
    bool m_returns;
    std::vector<Parameter> m_parameters;
    int16_t m_first;
    MonoObject* m_callbackArray = nullptr;
    MonoObject* m_arguments = nullptr;
    MonoObject* m_handler = nullptr;
    MonoObject* m_resultType = nullptr;
    MonoObject* m_defaultResult = nullptr;
};
}  // namespace

MonoObject* SinkEmitter::generate(MonoObject* module, MonoString* typeName, MonoString* methodName,
                                  MonoArray* parameterTypes, MonoObject* returnType, const CallbackInfo& info) {
    const Api& api = g_api;
    MonoObject* handlerType = clr::typeObject(CallbackHandler::managedClass());
    const Callees callees =
        lookUpCallees(handlerType, clr::typeObject(mono_array_class_get(mono_get_int32_class(), 1)),
                      clr::typeObject(mono_array_class_get(mono_get_object_class(), 1)), clr::typeObject(api.type));
    MonoObject* typeBuilder = nullptr;
    MonoObject* methodBuilder = defineSinkMethod(module, typeName, methodName, returnType, parameterTypes, &typeBuilder);
    const IlWriter il(api.getILGenerator.invokeVirtual(methodBuilder));
    SinkBody(il, callees, handlerType, returnType, describeParameters(parameterTypes), 0).write(info);
    return api.createType.invokeVirtual(typeBuilder);
}

MonoObject* SinkEmitter::generateShared(MonoObject* module, MonoString* typeName, MonoString* methodName,
                                        MonoArray* parameterTypes, MonoObject* returnType) {
    const Api& api = g_api;
    MonoObject* handlerType = clr::typeObject(CallbackHandler::managedClass());
    MonoObject* intArrayType = clr::typeObject(mono_array_class_get(mono_get_int32_class(), 1));
    const Callees callees = lookUpCallees(handlerType, intArrayType,
                                          clr::typeObject(mono_array_class_get(mono_get_object_class(), 1)),
                                          clr::typeObject(api.type));
    const size_t count = clr::length(parameterTypes);
    MonoArray* withCallbacks = mono_array_new(mono_domain_get(), api.type, count + 1);
    mono_array_setref(withCallbacks, 0, intArrayType);
    for (size_t k = 0; k < count; ++k)
        mono_array_setref(withCallbacks, k + 1, clr::element(parameterTypes, k));
    MonoObject* typeBuilder = nullptr;
    MonoObject* methodBuilder = defineSinkMethod(module, typeName, methodName, returnType, withCallbacks, &typeBuilder);
    const IlWriter il(api.getILGenerator.invokeVirtual(methodBuilder));
    SinkBody(il, callees, handlerType, returnType, describeParameters(parameterTypes), 1).writeShared();
    return api.createType.invokeVirtual(typeBuilder);
}

}  // namespace events
