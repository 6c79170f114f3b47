// gxhost::Runtime: typed calls of DNObjUtils and of DNError.ExtractErrorMsg.
#include "Bridge.h"

namespace gxhost {

using namespace detail;

namespace {
// Mono returns a pointer result boxed, so the unboxed address points at the payload, and one more
// read gives the pointer itself. The boxed object must not be null.
void* pointerOf(MonoObject* boxed) {
    return *static_cast<void**>(mono_object_unbox(boxed));
}

// Shared by malloc, calloc and hAlloc, which differ in the managed method they pass. The size goes
// in by address, as Mono expects for value types.
void* allocate(MonoMethod* m, uint32_t size) {
    Entered entered;
    void* args[] = {&size};
    return pointerOf(invokeStatic(m, args));
}

void release(MonoMethod* m, void* block) {
    Entered entered;
    void* args[] = {&block};
    invokeStatic(m, args);
}
}  // namespace

// Builds the managed error in two steps, because mono_object_new allocates without running a
// constructor. Whether inner is null picks the constructor; both get the same argument array,
// whose last entry is null when there is no inner error.
Object Runtime::newError(int32_t code, const Text& message, const Object& inner) {
    Entered entered;
    Bridge& b = Bridge::get();
    MonoObject* error = mono_object_new(mono_domain_get(), b.errorClass);
    void* args[] = {&code, newText(message), unwrap(inner)};
    MonoObject* exception = nullptr;
    // Passing the exception slot makes Mono hand back what the constructor throws, so a half-built
    // error is not wrapped.
    mono_runtime_invoke(inner.isNull() ? b.errorCtorMessage : b.errorCtorInner, error, args, &exception);
    if (exception)
        raise(exception);
    return wrap(error);
}

int32_t Runtime::extractErrorMsg(const Object& dnError, gorix::LStrHandle* errMsg) {
    Entered entered;
    // The handle pointer is itself the argument's value, so the address of the local copy is
    // passed. The managed side can write through the handle, but a change to the pointer would not
    // reach the caller.
    void* args[] = {unwrap(dnError), &errMsg};
    return *static_cast<int32_t*>(mono_object_unbox(invokeStatic(Bridge::get().errorExtractMsg, args)));
}

void* Runtime::malloc(uint32_t size) {
    return allocate(Bridge::get().objUtilsMalloc, size);
}

void* Runtime::calloc(uint32_t size) {
    return allocate(Bridge::get().objUtilsCalloc, size);
}

void Runtime::free(void* block) {
    release(Bridge::get().objUtilsFree, block);
}

void* Runtime::hAlloc(uint32_t size) {
    return allocate(Bridge::get().objUtilsHAlloc, size);
}

void Runtime::hFree(void* block) {
    release(Bridge::get().objUtilsHFree, block);
}

// Nothing here frees the returned block: the caller keeps it until it passes it to freeAnsiString.
char* Runtime::toAnsiString(const Text& text) {
    Entered entered;
    void* args[] = {newText(text)};
    return static_cast<char*>(pointerOf(invokeStatic(Bridge::get().objUtilsToAnsi, args)));
}

// Hands over the managed object as it stands, without making a new string and without checking its
// class here.
char* Runtime::toAnsiString(const Object& text) {
    Entered entered;
    void* args[] = {unwrap(text)};
    return static_cast<char*>(pointerOf(invokeStatic(Bridge::get().objUtilsToAnsi, args)));
}

void Runtime::freeAnsiString(char* text) {
    release(Bridge::get().objUtilsFreeAnsi, text);
}

char16_t* Runtime::toBSTR(const Text& text) {
    Entered entered;
    void* args[] = {newText(text)};
    return static_cast<char16_t*>(pointerOf(invokeStatic(Bridge::get().objUtilsToBSTR, args)));
}

void Runtime::freeBSTR(char16_t* bstr) {
    release(Bridge::get().objUtilsFreeBSTR, bstr);
}

std::string Runtime::bytesToHexString(const std::optional<std::vector<uint8_t>>& bytes) {
    Entered entered;
    MonoArray* array = nullptr;
    // An absent vector stays a null array, while an empty one becomes an array of length zero, so
    // the managed method can tell them apart.
    if (bytes) {
        array = mono_array_new(mono_domain_get(), mono_get_byte_class(), bytes->size());
        for (size_t i = 0; i < bytes->size(); ++i)
            mono_array_set(array, uint8_t, i, (*bytes)[i]);
    }
    void* args[] = {array};
    return toUtf8(reinterpret_cast<MonoString*>(invokeStatic(Bridge::get().objUtilsHex, args)));
}

}  // namespace gxhost
