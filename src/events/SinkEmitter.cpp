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
    // Checked before any read, because mono_field_static_get_value copies the whole struct into
    // the 16-byte buffer without knowing the buffer's size.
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
        MonoClassField* field = mono_class_get_field_from_name(opCodes, kOpNames[i]);
        if (!field)
            throw std::logic_error(std::string("field not found: OpCodes::") + kOpNames[i]);
        mono_field_static_get_value(vtable, field, table.values[i].bytes);
    }
    // Ret and Pop are different instructions, so equal bytes mean the static fields were not
    // filled. Failing here keeps such a table from being used to write a sink.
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

// True for System.Object itself and not for classes derived from it. A cast to it would check
// nothing, so the body leaves that cast out.
bool isObjectType(MonoObject* type) {
    return mono_type_get_type(clr::monoTypeOf(type)) == MONO_TYPE_OBJECT;
}
}  // namespace

// Works in a fixed order: look-ups, definitions, locals, body, completion. The kinds of the
// parameters are settled here, once, so the emitted IL does not test them; its one branch is for a
// null result.
MonoObject* SinkEmitter::generate(MonoObject* module, MonoString* typeName, MonoString* methodName,
                                  MonoArray* parameterTypes, MonoObject* returnType, const CallbackInfo& info) {
    const Api& api = g_api;
    MonoObject* handlerType = clr::typeObject(CallbackHandler::managedClass());
    MonoObject* typeType = clr::typeObject(api.type);
    MonoObject* intArrayType = clr::typeObject(mono_array_class_get(mono_get_int32_class(), 1));
    MonoObject* objectArrayType = clr::typeObject(mono_array_class_get(mono_get_object_class(), 1));

    // The three look-ups, before anything is defined in the module.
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

    // The type, its method and the method's locals.
    int32_t typeAttributes = kPublicType;
    void* defineTypeArgs[] = {typeName, &typeAttributes};
    MonoObject* typeBuilder = api.defineType.invokeVirtual(module, defineTypeArgs);
    int32_t methodAttributes = kPublicStaticMethod;
    void* defineMethodArgs[] = {methodName, &methodAttributes, returnType, parameterTypes};
    MonoObject* methodBuilder = api.defineMethod.invokeVirtual(typeBuilder, defineMethodArgs);
    // The body never stores into defaultResult and relies on it being zero; this setting is what
    // makes the runtime clear the locals on entry.
    MonoBoolean initLocals = true;
    void* initLocalsArgs[] = {&initLocals};
    api.setInitLocals.invokeVirtual(methodBuilder, initLocalsArgs);
    const IlWriter il(api.getILGenerator.invokeVirtual(methodBuilder));

    const bool returns = CallbackHandler::isNotVoid(returnType);
    // Declaration order fixes the slots: callback array 0, arguments 1, handler 2, and only for a
    // returning sink result type 3 and default 4.
    MonoObject* callbackArray = il.declareLocal(intArrayType);
    MonoObject* arguments = il.declareLocal(objectArrayType);
    MonoObject* handler = il.declareLocal(handlerType);
    MonoObject* resultType = returns ? il.declareLocal(typeType) : nullptr;
    MonoObject* defaultResult = returns ? il.declareLocal(returnType) : nullptr;

    const size_t count = clr::length(parameterTypes);
    std::vector<Parameter> parameters;
    parameters.reserve(count);
    // For a "ref int" parameter the declared type is Int32&: byRef is true, type becomes Int32 and
    // valueType is true. The value-type question goes to the element type, since a by-reference
    // type itself answers no.
    for (size_t k = 0; k < count; ++k) {
        MonoObject* declared = clr::element(parameterTypes, k);
        const bool byRef = flag(api.isByRef, declared);
        MonoObject* type = byRef ? api.elementType.invokeVirtual(declared) : declared;
        parameters.push_back(Parameter{byRef, type, flag(api.isValueType, type)});
    }

    // 1-2: the callback array with the registration's constants.
    const std::array<int32_t, 5> constants = info.asArray();
    // Five slots, one for each constant of the registration. The values are written into the IL
    // itself, so the sink needs no state of its own when the event fires.
    il.op(Op::Ldc_I4, static_cast<int32_t>(constants.size()));
    il.type(Op::Newarr, clr::typeObject(mono_get_int32_class()));
    il.local(Op::Stloc, callbackArray);
    il.local(Op::Ldloc, callbackArray);
    il.method(Op::Call, initialize);
    // Each turn pushes array, index and value, the order Stelem_I4 expects, and that instruction
    // takes all three off, leaving the stack empty for the next turn.
    for (size_t i = 0; i < constants.size(); ++i) {
        il.local(Op::Ldloc, callbackArray);
        il.op(Op::Ldc_I4, static_cast<int32_t>(i));
        il.op(Op::Ldc_I4, constants[i]);
        il.op(Op::Stelem_I4);
    }
    // 3-4: the arguments, the value behind a by-reference one, value types boxed.
    il.op(Op::Ldc_I4, static_cast<int32_t>(count));
    il.type(Op::Newarr, clr::typeObject(mono_get_object_class()));
    il.local(Op::Stloc, arguments);
    for (size_t k = 0; k < count; ++k) {
        const Parameter& p = parameters[k];
        il.local(Op::Ldloc, arguments);
        il.op(Op::Ldc_I4, static_cast<int32_t>(k));
        // The method is static, so there is no hidden first argument and parameter k is argument
        // k.
        il.arg(Op::Ldarg, static_cast<int16_t>(k));
        // The stack holds an address for a by-reference argument, so the value is read through it
        // first; boxing comes second, as it needs the value. For (object sender, ref int n) with n
        // = 7, arguments[0] is sender and arguments[1] a boxed 7, a copy whose slot is written
        // back to n in step 7.
        if (p.byRef)
            il.type(Op::Ldobj, p.type);
        if (p.valueType)
            il.type(Op::Box, p.type);
        il.op(Op::Stelem_Ref);
    }
    // 5: the return type.
    if (returns) {
        il.type(Op::Ldtoken, returnType);
        il.method(Op::Call, getTypeFromHandle);
        il.local(Op::Stloc, resultType);
    }
    // 6: a new CallbackHandler delivers the event; its result stays on the stack.
    il.constructor(Op::Newobj, constructor);
    il.local(Op::Stloc, handler);
    // Pushed in call order: the receiver, then CallGorix's three arguments. A void sink passes
    // null as the type.
    il.local(Op::Ldloc, handler);
    il.local(Op::Ldloc, callbackArray);
    il.local(Op::Ldloc, arguments);
    if (returns)
        il.local(Op::Ldloc, resultType);
    else
        il.op(Op::Ldnull);
    il.virtualCall(callGorix);
    // 7: by-reference arguments receive their elements back.
    for (size_t k = 0; k < count; ++k) {
        const Parameter& p = parameters[k];
        if (!p.byRef)
            continue;
        // The address goes below the value, as Stobj and Stind_Ref take the value from the top and
        // the address beneath it. Each turn removes all it pushes, so the result of CallGorix
        // stays untouched under it.
        il.arg(Op::Ldarg, static_cast<int16_t>(k));
        il.local(Op::Ldloc, arguments);
        il.op(Op::Ldc_I4, static_cast<int32_t>(k));
        il.op(Op::Ldelem_Ref);
        if (p.valueType) {
            // Unbox gives the address of the data in the box and Ldobj loads the value from there.
            // For an ordinary value type a null element raises NullReferenceException, and a box
            // of an unfitting type InvalidCastException.
            il.type(Op::Unbox, p.type);
            il.type(Op::Ldobj, p.type);
            il.type(Op::Stobj, p.type);
        } else {
            // Castclass lets null through, so a by-reference argument of a class type can be set
            // to null; an object of an unrelated class raises InvalidCastException.
            if (!isObjectType(p.type))
                il.type(Op::Castclass, p.type);
            il.op(Op::Stind_Ref);
        }
    }
    // 8-9: the result: dropped, unboxed (the local's zero value for null), passed or cast.
    if (!returns) {
        // A void method has to return with an empty stack, and CallGorix leaves a value even then.
        il.op(Op::Pop);
    } else if (flag(api.isValueType, returnType)) {
        const Label isNull = il.defineLabel();
        const Label done = il.defineLabel();
        // Brfalse consumes what it tests, so the copy is tested and the original kept. A boxed 5
        // goes on to Unbox and Ldobj and leaves 5; null jumps to isNull, is popped, and the zero
        // from defaultResult takes its place. Both paths reach done with one value of the return
        // type, as IL requires where paths meet.
        il.op(Op::Dup);
        il.branch(Op::Brfalse, isNull);
        il.type(Op::Unbox, returnType);
        il.type(Op::Ldobj, returnType);
        il.branch(Op::Br, done);
        il.mark(isNull);
        il.op(Op::Pop);
        il.local(Op::Ldloc, defaultResult);
        il.mark(done);
    } else if (!isObjectType(returnType)) {
        // Null passes the cast as well, so a sink for a reference type may return null. For
        // System.Object no instruction is needed.
        il.type(Op::Castclass, returnType);
    }
    il.op(Op::Ret);
    // Until CreateType has run, the type cannot be used; afterwards its method can no longer be
    // changed.
    return api.createType.invokeVirtual(typeBuilder);
}

}  // namespace events
