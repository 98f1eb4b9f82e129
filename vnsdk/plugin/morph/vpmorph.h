// The morph plug-in: geometries carry sequences of morph interpolators
// (which morph target blends into which, over how long) that travel with
// them in model files; every atomic has a slot for the interpolator it plays.
#pragma once

#include "vnsdk/world/baclump.h"

constexpr VnUInt32 vpIDMORPHPLUGIN = 0x105;

struct VpMorphInterpolator
{
    VnUInt32 flags;
    VnInt16 startMorphTarget;
    VnInt16 endMorphTarget;
    VnReal time;
    VnReal recipTime;            // 0 for a time of 0
    VpMorphInterpolator *next;   // in the same array
};

// Called when an interpolator has run out; returns the time left over.
typedef VnReal (*VpMorphGeometryCallBack)(VpAtomic *atomic, VnReal time);

struct VpMorphGeometry
{
    VnInt32 numInterpolators;
    VpMorphGeometryCallBack callback;
    VpMorphInterpolator *interpolators;
};

struct VpMorphAtomic
{
    VpMorphInterpolator *current;
    VnReal position;
    VpGeometry *geometry; // the geometry `current` belongs to
};

VnBool VpMorphPluginAttach();

VpMorphGeometry *VpMorphGeometryOf(const VpGeometry *geometry);
VpMorphAtomic *VpMorphAtomicOf(const VpAtomic *atomic);
// Replaces the geometry's sequence by `count` interpolators (0 removes it),
// each {flags 0, targets 0 and 0, time 0, next: itself}; null, nothing
// changed, when memory runs out.
VpGeometry *VpMorphGeometryCreateInterpolators(VpGeometry *geometry, VnInt32 count);
// Sets interpolator `index`; null for an index, target or next index out of
// range (next: 0 .. count - 1).
VpGeometry *VpMorphGeometrySetInterpolator(VpGeometry *geometry, VnInt32 index, VnInt32 startMorphTarget,
                                           VnInt32 endMorphTarget, VnReal time, VnInt32 next);
// Makes interpolator `index` of the atomic's geometry the atomic's current
// one at position 0, and its targets and time the atomic's interpolator.
VpAtomic *VpMorphAtomicSetCurrentInterpolator(VpAtomic *atomic, VnInt32 index);
// The callback new geometries start with: the atomic's current interpolator
// becomes its next; the time beyond the finished one's, or 0.
VnReal VpMorphDefaultCallBack(VpAtomic *atomic, VnReal time);
