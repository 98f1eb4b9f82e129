// Native world data (extension 0x510): a geometry chunk or a world chunk
// whose extensions hold instanced blocks (header and mesh records, vertex
// declaration, 16-bit indices, one or two vertex streams). A geometry read
// is written back (the size announced must be the size written); a world
// read writes each sector's block back the same way; then both are
// destroyed, with their index and vertex buffers.
#include "tests/fuzz/world_seeds.h"
#include "tests/vnsdk/world_instance_fill.h"
#include "vnsdk/driver/d3d9/d3d9vertexbuffer.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexdeclaration.h"
#include "vnsdk/world/pipe/p2/d3d9/native.h"

namespace
{
void BeforeOpen()
{
    if (!VpWorldPluginAttach())
        qvfuzz::Fail("the world plug-in did not attach");
}

void CheckSize(VnInt32 announced, const qvfuzz::Bytes &written)
{
    if (!written.empty() && written.size() != static_cast<size_t>(announced))
        qvfuzz::Fail("a native block's announced size and its written bytes differ");
}

VpWorldSector *WriteSector(VpWorldSector *sector, void *)
{
    CheckSize(_vpD3D9NativeWorldSectorStreamGetSize(sector, 0, 0), qvfuzz::WrittenBytes([&](VnStream *out) {
                  return _vpD3D9NativeWorldSectorStreamWrite(out, 0, sector, 0, 0) != nullptr;
              }));
    return sector;
}

bool Run(const uint8_t *data, size_t size)
{
    const VnUInt32 type = size >= 4 ? VnUInt32(data[0]) | VnUInt32(data[1]) << 8 : 0;
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    bool ok = false;
    if (type == vpCHUNKGEOMETRY)
    {
        VpGeometry *g =
            VnStreamFindChunk(stream, vpCHUNKGEOMETRY, nullptr, nullptr) ? VpGeometryStreamRead(stream) : nullptr;
        if (g)
        {
            CheckSize(_vpD3D9NativeGeometryStreamGetSize(g, 0, 0), qvfuzz::WrittenBytes([&](VnStream *out) {
                          return _vpD3D9NativeGeometryStreamWrite(out, 0, g, 0, 0) != nullptr;
                      }));
            ok = g->repEntry != nullptr;
            VpGeometryDestroy(g);
        }
    }
    else
    {
        VpWorld *w = VnStreamFindChunk(stream, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(stream) : nullptr;
        if (w)
        {
            VpWorldForAllWorldSectors(w, WriteSector, nullptr);
            ok = true;
            VpWorldDestroy(w);
        }
    }
    VnStreamClose(stream, nullptr);
    return ok;
}

// ---- Seeds: blocks made from a quad and written by the native writers --------------

VpGeometry *ReadQuad()
{
    const qvfuzz::Bytes bytes = qvfuzz::QuadGeometryChunk(2.0f);
    VnStream *s = qvfuzz::OpenMemoryRead(bytes.data(), bytes.size());
    VpGeometry *g = s && VnStreamFindChunk(s, vpCHUNKGEOMETRY, nullptr, nullptr) ? VpGeometryStreamRead(s) : nullptr;
    if (s)
        VnStreamClose(s, nullptr);
    return g;
}

qvfuzz::Bytes NativeGeometry(const VpGeometry *quad, int streams, VnInt32 morphTargets)
{
    worldtest::TheFillSource() = {quad, streams};
    VpGeometry *g = VpGeometryCreate(4, 0, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYNATIVE);
    qvfuzz::Bytes out;
    if (!g)
        return out;
    if (morphTargets > 1)
        VpGeometryAddMorphTargets(g, morphTargets - 1);
    VpMaterialListAppendMaterial(&g->matList, VpMaterialListGetMaterial(&quad->matList, 0));
    if (_vpD3D9CreateInstanceData(g, g, 0, &g->repEntry, quad->mesh, worldtest::FillFromSource, 1))
        out = qvfuzz::WrittenBytes([&](VnStream *s) { return VpGeometryStreamWrite(g, s) != nullptr; });
    VpGeometryDestroy(g);
    return out;
}

// A native world of one sector (no arrays) whose extension is `extension`.
qvfuzz::Bytes NativeWorld(const qvfuzz::Bytes &extension)
{
    qvfuzz::ByteWriter sector;
    sector.u32(0).u32(0).u32(4);
    for (int i = 0; i < 6; ++i)
        sector.u32(i < 3 ? 0xBF800000u : 0x3F800000u);
    sector.u32(0).u32(0);
    qvfuzz::Bytes sectorBody;
    qvfuzz::AppendChunk(sectorBody, vnCHUNKSTRUCT, sector.bytes);
    qvfuzz::AppendChunk(sectorBody, vnCHUNKEXTENSION, extension);
    qvfuzz::ByteWriter st;
    st.u32(1).u32(0).u32(0).u32(0).u32(0).u32(4).u32(0).u32(1).u32(0);
    st.u32(vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYNATIVE);
    for (int i = 0; i < 6; ++i)
        st.u32(i < 3 ? 0x3F800000u : 0xBF800000u);
    qvfuzz::Bytes list;
    qvfuzz::AppendChunk(list, vnCHUNKSTRUCT, qvfuzz::ByteWriter().u32(1).u32(0xFFFFFFFF).bytes);
    qvfuzz::ByteWriter material;
    material.u32(0).u32(0xFFFFFFFF).u32(0).u32(0).u32(0).u32(0).u32(0);
    qvfuzz::Bytes materialBody;
    qvfuzz::AppendChunk(materialBody, vnCHUNKSTRUCT, material.bytes);
    qvfuzz::AppendChunk(materialBody, vnCHUNKEXTENSION, {});
    qvfuzz::AppendChunk(list, vpCHUNKMATERIAL, materialBody);
    qvfuzz::Bytes body;
    qvfuzz::AppendChunk(body, vnCHUNKSTRUCT, st.bytes);
    qvfuzz::AppendChunk(body, vpCHUNKMATLIST, list);
    qvfuzz::AppendChunk(body, vpCHUNKWORLDSECTOR, sectorBody);
    qvfuzz::AppendChunk(body, vnCHUNKEXTENSION, {});
    qvfuzz::Bytes out;
    qvfuzz::AppendChunk(out, vpCHUNKWORLD, body);
    return out;
}

qvfuzz::Bytes NativeWorldWithBlock(const VpGeometry *quad)
{
    worldtest::TheFillSource() = {quad, 1};
    const qvfuzz::Bytes plain = NativeWorld({});
    VnStream *s = qvfuzz::OpenMemoryRead(plain.data(), plain.size());
    VpWorld *w = s && VnStreamFindChunk(s, vpCHUNKWORLD, nullptr, nullptr) ? VpWorldStreamRead(s) : nullptr;
    if (s)
        VnStreamClose(s, nullptr);
    if (!w)
        return {};
    auto *sector = reinterpret_cast<VpWorldSector *>(w->rootSector);
    // The quad's mesh on the world's material.
    VpMeshHeader *mh = _vpMeshHeaderAllocate(vpMESHHEADERTRILIST, 1, quad->mesh->totalIndicesInMesh);
    qvfuzz::Bytes block;
    if (mh)
    {
        VpMesh *m = VpMeshHeaderGetMeshes(mh);
        const VpMesh *src = VpMeshHeaderGetMeshes(quad->mesh);
        m[0].numIndices = src[0].numIndices;
        m[0].material = VpMaterialListGetMaterial(&w->matList, 0);
        std::memcpy(m[0].indices, src[0].indices, 2 * src[0].numIndices);
        if (_vpD3D9CreateInstanceData(sector, sector, vpD3D9KINDWORLDSECTOR, &sector->repEntry, mh, worldtest::FillFromSource, 1))
            block = qvfuzz::WrittenBytes(
                [&](VnStream *out) { return _vpD3D9NativeWorldSectorStreamWrite(out, 0, sector, 0, 0) != nullptr; });
        VpMeshHeaderDestroy(mh);
    }
    VpWorldDestroy(w);
    qvfuzz::Bytes extension;
    qvfuzz::AppendChunk(extension, vpIDD3D9NATIVEDATA, block);
    return block.empty() ? qvfuzz::Bytes{} : NativeWorld(extension);
}

void MakeSeeds(qvfuzz::Seeds &out)
{
    VpGeometry *quad = ReadQuad();
    if (!quad)
        qvfuzz::Fail("the seed quad did not read");
    out.push_back({"geometry-one-stream", NativeGeometry(quad, 1, 1)});
    out.push_back({"geometry-two-streams-morphing", NativeGeometry(quad, 2, 2)});
    out.push_back({"world-sector", NativeWorldWithBlock(quad)});
    VpGeometryDestroy(quad);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"native_world", true, BeforeOpen, nullptr, Run, MakeSeeds};
