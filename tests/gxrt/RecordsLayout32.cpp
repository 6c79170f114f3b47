// Compiled with -m32 by the build check: the record headers' 32-bit static_asserts must hold.
#include "gorix/HostFunctions.h"
#include "gorix/Records.h"
#include "gorix/TypeDescriptors.h"

static_assert(sizeof(void*) == 4, "this check is meant for a 32-bit compile");
