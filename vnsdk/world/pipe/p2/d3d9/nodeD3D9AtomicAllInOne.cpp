// The all-in-one atomic node: keeps the instanced data of a geometry (or of
// each atomic of a morphing geometry) in the resource arena, refreshes what
// the lock flags name, lights the atomic and hands it to the render callback
// with the atomic's world transform.
#include <cstddef>
#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9lights.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9AtomicAllInOne.h"

namespace
{
// A fresh build starts with this mask so that every element passes its dirty test. A refresh whose
// lock flags equal it locks its streams without looking at their element flags.
constexpr VnUInt32 kDirtyAll = 0xFFF;
// Usage bits 0 to 11 name elements that are expected to change. One of them is enough to ask for a
// second stream.
constexpr VnUInt32 kChangingElements = 0xFFF;
// The position bit (2) plus the bits from 0x10 to 0x800 of the texture coordinate sets. A change
// to normals (4) or colours (8) alone does not make tangents stale.
constexpr VnUInt32 kTangentSources = 0xFF2;
constexpr VnUInt32 kMorphElements = vpGEOMETRYLOCKVERTICES | vpGEOMETRYLOCKNORMALS;
// Arrays of elements are declared one entry longer than this, to leave room for the end marker.
constexpr VnUInt32 kMaxElements = 16;

} // namespace

VnBool _vpD3D9MatrixNeedsNormalisation(const VnMatrix *m)
{
    // Either flag already promises axes of unit length, so the measuring below is skipped.
    if (m->flags & (vnMATRIXINTERNALIDENTITY | vnMATRIXTYPENORMAL))
        return 0;
    const VnV3d *rows[3] = {&m->right, &m->up, &m->at};
    for (const VnV3d *r : rows)
    {
        // Squared lengths spare a square root, so the tolerance on the scale itself is about half
        // as wide. A scale of 1.04 gives 1.0816 and passes, while 1.05 gives 1.1025 and asks for
        // renormalising.
        const VnReal l = r->x * r->x + r->y * r->y + r->z * r->z;
        if (l > 1.1f || l < 0.9f)
            return 1;
    }
    return 0;
}

namespace
{
// Returns 0 only when instancing or refreshing fails. An atomic with nothing to draw, or a pass
// that only instances, counts as success.
VnBool AtomicNodeBody(VxPipelineNode *node, const VxPipelineNodeParam *params)
{
    auto *atomic = static_cast<VpAtomic *>(params->dataParam);
    VpGeometry *g = atomic ? atomic->geometry : nullptr;
    if (!g || g->numVertices < 1 || !g->mesh || g->mesh->numMeshes == 0)
        return 1;
    const VnUInt32 flags = g->flags;
    const auto *data = static_cast<const VpD3D9AllInOneNodeData *>(node->privateData);
    // Each atomic of a morphing geometry has its own interpolated vertices.
    const bool shared = g->numMorphTargets == 1;
    // With one morph target the vertices are the same for every atomic that uses the geometry, so
    // the entry hangs on the geometry and is built once for all of them.
    VnResEntry **slot = shared ? &g->repEntry : &atomic->repEntry;
    // Native geometry skips both building and refreshing: its instanced data is taken from the
    // geometry's own entry, whatever the number of morph targets.
    if (!(flags & vpGEOMETRYNATIVE))
    {
        // The mesh serial number ties the entry to the mesh it was built from. A null result leads
        // to a full build below.
        VnResEntry *entry = _vpD3D9InstanceDataIfCurrent(*slot, g->mesh->serialNum);
        if (entry)
        {
            // Morphing geometry goes to the callback even without a lock, because only the
            // callback looks at the atomic's interpolator to see whether the blend has moved.
            if (g->lockedSinceLastInst != 0 || g->numMorphTargets > 1)
            {
                if (data->reinstanceCallback &&
                    !data->reinstanceCallback(atomic, entry, data->instanceCallback))
                {
                    // A failed refresh may have left the streams partly written, so the entry is
                    // given up instead of being drawn.
                    VnResourcesFreeResEntry(entry);
                    return 0;
                }
                // Both marks are cleared only after the refresh has succeeded. Clearing them
                // earlier would lose the changes on a failure.
                atomic->interpolator.flags &= ~vpINTERPOLATORDIRTYINSTANCE;
                g->lockedSinceLastInst = 0;
            }
            VnResourcesUseResEntry(entry);
        }
        else
        {
            // The owner is whichever object holds the slot. Both arms are cast to void * because
            // the conditional operator needs a common type.
            if (!_vpD3D9CreateInstanceData(
                    atomic, shared ? static_cast<void *>(g) : static_cast<void *>(atomic),
                    vpD3D9KINDATOMIC, slot, g->mesh, data->instanceCallback,
                    (flags & vpGEOMETRYNATIVEINSTANCE) != 0))
                return 0;
            // A fresh build reads the arrays as they are now, so locks made before it are already
            // covered.
            g->lockedSinceLastInst = 0;
        }
    }
    else
        slot = &g->repEntry;
    // This flag asks for the instanced data only, so the node stops before lighting and drawing.
    if (flags & vpGEOMETRYNATIVEINSTANCE)
        return 1;
    _vpD3D9AllInOneLightAndRender(data, *slot, atomic, vpD3D9KINDATOMIC, flags,
                                  VnFrameGetWorldMatrix(VpAtomicGetFrame(atomic)));
    return 1;
}

VnBool AtomicPipelineNodeInit(VxPipelineNode *node)
{
    return _vpD3D9AllInOneNodeSetCallBacks(node, _vpD3D9AtomicDefaultInstanceCallBack,
                                           _vpD3D9AtomicDefaultReinstanceCallBack,
                                           _vpD3D9AtomicDefaultLightingCallBack);
}

VxNodeDefinition atomicNode = _vpD3D9AllInOneNodeDefinition("nodeD3D9AtomicAllInOne.csl",
                                                            AtomicNodeBody, AtomicPipelineNodeInit);

using Place = VpD3D9ElementPlace;

// A fresh build's declaration and buffers; the elements made are handed back.
bool BuildStreams(VpAtomic *atomic, VpD3D9InstanceHeader *header, VnUInt32 usage,
                  D3DVERTEXELEMENT9 *elements, VnUInt32 *numElements)
{
    VpGeometry *g = atomic->geometry;
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    const VnUInt32 flags = g->flags;
    // DEC3N packs a vector into 4 bytes instead of the 12 of three floats, but a device has to
    // report support for it.
    const bool dec3n = (caps->DeclTypes & D3DDTCAPS_DEC3N) != 0;
    const VnUInt8 vectorType = dec3n ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3;
    const VnUInt32 vectorSize = dec3n ? 4 : 12;
    const bool hardware = (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    const bool streamOffsets = (caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0;

    // Splitting pays only if some elements are rewritten while others stay put. One stream is used
    // when nothing changes, when the device has no hardware transform and lighting, or when the
    // atomic's pipeline asks for it.
    const bool single =
        (g->numMorphTargets < 2 && !(usage & kChangingElements)) || !hardware ||
        (atomic->pipeline && atomic->pipeline->pluginId == vpD3D9SINGLESTREAMPIPELINEID);
    if (!single)
    {
        // Blending rewrites positions and normals, so they join the changing elements even if the
        // usage word does not name them. The parameter is a copy, so the geometry's own usage is
        // untouched.
        if (g->numMorphTargets > 1)
            usage |= kMorphElements;
        _vpD3D9DynamicGeometryAdd(g);
    }
    // With a single stream this is 0, so streamOf gives 0 for every element and the code below
    // needs no separate case.
    const VnUInt32 last = single ? 0 : 1;
    VnUInt32 n = 0;
    // Changing elements go to stream 0, the rest to the last stream.
    auto streamOf = [&](VnUInt32 bits) { return (usage & bits) ? 0u : last; };
    // The stride so far is the offset of the next element, so the order of the calls fixes the
    // layout. In one stream with DEC3N, a position at 0, normal at 12, colour at 16 and one
    // coordinate set at 20 end in a stride of 28. The flags gathered here are what a refresh
    // compares with the lock flags.
    auto add =
        [&](VnUInt32 s, VnUInt8 type, VnUInt8 use, VnUInt8 index, VnUInt32 size, VnUInt16 flag)
    {
        VpD3D9VertexStream &st = header->vertexStream[s];
        elements[n++] = {static_cast<WORD>(s),
                         static_cast<WORD>(st.stride),
                         type,
                         D3DDECLMETHOD_DEFAULT,
                         use,
                         index};
        st.stride += size;
        st.elementFlags |= flag;
    };
    add(streamOf(2), D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12, 2);
    if (flags & vpGEOMETRYNORMALS)
        add(streamOf(4), vectorType, D3DDECLUSAGE_NORMAL, 0, vectorSize, 4);
    if (flags & vpGEOMETRYPRELIT)
        add(streamOf(8), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4, 8);
    const VnInt32 sets = g->numTexCoordSets;
    for (VnInt32 i = 0; i < sets && i < vpMAXTEXCOORDSETS; ++i)
        add(streamOf(0x10u << i), D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD,
            static_cast<VnUInt8>(i), 8, static_cast<VnUInt16>(0x10u << i));
    // Tangents are computed from positions and texture coordinates, so they go to stream 0 as soon
    // as one of those is marked as changing. They add no element flag because no lock bit stands
    // for them.
    if ((usage & vpD3D9USAGETANGENTS) && sets > 0)
        add(streamOf(kTangentSources), vectorType, D3DDECLUSAGE_TANGENT, 0, vectorSize, 0);
    // The end marker is included in the count handed back, as it is in the count GetDeclaration
    // gives on a refresh.
    elements[n++] = D3DDECL_END();
    *numElements = n;

    VnUInt32 numStreams = single ? 1 : 2;
    // If the usage word names everything the geometry has, stream 1 stays empty and stream 0 is
    // treated as a lone static stream.
    if (numStreams == 2 && header->vertexStream[1].stride == 0)
        numStreams = 1;
    if (!VnD3D9CreateVertexDeclaration(elements, &header->vertexDeclaration))
        return false;
    const VnUInt32 count = header->totalNumVertex;
    for (VnUInt32 i = 0; i < numStreams; ++i)
    {
        VpD3D9VertexStream &st = header->vertexStream[i];
        // A usage word naming only elements the geometry lacks leaves stream 0 empty.
        if (st.stride == 0)
            continue;
        // A static block may start at an offset inside its buffer. A lone stream can absorb that
        // in the base index, but with two streams the device must accept stream offsets. Without
        // that support stream 1 gets a dynamic buffer as well.
        if (numStreams == 1 || (i == 1 && streamOffsets))
        {
            if (!VnD3D9CreateVertexBuffer(st.stride, count * st.stride, &st.vertexBuffer,
                                          &st.offset))
                return false;
            st.staticBuffer = 1;
        }
        else
        {
            if (!VnD3D9CreateDynamicVertexBuffer(count * st.stride, &st.vertexBuffer))
                return false;
            st.staticBuffer = 0;
        }
    }
    VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
    if (numStreams == 1)
    {
        // The block's start is turned into a vertex number and folded into each mesh's base index,
        // so the stream needs no offset when drawing. This relies on the offset being a multiple
        // of the stride: offset 2800 with stride 28 is vertex 100, and a mesh with minVert 50 gets
        // base index 150. The stride test avoids a division by zero.
        const VpD3D9VertexStream &st = header->vertexStream[0];
        header->useOffsets = 0;
        for (VnUInt32 i = 0; i < header->numMeshes; ++i)
            meshes[i].baseIndex = (st.stride ? st.offset / st.stride : 0) + meshes[i].minVert;
    }
    else
    {
        // One base index serves both streams, and their strides and offsets differ, so the offsets
        // cannot be folded in as above and are left to the stream settings.
        header->useOffsets = streamOffsets ? 1 : 0;
        for (VnUInt32 i = 0; i < header->numMeshes; ++i)
            meshes[i].baseIndex = meshes[i].minVert;
    }
    return true;
}

// Does nothing when the element is not declared, its stream was not locked or the source array is
// missing. Callers can therefore ask for an element without checking which streams are being
// refreshed.
void PackVectors(const Place &p, VnUInt8 *const locked[2], const VnV3d *source, VnInt32 count,
                 const VnUInt32 stride[2])
{
    if (p.present && locked[p.stream] && source)
        _vpD3D9VertexPackVectors(p.type, locked[p.stream] + p.offset, source, count,
                                 static_cast<VnInt32>(stride[p.stream]));
}

void PackInterpolated(const Place &p, VnUInt8 *const locked[2], const VnV3d *a, const VnV3d *b,
                      VnReal t, VnInt32 count, const VnUInt32 stride[2])
{
    if (p.present && locked[p.stream] && a && b)
        _vpD3D9VertexPackInterpolatedVectors(p.type, locked[p.stream] + p.offset, a, b, t, count,
                                             static_cast<VnInt32>(stride[p.stream]));
}
} // namespace

VxNodeDefinition *VxNodeDefinitionGetD3D9AtomicAllInOne()
{
    return &atomicNode;
}

void _vpD3D9AtomicDefaultLightingCallBack(void *object)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    const VnUInt32 flags = atomic->geometry->flags;
    auto *world = static_cast<VpWorld *>(vnInstance->curWorld);
    // Lights are switched off explicitly, since those enabled for an earlier object could
    // otherwise still apply.
    if (!(flags & vpGEOMETRYLIGHT) || !world)
    {
        _vpD3D9LightsEnable(0);
        return;
    }
    const bool normals = (flags & vpGEOMETRYNORMALS) != 0;
    VnReal ambient[3] = {0, 0, 0};
    VnBool any = 0;
    // The list is circular and its head is not a light, so the walk ends on coming back to the
    // head.
    for (VnLLLink *l = world->directionalLightList.link.next;
         l != &world->directionalLightList.link; l = l->next)
    {
        auto *light = vnLLLinkGetData<VpLight>(l, offsetof(VpLight, inWorld));
        if (!(VpLightGetFlags(light) & vpLIGHTLIGHTATOMICS))
            continue;
        if (VpLightGetType(light) == vpLIGHTDIRECTIONAL)
        {
            // A directional light needs normals to have an effect. The other global lights are
            // summed as ambient colour and count even without normals.
            if (!normals)
                continue;
            _vpD3D9LightSetDirectional(light);
        }
        else
        {
            ambient[0] += light->color.red;
            ambient[1] += light->color.green;
            ambient[2] += light->color.blue;
        }
        any = 1;
    }
    _vnD3D9SetAmbientLightColor(ambient[0], ambient[1], ambient[2]);
    VnD3D9SetRenderState(D3DRS_AMBIENT, any ? 0xFFFFFFFFu : 0);
    if (normals)
    {
        // An atomic can be tied to several sectors that hold the same light. A new stamp for each
        // call marks the lights already handled, so that none is set twice.
        const VnUInt16 stamp = ++vnInstance->lightFrame;
        const VnSphere *sphere = VpAtomicGetWorldBoundingSphere(atomic);
        for (VnLLLink *t = atomic->llWorldSectorsInAtomic.link.next;
             t != &atomic->llWorldSectorsInAtomic.link; t = t->next)
        {
            VpWorldSector *sector = _vpSectorTieOfObjectLink(t)->worldSector;
            for (VnLLLink *l = sector->lightsInWorldSector.link.next;
                 l != &sector->lightsInWorldSector.link; l = l->next)
            {
                auto *light = static_cast<VpLight *>(_vpSectorTieOfSectorLink(l)->object);
                if (!light || !(VpLightGetFlags(light) & vpLIGHTLIGHTATOMICS) ||
                    light->lightFrame == stamp)
                    continue;
                // The stamp is set before the frame and range tests, so a light that fails them is
                // not tested again through the next sector.
                light->lightFrame = stamp;
                VnFrame *frame = VpLightGetFrame(light);
                if (!frame)
                    continue;
                const VnV3d &p = VnFrameGetWorldMatrix(frame)->pos;
                const VnReal dx = p.x - sphere->center.x, dy = p.y - sphere->center.y,
                             dz = p.z - sphere->center.z;
                const VnReal reach = light->radius + sphere->radius;
                // Comparing squares avoids a square root. With radii 10 and 2 the reach is 12: a
                // light 11 away gives 121 < 144 and is set, while one exactly 12 away is not.
                if (dx * dx + dy * dy + dz * dz < reach * reach)
                    any |= _vpD3D9LightSetLocal(light);
            }
        }
    }
    _vpD3D9LightsEnable(any);
}

VnBool _vpD3D9AtomicDefaultInstanceCallBack(void *object, VpD3D9InstanceHeader *header,
                                            VnBool reinstance)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    VpGeometry *g = atomic->geometry;
    const VnUInt32 flags = g->flags;
    VnUInt32 usage = VpD3D9GeometryGetUsageFlags(g);
    D3DVERTEXELEMENT9 elements[kMaxElements + 1];
    VnUInt32 numElements = 0;
    if (!reinstance)
    {
        header->totalNumVertex = static_cast<VnUInt32>(g->numVertices);
        // BuildStreams adds to the strides and element flags it finds, so both stream records have
        // to be empty before it runs.
        _vpD3D9ReleaseVertexStream(&header->vertexStream[0], header->totalNumVertex);
        _vpD3D9ReleaseVertexStream(&header->vertexStream[1], header->totalNumVertex);
        if (!BuildStreams(atomic, header, usage, elements, &numElements))
            return 0;
    }
    else
    {
        UINT count = 0;
        // The first call fetches only the number of elements, which must be checked against the
        // array before the second call fills it. Reading the layout back from the declaration lets
        // a refresh share the packing code with a fresh build.
        if (!header->vertexDeclaration ||
            FAILED(header->vertexDeclaration->GetDeclaration(nullptr, &count)) || count == 0 ||
            count > kMaxElements + 1 ||
            FAILED(header->vertexDeclaration->GetDeclaration(elements, &count)))
            return 0;
        numElements = count;
    }
    const VpD3D9VertexLayout layout = _vpD3D9VertexLayoutOf(elements, numElements);

    // Lock what must be written.
    VnUInt32 dirty = reinstance ? g->lockedSinceLastInst : kDirtyAll;
    VnUInt8 *locked[2] = {nullptr, nullptr};
    VnUInt32 stride[2] = {header->vertexStream[0].stride, header->vertexStream[1].stride};
    const VnUInt32 count = header->totalNumVertex;
    bool failed = false;
    for (VnUInt32 i = 0; i < layout.numStreams && i < 2; ++i)
    {
        VpD3D9VertexStream &st = header->vertexStream[i];
        if (!st.vertexBuffer)
            continue;
        DWORD lockFlags = D3DLOCK_NOSYSLOCK;
        if (reinstance)
        {
            // A stream that holds none of the locked elements stays unlocked, and the packing
            // below then passes over it because its pointer is null.
            if (dirty != kDirtyAll && !(dirty & st.elementFlags))
                continue;
            if (!st.staticBuffer)
            {
                // A discarded stream loses what it held: all of it is written.
                lockFlags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
                // If only positions (2) are locked but the stream also holds the first coordinate
                // set (0x10), the mask grows from 2 to 0x12 and both are packed again. A static
                // stream is locked without discarding, so its other elements survive.
                dirty |= st.elementFlags;
            }
        }
        void *p = nullptr;
        if (FAILED(st.vertexBuffer->Lock(st.offset, count * st.stride, &p, lockFlags)) || !p)
        {
            // The loop stops here, but a stream locked earlier is still unlocked at the end.
            failed = true;
            break;
        }
        locked[i] = static_cast<VnUInt8 *>(p);
    }

    if (!failed)
    {
        const auto n = static_cast<VnInt32>(count);
        VnInt32 start = 0, end = 0;
        VnReal t = 0;
        if (g->numMorphTargets > 1)
        {
            start = atomic->interpolator.startMorphTarget;
            end = atomic->interpolator.endMorphTarget;
            // A target number outside the geometry's range falls back to the first target, which
            // keeps the array accesses below valid.
            if (start < 0 || end < 0 || start >= g->numMorphTargets || end >= g->numMorphTargets)
                start = end = 0;
            // The position in time becomes a fraction of the way between the targets: 0.5 with a
            // recipTime of 0.5 gives 0.25.
            t = atomic->interpolator.position * atomic->interpolator.recipTime;
        }
        const VpMorphTarget *a = &g->morphTarget[start];
        const VpMorphTarget *b = &g->morphTarget[end];
        // Blended vectors are written whatever the dirty bits say, because they depend on the
        // fraction and not only on the arrays. With equal targets or a fraction of 0 the start
        // target alone is the result, so it is copied.
        if (g->numMorphTargets > 1 && start != end && t != 0)
        {
            PackInterpolated(layout.position, locked, a->verts, b->verts, t, n, stride);
            if (flags & vpGEOMETRYNORMALS)
                PackInterpolated(layout.normal, locked, a->normals, b->normals, t, n, stride);
        }
        else
        {
            if (dirty & vpGEOMETRYLOCKVERTICES)
                PackVectors(layout.position, locked, a->verts, n, stride);
            if ((flags & vpGEOMETRYNORMALS) && (dirty & vpGEOMETRYLOCKNORMALS))
                PackVectors(layout.normal, locked, a->normals, n, stride);
        }
        VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
        // Colours are packed mesh by mesh because each mesh keeps its own vertex alpha result. A
        // refresh that leaves colours alone also leaves those results, and only a fresh build
        // without colours resets them to 0.
        if ((flags & vpGEOMETRYPRELIT) && (dirty & 0x8) && layout.colour.present &&
            locked[layout.colour.stream] && g->preLitLum)
        {
            const VnUInt32 s = stride[layout.colour.stream];
            VnUInt8 *base = locked[layout.colour.stream] + layout.colour.offset;
            for (VnUInt32 i = 0; i < header->numMeshes; ++i)
            {
                VpD3D9InstanceMesh &m = meshes[i];
                // A mesh that would run past the vertices is skipped: with 100 vertices, minVert
                // 90 and 20 vertices reach 110.
                if (m.minVert + m.numVertices > count)
                    continue;
                m.vertexAlpha = _vpD3D9VertexPackColors(
                    base + m.minVert * s, g->preLitLum + m.minVert,
                    static_cast<VnInt32>(m.numVertices), static_cast<VnInt32>(s));
            }
        }
        else if (!reinstance)
            for (VnUInt32 i = 0; i < header->numMeshes; ++i)
                meshes[i].vertexAlpha = 0;
        for (VnInt32 i = 0; i < g->numTexCoordSets && i < vpMAXTEXCOORDSETS; ++i)
        {
            const Place &p = layout.uv[i];
            if ((dirty & (0x10u << i)) && p.present && locked[p.stream] && g->texCoords[i])
                _vpD3D9VertexPackTexCoords(p.type, locked[p.stream] + p.offset, g->texCoords[i], n,
                                           static_cast<VnInt32>(stride[p.stream]));
        }
        const VnInt32 sets = g->numTexCoordSets;
        const Place &tp = layout.tangent;
        // Tangents follow the last texture coordinate set. They are computed from the start
        // target's positions, even when blended positions were written above.
        if ((usage & vpD3D9USAGETANGENTS) && sets > 0 && (dirty & kTangentSources) && tp.present &&
            locked[tp.stream] && g->texCoords[sets - 1])
            _vpD3D9VertexPackTangents(tp.type, locked[tp.stream] + tp.offset, a->verts,
                                      g->texCoords[sets - 1], header,
                                      static_cast<VnInt32>(stride[tp.stream]));
    }
    for (VnUInt32 i = 0; i < 2; ++i)
        if (locked[i])
            header->vertexStream[i].vertexBuffer->Unlock();
    return failed ? 0 : 1;
}

VnBool _vpD3D9AtomicDefaultReinstanceCallBack(void *object, VnResEntry *entry,
                                              VpD3D9AllInOneInstanceCallBack instanceCallBack)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    VpGeometry *g = atomic->geometry;
    auto *header = static_cast<VpD3D9InstanceHeader *>(VnResEntryGetData(entry));
    // Without morphing, the instance callback does the whole refresh, guided by the geometry's
    // lock flags. Having no callback counts as success.
    if (g->numMorphTargets == 1)
        return !instanceCallBack || instanceCallBack(atomic, header, 1) ? 1 : 0;
    if (!(atomic->interpolator.flags & vpINTERPOLATORDIRTYINSTANCE) && g->lockedSinceLastInst == 0)
        return 1;
    const VnUInt16 saved = g->lockedSinceLastInst;
    // The default callback locks only streams whose elements are flagged, so positions and normals
    // are flagged for the length of the call. The saved value is put back either way, and a
    // failure thus leaves the real locks pending.
    g->lockedSinceLastInst = static_cast<VnUInt16>(saved | kMorphElements);
    const VnBool ok = _vpD3D9AtomicDefaultInstanceCallBack(atomic, header, 1);
    g->lockedSinceLastInst = saved;
    return ok;
}
