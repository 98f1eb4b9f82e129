// The collision plug-in: which triangles of a world, which atomics of a
// world and which triangles of one atomic a line, point, sphere, box or
// atomic meets. World sectors and geometries may carry a collision tree
// (extension data 0x11D) that the queries walk below the world's plane tree;
// the exact triangle tests come from the intersection toolkit.
#pragma once

#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"

struct VnStream;

constexpr VnUInt32 vpIDCOLLISIONPLUGIN = 0x11D;
// A legacy leaf too large for the tree format: the object keeps no tree.
constexpr VnInt32 vpERRORCOLLISIONLEAF = 1;
// Chunk of a collision tree inside its extension data.
constexpr VnUInt32 vpCHUNKCOLLISIONTREE = 0x2C;
// Flag of a tree: it has a triangle map.
constexpr VnUInt32 vpCOLLISIONTREEMAP = 0x01;
// A leaf holds at most this many triangles (a count of 0xFF names a node).
constexpr VnInt32 vpCOLLISIONMAXLEAFTRIANGLES = 254;
// Deepest tree (interior nodes on a path from the root) that the queries'
// fixed stacks hold; deeper trees are refused when read.
constexpr VnInt32 vpCOLLISIONMAXTREEDEPTH = 32;

enum VpIntersectionType : VnInt32
{
    vpINTERSECTNONE = 0,
    vpINTERSECTLINE = 1,
    vpINTERSECTPOINT = 2,
    vpINTERSECTSPHERE = 3,
    vpINTERSECTBOX = 4,
    vpINTERSECTATOMIC = 5,
};

struct VpLine
{
    VnV3d start; // parameter 0
    VnV3d end;   // parameter 1
};

union VpIntersectionShape
{
    VpLine line;
    VnV3d point;
    VnSphere sphere;
    VnBBox box;
    VpAtomic *atomic;
};

struct VpIntersection
{
    VpIntersectionShape shape;
    VpIntersectionType type;
};

// A triangle hit, on the query's stack and valid during the callback only.
struct VpCollisionTriangle
{
    VnV3d normal;       // unit normal, normalize((V1 - V0) x (V2 - V0))
    VnV3d point;        // V0
    VnInt32 index;      // in the world sector or geometry
    VnV3d *vertices[3]; // V0, V1, V2
};

// A node child: {type, count, index}. count 0xFF: the child is node `index`;
// else a leaf of `count` triangle positions from `index`. Bits 2-3 of the
// left child's type hold the split axis (its byte offset in a vector); bit 0
// is set on the left child.
struct VpCollisionTreeNode
{
    VnUInt8 leftType;
    VnUInt8 leftCount;
    VnUInt16 leftIndex;
    VnReal leftValue;  // every triangle on the left has coordinates <= this on the axis
    VnUInt8 rightType;
    VnUInt8 rightCount;
    VnUInt16 rightIndex;
    VnReal rightValue; // every triangle on the right has coordinates >= this
};
static_assert(sizeof(VpCollisionTreeNode) == 16, "a node is 16 bytes, as in the stream");

struct VpCollisionTree
{
    VnUInt32 flags;
    VnBBox box;
    VnUInt16 numTriangles;
    VnUInt16 numNodes;             // 0: the whole tree is one leaf
    VpCollisionTreeNode *nodes;    // null without nodes
    VnUInt16 *triangleMap;         // position -> triangle; null without the map flag
};

typedef VpIntersection *(*VpIntersectionCallBackWorldTriangle)(VpIntersection *is, VpWorldSector *sector,
                                                               VpCollisionTriangle *triangle, VnReal distance,
                                                               void *data);
typedef VpIntersection *(*VpIntersectionCallBackAtomic)(VpIntersection *is, VpWorldSector *sector,
                                                        VpAtomic *atomic, VnReal distance, void *data);
typedef VpIntersection *(*VpIntersectionCallBackGeometryTriangle)(VpIntersection *is,
                                                                  VpCollisionTriangle *triangle, VnReal distance,
                                                                  void *data);

// Registers the engine, atomic, world-sector and geometry extensions and the
// streams of the last two. 0 at the first registration that fails.
VnBool VpCollisionPluginAttach();

// Every triangle of the world's sectors that the line, sphere, box or
// atomic (its world bounding sphere) meets; sectors without a tree report
// nothing. Points and other types report nothing.
VpWorld *VpCollisionWorldForAllIntersections(VpWorld *world, VpIntersection *is,
                                             VpIntersectionCallBackWorldTriangle callback, void *data);
// Every atomic of the world with the collision flag whose world bounding
// sphere the intersection meets, each once per call.
VpWorld *VpWorldForAllAtomicIntersections(VpWorld *world, VpIntersection *is, VpIntersectionCallBackAtomic callback,
                                          void *data);
// Every triangle of the atomic's geometry that a line, sphere or atomic meets,
// in the atomic's model space.
VpAtomic *VpAtomicForAllIntersections(VpAtomic *atomic, VpIntersection *is,
                                      VpIntersectionCallBackGeometryTriangle callback, void *data);

// The trees of sectors and geometries (null when they carry none). Setting
// one frees the tree held before; the object owns the new one.
VpCollisionTree *VpCollisionWorldSectorGetTree(const VpWorldSector *sector);
VpCollisionTree *VpCollisionGeometryGetTree(const VpGeometry *geometry);
VpWorldSector *VpCollisionWorldSectorSetTree(VpWorldSector *sector, VpCollisionTree *tree);
VpGeometry *VpCollisionGeometrySetTree(VpGeometry *geometry, VpCollisionTree *tree);

// Builds a tree over `numTriangles` triangles of `vertices` (with a triangle
// map): median splits on the widest axis of the triangles' centres until a
// run has at most `maxLeafTriangles` (1..254) triangles. Null, with the error
// recorded, for more than 65535 triangles, an index outside `numVertices` or
// no memory.
VpCollisionTree *VpCollisionTreeBuild(const VnV3d *vertices, VnInt32 numVertices, const VpTriangle *triangles,
                                      VnInt32 numTriangles, VnInt32 maxLeafTriangles);
// Builds and sets the tree of a sector (its vertices) or a geometry (morph
// target 0).
VpWorldSector *VpCollisionWorldSectorBuildData(VpWorldSector *sector, VnInt32 maxLeafTriangles);
VpGeometry *VpCollisionGeometryBuildData(VpGeometry *geometry, VnInt32 maxLeafTriangles);

// ---- Trees -------------------------------------------------------------------------
VpCollisionTree *_vpCollisionTreeCreate(VnUInt16 numTriangles, VnUInt16 numNodes, const VnBBox *box, VnUInt32 flags);
void _vpCollisionTreeDestroy(VpCollisionTree *tree);
// Whether the tree can be walked safely over an object of `numObjectTriangles`
// triangles: child nodes in range and each reached once from the root, leaves
// and a single-leaf root within 254 triangles and inside the positions,
// axes 0, 4 or 8, depth within the queries' stacks, map entries naming
// triangles of the object (positions themselves without a map).
VnBool _vpCollisionTreeIsValid(const VpCollisionTree *tree, VnInt32 numObjectTriangles);
// Reads the tree that follows the engine version word; `length` bounds what
// the reader may take. Null, nothing allocated, on a short or bad tree.
VpCollisionTree *_vpCollisionTreeStreamRead(VnStream *stream, VnInt32 length, VnInt32 numObjectTriangles);
// The legacy form, after its two counts (X = nodes + 1, Y = triangles).
// A leaf over 239 triangles drops the tree: null with *dropped set.
VpCollisionTree *_vpCollisionTreeStreamReadLegacy(VnStream *stream, VnInt32 length, VnUInt16 numTriangles,
                                                  VnUInt16 numNodes, const VnBBox *box,
                                                  VnInt32 numObjectTriangles, VnInt32 *dropped);
const VpCollisionTree *_vpCollisionTreeStreamWrite(const VpCollisionTree *tree, VnStream *stream);
// Bytes of the extension data: the version word, the chunk header and the tree.
VnInt32 _vpCollisionTreeStreamGetSize(const VpCollisionTree *tree);
