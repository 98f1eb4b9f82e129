// The error slot: a failing engine function records {plug-in id, code} and
// returns null or 0. The slot keeps the first error until it is read.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VnError
{
    VnInt32 pluginID;
    VnInt32 errorCode;
};

// Plug-in id of the core.
constexpr VnInt32 vnIDCORE = 1;
// Module id of the error module in the engine instance.
constexpr VnUInt32 vnIDERRORMODULE = 0x40F;

// Core codes (bit 31 set; stored with plug-in id 0).
constexpr VnInt32 vnERRORCORE = static_cast<VnInt32>(0x80000000u);
constexpr VnInt32 vnERRORWRONGSTATE = static_cast<VnInt32>(0x80000001u);
constexpr VnInt32 vnERRORFILEOPEN = static_cast<VnInt32>(0x80000002u);
constexpr VnInt32 vnERRORARGRANGE = static_cast<VnInt32>(0x80000003u);
constexpr VnInt32 vnERRORCHUNKVERSION = static_cast<VnInt32>(0x80000004u);
constexpr VnInt32 vnERRORIMAGEDEPTH = static_cast<VnInt32>(0x80000008u);
constexpr VnInt32 vnERRORIMAGEFORMAT = static_cast<VnInt32>(0x80000009u);
constexpr VnInt32 vnERRORIMAGESIZE = static_cast<VnInt32>(0x8000000Au);
constexpr VnInt32 vnERRORCONVERTDEPTH = static_cast<VnInt32>(0x8000000Cu);
constexpr VnInt32 vnERRORRASTERFORMAT = static_cast<VnInt32>(0x8000000Du);
constexpr VnInt32 vnERRORRASTERLOCK = static_cast<VnInt32>(0x8000000Eu);
constexpr VnInt32 vnERRORRASTERUNLOCK = static_cast<VnInt32>(0x80000011u);
constexpr VnInt32 vnERRORMEMORY = static_cast<VnInt32>(0x80000013u);
constexpr VnInt32 vnERRORNULLARG = static_cast<VnInt32>(0x80000016u);
constexpr VnInt32 vnERRORPLUGINREGISTER = static_cast<VnInt32>(0x80000017u);
constexpr VnInt32 vnERRORNOTSTARTED = static_cast<VnInt32>(0x80000018u);
constexpr VnInt32 vnERRORSHORTREAD = static_cast<VnInt32>(0x8000001Au);
constexpr VnInt32 vnERRORWRITE = static_cast<VnInt32>(0x8000001Cu);
constexpr VnInt32 vnERRORSTRINGTRUNCATED = static_cast<VnInt32>(0x8000001Eu);

// Small codes of the core (kept with plug-in id 1).
constexpr VnInt32 vnERRORRASTERCREATEFORMAT = 2;
constexpr VnInt32 vnERRORENDOFSTREAM = 5;
constexpr VnInt32 vnERRORARENAFULL = 12;
constexpr VnInt32 vnERRORSTREAMACCESS = 13;
constexpr VnInt32 vnERRORSTREAMTYPE = 14;
constexpr VnInt32 vnERRORTEXTURENOTFOUND = 22;
constexpr VnInt32 vnERRORDEVICEREQUEST = 0x18;
constexpr VnInt32 vnERRORZEROVECTOR = 25;

// Builds an error code; message arguments (a byte count, a string) are
// accepted and dropped.
VnInt32 _vnerror(VnInt32 code, ...);

// Stores the error when the slot is empty; a core code is stored with plug-in
// id 0. Returns `error`.
VnError *VnErrorSet(VnError *error);
// Copies the slot to `out` and empties it. Returns `out`.
VnError *VnErrorGet(VnError *out);

// Shorthand for the engine's pattern: VnErrorSet({pluginId, code}).
void _vnErrorRecord(VnInt32 pluginId, VnInt32 code);

// The error module (first engine module). Open empties the slot.
void *_vnErrorModuleOpen(void *instance, VnInt32 offset, VnInt32 size);
void *_vnErrorModuleClose(void *instance, VnInt32 offset, VnInt32 size);
// Number of times the module was opened and not closed.
VnInt32 _vnErrorModuleGetOpenCount();
