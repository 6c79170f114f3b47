// The owner of one reference on the catalogue's COM-layout objects (the assembly cache's interfaces).
#pragma once
#include "native/ComRef.h"

namespace catalogue {

/// One reference on an object of a C++ COM interface (AddRef and Release as members).
template <typename T>
using ComPtr = native::ComRef<T, native::MemberRefCounting>;

}  // namespace catalogue
