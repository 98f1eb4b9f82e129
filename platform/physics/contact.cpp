// The near callback: pair exclusion, the unordered material-pair lookup, at
// most eight contacts per model pair, the pair callback, the contact
// callbacks, then one ODE contact joint per contact kept.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/physics/physkit_internal.h"

namespace
{

using physkit::kMaxContactsPerPair;

bool IsMesh(const McdModel *m)
{
    return m->geometry->type == kMcdGeometryTriangleMesh;
}
bool IsList(const McdModel *m)
{
    return m->geometry->type == kMcdGeometryTriangleList;
}

// A model without a body counts as not awake, so static models never keep a pair alive by
// themselves in NearCallback.
bool Awake(const McdModel *m)
{
    return m->body && dBodyIsEnabled(m->body->id);
}

// Contacts gathered for one model pair, as parallel arrays: entry k of each array describes the
// same contact. The collide functions append at count and must keep count at or below room, which
// NearCallback caps at kMaxContactsPerPair.
struct Found
{
    dContactGeom geom[kMaxContactsPerPair];
    // Triangle number, or -1 where the contact has no triangle. For a mesh it is the number in the
    // caller's index array; for a list it indexes the compacted userTriangles.
    int triangle[kMaxContactsPerPair];
    int material[kMaxContactsPerPair];
    uint16_t dims[kMaxContactsPerPair];
    int count;
    int room;
};

// Compares the contact normal with the triangle's normal, both taken as unit length. The absolute
// value makes the facing irrelevant, and 0.999 allows about 2.6 degrees between them. A dot
// product of -1 gives 0x0200, one of 0.7 gives 0x0100, and so does a null face normal.
uint16_t FaceDims(const double n[3], const float *faceNormal)
{
    if (!faceNormal)
        return 0x0100;
    const double d = n[0] * faceNormal[0] + n[1] * faceNormal[1] + n[2] * faceNormal[2];
    return std::fabs(d) > 0.999 ? 0x0200 : 0x0100;
}

// Contacts of one leaf of model a against the mesh geom of model b: ODE is
// asked with the mesh first, so that side1 names the triangle; the normals
// are turned to point at a.
void CollideWithMesh(dGeomID leaf, dGeomID mesh, const McdGeometry *g, Found &f)
{
    // dCollide takes the contact limit in its flags argument and needs at least one, so a full
    // Found must stop here.
    if (f.count >= f.room)
        return;
    dContactGeom tmp[kMaxContactsPerPair];
    const int n = dCollide(mesh, leaf, f.room - f.count, tmp, sizeof(dContactGeom));
    for (int i = 0; i < n && f.count < f.room; ++i)
    {
        dContactGeom c = tmp[i];
        // ODE's normal points into the first geom passed, here the mesh, so it is negated to point
        // at a like the normals from CollidePlain.
        for (int k = 0; k < 3; ++k)
            c.normal[k] = -c.normal[k];
        std::swap(c.g1, c.g2);
        const int t = (c.side1 >= 0 && c.side1 < g->triangleCount) ? c.side1 : -1;
        const int k = f.count++;
        f.geom[k] = c;
        // side1 counts the triangles kept at creation, and sourceIndex turns that into the
        // caller's number. If triangle 1 of four was left out, the kept ones are 0, 2 and 3, so
        // side1 = 1 is reported as 2.
        f.triangle[k] = t >= 0 ? g->sourceIndex[t] : -1;
        f.material[k] = t >= 0 ? g->materials[t] : -1;
        f.dims[k] = FaceDims(c.normal, t >= 0 ? g->normals + 3 * t : nullptr);
    }
}

// The geoms go in as a, then b, so ODE's normal already points at a and is kept as it is.
void CollidePlain(dGeomID a, dGeomID b, Found &f)
{
    if (f.count >= f.room)
        return;
    dContactGeom tmp[kMaxContactsPerPair];
    const int n = dCollide(a, b, f.room - f.count, tmp, sizeof(dContactGeom));
    for (int i = 0; i < n && f.count < f.room; ++i)
    {
        const int k = f.count++;
        f.geom[k] = tmp[i];
        f.triangle[k] = -1;
        f.material[k] = -1;
        f.dims[k] = 0x0100;
    }
}

// Makes the universe's three list buffers hold at least limit triangles. Each pointer is stored as
// soon as its own realloc succeeds, because the old block is gone by then. The capacity rises only
// when all three have grown, so after a partial failure the next call tries again.
bool GrowListScratch(MeUniverse *u, int limit)
{
    if (u->listCapacity >= limit)
        return true;
    void *t = std::realloc(u->userTriangles, size_t(limit) * sizeof(McdUserTriangle));
    if (t)
        u->userTriangles = static_cast<McdUserTriangle *>(t);
    void *v = std::realloc(u->listVertices, size_t(limit) * 9 * sizeof(float));
    if (v)
        u->listVertices = static_cast<float *>(v);
    void *i = std::realloc(u->listIndices, size_t(limit) * 3 * sizeof(int));
    if (i)
        u->listIndices = static_cast<int *>(i);
    if (!t || !v || !i)
        return false;
    u->listCapacity = limit;
    return true;
}

// Asks the list's generator for the triangles around model a and collides
// a's leaves with a mesh made of them for this query.
void CollideWithList(McdModel *a, McdModel *list, Found &f)
{
    MeUniverse *u = a->universe;
    const McdGeometry *g = list->geometry;
    if (!a->top || !GrowListScratch(u, g->limit))
        return;
    dReal box[6];
    dGeomGetAABB(a->top, box);
    const MeVector3 centre = {MeReal(0.5 * (box[0] + box[1])), MeReal(0.5 * (box[2] + box[3])),
                              MeReal(0.5 * (box[4] + box[5]))};
    const double hx = 0.5 * (box[1] - box[0]), hy = 0.5 * (box[3] - box[2]),
                 hz = 0.5 * (box[5] - box[4]);
    // The query sphere encloses the whole bounding box of a: half extents 1, 2 and 2 give a radius
    // of 3.
    const MeReal radius = MeReal(std::sqrt(hx * hx + hy * hy + hz * hz));
    McdModelPair pair = {a, list, nullptr, 0};
    int n = g->generator(&pair, u->userTriangles, centre, radius, g->limit);
    if (n <= 0)
        return;
    // The buffers were sized for limit triangles, so a larger count from the generator must not be
    // followed past them.
    if (n > g->limit)
        n = g->limit;
    int kept = 0;
    for (int t = 0; t < n; ++t)
    {
        const McdUserTriangle &tri = u->userTriangles[t];
        // A triangle with a missing or non-finite vertex is skipped, which keeps NaN and infinity
        // out of ODE's mesh.
        bool ok = tri.vertices[0] && tri.vertices[1] && tri.vertices[2];
        for (int k = 0; ok && k < 3; ++k)
            ok = physkit::Finite3(*tri.vertices[k]);
        if (!ok)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            std::memcpy(u->listVertices + 9 * kept + 3 * k, *tri.vertices[k], 3 * sizeof(float));
            // Vertices are not shared between triangles, so the indices simply count up: the
            // second kept triangle uses vertices 3, 4 and 5.
            u->listIndices[3 * kept + k] = 3 * kept + k;
        }
        // Compacts in place. As kept is never above t, this overwrites no entry still to be read,
        // and ODE's triangle number then indexes userTriangles directly.
        u->userTriangles[kept] = tri;
        ++kept;
    }
    if (!kept)
        return;
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    // ODE refers to these arrays without copying them, so the scratch buffers must stay untouched
    // until the mesh is destroyed below.
    dGeomTriMeshDataBuildSingle(data, u->listVertices, 3 * sizeof(float), 3 * kept, u->listIndices,
                                3 * kept, 3 * sizeof(int));
    // The mesh belongs to no space and keeps its identity pose, so the generator's vertices are
    // taken as world coordinates.
    dGeomID mesh = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
    for (int i = 0; i < a->leafCount; ++i)
    {
        if (!a->leaves[i])
            continue;
        const int before = f.count;
        dContactGeom tmp[kMaxContactsPerPair];
        // dCollide returns no more contacts than it was asked for, so before + found stays within
        // room. With no room left the call is skipped, since a limit of zero is not valid.
        const int found = f.room > f.count ? dCollide(mesh, a->leaves[i], f.room - f.count, tmp,
                                                      sizeof(dContactGeom))
                                           : 0;
        for (int c = 0; c < found; ++c)
        {
            dContactGeom g2 = tmp[c];
            for (int k = 0; k < 3; ++k)
                g2.normal[k] = -g2.normal[k];
            const int t = (g2.side1 >= 0 && g2.side1 < kept) ? g2.side1 : -1;
            const int k = before + c;
            f.geom[k] = g2;
            f.triangle[k] = t;
            f.material[k] = -1;
            float normal[3];
            const MeVector3 *un = t >= 0 ? u->userTriangles[t].normal : nullptr;
            if (un)
                std::memcpy(normal, *un, sizeof(normal));
            f.dims[k] = FaceDims(g2.normal, un ? normal : nullptr);
        }
        f.count = before + found;
    }
    dGeomDestroy(mesh);
    dGeomTriMeshDataDestroy(data);
}

// Needs a to be the model with a body and b the possible triangle shape, the order NearCallback
// sets up. Contacts from all leaf pairs go into the same Found, so an aggregate shares one contact
// limit, and leaf pairs met after it is full add nothing.
void CollideModels(McdModel *a, McdModel *b, Found &f)
{
    // A list's own leaf is just its bounding box, so it must not reach the leaf loop, where a
    // would collide with the box itself.
    if (IsList(b))
    {
        CollideWithList(a, b, f);
        return;
    }
    for (int i = 0; i < a->leafCount; ++i)
    {
        if (!a->leaves[i])
            continue;
        for (int j = 0; j < b->leafCount; ++j)
        {
            if (!b->leaves[j])
                continue;
            if (IsMesh(b))
                CollideWithMesh(a->leaves[i], b->leaves[j], b->geometry, f);
            else
                CollidePlain(a->leaves[i], b->leaves[j], f);
        }
    }
}

// Translates the contact's parameters into ODE's surface. ODE reads an optional field only if its
// mode bit is set, so each value is written together with its flag.
void FillSurface(const MdtContact &c, double massScale, dSurfaceParameters &s)
{
    const MdtContactParams &p = c.params;
    std::memset(&s, 0, sizeof(s));
    if (p.type == kMdtContactTypeFrictionZero)
        return;
    // With this flag ODE uses mu2 for the second friction direction. For a type other than
    // Friction2D it stays at the zero set above.
    s.mode = dContactMu2;
    if (p.frictionModel[0] == kMdtFrictionModelNormalForce)
    {
        // With the approx flag ODE multiplies mu by the normal force, so mu is a coefficient.
        // Without it, mu is a plain force limit.
        s.mode |= dContactApprox1_1;
        s.mu = p.frictionCoefficient[0];
    }
    else
        s.mu = p.friction[0];
    if (p.type == kMdtContactTypeFriction2D)
    {
        if (p.frictionModel[1] == kMdtFrictionModelNormalForce)
        {
            s.mode |= dContactApprox1_2;
            s.mu2 = p.frictionCoefficient[1];
        }
        else
            s.mu2 = p.friction[1];
    }
    if (p.options & kMdtContactOptionBounce)
    {
        s.mode |= dContactBounce;
        s.bounce = p.restitution;
        s.bounce_vel = p.velocityThreshold;
    }
    if (p.options & kMdtContactOptionSoft)
    {
        s.mode |= dContactSoftCFM;
        // Softness and slip relate velocity to force, so they shrink as the mass scale grows:
        // softness 0.02 with a scale of 10 gives 0.002.
        s.soft_cfm = p.softness / massScale;
    }
    if (p.options & kMdtContactOptionSlip1)
    {
        s.mode |= dContactSlip1;
        s.slip1 = p.slip[0] / massScale;
    }
    if (p.options & kMdtContactOptionSlip2)
    {
        s.mode |= dContactSlip2;
        s.slip2 = p.slip[1] / massScale;
    }
}

// How fast body 1 approaches body 2 along the normal at the contact.
double ClosingSpeed(dBodyID b1, dBodyID b2, const dContactGeom &g)
{
    dVector3 v1 = {0, 0, 0, 0}, v2 = {0, 0, 0, 0};
    dBodyGetPointVel(b1, g.pos[0], g.pos[1], g.pos[2], v1);
    // A null b2 stands for the static world, whose velocity stays zero.
    if (b2)
        dBodyGetPointVel(b2, g.pos[0], g.pos[1], g.pos[2], v2);
    // The normal points at body 1, so an approach gives a negative dot product and the sign is
    // turned. A body falling at 3 onto a floor with normal (0, 0, 1) gives +3; one moving away
    // gives a negative result.
    return -((v1[0] - v2[0]) * g.normal[0] + (v1[1] - v2[1]) * g.normal[1] +
             (v1[2] - v2[2]) * g.normal[2]);
}

bool UsableDirection(const double d[3])
{
    const double l = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The limit applies to the squared length, so a direction must be longer than 1e-6. NaN and
    // infinity fail the finite test.
    return std::isfinite(l) && l > 1e-12;
}

} // namespace

namespace physkit
{

// Called by ODE for two geoms whose bounds overlap. An aggregate arrives as its sub-space, so one
// call covers the whole model pair. The callbacks see the contacts before joints are made and may
// edit or remove them.
void NearCallback(void *data, dGeomID o1, dGeomID o2)
{
    MeUniverse *u = static_cast<MeUniverse *>(data);
    McdModel *a = static_cast<McdModel *>(dGeomGetData(o1));
    McdModel *b = static_cast<McdModel *>(dGeomGetData(o2));
    if (!a || !b || a == b)
        return;
    // Two sleeping or static models need no contacts. Past this test at least one model has a
    // body, which the swap below relies on.
    if (!Awake(a) && !Awake(b))
        return;
    if (a->body && a->body == b->body)
        return;
    // Looking in a's list is enough, because McdSpaceDisablePair records the pair in both models.
    if (ModelPairDisabled(a, b))
        return;
    // Model 1 carries a body; triangle shapes are always model 2.
    if (!a->body || IsMesh(a) || IsList(a))
        std::swap(a, b);
    if (!a->body)
        return;

    int room = u->framework.request.contactMaxCount;
    if (room > kMaxContactsPerPair)
        room = kMaxContactsPerPair;
    if (room <= 0)
        return;
    Found f;
    f.count = 0;
    f.room = room;
    CollideModels(a, b, f);
    if (f.count == 0)
        return;
    // Counted after the collision test, so pairs whose bounds overlap without contact do not use
    // up the limit. With a limit of 2, the third touching pair is dropped, and the warning is held
    // back while pairLimitReported is set.
    if (u->pairsThisStep >= u->sizes.pairs)
    {
        if (!u->pairLimitReported)
            Warning("MeUniverseStep: more than %d touching pairs, the rest dropped",
                    u->sizes.pairs);
        u->pairLimitReported = true;
        return;
    }
    ++u->pairsThisStep;

    // These contacts and the group live on the stack, so pointers handed to the callbacks are
    // valid only until NearCallback returns.
    McdContact contacts[kMaxContactsPerPair];
    MdtContactGroup group;
    group.count = f.count;
    PairEntry *entry = Pair(u, a->material, b->material);
    for (int i = 0; i < f.count; ++i)
    {
        McdContact &c = contacts[i];
        for (int k = 0; k < 3; ++k)
        {
            c.position[k] = MeReal(f.geom[i].pos[k]);
            c.normal[k] = MeReal(f.geom[i].normal[k]);
        }
        // Separation is the negative of depth: a penetration of 0.02 gives -0.02.
        c.separation = MeReal(-f.geom[i].depth);
        c.dims = f.dims[i];
        c.triangle = f.triangle[i];
        c.triangleMaterial = f.material[i];
        MdtContact &d = group.contacts[i];
        d.geom = f.geom[i];
        // A copy for each contact, so a callback that changes the parameters affects this contact
        // and not the material pair's entry.
        d.params = entry->params;
        std::memset(d.direction, 0, sizeof(d.direction));
        d.collision = &c;
        d.removed = false;
    }
    McdModelPair pair = {a, b, contacts, f.count};
    // A false result drops the whole pair without joints. The pair still counts towards this
    // step's limit.
    if (entry->pairCallback && !entry->pairCallback(&pair, &group))
        return;
    for (int i = 0; i < group.count; ++i)
    {
        MdtContact &d = group.contacts[i];
        // The pair callback may already have removed contacts; those are not offered to the
        // contact callback.
        if (d.removed)
            continue;
        if (entry->contactCallback && !entry->contactCallback(&pair, d.collision, &d))
            d.removed = true;
    }
    dBodyID b1 = a->body->id;
    dBodyID b2 = b->body ? b->body->id : nullptr;
    for (int i = 0; i < group.count; ++i)
    {
        MdtContact &d = group.contacts[i];
        if (d.removed)
            continue;
        dContact joint;
        std::memset(&joint, 0, sizeof(joint));
        FillSurface(d, u->massScale, joint.surface);
        joint.geom = d.geom;
        // A soft contact (and the world's epsilon is soft too) is a damped
        // spring that swallows the bounce: an impact that should bounce is
        // solved hard, so that its restitution holds; resting contacts stay
        // soft.
        if ((joint.surface.mode & dContactBounce) &&
            ClosingSpeed(b1, b2, d.geom) > d.params.velocityThreshold)
        {
            // Nearly hard: a trace of softness keeps the redundant corner
            // contacts of a box solvable.
            joint.surface.mode |= dContactSoftCFM;
            // Replaces the softness from FillSurface for this contact, and the world's own value
            // too.
            joint.surface.soft_cfm = 1e-6;
        }
        if (d.params.options & kMdtContactOptionUseDirection)
        {
            // ODE wants a unit direction in the contact plane.
            const dReal *n = d.geom.normal;
            // Takes out the part along the normal: direction (1, 0, 1) with normal (0, 0, 1) has
            // along = 1 and leaves (1, 0, 0).
            const double along =
                d.direction[0] * n[0] + d.direction[1] * n[1] + d.direction[2] * n[2];
            double t[3];
            for (int k = 0; k < 3; ++k)
                t[k] = d.direction[k] - along * n[k];
            // A direction nearly parallel to the normal leaves almost nothing to normalise. The
            // flag then stays unset and ODE chooses the friction directions.
            if (UsableDirection(t))
            {
                const double l = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                joint.surface.mode |= dContactFDir1;
                for (int k = 0; k < 3; ++k)
                    joint.fdir1[k] = t[k] / l;
            }
        }
        // The joint belongs to the contactJoints group, so emptying that group destroys it. A null
        // b2 attaches body 1 to the static world.
        dJointID j = dJointCreateContact(u->odeWorld, u->contactJoints, &joint);
        dJointAttach(j, b1, b2);
    }
}

} // namespace physkit

// ---- Contact groups and contacts ------------------------------------------------

MdtContactID MdtContactGroupGetFirstContact(MdtContactGroupID g)
{
    if (!g)
        return nullptr;
    for (int i = 0; i < g->count; ++i)
        if (!g->contacts[i].removed)
            return &g->contacts[i];
    return nullptr;
}

// Continues from c's position in the array, so c must belong to g. It also works after c was
// removed, which lets a callback remove contacts while walking the group.
MdtContactID MdtContactGroupGetNextContact(MdtContactGroupID g, MdtContactID c)
{
    if (!g || !c)
        return nullptr;
    for (int i = int(c - g->contacts) + 1; i < g->count; ++i)
        if (!g->contacts[i].removed)
            return &g->contacts[i];
    return nullptr;
}

// Marks the contact and moves nothing, so pointers to the other contacts stay valid. A contact
// outside this group is ignored.
void MdtContactGroupRemoveContact(MdtContactGroupID g, MdtContactID c)
{
    if (g && c && c >= g->contacts && c < g->contacts + g->count)
        c->removed = true;
}

// Counts the contacts not removed, which can be fewer than g->count.
int MdtContactGroupGetCount(MdtContactGroupID g)
{
    if (!g)
        return 0;
    int n = 0;
    for (int i = 0; i < g->count; ++i)
        n += g->contacts[i].removed ? 0 : 1;
    return n;
}

void MdtContactGetPosition(MdtContactID c, MeVector3 out)
{
    if (c)
        for (int i = 0; i < 3; ++i)
            out[i] = MeReal(c->geom.pos[i]);
}

void MdtContactSetPosition(MdtContactID c, const MeVector3 p)
{
    if (c && physkit::Finite3(p))
        for (int i = 0; i < 3; ++i)
            c->geom.pos[i] = p[i];
}

void MdtContactGetNormal(MdtContactID c, MeVector3 out)
{
    if (c)
        for (int i = 0; i < 3; ++i)
            out[i] = MeReal(c->geom.normal[i]);
}

// Stores the normal at unit length: (0, 0, 2) becomes (0, 0, 1). A non-finite or nearly zero
// vector leaves the old normal in place.
void MdtContactSetNormal(MdtContactID c, const MeVector3 n)
{
    if (!c || !physkit::Finite3(n))
        return;
    const double l = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    if (l < 1e-9)
        return;
    for (int i = 0; i < 3; ++i)
        c->geom.normal[i] = n[i] / l;
}

MeReal MdtContactGetPenetration(MdtContactID c)
{
    return c ? MeReal(c->geom.depth) : 0;
}

void MdtContactSetPenetration(MdtContactID c, MeReal depth)
{
    if (c && std::isfinite(depth))
        c->geom.depth = depth;
}

MdtContactParamsID MdtContactGetParams(MdtContactID c)
{
    // Points at this contact's own copy, so writing through it leaves other contacts alone.
    return c ? &c->params : nullptr;
}

// Stored as given; NearCallback later projects it into the contact plane and normalises it.
// Without the option bit set here the direction would be ignored.
void MdtContactSetPrimaryDirection(MdtContactID c, const MeVector3 direction)
{
    if (!c || !physkit::Finite3(direction))
        return;
    for (int i = 0; i < 3; ++i)
        c->direction[i] = direction[i];
    c->params.options |= kMdtContactOptionUseDirection;
}

void MdtContactGetPrimaryDirection(MdtContactID c, MeVector3 out)
{
    if (c)
        for (int i = 0; i < 3; ++i)
            out[i] = MeReal(c->direction[i]);
}

McdContact *MdtContactGetCollisionContact(MdtContactID c)
{
    return c ? c->collision : nullptr;
}
