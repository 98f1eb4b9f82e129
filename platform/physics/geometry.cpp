// Shapes, models and the collision space. A model is one geom in the space:
// a single ODE geom, or for an aggregate a sub-space of one geom per element,
// so that collision sees a model pair once with all its contacts.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/physics/physkit_internal.h"

namespace
{

// Allocates a zeroed shape and links it at the head of the universe's list. The zeroes matter:
// GeometryFree can then take a half-built shape, since freeing a null pointer does nothing.
McdGeometry *NewGeometry(McdFrameworkID f, int type)
{
    if (!f)
        return nullptr;
    McdGeometry *g = static_cast<McdGeometry *>(std::calloc(1, sizeof(McdGeometry)));
    if (!g)
        return nullptr;
    MeUniverse *u = f->universe;
    g->universe = u;
    g->type = type;
    g->next = u->geometries;
    if (u->geometries)
        u->geometries->prev = g;
    u->geometries = g;
    return g;
}

bool PositiveFinite(MeReal v)
{
    return std::isfinite(v) && v > 0;
}

// Row-vector 4x4 product a x b (a applied first).
void Compose(const double a[16], const double b[16], double out[16])
{
    // Writes out while still reading a and b, so out must be a separate array. With row vectors
    // the translation sits in elements 12 to 14.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            out[i * 4 + j] = s;
        }
}

void ToDouble(const MeMatrix4 m, double out[16])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = m[i][j];
}

void Identity(double out[16])
{
    std::memset(out, 0, 16 * sizeof(double));
    out[0] = out[5] = out[10] = out[15] = 1;
}

void RowsOf(const double m[16], MeMatrix3 rows)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rows[i][j] = MeReal(m[i * 4 + j]);
}

// Sets a world pose, so the geom should not be attached to a body; ModelAttach detaches before it
// gets here.
void PlaceGeom(dGeomID g, const double m[16])
{
    MeMatrix3 rows;
    RowsOf(m, rows);
    dMatrix3 r;
    physkit::RowsToOde(rows, r);
    dGeomSetPosition(g, m[12], m[13], m[14]);
    dGeomSetRotation(g, r);
}

// The element's transform within the model (identity for a plain shape).
void LeafRelative(const McdModel *m, int leaf, double out[16])
{
    if (m->geometry->type == kMcdGeometryAggregate)
        ToDouble(m->geometry->relative[leaf], out);
    else
        Identity(out);
}

// Creates the geom outside of any space, and the caller adds it where it belongs. A null result is
// possible, so users of leaves test each entry.
dGeomID MakeLeaf(McdGeometry *g)
{
    switch (g->type)
    {
    case kMcdGeometryBox:
        return dCreateBox(nullptr, g->size[0], g->size[1], g->size[2]);
    case kMcdGeometrySphere:
        return dCreateSphere(nullptr, g->size[0]);
    case kMcdGeometryCylinder:
        return dCreateCylinder(nullptr, g->size[0], g->size[1]);
    case kMcdGeometryTriangleMesh:
        // A mesh whose triangles were all degenerate has no meshData and so gets no geom.
        return g->meshData ? dCreateTriMesh(nullptr, g->meshData, nullptr, nullptr, nullptr)
                           : nullptr;
    case kMcdGeometryTriangleList:
        // Only its bounds take part in the space; the near callback asks
        // the generator for the triangles.
        return dCreateBox(nullptr, g->boxMax[0] - g->boxMin[0], g->boxMax[1] - g->boxMin[1],
                          g->boxMax[2] - g->boxMin[2]);
    default:
        return nullptr;
    }
}

void DestroyGeoms(McdModel *m)
{
    // The geom has to leave the space before it is destroyed. The inserted flag is not changed
    // here, so ModelBuildGeoms can put the new geoms back.
    if (m->top && m->inserted)
        dSpaceRemove(m->universe->odeSpace, m->top);
    for (int i = 0; i < m->leafCount; ++i)
        if (m->leaves[i])
            dGeomDestroy(m->leaves[i]);
    if (m->top && dGeomIsSpace(m->top))
        dSpaceDestroy(reinterpret_cast<dSpaceID>(m->top));
    std::free(m->leaves);
    m->leaves = nullptr;
    m->leafCount = 0;
    m->top = nullptr;
}

// Places the leaves of a model without a body from m->place.
void PlaceStatic(McdModel *m)
{
    for (int i = 0; i < m->leafCount; ++i)
    {
        if (!m->leaves[i])
            continue;
        double rel[16], world[16];
        LeafRelative(m, i, rel);
        if (m->geometry->type == kMcdGeometryTriangleList)
        {
            const McdGeometry *g = m->geometry;
            // An ODE box is centred on its position, so the leaf moves to the middle of the
            // bounds: -10.5 and 20.5 give 5.
            for (int k = 0; k < 3; ++k)
                rel[12 + k] = 0.5 * (g->boxMin[k] + g->boxMax[k]);
        }
        // The element's transform applies first, then the model's. An element at (1, 0, 0) in an
        // unrotated model at (10, 0, 0) ends up at (11, 0, 0).
        Compose(rel, m->place, world);
        PlaceGeom(m->leaves[i], world);
    }
}

// Unlinks m from a singly linked chain; link selects which chain, the geometry's or the body's.
// Walking pointers to the links treats the head like any other node. If m is not in the chain,
// nothing changes.
void RemoveFromChain(McdModel **head, McdModel *m, McdModel *McdModel::*link)
{
    for (McdModel **p = head; *p; p = &((*p)->*link))
        if (*p == m)
        {
            *p = m->*link;
            m->*link = nullptr;
            return;
        }
}

bool IsTriangleShape(const McdGeometry *g)
{
    return g->type == kMcdGeometryTriangleList || g->type == kMcdGeometryTriangleMesh;
}

// Needed after an aggregate's elements change, because each model holds its own geoms. Rebuilding
// leaves the geometryNext chain alone, so the walk stays valid.
void RebuildUsers(McdGeometry *g)
{
    for (McdModel *m = g->models; m; m = m->geometryNext)
        physkit::ModelBuildGeoms(m);
}

void DisabledRemove(McdModel *m, const McdModel *other)
{
    for (int i = 0; i < m->disabledCount; ++i)
        if (m->disabled[i] == other)
        {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B.
            m->disabled[i] = m->disabled[--m->disabledCount];
            return;
        }
}

// Adds one direction of the pair. An existing entry counts as success and is not added twice,
// which is why DisabledRemove may stop at its first match.
bool DisabledAdd(McdModel *m, McdModel *other)
{
    if (physkit::ModelPairDisabled(m, other))
        return true;
    if (m->disabledCount == m->disabledCapacity)
    {
        // Capacity goes 8, 16, 32 and so on. If realloc fails, the old array and its entries
        // remain in use.
        const int capacity = m->disabledCapacity ? m->disabledCapacity * 2 : 8;
        void *grown = std::realloc(m->disabled, size_t(capacity) * sizeof(McdModel *));
        if (!grown)
            return false;
        m->disabled = static_cast<McdModel **>(grown);
        m->disabledCapacity = capacity;
    }
    m->disabled[m->disabledCount++] = other;
    return true;
}

} // namespace

namespace physkit
{

// Ties the leaves to the model's body, or places them in the world when it has none. Call it after
// the body or the geoms change.
void ModelAttach(McdModel *m)
{
    if (!m->body)
    {
        // Detach first: setting the pose of a geom that still has a body would move the body or
        // change the geom's offset.
        for (int i = 0; i < m->leafCount; ++i)
            if (m->leaves[i] && dGeomGetBody(m->leaves[i]))
                dGeomSetBody(m->leaves[i], nullptr);
        PlaceStatic(m);
        return;
    }
    const MdtBody *b = m->body;
    for (int i = 0; i < m->leafCount; ++i)
    {
        if (!m->leaves[i])
            continue;
        double rel[16];
        LeafRelative(m, i, rel);
        // ODE accepts an offset only on a geom that has a body, so this must come before the two
        // offset calls.
        dGeomSetBody(m->leaves[i], b->id);
        MeMatrix3 rows;
        RowsOf(rel, rows);
        dMatrix3 r;
        RowsToOde(rows, r);
        dGeomSetOffsetRotation(m->leaves[i], r);
        // An ODE body's origin is its centre of mass, while element transforms are relative to the
        // model. An element at x = 1 with the centre of mass at 0.25 gets an offset of 0.75.
        dGeomSetOffsetPosition(m->leaves[i], rel[12] - b->com[0], rel[13] - b->com[1],
                               rel[14] - b->com[2]);
    }
}

// Throws away the model's geoms and makes new ones from its shape, keeping its place, body and
// membership in the space.
void ModelBuildGeoms(McdModel *m)
{
    const bool inserted = m->inserted;
    DestroyGeoms(m);
    McdGeometry *g = m->geometry;
    const int count = g->type == kMcdGeometryAggregate ? g->elementCount : 1;
    m->leaves =
        count ? static_cast<dGeomID *>(std::calloc(size_t(count), sizeof(dGeomID))) : nullptr;
    // Out of memory leaves the model with no leaves and a null top. It stays usable, because code
    // that uses top tests it first.
    if (count && !m->leaves)
        return;
    m->leafCount = count;
    if (g->type == kMcdGeometryAggregate)
    {
        dSpaceID sub = dSimpleSpaceCreate(nullptr);
        // With cleanup off, destroying the sub-space does not destroy its geoms; DestroyGeoms
        // handles the leaves itself.
        dSpaceSetCleanup(sub, 0);
        m->top = reinterpret_cast<dGeomID>(sub);
        for (int i = 0; i < count; ++i)
        {
            // A failed leaf keeps its slot as null, so leaf i still matches element i and its
            // relative transform.
            m->leaves[i] = MakeLeaf(g->elements[i]);
            if (m->leaves[i])
                dSpaceAdd(sub, m->leaves[i]);
        }
    }
    else
    {
        m->leaves[0] = MakeLeaf(g);
        m->top = m->leaves[0];
    }
    // The near callback finds the model through this pointer, so the leaves and the top geom both
    // carry it.
    for (int i = 0; i < count; ++i)
        if (m->leaves[i])
            dGeomSetData(m->leaves[i], m);
    if (m->top)
        dGeomSetData(m->top, m);
    // The geoms get their pose before they enter the world's space.
    ModelAttach(m);
    if (inserted && m->top)
        dSpaceAdd(m->universe->odeSpace, m->top);
}

// Searches a's list and not b's. That is enough as long as pairs are added to and removed from
// both lists together.
bool ModelPairDisabled(const McdModel *a, const McdModel *b)
{
    for (int i = 0; i < a->disabledCount; ++i)
        if (a->disabled[i] == b)
            return true;
    return false;
}

// Takes the model out of everything that points to it: the space, the body, the shape, other
// models' disabled lists and the universe. The geoms go first, while the inserted flag still tells
// whether they are in the space.
void ModelFree(McdModel *m)
{
    MeUniverse *u = m->universe;
    DestroyGeoms(m);
    m->inserted = false;
    if (m->body)
        RemoveFromChain(&m->body->models, m, &McdModel::bodyNext);
    RemoveFromChain(&m->geometry->models, m, &McdModel::geometryNext);
    --m->geometry->users;
    // Disabled pairs are stored on both sides, so m's own list names the models that still hold a
    // pointer to m.
    for (int i = 0; i < m->disabledCount; ++i)
        DisabledRemove(m->disabled[i], m);
    std::free(m->disabled);
    if (m->prev)
        m->prev->next = m->next;
    else
        u->models = m->next;
    if (m->next)
        m->next->prev = m->prev;
    --u->modelCount;
    std::free(m);
}

// Frees the shape without checking its user count; McdGeometryDestroy makes that check. It also
// serves the create functions when an allocation fails halfway.
void GeometryFree(McdGeometry *g)
{
    MeUniverse *u = g->universe;
    // While the universe goes, the elements may already be gone.
    if (g->type == kMcdGeometryAggregate && !u->destroying)
    {
        for (int i = 0; i < g->elementCount; ++i)
            --g->elements[i]->users;
        u->instanceCount -= g->elementCount;
    }
    // ODE's mesh data refers to the vertex and index arrays, so it goes before they are freed.
    if (g->meshData)
        dGeomTriMeshDataDestroy(g->meshData);
    std::free(g->elements);
    std::free(g->relative);
    std::free(g->vertices);
    std::free(g->indices);
    std::free(g->sourceIndex);
    std::free(g->materials);
    std::free(g->normals);
    if (g->prev)
        g->prev->next = g->next;
    else
        u->geometries = g->next;
    if (g->next)
        g->next->prev = g->prev;
    std::free(g);
}

} // namespace physkit

// ---- Shapes -------------------------------------------------------------------

McdGeometryID McdBoxCreate(McdFrameworkID f, MeReal dx, MeReal dy, MeReal dz)
{
    // Zero, negative, infinite and NaN edges are refused, so NewGeometry is not reached with them.
    if (!PositiveFinite(dx) || !PositiveFinite(dy) || !PositiveFinite(dz))
    {
        physkit::Warning("McdBoxCreate: invalid edges %g %g %g refused", double(dx), double(dy),
                         double(dz));
        return nullptr;
    }
    McdGeometry *g = NewGeometry(f, kMcdGeometryBox);
    if (g)
    {
        g->size[0] = dx;
        g->size[1] = dy;
        g->size[2] = dz;
    }
    return g;
}

McdGeometryID McdSphereCreate(McdFrameworkID f, MeReal radius)
{
    if (!PositiveFinite(radius))
    {
        physkit::Warning("McdSphereCreate: invalid radius %g refused", double(radius));
        return nullptr;
    }
    McdGeometry *g = NewGeometry(f, kMcdGeometrySphere);
    if (g)
        g->size[0] = radius;
    return g;
}

McdGeometryID McdCylinderCreate(McdFrameworkID f, MeReal radius, MeReal height)
{
    if (!PositiveFinite(radius) || !PositiveFinite(height))
    {
        physkit::Warning("McdCylinderCreate: invalid radius %g or height %g refused",
                         double(radius), double(height));
        return nullptr;
    }
    McdGeometry *g = NewGeometry(f, kMcdGeometryCylinder);
    if (g)
    {
        g->size[0] = radius;
        g->size[1] = height;
    }
    return g;
}

McdGeometryID McdAggregateCreate(McdFrameworkID f, int maxElements)
{
    if (maxElements <= 0)
    {
        physkit::Warning("McdAggregateCreate: invalid element count %d refused", maxElements);
        return nullptr;
    }
    McdGeometry *g = NewGeometry(f, kMcdGeometryAggregate);
    if (!g)
        return nullptr;
    // The capacity is fixed here; the arrays do not grow later.
    g->maxElements = maxElements;
    g->elements =
        static_cast<McdGeometry **>(std::calloc(size_t(maxElements), sizeof(McdGeometry *)));
    g->relative = static_cast<MeMatrix4 *>(std::calloc(size_t(maxElements), sizeof(MeMatrix4)));
    if (!g->elements || !g->relative)
    {
        // The element count is still zero, so this gives back whichever array was allocated and
        // touches no user counts.
        physkit::GeometryFree(g);
        return nullptr;
    }
    return g;
}

// Returns the new element's index, or -1 when it is refused. The aggregate keeps a pointer to the
// element and a copy of the transform, so the element must outlive its use here; its user count
// sees to that.
int McdAggregateAddElement(McdGeometryID a, McdGeometryID element, const MeMatrix4 relative)
{
    if (!a || !element || a->type != kMcdGeometryAggregate || element == a)
        return -1;
    MeUniverse *u = a->universe;
    // Aggregates hold single convex shapes, so there is no nesting, and one level of leaves is
    // enough elsewhere.
    if (element->type == kMcdGeometryAggregate || IsTriangleShape(element))
    {
        physkit::Warning("McdAggregateAddElement: only boxes, spheres and cylinders");
        return -1;
    }
    // Two limits apply: the aggregate's own capacity and the universe's total of elements across
    // its aggregates.
    if (a->elementCount >= a->maxElements || u->instanceCount >= u->sizes.geometryInstances)
    {
        physkit::Warning("McdAggregateAddElement: no room for another element");
        return -1;
    }
    for (int i = 0; i < 4; ++i)
        if (!physkit::Finite3(relative[i]))
        {
            physkit::Warning("McdAggregateAddElement: invalid transform refused");
            return -1;
        }
    const int index = a->elementCount++;
    a->elements[index] = element;
    std::memcpy(a->relative[index], relative, sizeof(MeMatrix4));
    ++element->users;
    ++u->instanceCount;
    // Models already using this aggregate get new geoms at once, so old leaf pointers are no
    // longer valid after this.
    RebuildUsers(a);
    return index;
}

// Later elements move down by one, so indices handed out earlier shift: after removing 1 of four,
// old 2 is 1 and old 3 is 2.
void McdAggregateRemoveElement(McdGeometryID a, int index)
{
    if (!a || a->type != kMcdGeometryAggregate || index < 0 || index >= a->elementCount)
        return;
    --a->elements[index]->users;
    --a->universe->instanceCount;
    for (int i = index; i + 1 < a->elementCount; ++i)
    {
        a->elements[i] = a->elements[i + 1];
        std::memcpy(a->relative[i], a->relative[i + 1], sizeof(MeMatrix4));
    }
    --a->elementCount;
    RebuildUsers(a);
}

int McdAggregateGetElementCount(McdGeometryID a)
{
    return a && a->type == kMcdGeometryAggregate ? a->elementCount : 0;
}

McdGeometryID McdAggregateGetElement(McdGeometryID a, int index)
{
    if (!a || a->type != kMcdGeometryAggregate || index < 0 || index >= a->elementCount)
        return nullptr;
    return a->elements[index];
}

McdGeometryID McdTriangleListCreate(McdFrameworkID f, const MeVector3 boxMin,
                                    const MeVector3 boxMax, int limit,
                                    McdTriangleListGenerator generator)
{
    if (!physkit::Finite3(boxMin) || !physkit::Finite3(boxMax) || limit <= 0 || !generator)
    {
        physkit::Warning("McdTriangleListCreate: invalid box, limit or generator refused");
        return nullptr;
    }
    McdGeometry *g = NewGeometry(f, kMcdGeometryTriangleList);
    if (!g)
        return nullptr;
    for (int i = 0; i < 3; ++i)
    {
        // A flat world still needs a box with some thickness.
        const double lo = boxMin[i] < boxMax[i] ? boxMin[i] : boxMax[i];
        const double hi = boxMin[i] < boxMax[i] ? boxMax[i] : boxMin[i];
        // The corners may come in either order: 4 and -2 give bounds of -2.5 and 4.5. The half
        // unit on both sides keeps the box edges above zero.
        g->boxMin[i] = lo - 0.5;
        g->boxMax[i] = hi + 0.5;
    }
    // Caps the triangles taken from one generator call and sets how large the scratch buffers must
    // be.
    g->limit = limit;
    g->generator = generator;
    return g;
}

McdGeometryID McdTriangleMeshCreate(McdFrameworkID f, const MeReal *vertices, int vertexCount,
                                    const int *indices, int triangleCount, const int *materials)
{
    if (!f || vertexCount < 0 || triangleCount < 0 || (vertexCount && !vertices) ||
        (triangleCount && !indices))
        return nullptr;
    for (int i = 0; i < vertexCount; ++i)
        if (!physkit::Finite3(vertices + 3 * i))
        {
            physkit::Warning("McdTriangleMeshCreate: vertex %d is not finite, refused", i);
            return nullptr;
        }
    // Checked before anything is allocated, so the loop below can use the indices without further
    // tests.
    for (int i = 0; i < 3 * triangleCount; ++i)
        if (indices[i] < 0 || indices[i] >= vertexCount)
        {
            physkit::Warning("McdTriangleMeshCreate: index %d out of range, refused", indices[i]);
            return nullptr;
        }
    McdGeometry *g = NewGeometry(f, kMcdGeometryTriangleMesh);
    if (!g)
        return nullptr;
    // At least one entry is allocated, because malloc(0) may return null and an empty mesh would
    // then look like a failed allocation.
    const size_t tris = size_t(triangleCount ? triangleCount : 1);
    g->vertices = static_cast<float *>(
        std::malloc(size_t(vertexCount ? vertexCount : 1) * 3 * sizeof(float)));
    g->indices = static_cast<int *>(std::malloc(tris * 3 * sizeof(int)));
    g->sourceIndex = static_cast<int *>(std::malloc(tris * sizeof(int)));
    g->materials = static_cast<int *>(std::malloc(tris * sizeof(int)));
    g->normals = static_cast<float *>(std::malloc(tris * 3 * sizeof(float)));
    if (!g->vertices || !g->indices || !g->sourceIndex || !g->materials || !g->normals)
    {
        physkit::GeometryFree(g);
        return nullptr;
    }
    for (int i = 0; i < 3 * vertexCount; ++i)
        g->vertices[i] = vertices[i];
    g->vertexCount = vertexCount;
    // Degenerate triangles give ODE no normal: they stay out.
    for (int t = 0; t < triangleCount; ++t)
    {
        const float *a = g->vertices + 3 * indices[3 * t];
        const float *b = g->vertices + 3 * indices[3 * t + 1];
        const float *c = g->vertices + 3 * indices[3 * t + 2];
        const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        // The cross product of two edges; its length is twice the triangle's area. Edges (1, 0, 0)
        // and (0, 1, 0) give (0, 0, 1).
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Written as a negated comparison so that a NaN length is skipped as well.
        if (!(length > 1e-9))
            continue;
        // Kept triangles are packed to the front. If triangle 1 of three is degenerate, triangle 2
        // is stored at k = 1 with sourceIndex 2.
        const int k = g->triangleCount++;
        for (int j = 0; j < 3; ++j)
        {
            g->indices[3 * k + j] = indices[3 * t + j];
            g->normals[3 * k + j] = float(n[j] / length);
        }
        g->sourceIndex[k] = t;
        // Without a materials array, -1 marks a triangle that has none.
        g->materials[k] = materials ? materials[t] : -1;
    }
    // An empty mesh is still a valid shape, but without meshData its models get no geom and touch
    // nothing.
    if (g->triangleCount > 0)
    {
        g->meshData = dGeomTriMeshDataCreate();
        // ODE keeps pointers to these arrays, so they must not be moved or freed while meshData
        // exists.
        dGeomTriMeshDataBuildSingle(g->meshData, g->vertices, 3 * sizeof(float), g->vertexCount,
                                    g->indices, 3 * g->triangleCount, 3 * sizeof(int));
    }
    return g;
}

int McdTriangleMeshGetTriangleCount(McdGeometryID g)
{
    return g && g->type == kMcdGeometryTriangleMesh ? g->triangleCount : 0;
}

int McdGeometryGetType(McdGeometryID g)
{
    return g ? g->type : -1;
}

void McdGeometrySetUserData(McdGeometryID g, void *data)
{
    if (g)
        g->userData = data;
}

void *McdGeometryGetUserData(McdGeometryID g)
{
    return g ? g->userData : nullptr;
}

void McdGeometryDestroy(McdGeometryID g)
{
    if (!g)
        return;
    // Models and aggregates that use the shape both count as users. They hold plain pointers to
    // it, so it must stay until they are gone.
    if (g->users > 0)
    {
        physkit::Warning("McdGeometryDestroy: the shape is still in use, refused");
        return;
    }
    physkit::GeometryFree(g);
}

// ---- Models -------------------------------------------------------------------

McdModelID McdModelCreate(McdGeometryID g)
{
    if (!g)
        return nullptr;
    MeUniverse *u = g->universe;
    // The limit is fixed by the universe's sizes; ModelFree lowers the count again.
    if (u->modelCount >= u->sizes.models)
    {
        physkit::Warning("McdModelCreate: all %d models are in use", u->sizes.models);
        return nullptr;
    }
    McdModel *m = static_cast<McdModel *>(std::calloc(1, sizeof(McdModel)));
    if (!m)
        return nullptr;
    m->universe = u;
    m->geometry = g;
    // Counted and linked together: the count blocks destruction of the shape, and the chain lets
    // RebuildUsers find the model.
    ++g->users;
    m->geometryNext = g->models;
    g->models = m;
    // A model starts at the origin without a body, with material 0 and outside the space.
    Identity(m->place);
    m->next = u->models;
    if (u->models)
        u->models->prev = m;
    u->models = m;
    ++u->modelCount;
    physkit::ModelBuildGeoms(m);
    return m;
}

void McdModelDestroy(McdModelID m)
{
    if (m)
        physkit::ModelFree(m);
}

McdGeometryID McdModelGetGeometry(McdModelID m)
{
    return m ? m->geometry : nullptr;
}

// Moves the model from one body's chain to another's, then ties its geoms to the new body. A null
// body makes it static again.
void McdModelSetBody(McdModelID m, MdtBodyID body)
{
    if (!m || m->body == body)
        return;
    if (body && IsTriangleShape(m->geometry))
    {
        physkit::Warning("McdModelSetBody: triangle shapes are static, refused");
        return;
    }
    if (m->body)
    {
        // A model let go of its body stays where the body had it.
        MeMatrix4 where;
        MdtBodyGetTransform(m->body, where);
        // Has to happen while m->body is still the old body, since ModelAttach places a static
        // model from m->place.
        ToDouble(where, m->place);
        RemoveFromChain(&m->body->models, m, &McdModel::bodyNext);
    }
    m->body = body;
    if (body)
    {
        m->bodyNext = body->models;
        body->models = m;
    }
    physkit::ModelAttach(m);
}

MdtBodyID McdModelGetBody(McdModelID m)
{
    return m ? m->body : nullptr;
}

void McdModelSetMaterial(McdModelID m, MstMaterialID material)
{
    if (!m)
        return;
    // Valid materials run from 0 to materialCount - 1. A refused value leaves the old material
    // set.
    if (material < 0 || material >= m->universe->materialCount)
    {
        physkit::Warning("McdModelSetMaterial: material %d was not handed out, refused", material);
        return;
    }
    m->material = material;
}

MstMaterialID McdModelGetMaterial(McdModelID m)
{
    return m ? m->material : 0;
}

void McdModelSetUserData(McdModelID m, void *data)
{
    if (m)
        m->userData = data;
}

void *McdModelGetUserData(McdModelID m)
{
    return m ? m->userData : nullptr;
}

// Stores the pointer and moves nothing; McdSpaceUpdateModel reads the matrix later, so the caller
// must keep it alive.
void McdModelSetTransformPtr(McdModelID m, MeMatrix4 *transform)
{
    if (m)
        m->transform = transform;
}

MeMatrix4 *McdModelGetTransformPtr(McdModelID m)
{
    return m ? m->transform : nullptr;
}

// ---- Space --------------------------------------------------------------------

void McdSpaceInsertModel(McdSpaceID space, McdModelID m)
{
    // Inserting twice is ignored, as is a space from another universe.
    if (!space || !m || m->inserted || m->universe != space->universe)
        return;
    // Set even if the model has no geom yet, so that a later ModelBuildGeoms adds the new one to
    // the space.
    m->inserted = true;
    if (m->top)
        dSpaceAdd(m->universe->odeSpace, m->top);
}

void McdSpaceRemoveModel(McdModelID m)
{
    if (!m || !m->inserted)
        return;
    if (m->top)
        dSpaceRemove(m->universe->odeSpace, m->top);
    m->inserted = false;
}

MeBool McdSpaceModelIsInserted(McdModelID m)
{
    return m && m->inserted;
}

// Moves a static model to the matrix it points to. Models with a body follow that body through ODE
// and are left alone, as are frozen ones.
void McdSpaceUpdateModel(McdModelID m)
{
    if (!m || m->frozen || m->body)
        return;
    if (m->transform)
    {
        for (int i = 0; i < 4; ++i)
            if (!physkit::Finite3((*m->transform)[i]))
            {
                physkit::Warning("McdSpaceUpdateModel: transform is not finite, refused");
                return;
            }
        // Copied after the rows have passed the check, so a refused matrix leaves the old place
        // whole. Without a transform pointer the stored place is used again.
        ToDouble(*m->transform, m->place);
    }
    PlaceStatic(m);
}

void McdSpaceFreezeModel(McdModelID m)
{
    // The flag makes McdSpaceUpdateModel skip the model; its geoms stay in the space and can still
    // be touched.
    if (m)
        m->frozen = true;
}

void McdSpaceUnfreezeModel(McdModelID m)
{
    if (m)
        m->frozen = false;
}

MeBool McdSpaceModelIsFrozen(McdModelID m)
{
    return m && m->frozen;
}

// Records the pair in both models, so that the near callback can test either order and ModelFree
// can find the partners.
void McdSpaceDisablePair(McdModelID a, McdModelID b)
{
    if (!a || !b || a == b)
        return;
    if (!DisabledAdd(a, b) || !DisabledAdd(b, a))
    {
        // If the second add failed, the first is taken back so that the lists stay symmetric. If
        // the first failed, there is nothing to remove.
        DisabledRemove(a, b);
        physkit::Warning("McdSpaceDisablePair: out of memory");
    }
}

void McdSpaceEnablePair(McdModelID a, McdModelID b)
{
    if (!a || !b)
        return;
    // Taken out of both lists to keep them symmetric. A pair that was not disabled is left as it
    // is.
    DisabledRemove(a, b);
    DisabledRemove(b, a);
}
