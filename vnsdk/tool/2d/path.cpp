// 2D toolkit paths: records from a free list, points in growable lists
// while building, join vectors and lengths kept up to date as points come.
#include "vnsdk/tool/2d/path.h"

#include <cmath>
#include <cstring>

#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/tool/2d/gstate.h"

namespace
{
// Builds paths as chains of records, one for each subpath, with points in a growable list while
// building or in a plain array once locked. The building calls feed Append, which works out
// running lengths and join vectors from the point before. Flattening replays a record through
// Append with its curves cut into lines, so the result gets its own lengths and joins. The module
// must be open before a path is created, because records come from its free list.
VnFreeList *pathFreeList = nullptr;
Vt2dPath *scratchPath = nullptr;

// Below this a miter's denominator means the segment turns straight back.
constexpr VnReal kMiterFloor = 1e-6f;

bool InitRecord(Vt2dPath *record)
{
    record->growable = _vnSListCreate(sizeof(Vt2dPathPoint), vt2dPATHHINT);
    if (!record->growable)
        return false;
    record->points = nullptr;
    // A count of -1 marks points that are in the growable list; _vt2dPathLock puts the real number
    // here.
    record->count = -1;
    record->closed = 0;
    record->flat = 1;
    record->next = nullptr;
    // Only the head's tail is kept up to date as records are linked on, so building calls need the
    // head.
    record->tail = record;
    return true;
}

Vt2dPath *NewRecord()
{
    if (!pathFreeList)
        return nullptr;
    auto *record = static_cast<Vt2dPath *>(vnFreeListAlloc(pathFreeList, vt2dPATHHINT));
    if (!record)
        return nullptr;
    if (!InitRecord(record))
    {
        vnFreeListFree(pathFreeList, record);
        return nullptr;
    }
    return record;
}

void FreeStorage(Vt2dPath *record)
{
    if (record->growable)
        _vnSListDestroy(record->growable);
    vnFree(record->points);
    record->growable = nullptr;
    record->points = nullptr;
}

void FreeRecord(Vt2dPath *record)
{
    FreeStorage(record);
    // After the module closed, the record went with its free list.
    if (pathFreeList)
        vnFreeListFree(pathFreeList, record);
}

bool IsZero(VnReal x, VnReal y) { return x == 0.0f && y == 0.0f; }

// The miter of two join directions; the second alone when the first is
// unset, and the first kept when they turn straight back on each other.
void Miter(VnReal px, VnReal py, VnReal nx, VnReal ny, VnReal *mx, VnReal *my)
{
    if (IsZero(px, py))
    {
        *mx = nx;
        *my = ny;
        return;
    }
    if (IsZero(nx, ny))
    {
        *mx = px;
        *my = py;
        return;
    }
    // For unit normals the result projects to length 1 on both, so an edge offset along it keeps
    // its distance from both segments.
    const VnReal sx = px + nx, sy = py + ny;
    const VnReal den = px * sx + py * sy;
    if (std::fabs(den) < kMiterFloor)
    {
        *mx = px;
        *my = py;
        return;
    }
    *mx = sx / den;
    *my = sy / den;
}

// Appends a point of `kind` to the tail; line and curve points get their
// segment's normal and update the join of the point before. A zero-length
// segment adds its point with the previous join, so no join goes infinite.
Vt2dPathPoint *Append(Vt2dPath *path, VnUInt32 kind, VnReal x, VnReal y)
{
    Vt2dPath *tail = path->tail;
    if (!tail->growable && !_vt2dPathMakeGrowable(tail))
        return nullptr;
    const VnInt32 n = _vnSListGetNumEntries(tail->growable);
    if (n == 0)
        kind = vt2dPATHMOVE;  // a line or curve needs a point to start from
    auto *p = static_cast<Vt2dPathPoint *>(_vnSListGetNewEntry(tail->growable, vt2dPATHHINT));
    if (!p)
        return nullptr;
    *p = {kind, x, y, 0.0f, 0.0f, 0.0f};
    if (kind == vt2dPATHMOVE)
        return p;
    // Looked up only after the new entry exists, since adding one may move the list's storage.
    Vt2dPathPoint *prev = static_cast<Vt2dPathPoint *>(_vnSListGetEntry(tail->growable, n - 1));
    const VnReal dx = x - prev->x, dy = y - prev->y;
    const VnReal len = std::sqrt(dx * dx + dy * dy);
    p->length = prev->length + len;
    if (!(len > 0.0f) || !std::isfinite(len))
    {
        p->joinX = prev->joinX;
        p->joinY = prev->joinY;
        return p;
    }
    // The normal is the direction turned a quarter: (0, 0) to (10, 0) gives (0, -1). Going on to
    // (10, 5) gives normal (1, 0) and length 15, and the corner's join becomes (1, -1).
    const VnReal nx = dy / len, ny = -dx / len;
    p->joinX = nx;
    p->joinY = ny;
    if (n == 1)
    {
        prev->joinX = nx;
        prev->joinY = ny;
    }
    else
        Miter(prev->joinX, prev->joinY, nx, ny, &prev->joinX, &prev->joinY);
    return p;
}

// Curve subdivision into line points, to the depth limit at most.
void FlattenCurve(Vt2dPath *dst, const VnV2d &p0, const VnV2d &p1, const VnV2d &p2, const VnV2d &p3,
                  VnInt32 depth, VnReal t2)
{
    // Each level at most doubles the pieces, so a depth of 7 ends in no more than 128 lines, even
    // when the tolerance is 0.
    if (--depth < 0)
    {
        Append(dst, vt2dPATHLINE, p3.x, p3.y);
        return;
    }
    const VnReal cx = p3.x - p0.x, cy = p3.y - p0.y;
    const VnReal c2 = cx * cx + cy * cy;
    // Compares the squared distance from the chord's line with t2, multiplied through by c2 so
    // that a zero chord divides nothing. For the chord (0, 0) to (10, 0) and the point (5, 1), t2
    // = 4 gives 2200 < 2500, near enough; t2 = 0.25 gives 2575, so the curve is split.
    auto near = [&](const VnV2d &pi) {
        const VnReal ex = pi.x - p0.x, ey = pi.y - p0.y;
        const VnReal dot = ex * cx + ey * cy;
        return ((ex * ex + ey * ey) - t2) * c2 < dot * dot;
    };
    if (near(p1) && near(p2))
    {
        Append(dst, vt2dPATHLINE, p3.x, p3.y);
        return;
    }
    auto mid = [](const VnV2d &a, const VnV2d &b) { return VnV2d{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };
    // Halves the curve by repeated midpoints; m lies on it and is where the halves meet.
    const VnV2d m01 = mid(p0, p1), m12 = mid(p1, p2), m23 = mid(p2, p3);
    const VnV2d m012 = mid(m01, m12), m123 = mid(m12, m23);
    const VnV2d m = mid(m012, m123);
    FlattenCurve(dst, p0, m01, m012, m, depth, t2);
    FlattenCurve(dst, m, m123, m23, p3, depth, t2);
}
} // namespace

Vt2dPath *Vt2dPathCreate() { return NewRecord(); }

VnBool Vt2dPathDestroy(Vt2dPath *path)
{
    if (!path)
        return 0;
    while (path)
    {
        Vt2dPath *next = path->next;
        FreeRecord(path);
        path = next;
    }
    return 1;
}

Vt2dPath *Vt2dPathEmpty(Vt2dPath *path)
{
    if (!path)
        return nullptr;
    Vt2dPathDestroy(path->next);
    path->next = nullptr;
    if (path->growable)
        _vnSListEmpty(path->growable);
    else
    {
        vnFree(path->points);
        path->points = nullptr;
        // Without this _vt2dPathMakeGrowable would try to copy the old number of points from a
        // null array.
        path->count = 0;
        _vt2dPathMakeGrowable(path);
    }
    path->closed = 0;
    path->flat = 1;
    path->tail = path;
    return path;
}

Vt2dPath *Vt2dPathMoveto(Vt2dPath *path, VnReal x, VnReal y)
{
    if (!path)
        return nullptr;
    VnInt32 count = 0;
    _vt2dPathGetPoints(path->tail, &count);
    if (count > 0)
    {
        Vt2dPath *record = NewRecord();
        if (!record)
            return path;
        path->tail->next = record;
        path->tail = record;
    }
    Append(path, vt2dPATHMOVE, x, y);
    return path;
}

Vt2dPath *Vt2dPathLineto(Vt2dPath *path, VnReal x, VnReal y)
{
    if (path)
        Append(path, vt2dPATHLINE, x, y);
    return path;
}

Vt2dPath *Vt2dPathCurveto(Vt2dPath *path, VnReal x1, VnReal y1, VnReal x2, VnReal y2, VnReal x3,
                          VnReal y3)
{
    if (!path)
        return nullptr;
    // The start is the point already there. Joins and lengths follow the control points until the
    // record is flattened.
    Append(path, vt2dPATHCURVE, x1, y1);
    Append(path, vt2dPATHCURVE, x2, y2);
    Append(path, vt2dPATHCURVE, x3, y3);
    path->tail->flat = 0;
    return path;
}

Vt2dPath *Vt2dPathClosepath(Vt2dPath *path)
{
    if (!path)
        return nullptr;
    Vt2dPath *tail = path->tail;
    VnInt32 count = 0;
    Vt2dPathPoint *points = _vt2dPathGetPoints(tail, &count);
    if (count <= 0)
        return path;
    if (points[count - 1].x != points[0].x || points[count - 1].y != points[0].y)
    {
        // Copied because Append may move the array; it is fetched again afterwards for the same
        // reason.
        const VnReal x = points[0].x, y = points[0].y;
        if (!Append(path, vt2dPATHLINE, x, y))
            return path;
        points = _vt2dPathGetPoints(tail, &count);
    }
    Vt2dPathPoint &first = points[0];
    Vt2dPathPoint &last = points[count - 1];
    if (count > 1)
    {
        // The first and last points coincide, so both take the miter of the closing and opening
        // segments. For the rectangle (0, 0, 10, 10) the normals (0, -1) and (-1, 0) give (-1, -1)
        // at the corner.
        VnReal mx, my;
        Miter(first.joinX, first.joinY, last.joinX, last.joinY, &mx, &my);
        first.joinX = last.joinX = mx;
        first.joinY = last.joinY = my;
    }
    tail->closed = 1;
    return path;
}

Vt2dPath *Vt2dPathRect(Vt2dPath *path, VnReal x, VnReal y, VnReal w, VnReal h)
{
    Vt2dPathMoveto(path, x, y);
    Vt2dPathLineto(path, x + w, y);
    Vt2dPathLineto(path, x + w, y + h);
    Vt2dPathLineto(path, x, y + h);
    return Vt2dPathClosepath(path);
}

Vt2dPath *Vt2dPathOval(Vt2dPath *path, VnReal x, VnReal y, VnReal w, VnReal h)
{
    // Control point offsets for quarter ellipses, as fractions of the full width or height; k2 is
    // 0.5 + k1. With x = 0 and w = 100 the first control point is at 77.6.
    const VnReal k1 = 0.2761424f, k2 = 0.7761424f;
    const VnReal cx = x + w / 2, cy = y + h / 2;
    Vt2dPathMoveto(path, cx, y);
    Vt2dPathCurveto(path, x + k2 * w, y, x + w, cy - k1 * h, x + w, cy);
    Vt2dPathCurveto(path, x + w, y + k2 * h, x + k2 * w, y + h, cx, y + h);
    Vt2dPathCurveto(path, cx - k1 * w, y + h, x, y + k2 * h, x, cy);
    Vt2dPathCurveto(path, x, cy - k1 * h, cx - k1 * w, y, cx, y);
    return Vt2dPathClosepath(path);
}

Vt2dPathPoint *_vt2dPathGetPoints(const Vt2dPath *record, VnInt32 *count)
{
    // The list pointer, not count, decides where the points are.
    if (record->growable)
    {
        *count = _vnSListGetNumEntries(record->growable);
        return static_cast<Vt2dPathPoint *>(_vnSListGetArray(record->growable));
    }
    *count = record->count > 0 ? record->count : 0;
    return record->points;
}

// Takes src alone, not the records after it, and appends to dst's tail, where a move point starts
// no new record. The tolerance follows the camera and CTM, so the result suits only the current
// state.
Vt2dPath *_vt2dPathFlatten(Vt2dPath *dst, const Vt2dPath *src)
{
    if (!dst || !src)
        return dst;
    const VnReal t2 = _vt2dGStateGetTolerance();
    const VnInt32 depth = _vt2dGStateGetSubdivisionDepth();
    VnInt32 count = 0;
    const Vt2dPathPoint *points = _vt2dPathGetPoints(src, &count);
    for (VnInt32 i = 0; i < count; ++i)
    {
        const Vt2dPathPoint &p = points[i];
        // A curve needs its two following points as well; an incomplete group at the end passes
        // through as lines.
        if (p.kind == vt2dPATHCURVE && i > 0 && i + 2 < count)
        {
            const VnV2d p0 = {points[i - 1].x, points[i - 1].y};
            FlattenCurve(dst, p0, {p.x, p.y}, {points[i + 1].x, points[i + 1].y},
                         {points[i + 2].x, points[i + 2].y}, depth, t2);
            i += 2;
        }
        else
            Append(dst, p.kind == vt2dPATHMOVE ? vt2dPATHMOVE : vt2dPATHLINE, p.x, p.y);
    }
    if (src->closed)
        Vt2dPathClosepath(dst);
    return dst;
}

// The box is {min x, min y, max x, max y} and must already hold a real point, because a coordinate
// that lowers a minimum is not tested against the maximum. From {5, 5, 5, 5} the point (2, 9)
// gives {2, 5, 5, 9}.
VnReal *_vt2dPathGetBBox(const Vt2dPath *path, VnReal box[4])
{
    VnInt32 count = 0;
    const Vt2dPathPoint *points = _vt2dPathGetPoints(path, &count);
    for (VnInt32 i = 0; i < count; ++i)
    {
        const Vt2dPathPoint &p = points[i];
        if (p.x < box[0])
            box[0] = p.x;
        else if (p.x > box[2])
            box[2] = p.x;
        if (p.y < box[1])
            box[1] = p.y;
        else if (p.y > box[3])
            box[3] = p.y;
    }
    return box;
}

Vt2dPath *_vt2dPathLock(Vt2dPath *path)
{
    for (Vt2dPath *r = path; r; r = r->next)
    {
        if (!r->growable)
            continue;
        const VnInt32 n = _vnSListGetNumEntries(r->growable);
        r->points = static_cast<Vt2dPathPoint *>(_vnSListToArray(r->growable));
        r->growable = nullptr;
        r->count = n;
    }
    return path;
}

Vt2dPath *_vt2dPathMakeGrowable(Vt2dPath *path)
{
    for (Vt2dPath *r = path; r; r = r->next)
    {
        if (r->growable)
            continue;
        // The new list is filled before the record changes, so a failure leaves this record
        // readable in its old form.
        VnSList *list = _vnSListCreate(sizeof(Vt2dPathPoint), vt2dPATHHINT);
        if (!list)
            return nullptr;
        if (r->count > 0)
        {
            void *entries = _vnSListGetNewEntries(list, r->count, vt2dPATHHINT);
            if (!entries)
            {
                _vnSListDestroy(list);
                return nullptr;
            }
            std::memcpy(entries, r->points, sizeof(Vt2dPathPoint) * static_cast<size_t>(r->count));
        }
        vnFree(r->points);
        r->points = nullptr;
        r->growable = list;
        r->count = -1;
    }
    return path;
}

// Drops records of exactly one point but keeps empty ones: counts 1, 4, 1, 5 leave 4 and 5. The
// old head may be freed, so callers must go on with the result, which can be null.
Vt2dPath *_vt2dPathRemoveLonePoints(Vt2dPath *path)
{
    Vt2dPath *first = nullptr, *last = nullptr;
    while (path)
    {
        Vt2dPath *next = path->next;
        VnInt32 count = 0;
        _vt2dPathGetPoints(path, &count);
        if (count == 1)
            FreeRecord(path);
        else
        {
            path->next = nullptr;
            if (last)
                last->next = path;
            else
                first = path;
            last = path;
        }
        path = next;
    }
    // A later record may now be the head, and appending goes through the head's tail, so the links
    // are set afresh.
    for (Vt2dPath *r = first; r; r = r->next)
        r->tail = r;
    if (first)
        first->tail = last;
    return first;
}

VnBool _vt2dPathModuleOpen()
{
    if (pathFreeList)
        return 1;
    pathFreeList = VnFreeListCreateAndPreallocate(sizeof(Vt2dPath), 32, 0, 1, nullptr, vt2dPATHLISTHINT);
    if (!pathFreeList)
        return 0;
    scratchPath = NewRecord();
    if (!scratchPath)
    {
        // Undone so that a later open starts over instead of finding a list without a scratch
        // path.
        VnFreeListDestroy(pathFreeList);
        pathFreeList = nullptr;
        return 0;
    }
    return 1;
}

void _vt2dPathModuleClose()
{
    // Goes before the free list, to which its record is returned.
    if (scratchPath)
        Vt2dPathDestroy(scratchPath);
    scratchPath = nullptr;
    if (pathFreeList)
        VnFreeListDestroy(pathFreeList);
    pathFreeList = nullptr;
}

Vt2dPath *_vt2dPathGetScratch() { return scratchPath; }
