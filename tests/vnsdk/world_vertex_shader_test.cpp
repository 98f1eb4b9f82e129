// Generated vertex shaders: the texts and their register layout, the cache
// on the recording device, and the constants the shaders read, run through
// the CPU reference interpreter against the lighting and fog formulas.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9log.h"
#include "platform/shader_texts.h"
#include "tests/vnsdk/world_test_engine.h"
#include "tests/vnsdk/world_vertex_shader_support.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"

namespace
{
using namespace shadertest;

// ---- Texts ----------------------------------------------------------------------------

TEST(VertexShaderText, WritesTheExactTexts)
{
    // Descriptor 0 gives the smallest shader: a transform by c0 to c3 and the colour in c4. The
    // comparison is literal, so a change of spacing or of register in the generator shows up too.
    EXPECT_EQ(Generate(0, 10).text, "vs_1_1\ndcl_position0 v0\nm4x4 oPos.xyzw, v0, c[0]\nmov oD0, c[4]\n");
    const std::vector<std::string> texts = shadertexts::Generated();
    // The reference texts are picked by position, so their order in that list has to match the
    // calls here.
    EXPECT_EQ(Generate(kNormals | Lights(1, 0, 0), 10).text, texts[0]);
    EXPECT_EQ(Generate(kNormals | Lights(2, 0, 0), 10).text, texts[1]);
    // Five point lights: radius registers 5 and 14, the fifth light at 15, 16.
    EXPECT_EQ(Generate(kNormals | Lights(0, 5, 0), 10).text, texts[2]);
    // Two weights with the bump-map effect: bones from 5, effect at the top.
    const Text bones = Generate(Weights(2) | kNormals | Tex(1) | Effect(1), 20);
    EXPECT_EQ(bones.text, texts[3]);
    EXPECT_EQ(bones.r.bones, 5);
    // With bones the effect constants move to the top of the register file, and the bones get the
    // space between. 254 leaves two registers of 256.
    EXPECT_EQ(bones.r.effect, 254);
    // Six lights push the bones up but do not move the effect. In the next line the limit is 96
    // and the larger effect takes six registers, from 90.
    EXPECT_EQ(Generate(Weights(2) | kNormals | Tex(1) | Effect(1) | Lights(3, 2, 1), 20).r.effect, 254);
    EXPECT_EQ(Generate(Weights(1) | kNormals | Tex(1) | Effect(11), 10, 96).r.effect, 90);
}

TEST(VertexShaderText, LaysOutTheConstantRegisters)
{
    const Desc morph = vpD3D9VSMORPH, colour = vpD3D9VSMATERIALCOLOR;
    struct Case
    {
        // The expected register count, then the first register of each part. Bones are not in the
        // count: the fourth case has five base registers, one for the colour and two for the
        // effect, making 8, although its bones start at 6.
        Desc d;
        int count, colour, fog, morph, bones, effect;
    } cases[] = {
        {0, 5, kNone, kNone, kNone, kNone, kNone},
        {kNormals | Lights(1, 5, 2) | colour | Fog(1) | morph, 31, 28, 29, 30, kNone, kNone},
        {kNormals | Tex(1) | Effect(10), 9, kNone, kNone, kNone, kNone, 5},
        {kNormals | Tex(1) | Effect(6) | Weights(3) | colour, 8, 5, kNone, kNone, 6, 254},
        {Tex(2) | Effect(7) | Fog(3) | morph, 9, kNone, 5, 6, kNone, 7},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.d);
        // The second case traced: 5 base registers, 2 for the directional light, 12 for five point
        // lights (two registers of radii and 2 per light) and 9 for two spot lights (one of radii
        // and 4 per light) make 28. Material colour, fog and morph follow at 28, 29 and 30.
        EXPECT_EQ(_vpD3D9GetVertexShaderConstantCount(&c.d), c.count);
        const Text t = Generate(c.d, 25);
        ASSERT_TRUE(t.made);
        EXPECT_EQ(t.r.materialColor, c.colour);
        EXPECT_EQ(t.r.fog, c.fog);
        EXPECT_EQ(t.r.morph, c.morph);
        EXPECT_EQ(t.r.bones, c.bones);
        EXPECT_EQ(t.r.effect, c.effect);
    }
}

TEST(VertexShaderText, RefusesWhatCannotBeMade)
{
    // The limits are tested from both sides. Fifteen lights of each kind need 5 + 30 + 34 + 64 =
    // 133 registers, so 133 is enough without bones. One bone takes three more, so 135 fails and
    // 136 works.
    struct Case
    {
        Desc d;
        int level, maxConstants;
        bool made;
    } cases[] = {
        {0, 0, 256, false},                                  // no vertex shaders
        {kNormals | Weights(4), 20, 256, true},
        {kNormals | Weights(5), 20, 256, false},             // at most four weights
        {kNormals | Weights(7), 10, 96, false},
        {Tex(1) | Effect(1), 20, 256, false},                // effects reading a missing normal
        {Tex(1) | Effect(2), 20, 256, false},
        {Tex(1) | Effect(3), 20, 256, false},
        {Tex(1) | Effect(10), 20, 256, false},
        {Tex(1) | Effect(11), 20, 256, false},
        {Tex(1) | Effect(6), 20, 256, true},                 // a texture transform needs none
        {kNormals | Lights(15, 15, 15), 10, 96, false},      // 133 registers
        {kNormals | Lights(15, 15, 15), 25, 133, true},
        {kNormals | Lights(15, 15, 15) | Weights(1), 25, 135, false},  // no room for a bone
        {kNormals | Lights(15, 15, 15) | Weights(1), 25, 136, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Generate(c.d, c.level, c.maxConstants).made, c.made) << std::hex << c.d << " level " << c.level;
}

TEST(VertexShaderText, ManyLightsOutgrowTheFirstBuffer)
{
    // Nearly everything is switched on at once to get the longest text.
    const Desc d = Lights(15, 15, 15) | kNormals | vpD3D9VSNORMALIZE | vpD3D9VSPRELIT | vpD3D9VSMATERIALCOLOR |
                   vpD3D9VSMORPH | Weights(4) | Fog(3) | Tex(1) | Effect(11);
    const Text t = Generate(d, 20);
    ASSERT_TRUE(t.made);
    // Proves that the text really is long enough to make the buffer grow; the parse after it shows
    // that nothing was lost or doubled on the way.
    EXPECT_GT(t.text.size(), 4096u);
    D3d9ShaderProgram p;
    std::string error;
    EXPECT_TRUE(Program(t.text, &p, &error)) << error;
}

// Descriptors the pipelines build, drawn at random: every text that is made
// assembles and is accepted by the device's reader, at every level.
TEST(VertexShaderText, EveryTextAssembles)
{
    std::mt19937 rng(18);
    int assembled = 0;
    for (int i = 0; i < 600; ++i)
    {
        const Desc d = RandomDescriptor(rng);
        for (int level : {10, 20, 25})
        {
            // Level 10 gets the 96 registers of a vs_1_1 device, so many of the larger light sets
            // are refused there.
            const Text t = Generate(d, level, level == 10 ? 96 : 256);
            if (!t.made)
                continue;
            D3d9ShaderProgram p;
            std::string error;
            EXPECT_TRUE(Program(t.text, &p, &error)) << error << "\n" << t.text;
            ++assembled;
        }
    }
    // Out of 1800 tries. The bound keeps the loop from passing because nearly all of them were
    // refused.
    EXPECT_GT(assembled, 1000);
}

// ---- The cache on the recording device ---------------------------------------------------

struct Caps
{
    // The first three fields are what the device reports, the last two what the shader cache
    // should make of it.
    DWORD version;
    int flowControl;
    DWORD constants;
    int level, maxConstants;
};

// The parameter interface is here for the derived VertexShaderLevels, which reads GetParam. The
// TEST_F tests on this class must not call it, as they have no parameter.
class VertexShaderCache : public worldtest::WorldEngine, public ::testing::WithParamInterface<Caps>
{
protected:
    void SetUp() override
    {
        WorldEngine::SetUp();
        _vpD3D9VertexShaderCacheOpen();
        // The log starts after the engine and the cache are up, so that the calls of the start-up
        // are not counted by the tests.
        D3d9LogEnable(1);
        D3d9LogClear();
    }
    void TearDown() override
    {
        _vpD3D9VertexShaderCacheClose();
        D3d9LogEnable(0);
        WorldEngine::TearDown();
    }
    // Before SetUp: the device's shader version and constants.
    void UseCaps(const Caps &c)
    {
        caps = c;
        // Written into the configuration that the engine starts from, so a call after SetUp would
        // come too late for the cache, which takes its level from the device.
        D3DCAPS9 &d = config.adapters[0].caps;
        d.VertexShaderVersion = c.version;
        d.VS20Caps.DynamicFlowControlDepth = c.flowControl;
        d.MaxVertexShaderConst = c.constants;
    }
    // A record for the tests to compare with. It reaches the device only through UseCaps; without
    // that call the base engine's own configuration holds.
    Caps caps = {D3DVS_VERSION(2, 0), 24, 256, 25, 256};

    // The lookup fills in a register layout, so a caller who does not want one gets a local to
    // receive it. The returned shader belongs to the cache.
    IDirect3DVertexShader9 *Get(Desc d, VpD3D9VertexShaderRegisters *r = nullptr)
    {
        VpD3D9VertexShaderRegisters unused;
        return _vpD3D9GetVertexShader(&d, r ? r : &unused);
    }
    static size_t Creations() { return D3d9LogCountOf("CreateVertexShader"); }
    // Walks the entries instead of calling Get, which would generate a missing shader or mark a
    // present one as used.
    static bool Cached(Desc d)
    {
        for (int i = 0; i < _vpD3D9VertexShaderCacheGetCount(); ++i)
            if (_vpD3D9VertexShaderCacheGetEntry(i)->descriptor == d)
                return true;
        return false;
    }
};

class VertexShaderLevels : public VertexShaderCache
{
protected:
    // Done in the constructor because GoogleTest builds the fixture, with its parameter already
    // available, before it calls SetUp.
    VertexShaderLevels() { UseCaps(GetParam()); }
};

TEST_P(VertexShaderLevels, FollowTheDeviceCaps)
{
    EXPECT_EQ(_vpD3D9VertexShaderGetLevel(), caps.level);
    EXPECT_EQ(_vpD3D9VertexShaderGetMaxConstants(), caps.maxConstants);
    // Compressed declaration types go with vs_1_1.
    EXPECT_EQ((VnD3D9GetCaps()->DeclTypes & 0x3E) == 0, caps.level == 10);
    // At level 0 there is no shader to give, yet the lookup leaves an entry behind, which is why
    // the count below is 1 for all the devices.
    IDirect3DVertexShader9 *s = Get(kNormals | Lights(1, 0, 0));
    EXPECT_EQ(s != nullptr, caps.level != 0);
    // Must come from the cache: the creation count after it would otherwise be 2.
    EXPECT_EQ(Get(kNormals | Lights(1, 0, 0)), s);
    EXPECT_EQ(Creations(), caps.level ? 1u : 0u);
    EXPECT_EQ(_vpD3D9VertexShaderCacheGetCount(), 1);
}

// The last three rows mark the edges: vs_2_0 reaches level 25 through its flow control depth, 300
// constants are cut to 256, and vs_3_0 is treated as level 25 even with a depth of 0.
INSTANTIATE_TEST_SUITE_P(Devices, VertexShaderLevels,
                         ::testing::Values(Caps{0, 0, 0, 0, 0}, Caps{D3DVS_VERSION(1, 1), 0, 96, 10, 96},
                                           Caps{D3DVS_VERSION(2, 0), 0, 256, 20, 256},
                                           Caps{D3DVS_VERSION(2, 0), 24, 300, 25, 256},
                                           Caps{D3DVS_VERSION(3, 0), 0, 256, 25, 256}));

TEST_F(VertexShaderCache, AssemblesEachDescriptorOnce)
{
    VpD3D9VertexShaderRegisters first, again;
    const Desc a = kNormals | Lights(0, 2, 0) | vpD3D9VSMATERIALCOLOR, b = kNormals | Lights(1, 0, 0);
    IDirect3DVertexShader9 *s = Get(a, &first);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Get(a, &again), s);
    // The two lookups of the same descriptor in a row take the path of the last hit; coming back
    // to `a` after them has to search.
    EXPECT_EQ(Get(b), Get(b));
    EXPECT_EQ(Get(a, &again), s);  // found by the search, not the last hit
    EXPECT_EQ(Creations(), 2u);
    // The layout is stored with the shader, so a hit must hand back the same registers as the call
    // that generated it.
    EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
    // Five base registers, one of radii and two per point light: 5 + 1 + 4 = 10.
    EXPECT_EQ(first.materialColor, 10);

    // A failure is kept: not generated again, null again.
    const Desc bad = kNormals | Weights(6);
    EXPECT_EQ(Get(bad), nullptr);
    EXPECT_EQ(Get(bad), nullptr);
    // Two shaders and the failure, which takes an entry of its own. The creation count stays at 2.
    EXPECT_EQ(_vpD3D9VertexShaderCacheGetCount(), 3);
    EXPECT_EQ(Creations(), 2u);
}

TEST_F(VertexShaderCache, EvictsTheLeastRecentlyUsedOfAFullCache)
{
    std::vector<Desc> ds;
    // The low four bits count directional lights and the next four point lights, giving 256
    // different descriptors in ascending order.
    for (int i = 0; i < 256; ++i)
        ds.push_back(kNormals | Lights(i & 15, i >> 4, 0));
    for (int i = 0; i < 256; ++i)
    {
        // The stamp passes 65535 at i = 135 and ends at 119. Age therefore has to be taken as a
        // 16-bit difference; a plain comparison would take the newest entries for the oldest.
        vnInstance->renderFrame = (VnUInt16)(65400 + i);  // wraps past 65535 on the way
        // 37 is odd and so shares no factor with 256: each descriptor comes up once, but out of
        // order, and entries have to be inserted in the middle of the table.
        ASSERT_NE(Get(ds[(size_t)(i * 37 % 256)]), nullptr);
    }
    ASSERT_EQ(_vpD3D9VertexShaderCacheGetCount(), 256);
    // The first one looked up is used again, so the second is now the oldest.
    vnInstance->renderFrame = 300;
    // ds[0] was stamped 65400 and now gets 300. That leaves ds[37], stamped 65401 and 435 frames
    // old, as the one to evict.
    Get(ds[0]);
    const Desc newer = kNormals | Lights(0, 0, 1);
    Get(newer);
    EXPECT_EQ(_vpD3D9VertexShaderCacheGetCount(), 256);
    EXPECT_TRUE(Cached(newer));
    EXPECT_TRUE(Cached(ds[0]));
    EXPECT_FALSE(Cached(ds[37]));
    // The table has to stay sorted by descriptor through insertions and the eviction, since the
    // lookup searches it by that order.
    for (int i = 1; i < 256; ++i)
        EXPECT_LT(_vpD3D9VertexShaderCacheGetEntry(i - 1)->descriptor, _vpD3D9VertexShaderCacheGetEntry(i)->descriptor);
    // 256 to fill the cache and one for the newcomer. The renewed lookup of ds[0] created nothing.
    EXPECT_EQ(Creations(), 257u);
}

TEST_F(VertexShaderCache, MeshesDrawWithTheirShaderAndTexture)
{
    IDirect3DIndexBuffer9 *indices = nullptr;
    ASSERT_TRUE(VnD3D9CreateIndexBuffer(6, &indices));
    VpD3D9InstanceHeader header = {};
    header.indexBuffer = indices;
    header.primType = D3DPT_TRIANGLELIST;
    VpD3D9InstanceMesh mesh = {};
    // The values mostly differ from one another, so that two swapped arguments of the draw call
    // would be noticed.
    mesh.baseIndex = 2, mesh.numVertices = 4, mesh.startIndex = 3, mesh.numPrimitives = 2;
    mesh.vertexShader = Get(kNormals | Lights(1, 0, 0));
    ASSERT_NE(mesh.vertexShader, nullptr);
    VpMaterial *material = VpMaterialCreate();
    mesh.material = material;
    VnTexture *texture = VnTextureCreate(VnRasterCreate(8, 8, 0, vnRASTERTYPETEXTURE | vnRASTERFORMAT8888));
    ASSERT_NE(texture, nullptr);
    // What the device holds after the draw (states are flushed by it).
    auto stage0 = [](D3DTEXTURESTAGESTATETYPE type) {
        // Starts from a value that no expected state has, so a failed read cannot look like a
        // match.
        DWORD value = ~0u;
        _vnD3D9Device->GetTextureStageState(0, type, &value);
        return (uint64_t)value;
    };
    // Textured first: the second round then has to undo the modulation and unbind the texture that
    // the first one set.
    for (bool textured : {true, false})
    {
        VpMaterialSetTexture(material, textured ? texture : nullptr);
        D3d9LogClear();
        _vpD3D9VertexShaderRenderMesh(&header, &mesh);
        // With a texture the stage multiplies it by the diffuse colour; without one it passes the
        // diffuse colour, the second argument, alone.
        const uint64_t op = textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
        EXPECT_EQ(stage0(D3DTSS_COLOROP), op);
        EXPECT_EQ(stage0(D3DTSS_ALPHAOP), op);
        EXPECT_EQ(stage0(D3DTSS_COLORARG2), (uint64_t)D3DTA_DIFFUSE);
        const D3d9CallRecord *set = D3d9LogLast("SetTexture");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->args[1] != 0, textured);
        const D3d9CallRecord *draw = D3d9LogLast("DrawIndexedPrimitive");
        ASSERT_NE(draw, nullptr);
        // In the order of DrawIndexedPrimitive: type, base vertex, lowest index, vertex count,
        // first index, primitive count.
        const uint64_t want[6] = {D3DPT_TRIANGLELIST, 2, 0, 4, 3, 2};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(draw->args[i], want[i]) << "argument " << i;
    }
    // The log was last cleared at the start of the untextured round, so this speaks of that draw.
    EXPECT_EQ(D3d9LogLast("SetVertexShader"), nullptr);  // already the current one
    // Without indices the mesh is drawn by DrawPrimitive, which starts at the base vertex 2 and
    // draws 2 primitives; the start index 3 is not used.
    header.indexBuffer = nullptr;
    _vpD3D9VertexShaderRenderMesh(&header, &mesh);
    const D3d9CallRecord *draw = D3d9LogLast("DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[1], 2u);
    EXPECT_EQ(draw->args[2], 2u);
    VpMaterialDestroy(material);
    VnTextureDestroy(texture);
    indices->Release();
}

// ---- Constants -------------------------------------------------------------------------------

// Rotated, scaled by `scale` and moved.
VnMatrix Placed(VnReal scale)
{
    VnMatrix m;
    const VnV3d axis = {0.6f, 0.8f, 0}, s = {scale, scale, scale}, move = {3, -1, 2};
    // The axis has length 1. Scale and translation are appended after the rotation in that order,
    // so the position stays (3, -1, 2) at any scale.
    VnMatrixRotate(&m, &axis, 30, vnCOMBINEREPLACE);
    // Left out at scale 1 so that the matrix keeps its orthonormal flag, which the lighting test
    // relies on to reach both ways of transforming lights.
    if (scale != 1)
        VnMatrixScale(&m, &s, vnCOMBINEPOSTCONCAT);
    VnMatrixTranslate(&m, &move, vnCOMBINEPOSTCONCAT);
    return m;
}

using VertexShaderConstants = VertexShaderCache;

TEST_F(VertexShaderConstants, UnlitAndNormalFreeObjectsGetOnlyTheAmbientColour)
{
    // Two ambient lights, which have to be added up to (0.3, 0.4, 0.5), and a directional and a
    // point light that must not be counted.
    Scene scene;
    scene.Light(vpLIGHTAMBIENT, {0, 0, 0}, {0, 0, 1}, {0.2f, 0.3f, 0.4f, 1});
    scene.Light(vpLIGHTAMBIENT, {0, 0, 0}, {0, 0, 1}, {0.1f, 0.1f, 0.1f, 1});
    scene.Light(vpLIGHTDIRECTIONAL, {0, 0, 0}, {0, 0, 1}, {1, 1, 1, 1});
    scene.Light(vpLIGHTPOINT, {0, 0, 1}, {0, 0, 1}, {1, 1, 1, 1}, 5);
    struct Case
    {
        VnUInt32 flags;
        Vec c4;
    } cases[] = {
        {0, vec(0, 0, 0, 1)},
        {vpGEOMETRYPRELIT | vpGEOMETRYNORMALS, vec(0, 0, 0, 0)},
        {vpGEOMETRYLIGHT, vec(0.3f, 0.4f, 0.5f, 1)},  // lit, but no normals: ambient only
    };
    for (const Case &c : cases)
    {
        Atomic a(c.flags, Identity());
        scene.Tie(a.atomic);
        _vpD3D9VertexShaderSetWorldMatrix(a.World());
        VnReal k[4 * vpD3D9VSMAXLIGHTREGISTERS];
        // Starts with stale light counts on purpose: the call has to clear them, not just add to
        // them.
        Desc d = kNormals | Lights(3, 2, 1);
        // The returned pointer is one past the last float written. One register of four floats
        // means that only c4 was filled.
        EXPECT_EQ(_vpD3D9VertexShaderGetLightConstants(a.atomic, 1, k, &d), k + 4);
        EXPECT_EQ(d, kNormals);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(k[i], c.c4[i], 1e-6f) << "flags " << c.flags;
    }
}

TEST_F(VertexShaderConstants, CollectAtMostFifteenLightsOfAKind)
{
    // One light more than the 15 that a four-bit count can hold.
    Scene scene;
    for (int i = 0; i < 16; ++i)
        scene.Light(vpLIGHTDIRECTIONAL, {0, 0, 0}, {0, -1, (VnReal)i}, {0.5f, 0.5f, 0.5f, 1});
    for (int i = 0; i < 5; ++i)
        scene.Light(vpLIGHTPOINT, {(VnReal)i, 0, 0}, {0, 0, 1}, {1, 0, 0, 1}, 2.0f + (VnReal)i);
    scene.Light(vpLIGHTPOINT, {50, 0, 0}, {0, 0, 1}, {1, 0, 0, 1}, 2);  // out of reach of the atomic
    Atomic a(vpGEOMETRYLIGHT | vpGEOMETRYNORMALS, Identity());
    scene.Tie(a.atomic);
    _vpD3D9VertexShaderSetWorldMatrix(a.World());
    VnReal k[4 * vpD3D9VSMAXLIGHTREGISTERS];
    Desc d = 0;
    VnReal *end = _vpD3D9VertexShaderGetLightConstants(a.atomic, 1, k, &d);
    EXPECT_EQ(d, Lights(15, 5, 0));
    // One register for the ambient colour, two for each of 15 directional lights, and 12 for five
    // point lights.
    EXPECT_EQ(end, k + 4 * (1 + 30 + 12));
    // Point groups from c35 (k index 31): 1 / radius per light, then position and colour.
    const VnReal *group = k + 4 * 31;
    // A group of four lights fills one register of radii and eight more, so the fifth light's
    // radius is at register 9 of the block.
    std::vector<VnReal> radii = {group[0], group[1], group[2], group[3], group[4 * 9]};
    // Sorted because the order in which the lights are collected is not part of what is tested.
    // The radii 6 down to 2 give rising reciprocals.
    std::sort(radii.begin(), radii.end());
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(radii[(size_t)i], 1.0f / (6.0f - (VnReal)i));
    // Register 2 of the group, behind the radii and the first position. Its fourth component is 0,
    // so a light adds nothing to alpha.
    EXPECT_FLOAT_EQ(group[4 * 2], 1);  // first light's colour
    EXPECT_FLOAT_EQ(group[4 * 2 + 3], 0);

    // A sector takes the sector-lighting lights without the distance test.
    VpWorldSector *sector = &scene.sector;
    d = 0;
    // A sector's geometry is already in world space, so no matrix is set.
    _vpD3D9VertexShaderSetWorldMatrix(nullptr);
    _vpD3D9VertexShaderGetLightConstants(sector, 0, k, &d);
    // The light at x = 50 that the atomic did not get is counted here, making six.
    EXPECT_EQ(d, Lights(15, 6, 0));
}

TEST_F(VertexShaderConstants, SpotConesGiveScaleAndOffset)
{
    Scene scene;
    VpLight *soft = scene.Light(vpLIGHTSPOTSOFT, {0, 0, 3}, {0, 0, -1}, {1, 1, 1, 1}, 10);
    // The field holds the negated cosine of the cone's half angle and is written directly: -0.5
    // stands for a cosine of 0.5.
    soft->minusCosAngle = -0.5f;  // 60 degrees
    VpLight *hard = scene.Light(vpLIGHTSPOT, {0, 0, -3}, {0, 0, 1}, {1, 1, 1, 1}, 10);
    hard->minusCosAngle = -0.5f;
    Atomic a(vpGEOMETRYLIGHT | vpGEOMETRYNORMALS, Identity());
    scene.Tie(a.atomic);
    _vpD3D9VertexShaderSetWorldMatrix(a.World());
    VnReal k[4 * vpD3D9VSMAXLIGHTREGISTERS];
    Desc d = 0;
    // The ambient colour, one register of radii and four for each of two spot lights.
    EXPECT_EQ(_vpD3D9VertexShaderGetLightConstants(a.atomic, 1, k, &d), k + 4 * 10);
    EXPECT_EQ(d, Lights(0, 0, 2));
    // The group at c5: radii, then per light position, direction, cone, colour.
    for (int j = 0; j < 2; ++j)
    {
        // Which light comes first is not assumed. They are told apart by the z of their position,
        // 3 for the soft one and -3 for the hard one.
        const VnReal *light = k + 4 * (2 + 4 * j);
        const bool isSoft = light[2] > 0;
        EXPECT_FLOAT_EQ(light[4 + 2], isSoft ? -1.0f : 1.0f);
        // The factor is scale * cosine + offset. The soft cone has 1 / (1 - 0.5) = 2 and -1, which
        // gives 0 at the edge and 1 on the axis. The hard cone's scale of about 1000 rises over a
        // thousandth of cosine, in effect a step.
        EXPECT_NEAR(light[8], isSoft ? 2.0f : 999.99994f, 1e-4f);
        EXPECT_NEAR(light[9], isSoft ? -1.0f : -0.5f * 999.99994f, 1e-3f);
        EXPECT_FLOAT_EQ(light[10], 0.5f);
        EXPECT_FLOAT_EQ(k[4 + j], 0.1f);
    }
}

// Fog from the shader against the fixed-function formulas at every level:
// linear (far - d) / (far - fog distance), exp e^-(density d), exp2 e^-(density d)^2.
TEST_F(VertexShaderConstants, ShaderFogFollowsTheFixedFunctionFormulas)
{
    const VnReal density = 0.2f;
    const FogScene fog(10, 5, density);

    VnReal linear[4];
    Desc d = Fog(1);
    ASSERT_TRUE(_vpD3D9VertexShaderFogConstant(&d, linear));
    // The line -0.2 d + 2 is 1 at the fog distance 5 and 0 at the far clip 10.
    EXPECT_FLOAT_EQ(linear[0], -0.2f);
    EXPECT_FLOAT_EQ(linear[1], 2.0f);
    EXPECT_FLOAT_EQ(linear[3], 1.0f);
    // With no fog in the descriptor the call reports that there is no constant to upload.
    d = 0;
    EXPECT_FALSE(_vpD3D9VertexShaderFogConstant(&d, linear));

    static float c[256][4];
    std::memset(c, 0, sizeof c);
    // The rest of the matrix is zero: the fog needs w alone, and the position itself is not looked
    // at here.
    c[3][2] = 1;  // depth = z
    for (int type = 1; type <= 3; ++type)
        for (int level : {10, 20, 25})
        {
            d = Fog(type);
            const Text t = Generate(d, level);
            ASSERT_TRUE(t.made);
            // Written straight to the register the layout names, which is also where the
            // interpreted shader reads it.
            ASSERT_TRUE(_vpD3D9VertexShaderFogConstant(&d, c[t.r.fog]));
            D3d9ShaderProgram p;
            std::string error;
            ASSERT_TRUE(Program(t.text, &p, &error)) << error;
            // The first depth is the fog distance itself, where the linear factor is exactly 1; at
            // 6.5 it is 0.7 and at 9 it is 0.2.
            for (VnReal z : {5.0f, 6.5f, 9.0f})
            {
                Vec in[16];
                in[0] = vec(0.3f, -0.2f, z, 1);
                const VnReal want = type == 1 ? (10 - z) / 5 : type == 2 ? std::exp(-density * z)
                                                                        : std::exp(-(density * z) * (density * z));
                EXPECT_NEAR(shaderref::RunVertex(p, c, in).fog[0], want, 1e-4f)
                    << "fog " << type << " level " << level << " depth " << z;
            }
        }

    // The upload lands at the fog register.
    VpD3D9VertexShaderRegisters r = Generate(Fog(2) | vpD3D9VSMATERIALCOLOR, 20).r;
    d = Fog(2);
    _vpD3D9VertexShaderUploadFog(&d, &r);
    float got[4] = {};
    _vnD3D9Device->GetVertexShaderConstantF(r.fog, got, 1);
    // 1.442695 is 1 / ln 2: shaders raise 2 to a power, and 2^-(1.442695 x) equals e^-x.
    EXPECT_FLOAT_EQ(got[0], density * 1.442695f);
    // Bytes become fractions of 255: 51 gives 0.2 and 102 gives 0.4.
    const VnUInt8 rgba[4] = {255, 51, 0, 102};
    _vpD3D9VertexShaderUploadMaterialColor(rgba, &r);
    _vnD3D9Device->GetVertexShaderConstantF(r.materialColor, got, 1);
    EXPECT_FLOAT_EQ(got[1], 0.2f);
    EXPECT_FLOAT_EQ(got[3], 0.4f);

}

// The shader lights the object in its own space; the result must be the
// world-space lighting: ambient + max(0, -N.dir) colour + max(0, N.L / d)
// (1 - d / r) colour for the point light.
TEST_F(VertexShaderConstants, ObjectSpaceLightingEqualsWorldSpaceLighting)
{
    for (VnReal scale : {1.0f, 2.0f, 0.5f})
    {
        SCOPED_TRACE(scale);
        // World-space vertex and normal first, to place the lights facing it.
        const VnMatrix w = Placed(scale);
        const VnV3d n = {0.6f, 0, -0.8f}, po = {0.3f, 0.2f, -0.4f};
        // Row vectors: the components weight the right, up and at rows, and the position is added.
        const VnV3d pw = {po.x * w.right.x + po.y * w.up.x + po.z * w.at.x + w.pos.x,
                          po.x * w.right.y + po.y * w.up.y + po.z * w.at.y + w.pos.y,
                          po.x * w.right.z + po.y * w.up.z + po.z * w.at.z + w.pos.z};
        // A normal takes no translation. The scale is the same on all axes, so it changes the
        // length but not the direction, and normalising is enough.
        VnV3d nw = {n.x * w.right.x + n.y * w.up.x + n.z * w.at.x, n.x * w.right.y + n.y * w.up.y + n.z * w.at.y,
                    n.x * w.right.z + n.y * w.up.z + n.z * w.at.z};
        VnV3dNormalize(&nw, &nw);
        // Roughly against the normal, with an offset so that the cosine is positive but not 1. The
        // point light is likewise set in front of the surface and a little to the side.
        const VnV3d dir = {-nw.x + 0.3f, -nw.y - 0.2f, -nw.z + 0.1f};
        const VnV3d lightPos = {pw.x + 1.5f * nw.x + 0.4f, pw.y + 1.5f * nw.y - 0.3f, pw.z + 1.5f * nw.z};
        const VnReal radius = 6;

        Scene scene;
        scene.Light(vpLIGHTAMBIENT, {0, 0, 0}, {0, 0, 1}, {0.1f, 0.05f, 0, 1});
        scene.Light(vpLIGHTDIRECTIONAL, {0, 0, 0}, dir, {0.5f, 0.25f, 0.125f, 1});
        scene.Light(vpLIGHTPOINT, lightPos, {0, 0, 1}, {0.25f, 0.5f, 0.75f, 1}, radius);
        // Declared after the scene and so destroyed before it: its destructor has to take the
        // scene's ties off the atomic while they still exist.
        Atomic a(vpGEOMETRYLIGHT | vpGEOMETRYNORMALS, w);
        scene.Tie(a.atomic);
        // Makes sure that the three scales really cover both kinds of matrix.
        if (scale == 1)
            EXPECT_EQ(a.World()->flags & vnMATRIXTYPEORTHONORMAL, vnMATRIXTYPEORTHONORMAL);
        else
            EXPECT_NE(a.World()->flags & vnMATRIXTYPEORTHONORMAL, vnMATRIXTYPEORTHONORMAL);

        _vpD3D9VertexShaderSetWorldMatrix(a.World());
        static float c[256][4];
        std::memset(c, 0, sizeof c);
        Desc d = kNormals | vpD3D9VSNORMALIZE;
        VnReal *end = _vpD3D9VertexShaderGetLightConstants(a.atomic, 1, &c[4][0], &d);
        ASSERT_EQ(d, kNormals | vpD3D9VSNORMALIZE | Lights(1, 1, 0));
        // Six registers: the ambient colour, two for the directional light, and radii, position
        // and colour for the point light.
        EXPECT_EQ(end, &c[4][0] + 4 * 6);
        const Text t = Generate(d, 20);
        D3d9ShaderProgram p;
        std::string error;
        ASSERT_TRUE(Program(t.text, &p, &error)) << error;
        Vec in[16];
        // The position is read from v0 and the normal from v3, both in object space, untouched by
        // the world matrix.
        in[0] = vec(po.x, po.y, po.z, 1);
        in[3] = vec(n.x, n.y, n.z, 1);
        const Vec got = shaderref::RunVertex(p, c, in).d0;

        // World space.
        VnV3d at = dir;
        VnV3dNormalize(&at, &at);
        // `at` points away from the light, hence the minus sign.
        const VnReal lambert = std::max(0.0f, -VnV3dDotProduct(&nw, &at));
        VnV3d toLight = {lightPos.x - pw.x, lightPos.y - pw.y, lightPos.z - pw.z};
        const VnReal dist = std::sqrt(VnV3dDotProduct(&toLight, &toLight));
        const VnReal point = std::max(0.0f, VnV3dDotProduct(&nw, &toLight) / dist) * std::max(0.0f, 1 - dist / radius);
        // Both lights must contribute clearly, or an error in one of them could stay below the
        // tolerance.
        ASSERT_GT(lambert, 0.05f);
        ASSERT_GT(point, 0.05f);
        const VnReal want[3] = {0.1f + 0.5f * lambert + 0.25f * point, 0.05f + 0.25f * lambert + 0.5f * point,
                                0.125f * lambert + 0.75f * point};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-4f) << "channel " << i;

        // An identity or orthonormal world leaves a radius as it is.
        EXPECT_FLOAT_EQ(_vpD3D9WorldToObjectRadius(5), scale == 1 ? 5.0f : 5.0f / scale);
    }
    _vpD3D9VertexShaderSetWorldMatrix(nullptr);
    EXPECT_FLOAT_EQ(_vpD3D9WorldToObjectRadius(5), 5.0f);
}

// Effect constants through the shaders that read them: a texture transform
// maps (u, v) to (u right + v up + pos), the environment map with the
// camera's view turns a normal into (0.5 + 0.5 x, 0.5 - 0.5 y).
TEST_F(VertexShaderConstants, EffectMatricesMapTextureCoordinates)
{
    static float c[256][4];
    auto run = [](Desc d, const Vec &tex, const Vec &normal, int stage) {
        const Text t = Generate(d, 20);
        D3d9ShaderProgram p;
        std::string error;
        EXPECT_TRUE(Program(t.text, &p, &error)) << error;
        // The registers are read back from the device, not taken from a local copy, so the upload
        // and its register number are tested along with the shader.
        _vnD3D9Device->GetVertexShaderConstantF(0, &c[0][0], 256);
        Vec in[16];
        in[0] = vec(0, 0, 0, 1);
        in[3] = normal;
        in[5] = tex;
        return shaderref::RunVertex(p, c, in).t[stage];
    };
    VnMatrix m = Identity();
    m.right = {2, 0.5f, 0};
    m.up = {-1, 3, 0};
    m.pos = {0.25f, -0.5f, 0};
    // The flags still describe the identity that the matrix started as, and would allow its new
    // values to be skipped.
    m.flags = 0;
    const Desc transform = Tex(1) | Effect(6);
    const VpD3D9VertexShaderRegisters transformRegisters = Generate(transform, 20).r;
    _vpD3D9VertexShaderUploadTexTransform(&m, &transformRegisters);
    Vec uv = run(transform, vec(0.5f, 2, 0, 1), vec(0, 0, 1, 1), 0);
    // For (0.5, 2) this is 1 - 2 + 0.25 = -0.75, and the second coordinate is 0.25 + 6 - 0.5 =
    // 5.75.
    EXPECT_FLOAT_EQ(uv[0], 0.5f * 2 + 2 * -1 + 0.25f);
    EXPECT_FLOAT_EQ(uv[1], 0.5f * 0.5f + 2 * 3 - 0.5f);

    std::memset(&_vnD3D9ViewMatrix, 0, sizeof _vnD3D9ViewMatrix);
    // With an identity view and no world matrix, the normal reaches the map's formula unturned.
    _vnD3D9ViewMatrix._11 = _vnD3D9ViewMatrix._22 = _vnD3D9ViewMatrix._33 = _vnD3D9ViewMatrix._44 = 1;
    _vpD3D9VertexShaderSetWorldMatrix(nullptr);
    const Desc env = kNormals | Tex(1) | Effect(2);
    const VpD3D9VertexShaderRegisters envRegisters = Generate(env, 20).r;
    _vpD3D9VertexShaderUploadEnvMapMatrix(nullptr, &env, &envRegisters);
    // The environment coordinates come out in set 1. The normal (0.6, 0.8, 0) should give (0.8,
    // 0.1); y is flipped because texture rows run downwards.
    uv = run(env, vec(0, 0, 0, 1), vec(0.6f, 0.8f, 0, 1), 1);
    EXPECT_FLOAT_EQ(uv[0], 0.5f + 0.5f * 0.6f);
    EXPECT_FLOAT_EQ(uv[1], 0.5f - 0.5f * 0.8f);
}

// c0..c3 carry W x view x projection for the shader's row vectors; the
// view x projection product is kept until the camera's next begin update.
TEST_F(VertexShaderConstants, CombinedMatrixTransformsAsTheFixedFunctionPath)
{
    auto set = [](D3DMATRIX *m, std::initializer_list<float> values) { std::copy(values.begin(), values.end(), &m->_11); };
    set(&_vnD3D9ViewMatrix, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -2, 4, 1});
    set(&_vnD3D9ProjectionMatrix, {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.1f, 1, 0, 0, -0.2f, 0});
    // The view and projection were written behind the cache's back, so a product kept from earlier
    // must be dropped by hand.
    _vnD3D9ViewProjectionCache = nullptr;
    const VnMatrix w = Placed(2);
    _vpD3D9VertexShaderSetWorldMatrix(&w);
    static float c[256][4];
    // m4x4 takes a dot product of the vertex with each register, so register i has to hold column
    // i of the product, not row i.
    _vpD3D9VertexShaderGetCombinedMatrix(&c[0][0]);
    const Text t = Generate(0, 10);
    D3d9ShaderProgram p;
    std::string error;
    ASSERT_TRUE(Program(t.text, &p, &error)) << error;
    auto expected = [&](const Vec &v) {
        D3DMATRIX w4, product;
        _vpD3D9MatrixTo4x4(&w4, &w);
        // World first, then view, then projection: with row vectors the matrix applied first
        // stands on the left.
        D3DXMatrixMultiply(&product, &w4, &_vnD3D9ViewMatrix);
        D3DXMatrixMultiply(&product, &product, &_vnD3D9ProjectionMatrix);
        Vec out;
        for (int i = 0; i < 4; ++i)
            out[i] = v[0] * product.m[0][i] + v[1] * product.m[1][i] + v[2] * product.m[2][i] + product.m[3][i];
        return out;
    };
    Vec in[16];
    in[0] = vec(0.5f, -1, 2, 1);
    Vec got = shaderref::RunVertex(p, c, in).pos, want = expected(in[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << i;

    // A new view reaches the product only after the begin update's reset.
    const D3DMATRIX kept = _vnD3D9ViewMatrix;
    _vnD3D9ViewMatrix._41 = 10;
    VnReal again[16];
    _vpD3D9VertexShaderGetCombinedMatrix(again);
    // The changed view is not seen yet: the 64 bytes of c0 to c3 come out exactly as before.
    EXPECT_EQ(std::memcmp(again, c, sizeof again), 0);
    _vnD3D9ViewProjectionCache = nullptr;
    _vpD3D9VertexShaderGetCombinedMatrix(&c[0][0]);
    // `expected` reads the global view matrix when called, so it already follows the new view.
    got = shaderref::RunVertex(p, c, in).pos, want = expected(in[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4f) << i;
    _vnD3D9ViewMatrix = kept;
    _vpD3D9VertexShaderSetWorldMatrix(nullptr);
}

TEST_F(VertexShaderConstants, LightUploadScalesTheColours)
{
    Scene scene;
    scene.Light(vpLIGHTAMBIENT, {0, 0, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1});
    scene.Light(vpLIGHTDIRECTIONAL, {0, 0, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1});
    // Five point lights, so that the upload has to step over the radii of a second, partly filled
    // group.
    for (int i = 0; i < 5; ++i)
        scene.Light(vpLIGHTPOINT, {0, 0, 1}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 4);
    scene.Light(vpLIGHTSPOTSOFT, {0, 0, 1}, {0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 4);
    Atomic a(vpGEOMETRYLIGHT | vpGEOMETRYNORMALS, Identity());
    scene.Tie(a.atomic);
    _vpD3D9VertexShaderSetWorldMatrix(a.World());
    VnReal k[4 * vpD3D9VSMAXLIGHTREGISTERS];
    Desc d = 0;
    // The call returns the end of what it wrote, so the distance in floats divided by 4 is the
    // number of registers.
    const int registers = (int)(_vpD3D9VertexShaderGetLightConstants(a.atomic, 1, k, &d) - k) / 4;
    ASSERT_EQ(d, Lights(1, 5, 1));
    ASSERT_EQ(registers, 1 + 2 + 12 + 5);
    _vpD3D9VertexShaderUploadLights(k, &d, 0.5f, 2.0f);
    // All 20 registers have to go up in a single call.
    EXPECT_EQ(D3d9LogCountOf("SetVertexShaderConstantF"), 1u);
    static float got[4 * vpD3D9VSMAXLIGHTREGISTERS];
    _vnD3D9Device->GetVertexShaderConstantF(4, got, (UINT)registers);
    // Colour registers (relative to c4): ambient, the directional, the point
    // lights (two groups), the spot light.
    const int colours[] = {2, 5, 7, 9, 11, 14, 19};
    // Ambient 0.5 times the first factor 0.5. The lights use the second one: 0.5 * 2 = 1.
    EXPECT_FLOAT_EQ(got[0], 0.25f);
    // Registers 12 and 15 in the sequence are radii, which is why the colours jump from 11 to 14
    // and then to 19, the last of the spot light's four registers.
    for (int r : colours)
        EXPECT_FLOAT_EQ(got[4 * r], 1.0f) << "register " << r + 4;
    EXPECT_FLOAT_EQ(got[4 * 3], 0.25f);  // the first point group's radii are not colours
}
} // namespace
