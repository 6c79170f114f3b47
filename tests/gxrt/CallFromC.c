/* The host functions called from a C program through gorix/gxrt_c.h: strings, paths, cookies and the
 * version marker. Exits 0 when every call did what its contract says, else the number of the check. */
#include <string.h>

#include "gorix/gxrt_c.h"

int main(void) {
    GXHandle text = DSNewHandle(4 + 3);
    if (!text)
        return 1;
    ((LStr*)*text)->cnt = 3;
    MoveBlock("abc", ((LStr*)*text)->str, 3);
    if (memcmp(((LStr*)*text)->str, "abc", 3) != 0)
        return 2;
    if (DSDisposeHandle(text) != 0)
        return 3;

    Path_t path = 0;
    if (FTextToPath("/data/x.txt", 11, &path) != 0 || !FIsAPath(path))
        return 4;
    GXHandle cText = PathToCString(path);
    if (!cText || strcmp((const char*)*cText, "/data/x.txt") != 0)
        return 5;
    DSDisposeHandle(cText);
    FDestroyPath(&path);
    if (path)
        return 6;

    MagicCookie_t cookie = 0;
    int32_t domain = 0, object = 0;
    if (DNAllocCookieForObject(3, 7, 0, &cookie) != 0 || DNGetClassInstanceFromCookie(cookie, &domain, &object) != 0 ||
        domain != 3 || object != 7)
        return 7;
    DNReleaseCookie(cookie);
    return gGXRTVersion != 0 ? 0 : 8;
}
