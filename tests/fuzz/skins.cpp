// Skins (extension 0x116) of geometry chunks, in the current and the older
// form. A skinned geometry read is drawn as the CPU path draws it: an atomic
// bound to a hierarchy of as many nodes as the skin has bones, its bone
// matrices made in both forms and its vertices blended by both kernel
// families; then written back (the size announced must be the size
// written) and destroyed.
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/world/baworld.h"

namespace
{
void BeforeOpen()
{
    if (!VpWorldPluginAttach() || !VtAnimInitialize() || !VpHAnimPluginAttach() ||
        !VpSkinPluginAttach())
        qvfuzz::Fail("the world, animation or skin plug-ins did not attach");
}

void Blend(VpGeometry *geometry, const VpSkin *skin)
{
    const VnInt32 nodes = skin->numBones > 0 ? static_cast<VnInt32>(skin->numBones) : 1;
    VpHAnimHierarchy *h =
        VpHAnimHierarchyCreate(nodes, nullptr, nullptr, 0, sizeof(VpHAnimInterpFrame));
    VpAtomic *atomic = VpAtomicCreate();
    VnFrame *frame = VnFrameCreate();
    if (h && atomic && frame)
    {
        VpAtomicSetFrame(atomic, frame);
        VpAtomicSetGeometry(atomic, geometry, 0);
        VpSkinAtomicSetHAnimHierarchy(atomic, h);
        const VpMorphTarget *t = VpGeometryGetMorphTarget(geometry, 0);
        const VnUInt32 stride = 24;
        std::vector<VnUInt8> out(static_cast<size_t>(geometry->numVertices) * stride + 1);
        for (VpSkinMatrixForm form : {vpSKINMATRIXX87, vpSKINMATRIXSSE})
        {
            const VnMatrix *bones = _vpSkinGetBoneMatrices(atomic, skin, h, form);
            if (bones && t && t->verts &&
                skin->numVertices == static_cast<VnUInt32>(geometry->numVertices))
                _vpSkinChooseBlendFunction(skin, form)(
                    skin->numVertices, bones, skin, t->verts, out.data(), t->normals,
                    t->normals ? out.data() + 12 : nullptr, stride);
        }
    }
    if (atomic)
        VpAtomicDestroy(atomic);
    if (frame)
        VnFrameDestroy(frame);
    VpHAnimHierarchyDestroy(h);
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VpGeometry *geometry = VnStreamFindChunk(stream, vpCHUNKGEOMETRY, nullptr, nullptr)
                               ? VpGeometryStreamRead(stream)
                               : nullptr;
    VnStreamClose(stream, nullptr);
    if (!geometry)
        return false;
    if (const VpSkin *skin = VpSkinGeometryGetSkin(geometry))
        Blend(geometry, skin);
    const VnUInt32 announced = VpGeometryStreamGetSize(geometry);
    const qvfuzz::Bytes written = qvfuzz::WrittenBytes(
        [&](VnStream *out) { return VpGeometryStreamWrite(geometry, out) != nullptr; });
    if (!written.empty() && written.size() != static_cast<size_t>(announced) + 12)
        qvfuzz::Fail("a skinned geometry's announced size and its written bytes differ");
    VpGeometryDestroy(geometry);
    return !written.empty();
}

// Eight vertices on three bones: with two weights and split data, and with
// up to four weights and rigid vertices.
void MakeSeeds(qvfuzz::Seeds &out)
{
    VpMaterial *material = VpMaterialCreate();
    for (int kind = 0; kind < 2 && material; ++kind)
    {
        VpGeometry *g = VpGeometryCreate(8, 2, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS);
        VpSkin *skin = g ? VpSkinCreate(8, 3) : nullptr;
        if (!skin)
        {
            if (g)
                VpGeometryDestroy(g);
            continue;
        }
        VpMorphTarget *t = VpGeometryGetMorphTarget(g, 0);
        for (VnUInt32 v = 0; v < 8; ++v)
        {
            t->verts[v] = {static_cast<float>(v % 2), static_cast<float>(v / 2 % 2),
                           static_cast<float>(v / 4)};
            t->normals[v] = {0, 0, 1};
            const float w2[4] = {0.7f, 0.3f, 0, 0}, w4[4] = {0.4f, 0.3f, 0.2f, 0.1f},
                        rigid[4] = {1, 0, 0, 0};
            const float *w = v % 3 == 0 ? rigid : kind == 0 ? w2 : w4;
            for (int j = 0; j < 4; ++j)
                skin->vertexBoneWeights[v][j] = w[j];
            skin->vertexBoneIndices[v] = (v % 3) | ((v + 1) % 3) << 8 | ((v + 2) % 3) << 16;
        }
        for (VnUInt32 b = 0; b < 3; ++b)
            skin->skinToBoneMatrices[b].pos = {static_cast<float>(b), 0, 0};
        if (kind == 0 &&
            (skin->splitBlock = static_cast<VnUInt8 *>(vnMalloc(7, 0x30116))) != nullptr)
        {
            const VnUInt8 block[7] = {0, 1, 0, 0, 1, 0, 3};
            std::memcpy(skin->splitBlock, block, 7);
            skin->boneLimit = 2;
            skin->numMeshes = 1;
            skin->numRLE = 1;
            skin->meshBoneRLECount = skin->splitBlock + 3;
            skin->meshBoneRLE = skin->splitBlock + 5;
        }
        VpSkinGeometrySetSkin(g, skin);
        g->triangles[0] = {{0, 1, 2}, 0};
        g->triangles[1] = {{1, 3, 2}, 0};
        VpMaterialListAppendMaterial(&g->matList, material);
        VpGeometryLock(g, vpGEOMETRYLOCKPOLYGONS);
        if (VpGeometryUnlock(g))
            out.push_back(
                {kind == 0 ? "two-weights-split" : "four-weights",
                 qvfuzz::WrittenBytes([&](VnStream *s)
                                      { return VpGeometryStreamWrite(g, s) != nullptr; })});
        VpGeometryDestroy(g);
    }
    if (material)
        VpMaterialDestroy(material);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"skins", true, BeforeOpen, nullptr, Run, MakeSeeds};
