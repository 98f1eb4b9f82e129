// The all-in-one world-sector node: keeps a sector's instanced data (one
// static stream) in the resource arena, lights it and hands it to the render
// callback with an identity world transform.
#include <cstring>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/src/plcore/baresour.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9lights.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9usage.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"
#include "vnsdk/world/pipe/p2/d3d9/nodeD3D9WorldSectorAllInOne.h"
#include "vnsdk/world/pipe/p2/d3d9/wrldpipe.h"

namespace
{
// The current world takes precedence over the one the sector belongs to. The result can still be
// null, so callers test it before reading its flags.
VpWorld *WorldOf(const VpWorldSector *sector)
{
    auto *w = static_cast<VpWorld *>(vnInstance->curWorld);
    return w ? w : VpWorldSectorGetWorld(sector);
}

VnBool SectorNodeBody(VxPipelineNode *node, const VxPipelineNodeParam *params)
{
    auto *sector = static_cast<VpWorldSector *>(params->dataParam);
    // An empty sector is not an error: there is nothing to draw, so the node reports success.
    if (!sector || sector->numVertices == 0 || !sector->mesh || sector->mesh->numMeshes == 0)
        return 1;
    const VpWorld *world = WorldOf(sector);
    // A sector has no format flags of its own here. They are read from the world, so without one
    // the node has to fail.
    if (!world)
        return 0;
    const VnUInt32 flags = world->flags;
    const auto *data = static_cast<const VpD3D9AllInOneNodeData *>(node->privateData);
    if (!(flags & vpGEOMETRYNATIVE))
    {
        // There is no refresh path as there is for atomics: an entry that is still current is
        // reused as it stands, and otherwise everything is built again.
        VnResEntry *entry = _vpD3D9InstanceDataIfCurrent(sector->repEntry, sector->mesh->serialNum);
        if (entry)
            VnResourcesUseResEntry(entry);
        else if (!_vpD3D9CreateInstanceData(sector, sector, vpD3D9KINDWORLDSECTOR,
                                            &sector->repEntry, sector->mesh, data->instanceCallback,
                                            (flags & vpGEOMETRYNATIVEINSTANCE) != 0))
            return 0;
    }
    // With this flag set, the pass ends once the instanced data exists and nothing is drawn.
    if (flags & vpGEOMETRYNATIVEINSTANCE)
        return 1;
    _vpD3D9AllInOneLightAndRender(data, sector->repEntry, sector, vpD3D9KINDWORLDSECTOR, flags,
                                  nullptr);
    return 1;
}

VnBool SectorPipelineNodeInit(VxPipelineNode *node)
{
    // The null stands for the refresh callback, which SectorNodeBody never calls.
    return _vpD3D9AllInOneNodeSetCallBacks(node, _vpD3D9WorldSectorDefaultInstanceCallBack, nullptr,
                                           _vpD3D9WorldSectorDefaultLightingCallBack);
}

VxNodeDefinition sectorNode = _vpD3D9AllInOneNodeDefinition("nodeD3D9WorldSectorAllInOne.csl",
                                                            SectorNodeBody, SectorPipelineNodeInit);

} // namespace

VxNodeDefinition *VxNodeDefinitionGetD3D9WorldSectorAllInOne()
{
    return &sectorNode;
}

void _vpD3D9WorldSectorDefaultLightingCallBack(void *object)
{
    auto *sector = static_cast<VpWorldSector *>(object);
    const VpWorld *world = WorldOf(sector);
    // Lights are switched off rather than left as they were, since an earlier object may have
    // enabled some.
    if (!world || !(world->flags & vpGEOMETRYLIGHT))
    {
        _vpD3D9LightsEnable(0);
        return;
    }
    // The result starts from the global lights and each local light is added with |=, so lighting
    // is enabled if at least one of them was set.
    VnBool any = _vpD3D9LightsSetGlobalLights(vpLIGHTLIGHTWORLD);
    ++vnInstance->lightFrame;
    // Lights tied to the sector are set without a distance test, unlike those of an atomic, which
    // are checked against its bounding sphere.
    for (VnLLLink *l = sector->lightsInWorldSector.link.next;
         l != &sector->lightsInWorldSector.link; l = l->next)
    {
        auto *light = static_cast<VpLight *>(_vpSectorTieOfSectorLink(l)->object);
        if (light && (VpLightGetFlags(light) & vpLIGHTLIGHTWORLD))
            any |= _vpD3D9LightSetLocal(light);
    }
    _vpD3D9LightsEnable(any);
}

// The reinstance argument is unnamed because it makes no difference: each call lays out the
// stream, creates the buffer and writes all the vertices.
VnBool _vpD3D9WorldSectorDefaultInstanceCallBack(void *object, VpD3D9InstanceHeader *header, VnBool)
{
    auto *sector = static_cast<VpWorldSector *>(object);
    const VpWorld *world = WorldOf(sector);
    if (!world)
        return 0;
    const VnUInt32 flags = world->flags;
    const bool dec3n = (VnD3D9GetCaps()->DeclTypes & D3DDTCAPS_DEC3N) != 0;
    const VnUInt8 vectorType = dec3n ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3;
    const VnUInt32 vectorSize = dec3n ? 4 : 12;
    const bool tangents = (VpD3D9WorldSectorGetUsageFlags(sector) & vpD3D9USAGETANGENTS) != 0;

    header->totalNumVertex = sector->numVertices;
    VpD3D9VertexStream &stream = header->vertexStream[0];
    // Position is placed by hand below, so the stride starts at its 12 bytes and the flags at its
    // bit, 2. Later elements are added after it.
    VnUInt32 stride = 12;
    VnUInt16 elementFlags = 2;
    // At most seven entries are used: position, normal, colour, two coordinate sets, tangent and
    // the end marker. A further element type would take the last free one.
    D3DVERTEXELEMENT9 elements[8];
    VnUInt32 n = 0;
    // Each element starts at the current stride, which is why the offsets below are saved just
    // before the call. With DEC3N normals, colours and one coordinate set they are 12, 16 and 20,
    // the stride ends at 28 and the flags at 0x1E.
    auto add = [&](VnUInt8 type, VnUInt8 usage, VnUInt8 usageIndex, VnUInt32 size, VnUInt16 flag)
    {
        elements[n++] = {0,         static_cast<WORD>(stride), type, D3DDECLMETHOD_DEFAULT, usage,
                         usageIndex};
        stride += size;
        elementFlags |= flag;
    };
    elements[n++] = {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0};
    // Zero is only a placeholder, as offset 0 belongs to the position. Each offset may be used
    // only under the same condition that set it.
    VnUInt32 normalOffset = 0, colourOffset = 0, uv0Offset = 0, uv1Offset = 0, tangentOffset = 0;
    if (flags & vpGEOMETRYNORMALS)
    {
        normalOffset = stride;
        add(vectorType, D3DDECLUSAGE_NORMAL, 0, vectorSize, 4);
    }
    if (flags & vpGEOMETRYPRELIT)
    {
        colourOffset = stride;
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4, 8);
    }
    // A world with two coordinate sets also has the first one, so either flag declares set 0.
    if (flags & (vpGEOMETRYTEXTURED | vpGEOMETRYTEXTURED2))
    {
        uv0Offset = stride;
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, 8, 0x10);
    }
    const bool twoSets = (flags & vpGEOMETRYTEXTURED2) != 0;
    if (twoSets)
    {
        uv1Offset = stride;
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 8, 0x20);
    }
    // The flag argument is 0 because tangents are derived from other elements and have no bit of
    // their own.
    if (tangents)
    {
        tangentOffset = stride;
        add(vectorType, D3DDECLUSAGE_TANGENT, 0, vectorSize, 0);
    }
    elements[n++] = D3DDECL_END();
    stream.stride = stride;
    stream.elementFlags = elementFlags;

    if (!VnD3D9CreateVertexDeclaration(elements, &header->vertexDeclaration))
        return 0;
    const VnUInt32 size = header->totalNumVertex * stride;
    if (!VnD3D9CreateVertexBuffer(stride, size, &stream.vertexBuffer, &stream.offset))
        return 0;
    stream.staticBuffer = 1;
    // No stream offset is needed when drawing, because the block's start goes into the base
    // indices. Offset 560 with stride 28 is vertex 20, so a mesh with minVert 10 gets base index
    // 30.
    header->useOffsets = 0;
    VpD3D9InstanceMesh *meshes = _vpD3D9InstanceMeshes(header);
    for (VnUInt32 i = 0; i < header->numMeshes; ++i)
        meshes[i].baseIndex = stream.offset / stride + meshes[i].minVert;

    void *locked = nullptr;
    // Only this sector's range is locked, since its block may start partway into the buffer. From
    // here on, positions in the locked memory count from the sector's first vertex and not from
    // the base index.
    if (FAILED(stream.vertexBuffer->Lock(stream.offset, size, &locked, 0)) || !locked)
        return 0;
    auto *base = static_cast<VnUInt8 *>(locked);
    const VnInt32 count = static_cast<VnInt32>(header->totalNumVertex);
    const auto s = static_cast<VnInt32>(stride);
    _vpD3D9VertexPackVectors(D3DDECLTYPE_FLOAT3, base, sector->vertices, count, s);
    if ((flags & vpGEOMETRYNORMALS) && sector->normals)
        _vpD3D9VertexPackCompressedNormals(vectorType, base + normalOffset,
                                           reinterpret_cast<const VnInt8 *>(sector->normals), count,
                                           s);
    // Packing the colours mesh by mesh gives each mesh its own vertex alpha result. It is set to 0
    // first, so a mesh without colours, or one whose vertices would run past the total, is marked
    // as having none.
    for (VnUInt32 i = 0; i < header->numMeshes; ++i)
    {
        VpD3D9InstanceMesh &m = meshes[i];
        m.vertexAlpha = 0;
        if ((flags & vpGEOMETRYPRELIT) && sector->preLitLum &&
            m.minVert + m.numVertices <= header->totalNumVertex)
            m.vertexAlpha = _vpD3D9VertexPackColors(base + colourOffset + m.minVert * stride,
                                                    sector->preLitLum + m.minVert,
                                                    static_cast<VnInt32>(m.numVertices), s);
    }
    const VpTexCoords *uv0 = sector->texCoords[0];
    const VpTexCoords *uv1 = sector->texCoords[1];
    if ((flags & (vpGEOMETRYTEXTURED | vpGEOMETRYTEXTURED2)) && uv0)
        _vpD3D9VertexPackTexCoords(D3DDECLTYPE_FLOAT2, base + uv0Offset, uv0, count, s);
    if (twoSets && uv1)
        _vpD3D9VertexPackTexCoords(D3DDECLTYPE_FLOAT2, base + uv1Offset, uv1, count, s);
    // Tangents follow the second coordinate set if the world has one and its array exists, and
    // otherwise the first.
    const VpTexCoords *lastSet = twoSets && uv1 ? uv1 : uv0;
    if (tangents && lastSet)
        _vpD3D9VertexPackTangents(vectorType, base + tangentOffset, sector->vertices, lastSet,
                                  header, s);
    else if (tangents)
        // Without texture coordinates there is no tangent direction to compute.
        for (VnUInt32 v = 0; v < header->totalNumVertex; ++v)
            std::memset(base + tangentOffset + v * stride, 0, vectorSize);
    stream.vertexBuffer->Unlock();
    return 1;
}
