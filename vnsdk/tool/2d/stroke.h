// 2D toolkit stroking: a path drawn as a band of the brush's width along
// its points, in triangle strips of at most 256 vertices.
#pragma once

#include "vnsdk/src/pipe/p2/baim3d.h"
#include "vnsdk/tool/2d/brush.h"
#include "vnsdk/tool/2d/path.h"

Vt2dPath *Vt2dPathStroke(Vt2dPath *path, Vt2dBrush *brush);
Vt2dPath *_vt2dPathStroke(Vt2dPath *path, Vt2dBrush *brush);

// Shared by stroke and fill: the brush's texture render states, and the
// drawing of n pending vertices of the shared buffer as one strip.
void _vt2dSetBrushTexture(const Vt2dBrush *brush);
void _vt2dDrawStrip(VnIm3DVertex *vertices, VnInt32 n, VnMatrix *world, const Vt2dBrush *brush);
// A strip filled pair by pair in the shared buffer: when it is full it is
// drawn and the next one starts with its last pair again, so the band or
// area goes on without a gap.
struct Vt2dStripBatch
{
    VnIm3DVertex *buffer;
    VnInt32 pending;
    VnMatrix *world;
    const Vt2dBrush *brush;
};
// Room for the next two vertices.
VnIm3DVertex *_vt2dStripNextPair(Vt2dStripBatch *batch);
void _vt2dStripFinish(Vt2dStripBatch *batch);
// The points to draw for a record: its own, or the scratch path's after
// flattening when it holds curves.
Vt2dPathPoint *_vt2dDrawablePoints(const Vt2dPath *record, VnInt32 *count);
// Calls draw for every record of the chain (only the closed ones when
// asked) with the brush, or flat white for none; nothing without a bound
// camera or the shared buffer.
typedef void (*Vt2dRecordDraw)(const Vt2dPath *record, const Vt2dBrush *brush, VnMatrix *world,
                               VnIm3DVertex *buffer);
Vt2dPath *_vt2dDrawRecords(Vt2dPath *path, const Vt2dBrush *brush, bool closedOnly, Vt2dRecordDraw draw);
// The colour packed as 0xAARRGGBB from float channels, each truncated
// toward zero and its low 8 bits used.
VnUInt32 _vt2dPackColour(const VnReal rgba[4]);
