// The common instances, so that they exist once in the engine library.
#include "vnsdk/src/plcore/bastubs.h"

template int ReturnFalse<int>();
template int ReturnFalse<int, void *, void *, int>(void *, void *, int);
template void NoOp<>();
template int ReturnTrue0<int>();
