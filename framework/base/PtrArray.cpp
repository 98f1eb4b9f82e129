#include "framework/base/PtrArray.h"

// The common instantiations are built once here.
template class PtrArray<void *>;
template class PtrArray<int32_t>;
