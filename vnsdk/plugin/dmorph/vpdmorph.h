// The delta-morph plug-in: geometries carry sparse vertex deltas (delta
// targets) that are blended into the base shape with a weight per atomic;
// .dma animations drive the weights frame by frame.
#pragma once

#include "vnsdk/world/baclump.h"

constexpr VnUInt32 vpIDDMORPHPLUGIN = 0x122;
constexpr VnUInt32 vpCHUNKDMORPHANIMATION = 0x1E;
constexpr VnUInt32 vpDMORPHANIMATIONMAXVERSION = 0x100;

// What a target carries deltas for.
constexpr VnUInt32 vpDMORPHPOSITIONS = 0x02;
constexpr VnUInt32 vpDMORPHTEXCOORDS = 0x04;
constexpr VnUInt32 vpDMORPHPRELIT = 0x08;
constexpr VnUInt32 vpDMORPHNORMALS = 0x10;

struct VpDMorphTarget
{
    VpGeometry *geometry;
    char *name;               // or null
    VnUInt32 flags;
    VnUInt32 lockFlags;       // for VpGeometryLock when applied
    VnUInt8 *mask;            // runs over the vertices: bit 7 set, (b & 0x7F) carry deltas; clear, skipped
    VnUInt32 maskLength;
    VnUInt32 numMaskedVertices;
    void *data;               // the arrays below in one block
    VnV3d *positions;
    VnV3d *normals;
    VnRGBA *colors;
    VpTexCoords *texCoords;
    VnReal extra[4];          // kept and written back
};

struct VpDMorphGeometry
{
    VnUInt32 numTargets;
    VpDMorphTarget *targets;
    VnReal *appliedWeights;   // the weights whose deltas are in the geometry now
};

struct VpDMorphFrame
{
    VnReal startWeight;
    VnReal endWeight;
    VnReal duration;
    VnReal recipDuration;
    VnInt32 next;             // frame of the same target, -1 for none
};

struct VpDMorphAnimationTarget
{
    VnUInt32 numFrames;
    VpDMorphFrame *frames;
};

struct VpDMorphAnimation
{
    VnUInt32 numTargets;
    VpDMorphAnimationTarget *targets;
};

// An atomic's playing state, per target of its geometry.
struct VpDMorphState
{
    VpDMorphAnimation *animation;
    VnReal totalTime;
    VnUInt32 numTargets;
    VpDMorphFrame **currentFrames;
    VnReal *frameTimes;
};

struct VpDMorphAtomic
{
    VnReal *weights;
    VnUInt32 numWeights;      // the count the weights were made for
    VpDMorphState *state;
    VpAtomicCallBackRender savedRender;
};

VnBool VpDMorphPluginAttach();

VpDMorphGeometry *VpDMorphGeometryGetData(const VpGeometry *geometry);
VpDMorphAtomic *VpDMorphAtomicGetData(const VpAtomic *atomic);
VnInt32 VpDMorphGeometryGetNumDMorphTargets(const VpGeometry *geometry);

// Reads a .dma file (chunk 0x1E); null on failure.
VpDMorphAnimation *VpDMorphAnimationRead(const char *name);
// The animation chunk's body, the stream after the chunk's header.
VpDMorphAnimation *_vpDMorphAnimationStreamRead(VnStream *stream);
VnBool VpDMorphAnimationDestroy(VpDMorphAnimation *animation);

VpAtomic *VpDMorphAtomicSetAnimation(VpAtomic *atomic, VpDMorphAnimation *animation);
VpAtomic *VpDMorphAtomicAddTime(VpAtomic *atomic, VnReal seconds);
// Blends the atomic's weights into its geometry, then calls the render
// callback the plug-in replaced.
VpAtomic *_vpDMorphAtomicRender(VpAtomic *atomic);

// The geometry side (dmphgeom).
VnBool _vpDMorphGeometryRegister();
void _vpDMorphGeometryFree(VpGeometry *geometry);
