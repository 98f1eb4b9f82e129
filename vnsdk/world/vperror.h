// The world's error source and the codes its readers record for data that
// cannot be right (besides the core codes of baerr.h).
#pragma once

#include "vnsdk/src/plcore/baerr.h"

// Errors of the world modules are recorded under this source.
constexpr VnInt32 vpERRORSOURCEWORLD = 2;

// A vertex count that a geometry cannot hold (0x10000 or more).
constexpr VnInt32 vpERRORTOOMANYVERTICES = 6;

inline void _vpErrorRecord(VnInt32 code)
{
    _vnErrorRecord(vpERRORSOURCEWORLD, code);
}
