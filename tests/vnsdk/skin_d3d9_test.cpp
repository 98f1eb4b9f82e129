// Skinned atomics on the recording device: the bone count the constant
// registers allow, the choice between vertex shaders and CPU blending, the
// caps read again after a device restore, lights left out beside the bones,
// and the bone matrices shared by two atomics of one hierarchy and frame.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/vnsdk/anim_test_support.h"
#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "tests/vnsdk/world_vertex_shader_support.h"
#include "platform/d3d9/d3d9log.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/src/pipe/p2/p2core.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"

namespace
{
using namespace animtest;

VnUInt32 filterConstants = 0;
void LimitConstants(D3DCAPS9 *caps) { caps->MaxVertexShaderConst = filterConstants; }
void NoPixelShaders(D3DCAPS9 *caps) { caps->PixelShaderVersion = 0; }

class SkinD3D9Test : public AnimEngine
{
  protected:
    SkinD3D9Test()
    {
        D3DCAPS9 &caps = config.adapters[0].caps;
        caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
        caps.MaxVertexShaderConst = 96;
        caps.DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    }
    void TearDown() override
    {
        for (Rigged &r : rigs)
        {
            VpAtomicDestroy(r.atomic);
            VpHAnimHierarchyDestroy(r.hierarchy);
        }
        for (VnFrame *f : frames)
            VnFrameDestroy(f);
        _vnD3D9SetCapsFilter(nullptr);
        _vpD3D9DynamicGeometryDestroyList();
        AnimEngine::TearDown();
    }

    struct Rigged
    {
        VpAtomic *atomic;
        VpSkin *skin;
        VpHAnimHierarchy *hierarchy;
    };

    // The unit box skinned to `bones` bones, four equal weights a vertex over
    // bones (4v + j) mod `bones` (or `boneOf`), on a hierarchy of as many posed nodes, in
    // the skin pipeline; on `frame` (a new one when null).
    Rigged Rig(VnUInt32 bones, VnUInt32 format = vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS,
               VnFrame *frame = nullptr, std::function<VnUInt32(VnUInt32, VnUInt32)> boneOf = nullptr)
    {
        VpGeometry *g = worldtest::MakeBox(format, keeperMaterial, keeperMaterial);
        VpHAnimHierarchy *h = SkinFourWeights(g, bones, boneOf);
        VpSkin *skin = h ? VpSkinGeometryGetSkin(g) : nullptr;
        EXPECT_TRUE(skin && h);
        if (!frame)
        {
            frame = VnFrameCreate();
            frames.push_back(frame);
        }
        VpAtomic *a = VpAtomicCreate();
        VpAtomicSetFrame(a, frame);
        VpAtomicSetGeometry(a, g, 0);
        VpGeometryDestroy(g);
        a->pipeline = _vpSkinGetPipeline(0);
        VpSkinAtomicSetHAnimHierarchy(a, h);
        rigs.push_back({a, skin, h});
        return rigs.back();
    }

    static bool Render(VpAtomic *a) { return VxPipelineExecute(a->pipeline, a, 1) != nullptr; }

    std::vector<Rigged> rigs;
    std::vector<VnFrame *> frames;
};

bool HasBlendIndices(const VpD3D9InstanceHeader *h)
{
    D3DVERTEXELEMENT9 e[17];
    UINT n = 17;
    if (!h || FAILED(h->vertexDeclaration->GetDeclaration(e, &n)))
        return false;
    for (UINT i = 0; i < n; ++i)
        if (e[i].Stream != 0xFF && e[i].Usage == D3DDECLUSAGE_BLENDINDICES)
            return true;
    return false;
}

TEST(SkinD3D9Caps, HardwareBonesFollowTheConstantRegistersWithoutWrapping)
{
    const struct
    {
        VnUInt32 constants, bones;
    } cases[] = {{0, 0}, {8, 0}, {11, 0}, {12, 0}, {14, 0}, {15, 1}, {96, 28}, {256, 81}, {8192, 81}};
    for (const auto &c : cases)
        EXPECT_EQ(_vpSkinD3D9MaxHardwareBones(c.constants), c.bones) << c.constants;
}

TEST_F(SkinD3D9Test, WithNinetySixConstantsTwentyEightBonesFitAndTwentyNineGoToTheCPU)
{
    ASSERT_NE(_vpSkinGetPipeline(0), nullptr);
    EXPECT_EQ(_vpSkinGetPipeline(0)->pluginId, vpIDSKINPLUGIN);
    EXPECT_EQ(_vpSkinD3D9GetCaps()->maxHardwareBones, 28u);
    Rigged fits = Rig(28), over = Rig(29);
    ASSERT_EQ(fits.skin->numUsedBones, 28u);
    ASSERT_EQ(over.skin->numUsedBones, 29u);
    ASSERT_TRUE(Render(fits.atomic));
    ASSERT_TRUE(Render(over.atomic));
    EXPECT_EQ(fits.skin->hardwareSkinning, 1u);
    EXPECT_EQ(fits.skin->hardwareBoneCount, 28u);
    EXPECT_EQ(over.skin->hardwareSkinning, 0u);
    // The shader layout carries weights and indices beside the vertices;
    // the CPU one positions and normals only, rewritten each frame.
    const VpD3D9InstanceHeader *shader = _vpD3D9InstanceHeaderOf(fits.atomic->geometry->repEntry);
    const VpD3D9InstanceHeader *cpu = _vpD3D9InstanceHeaderOf(over.atomic->geometry->repEntry);
    EXPECT_TRUE(HasBlendIndices(shader));
    EXPECT_FALSE(HasBlendIndices(cpu));
    EXPECT_EQ(cpu->vertexStream[0].stride, 24u);
    // A shader with four bone weights was made for the first.
    bool weighted = false;
    for (VnInt32 i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
        weighted |= VpD3D9VSField(_vpD3D9VertexShaderCacheGetEntry(i)->descriptor, vpD3D9VSWEIGHTSHIFT, 3) == 4;
    EXPECT_TRUE(weighted);
}

TEST_F(SkinD3D9Test, AWeakerDeviceAfterARestoreMovesTheSkinToTheCPU)
{
    // Back with eight registers (fewer than the shader's own, so no bone
    // fits, and the count does not wrap into a huge one), or without pixel
    // shaders; then as it was.
    filterConstants = 8;
    void (*const weaker[2])(D3DCAPS9 *) = {LimitConstants, NoPixelShaders};
    Rigged r = Rig(28);
    for (auto *filter : weaker)
    {
        _vnD3D9SetCapsFilter(nullptr);
        VnD3D9GetDeviceRestoreCallBack()();
        ASSERT_TRUE(Render(r.atomic));
        ASSERT_EQ(r.skin->hardwareSkinning, 1u);
        _vnD3D9SetCapsFilter(filter);
        ASSERT_NE(VnD3D9GetDeviceRestoreCallBack(), nullptr);
        VnD3D9GetDeviceRestoreCallBack()();
        EXPECT_EQ(_vpSkinD3D9GetCaps()->maxHardwareBones, 0u);
        ASSERT_TRUE(Render(r.atomic));
        EXPECT_EQ(r.skin->hardwareSkinning, 0u);
        EXPECT_EQ(_vpD3D9InstanceHeaderOf(r.atomic->geometry->repEntry)->vertexStream[0].stride, 24u);
    }
}

TEST_F(SkinD3D9Test, LightsThatDoNotFitBesideTheBonesAreLeftOut)
{
    shadertest::Scene scene;
    scene.DirectionalLightsForAtomics(4);
    // 28 bones take 84 registers; four directional lights would need 13
    // beside them, three fit.
    Rigged r = Rig(28, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT);
    ASSERT_TRUE(Render(r.atomic));
    ASSERT_EQ(r.skin->hardwareSkinning, 1u);
    VnUInt32 most = 0;
    for (VnInt32 i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
    {
        const VpD3D9VertexShaderDescriptor d = _vpD3D9VertexShaderCacheGetEntry(i)->descriptor;
        if (VpD3D9VSField(d, vpD3D9VSWEIGHTSHIFT, 3) == 4)
            most = std::max(most, VpD3D9VSField(d, vpD3D9VSDIRECTIONALSHIFT, 4));
    }
    EXPECT_EQ(most, 3u);
}

// The registers the shader with four bone weights and the most directional
// lights was given, and that count of lights.
struct Chosen
{
    VnUInt32 lights = 0, bones = vpD3D9VSUNUSED;
};
Chosen MostLitSkinShader()
{
    Chosen c;
    for (VnInt32 i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
    {
        const VpD3D9VertexShaderCacheEntry *e = _vpD3D9VertexShaderCacheGetEntry(i);
        const VnUInt32 lights = VpD3D9VSField(e->descriptor, vpD3D9VSDIRECTIONALSHIFT, 4);
        if (VpD3D9VSField(e->descriptor, vpD3D9VSWEIGHTSHIFT, 3) == 4 && (c.bones == vpD3D9VSUNUSED || lights > c.lights))
            c = {lights, e->registers.bones};
    }
    return c;
}

TEST_F(SkinD3D9Test, BonesPlacedByTheirNumberKeepRoomUpToTheHighestOneBesideTheLights)
{
    // A 28-node skin using bones 0 and 27 only: they go up at their own
    // slots, so bone 27 needs registers B + 81 .. B + 83 inside the 96.
    // Four directional lights (B = 13) would put it at 94 .. 96; three fit.
    shadertest::Scene scene;
    scene.DirectionalLightsForAtomics(4);
    Rigged r = Rig(28, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT, nullptr,
                   [](VnUInt32, VnUInt32 j) { return j % 2 ? 27u : 0u; });
    ASSERT_EQ(r.skin->numUsedBones, 2u);
    ASSERT_TRUE(Render(r.atomic));
    ASSERT_EQ(r.skin->hardwareSkinning, 1u);
    const Chosen c = MostLitSkinShader();
    ASSERT_NE(c.bones, vpD3D9VSUNUSED);
    EXPECT_EQ(c.lights, 3u);
    EXPECT_LE(c.bones + 3 * 28, 96u);
    // Node b is a move of 0.01 b along x: bone 27 is where its vertices look.
    float rows[12] = {};
    ASSERT_EQ(_vnD3D9Device->GetVertexShaderConstantF(c.bones + 3 * 27, rows, 3), D3D_OK);
    EXPECT_FLOAT_EQ(rows[0], 1);
    EXPECT_NEAR(rows[3], 0.27f, 1e-6f);
}

TEST_F(SkinD3D9Test, WithMoreLightsThanRegistersTheTransformStillGoesUpAndNothingPastTheEnd)
{
    // Fifteen lights of each kind want 133 registers from c0, beyond the 96.
    shadertest::Scene scene;
    for (int i = 0; i < 15; ++i)
    {
        scene.Light(vpLIGHTDIRECTIONAL, {0, 0, 0}, {0.1f * i, -1, 0.2f}, {0.1f, 0.1f, 0.1f, 1});
        scene.Light(vpLIGHTPOINT, {0.1f * i, 0, 0}, {0, 0, 1}, {0.1f, 0.1f, 0.1f, 1}, 50);
        scene.Light(vpLIGHTSPOT, {0, 0.1f * i, 0}, {0, 0, 1}, {0.1f, 0.1f, 0.1f, 1}, 50);
    }
    for (VpLight *l : scene.lights)
        VpLightSetFlags(l, vpLIGHTLIGHTATOMICS);
    Rigged r = Rig(4, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT);
    scene.Tie(r.atomic);
    D3d9LogEnable(1);
    D3d9LogClear();
    ASSERT_TRUE(Render(r.atomic));
    ASSERT_EQ(r.skin->hardwareSkinning, 1u);
    size_t uploads = 0;
    for (size_t i = 0; i < D3d9LogCount(); ++i)
    {
        const D3d9CallRecord *call = D3d9LogAt(i);
        if (std::strcmp(call->name, "SetVertexShaderConstantF") != 0)
            continue;
        ++uploads;
        EXPECT_LE(call->args[0] + call->args[2], 96u) << "registers " << call->args[0] << " + " << call->args[2];
    }
    D3d9LogEnable(0);
    EXPECT_GT(uploads, 0u);
    // c0 .. c3 hold the transposed world x view x projection.
    float expected[16], got[16];
    _vpD3D9VertexShaderSetWorldMatrix(VnFrameGetWorldMatrix(VpAtomicGetFrame(r.atomic)));
    _vpD3D9VertexShaderGetCombinedMatrix(expected);
    ASSERT_EQ(_vnD3D9Device->GetVertexShaderConstantF(0, got, 4), D3D_OK);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
}

TEST_F(SkinD3D9Test, TwoAtomicsOfOneHierarchyAndFrameComputeTheBonesOnce)
{
    // On the CPU (29 bones), both on one frame and one hierarchy.
    Rigged first = Rig(29);
    Rigged second = Rig(29, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS, VpAtomicGetFrame(first.atomic));
    VpSkinAtomicSetHAnimHierarchy(second.atomic, first.hierarchy);
    ++vnInstance->renderFrame;
    const VnUInt32 before = _vpSkinGetBoneMatrixFills();
    ASSERT_TRUE(Render(first.atomic));
    ASSERT_TRUE(Render(second.atomic));
    EXPECT_EQ(_vpSkinGetBoneMatrixFills(), before + 1);
    // The next frame computes them again, once.
    ++vnInstance->renderFrame;
    ASSERT_TRUE(Render(first.atomic));
    ASSERT_TRUE(Render(second.atomic));
    EXPECT_EQ(_vpSkinGetBoneMatrixFills(), before + 2);
}

TEST_F(SkinD3D9Test, WithoutAHierarchyTheSkinDrawsUnskinnedByFixedFunction)
{
    Rigged r = Rig(4);
    VpSkinAtomicSetHAnimHierarchy(r.atomic, nullptr);
    ASSERT_TRUE(Render(r.atomic));
    EXPECT_EQ(r.skin->hardwareSkinning, 0u);
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(r.atomic->geometry->repEntry);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->vertexStream[0].staticBuffer, 1);
}
} // namespace

namespace
{
TEST_F(SkinD3D9Test, FewUsedBonesOfALargeHierarchyGoUpPackedAndTheIndicesFollow)
{
    // 40 nodes, more than the 28 the registers hold, but only bones 5, 6
    // and 30 used: they take bone slots 0, 1 and 2.
    const VnUInt32 used[4] = {5, 6, 30, 30};
    Rigged r = Rig(40, vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS, nullptr,
                   [&](VnUInt32, VnUInt32 j) { return used[j]; });
    ASSERT_EQ(r.skin->numUsedBones, 3u);
    ASSERT_TRUE(Render(r.atomic));
    ASSERT_EQ(r.skin->hardwareSkinning, 1u);
    VnUInt32 base = vpD3D9VSUNUSED;
    for (VnInt32 i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
        if (VpD3D9VSField(_vpD3D9VertexShaderCacheGetEntry(i)->descriptor, vpD3D9VSWEIGHTSHIFT, 3) == 4)
            base = _vpD3D9VertexShaderCacheGetEntry(i)->registers.bones;
    ASSERT_NE(base, vpD3D9VSUNUSED);
    // Node b is a move of 0.01 b along x: its first row ends in 0.01 b.
    for (VnUInt32 slot = 0; slot < 3; ++slot)
    {
        float rows[12] = {};
        ASSERT_EQ(_vnD3D9Device->GetVertexShaderConstantF(base + 3 * slot, rows, 3), D3D_OK);
        EXPECT_FLOAT_EQ(rows[0], 1);
        EXPECT_NEAR(rows[3], 0.01f * used[slot], 1e-6f) << slot;
        EXPECT_FLOAT_EQ(rows[5], 1);
    }
    // The vertices name the slots' registers.
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(r.atomic->geometry->repEntry);
    D3DVERTEXELEMENT9 e[17];
    UINT n = 17;
    ASSERT_EQ(h->vertexDeclaration->GetDeclaration(e, &n), D3D_OK);
    const D3DVERTEXELEMENT9 *indices = nullptr;
    for (UINT i = 0; i < n; ++i)
        if (e[i].Stream != 0xFF && e[i].Usage == D3DDECLUSAGE_BLENDINDICES)
            indices = &e[i];
    ASSERT_NE(indices, nullptr);
    ASSERT_EQ(indices->Type, D3DDECLTYPE_UBYTE4);
    const worldtest::Bytes bytes = worldtest::StreamBytes(h, indices->Stream);
    ASSERT_GE(bytes.size(), indices->Offset + 4u);
    const VnUInt8 *first = bytes.data() + indices->Offset;
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 3);
    EXPECT_EQ(first[2], 6);
    EXPECT_EQ(first[3], 6);
}
} // namespace

namespace
{
// A descriptor whose shaders need thirteen registers beside the bones
// with every light gone: the material colour, a morph register and an
// effect of six.
void HungryDescriptor(void *atomic, VpD3D9VertexShaderDescriptor *d)
{
    _vpSkinD3D9Descriptor(atomic, d);
    *d |= vpD3D9VSMORPH | vpD3D9VSMATERIALCOLOR | 11u << vpD3D9VSEFFECTSHIFT;
}
VnBool HungryInit(VxPipelineNode *node)
{
    VxNodeDefinition *plain = VxNodeDefinitionGetD3D9SkinAtomicAllInOne();
    if (!plain->pipelineNodeInit(node))
        return 0;
    _vpSkinD3D9NodeData(node)->descriptorCallback = HungryDescriptor;
    return 1;
}

TEST_F(SkinD3D9Test, BonesThatFitNoShaderEvenWithoutLightsAreBlendedOnTheCPUInTheSameFrame)
{
    // 28 bones take 84 of the 96 registers, and this node's shaders 13 more
    // with every light and the fog taken out.
    VxNodeDefinition hungry = _vpSkinD3D9NodeDefinition("hungry skin", HungryInit);
    VxPipeline *pipeline = _vpSkinD3D9CreatePipeline(&hungry, 1);
    ASSERT_NE(pipeline, nullptr);
    Rigged r = Rig(28);
    r.atomic->pipeline = pipeline;
    const VnUInt32 before = _vpSkinGetBoneMatrixFills();
    ASSERT_TRUE(Render(r.atomic));
    EXPECT_EQ(r.skin->hardwareSkinning, 0u);
    EXPECT_FALSE(HasBlendIndices(_vpD3D9InstanceHeaderOf(r.atomic->geometry->repEntry)));
    // Blended on the CPU: the bone matrices were filled for it.
    EXPECT_GT(_vpSkinGetBoneMatrixFills(), before);
    // It stays there, without trying the shaders again.
    ASSERT_TRUE(Render(r.atomic));
    EXPECT_EQ(r.skin->hardwareSkinning, 0u);
    r.atomic->pipeline = nullptr;
    _vxPipelineDestroy(pipeline);
}
} // namespace

namespace
{
TEST_F(SkinD3D9Test, SplitDataPlacesEachMeshsBonesAtTheirRemappedRegisters)
{
    // Four bones remapped in reverse; each mesh names one run of all four.
    Rigged r = Rig(4);
    VpSkin *skin = r.skin;
    skin->splitBlock = static_cast<VnUInt8 *>(vnMalloc(4 + 2 * (2 + 2), 0x30116));
    ASSERT_NE(skin->splitBlock, nullptr);
    const VnUInt8 block[12] = {3, 2, 1, 0, 0, 1, 1, 1, 0, 4, 0, 4};
    std::copy(block, block + 12, skin->splitBlock);
    skin->boneLimit = 4;
    skin->numMeshes = 2;
    skin->numRLE = 2;
    skin->meshBoneRLECount = skin->splitBlock + 4;
    skin->meshBoneRLE = skin->splitBlock + 8;
    ASSERT_TRUE(Render(r.atomic));
    ASSERT_EQ(skin->hardwareSkinning, 1u);
    EXPECT_EQ(skin->hardwareBoneCount, 4u);
    VnUInt32 base = vpD3D9VSUNUSED;
    for (VnInt32 i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
        if (VpD3D9VSField(_vpD3D9VertexShaderCacheGetEntry(i)->descriptor, vpD3D9VSWEIGHTSHIFT, 3) == 4)
            base = _vpD3D9VertexShaderCacheGetEntry(i)->registers.bones;
    ASSERT_NE(base, vpD3D9VSUNUSED);
    for (VnUInt32 b = 0; b < 4; ++b)
    {
        float rows[12] = {};
        ASSERT_EQ(_vnD3D9Device->GetVertexShaderConstantF(base + 3 * block[b], rows, 3), D3D_OK);
        EXPECT_NEAR(rows[3], 0.01f * b, 1e-6f) << b;
    }
    // Vertex 0 uses bones 0..3: registers 9, 6, 3, 0.
    const VpD3D9InstanceHeader *h = _vpD3D9InstanceHeaderOf(r.atomic->geometry->repEntry);
    D3DVERTEXELEMENT9 e[17];
    UINT n = 17;
    ASSERT_EQ(h->vertexDeclaration->GetDeclaration(e, &n), D3D_OK);
    for (UINT i = 0; i < n; ++i)
        if (e[i].Stream != 0xFF && e[i].Usage == D3DDECLUSAGE_BLENDINDICES)
        {
            const worldtest::Bytes bytes = worldtest::StreamBytes(h, e[i].Stream);
            ASSERT_GE(bytes.size(), e[i].Offset + 4u);
            const VnUInt8 want[4] = {9, 6, 3, 0};
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(bytes[e[i].Offset + j], want[j]) << j;
        }
}
} // namespace
