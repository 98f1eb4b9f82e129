// 2D toolkit paths: chains of sub-path records holding move, line and curve
// points with the join vectors and running lengths that stroking needs.
#pragma once

#include "vnsdk/src/plcore/balist.h"
#include "vnsdk/src/plcore/batypes.h"

enum Vt2dPathPointKind : VnUInt32
{
    vt2dPATHMOVE = 0,
    vt2dPATHLINE = 1,
    vt2dPATHCURVE = 2,
};

struct Vt2dPathPoint
{
    VnUInt32 kind;
    VnReal x, y;
    // Offsetting both neighbouring edges by w along this vector keeps them at
    // distance w from their segments (a unit normal at the ends).
    VnReal joinX, joinY;
    // Length of the path from its first point up to this one.
    VnReal length;
};

// One sub-path. A path is a chain of these; every operation takes the
// chain's first record.
struct Vt2dPath
{
    VnSList *growable;       // the points while the record is being built
    Vt2dPathPoint *points;   // the points once locked
    VnInt32 count;           // of `points`, or -1 while growable
    VnUInt32 closed;
    VnUInt32 flat;           // only move and line points
    Vt2dPath *next;
    Vt2dPath *tail;          // receives new points (kept in the first record)
};

constexpr VnUInt32 vt2dPATHLISTHINT = 0x401A1;
constexpr VnUInt32 vt2dPATHHINT = 0x301A1;

Vt2dPath *Vt2dPathCreate();
VnBool Vt2dPathDestroy(Vt2dPath *path);
Vt2dPath *Vt2dPathEmpty(Vt2dPath *path);
Vt2dPath *Vt2dPathMoveto(Vt2dPath *path, VnReal x, VnReal y);
Vt2dPath *Vt2dPathLineto(Vt2dPath *path, VnReal x, VnReal y);
Vt2dPath *Vt2dPathCurveto(Vt2dPath *path, VnReal x1, VnReal y1, VnReal x2, VnReal y2, VnReal x3,
                          VnReal y3);
Vt2dPath *Vt2dPathClosepath(Vt2dPath *path);
Vt2dPath *Vt2dPathRect(Vt2dPath *path, VnReal x, VnReal y, VnReal w, VnReal h);
Vt2dPath *Vt2dPathOval(Vt2dPath *path, VnReal x, VnReal y, VnReal w, VnReal h);

// The points of one record, whichever form it is in.
Vt2dPathPoint *_vt2dPathGetPoints(const Vt2dPath *record, VnInt32 *count);
// Flattens one record's curves into dst (appended), with the tolerance of
// the graphics state.
Vt2dPath *_vt2dPathFlatten(Vt2dPath *dst, const Vt2dPath *src);
// Grows box {min x, min y, max x, max y} by every point of the record.
VnReal *_vt2dPathGetBBox(const Vt2dPath *path, VnReal box[4]);
Vt2dPath *_vt2dPathLock(Vt2dPath *path);
Vt2dPath *_vt2dPathMakeGrowable(Vt2dPath *path);
// Frees the records that hold exactly one point; the new first record, or
// null when none is left.
Vt2dPath *_vt2dPathRemoveLonePoints(Vt2dPath *path);

// Module (opened by Vt2dOpen): the record free list and the scratch path
// into which curved records are flattened before drawing.
VnBool _vt2dPathModuleOpen();
void _vt2dPathModuleClose();
Vt2dPath *_vt2dPathGetScratch();
