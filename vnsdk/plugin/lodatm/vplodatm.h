// The LOD plug-in: an atomic carries up to ten geometries, one per level of
// detail, and each time it is drawn picks one by its distance along the
// current camera's view direction. The levels travel with the atomic in
// model files.
#pragma once

#include "vnsdk/src/plcore/batypes.h"

struct VpAtomic;
struct VpGeometry;

constexpr VnUInt32 vpIDLODATOMICPLUGIN = 0x112;
constexpr VnInt32 vpLODATOMICNUMLEVELS = 10;
// The struct sub-chunk body: sixteen 32-bit words.
constexpr VnUInt32 vpLODATOMICSTRUCTSIZE = 64;

// The level an atomic should draw at; negative keeps the current one.
typedef VnInt32 (*VpLODAtomicSelectCallBack)(VpAtomic *atomic);

typedef VpAtomic *(*VpLODAtomicRenderCallBack)(VpAtomic *atomic);

struct VpLODAtomicRecord
{
    VnUInt32 installed;                       // 1 once the LOD render callback replaced the atomic's
    VpLODAtomicRenderCallBack previousRender; // the atomic's own render callback
    VpLODAtomicSelectCallBack select;
    VnReal unused;                            // kept; -1 in a new record
    VnReal rangeFactor;                       // levels per unit of distance
    VnInt32 currentLOD;                       // -1: none yet
    VpGeometry *geometries[vpLODATOMICNUMLEVELS];
};

VnBool VpLODAtomicPluginAttach();

// Gives `level` the geometry (one reference of its own; null empties the
// level). The atomic gets its record, and the LOD render callback, when it
// has none. 0 for a level outside 0..9 or when no record can be made.
VnBool VpLODAtomicSetGeometry(VpAtomic *atomic, VnInt32 level, VpGeometry *geometry);
VpGeometry *VpLODAtomicGetGeometry(const VpAtomic *atomic, VnInt32 level);
VnBool VpLODAtomicSetRange(VpAtomic *atomic, VnReal rangeFactor);
// -1 without a record or before the first draw.
VnInt32 VpLODAtomicGetCurrentLOD(const VpAtomic *atomic);
// Null restores the default selection (distance along the view direction).
VnBool VpLODAtomicSetLODCallBack(VpAtomic *atomic, VpLODAtomicSelectCallBack callback);
// The atomic's record, or null.
const VpLODAtomicRecord *VpLODAtomicGetRecord(const VpAtomic *atomic);
// The default selection: the distance along the current camera's view
// direction times the range factor, as a level 0..9; -1 without a record,
// a frame or a current camera.
VnInt32 VpLODAtomicDefaultSelectLOD(VpAtomic *atomic);
