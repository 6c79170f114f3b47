/* The reference host runtime for C programs: its 19 exported host functions and its version marker,
 * with the host's data types as C sees them (records opaque but for the string block). C++ programs
 * include gorix/gxrt.h instead, which declares the same functions in namespace gxrt. Each function
 * may be called from any thread; gorix/HostFunctions.h gives each one's contract. */
#ifndef GORIX_GXRT_C_H
#define GORIX_GXRT_C_H

#ifdef __cplusplus
#error "gorix/gxrt_c.h is for C; C++ includes gorix/gxrt.h (namespace gxrt)"
#endif

#include <stdint.h>

/** A handle: a pointer to the master pointer of a relocatable memory-manager block. */
typedef uint8_t** GXHandle;
/** Block of a string handle: a byte count followed by that many bytes of UTF-8, no terminator. */
typedef struct LStr {
    int32_t cnt;
    char str[1];
} LStr;
typedef LStr** LStrHandle;
/** Cookie naming a managed object for the host; 0 names none. */
typedef uint32_t MagicCookie_t;
/** Host path object, a variant and the records the bridge passes: opaque to C callers. */
typedef struct GXPath* Path_t;
typedef struct GxVariant GxVariant;
typedef struct IgxTypeDescriptor IgxTypeDescriptor;
typedef struct GXTypeInfo GXTypeInfo;
typedef struct GXEventCbkInfo GXEventCbkInfo;

int32_t EventCallbackVICall(GXEventCbkInfo* info);
uint32_t MilliSecs(void);
int32_t GetGXTypeDescriptorByKind(int32_t kind, IgxTypeDescriptor** out);
int32_t DNGetClassInstanceFromCookie(MagicCookie_t cookie, int32_t* domainId, int32_t* objectId);
int32_t DSDisposeHandle(GXHandle handle);
GXHandle PathToCString(Path_t path);
int32_t FIsAPath(Path_t path);
int32_t DSDisposePtr(void* ptr);
void MoveBlock(const void* source, void* destination, uint32_t count);
GXHandle DSNewHandle(uint32_t size);
Path_t FEmptyPath(Path_t reuse);
int32_t FTextToPath(const char* text, int32_t length, Path_t* location);
void FDestroyPath(Path_t* location);
int32_t DNAllocCookieForObject(int32_t domainId, int32_t objectId, int32_t hostFrees, MagicCookie_t* cookie);
int32_t InitGxVarToDNTypeAndGetContents(const GXTypeInfo* typeInfo, GxVariant** location,
                                        IgxTypeDescriptor** descriptor, void** contents);
int32_t DNReleaseCookie(MagicCookie_t cookie);
GXHandle DSNewHClr(uint32_t size);
int32_t DSSetHSzClr(GXHandle handle, uint32_t size);
int32_t BSTRToGXStr(const uint16_t* bstr, int32_t reserved1, int16_t kind, LStrHandle* location, int32_t reserved2);

/** Version of the host runtime, 0xMMmmpppp; its presence marks a module as a host runtime. */
extern const uint32_t gGXRTVersion;

#endif /* GORIX_GXRT_C_H */
