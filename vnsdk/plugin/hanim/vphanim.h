// The hierarchical-animation plug-in: a tree of frames animated as one
// skeleton. Frames carry node ids; the skeleton's root frame carries a
// hierarchy, a flat depth-first table of nodes with an interpolator of the
// animation toolkit, from which one matrix per node is computed (the skin's
// bone matrices) and, on request, written into the frames.
#pragma once

#include "vnsdk/plugin/hanim/stdkey.h"
#include "vnsdk/src/baframe.h"

constexpr VnUInt32 vpIDHANIMPLUGIN = 0x11E;
constexpr VnInt32 vpHANIMSTREAMCURRENTVERSION = 0x100;
// Matrices the update's push/pop stack holds.
constexpr VnInt32 vpHANIMSTACKDEPTH = 30;

// Hierarchy flags.
constexpr VnInt32 vpHANIMHIERARCHYSUBHIERARCHY = 0x0001;
constexpr VnInt32 vpHANIMHIERARCHYNOMATRICES = 0x0002;
constexpr VnInt32 vpHANIMHIERARCHYUPDATEMODELLINGMATRICES = 0x1000;
constexpr VnInt32 vpHANIMHIERARCHYUPDATELTMS = 0x2000;
constexpr VnInt32 vpHANIMHIERARCHYLOCALSPACEMATRICES = 0x4000;

// Node flags.
constexpr VnInt32 vpHANIMPOPPARENTMATRIX = 0x01;
constexpr VnInt32 vpHANIMPUSHPARENTMATRIX = 0x02;

struct VpHAnimNodeInfo
{
    VnInt32 nodeID;
    VnInt32 nodeIndex;
    VnInt32 flags;
    VnFrame *pFrame; // bound by VpHAnimHierarchyAttach, or null
};

struct VpHAnimHierarchy
{
    VnInt32 flags;
    VnInt32 numNodes;
    VnMatrix *pMatrixArray; // numNodes, 16-byte aligned; null with flag 0x02
    void *pMatrixArrayUnaligned;
    VpHAnimNodeInfo *pNodeInfo;
    VnFrame *parentFrame;
    VpHAnimHierarchy *parentHierarchy; // itself unless a sub-hierarchy
    VnInt32 rootParentOffset;
    VtAnimInterpolator *interpolator;
};

// The frame extension.
struct VpHAnimFrameExtension
{
    VnInt32 id; // -1: none
    VpHAnimHierarchy *hierarchy;
};

VnBool VpHAnimPluginAttach();

// nodeFlags and nodeIDs may be null. Null when the node flags push past the
// update's stack or pop an empty one.
VpHAnimHierarchy *VpHAnimHierarchyCreate(VnInt32 numNodes, const VnInt32 *nodeFlags,
                                         const VnInt32 *nodeIDs, VnInt32 flags,
                                         VnInt32 maxInterpKeyFrameSize);
// For hierarchies that no frame carries (a frame's destruction destroys its
// own).
VnBool VpHAnimHierarchyDestroy(VpHAnimHierarchy *hierarchy);
VpHAnimHierarchy *VpHAnimHierarchyAttach(VpHAnimHierarchy *hierarchy);
VnBool VpHAnimHierarchyUpdateMatrices(VpHAnimHierarchy *hierarchy);
// Whether node flags nest within the update's stack.
VnBool _vpHAnimNodeFlagsValid(const VnInt32 *flags, VnInt32 numNodes, VnInt32 stride);

VpHAnimHierarchy *VpHAnimFrameGetHierarchy(VnFrame *frame);
// Makes the frame the hierarchy's root (the frame then owns it); null
// detaches the frame's hierarchy without destroying it.
VnFrame *VpHAnimFrameSetHierarchy(VnFrame *frame, VpHAnimHierarchy *hierarchy);
VnInt32 VpHAnimFrameGetID(VnFrame *frame);
VnFrame *VpHAnimFrameSetID(VnFrame *frame, VnInt32 id);
