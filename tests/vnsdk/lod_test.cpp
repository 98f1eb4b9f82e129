// The LOD plug-in: level selection by distance along the view, switching
// geometries while drawing, the 0x112 sub-chunk and copies.
#include <cmath>
#include <limits>
#include <vector>

#include "tests/vnsdk/world_test_engine.h"
#include "vnsdk/plugin/lodatm/vplodatm.h"
#include "vnsdk/src/plcore/batkbin.h"
#include "vnsdk/src/baraster.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using worldtest::Bytes;
using worldtest::Chunk;
using worldtest::Live;

// The draw log, oldest first, holding plain pointers without references. Tests compare it by
// pointer with the fixture's geometries; SetUp empties it between tests.
std::vector<const VpGeometry *> drawn;
// Stands in for the real draw. It notes the geometry the atomic holds at the moment of the call,
// so the log shows which level the plug-in switched in beforehand. The atomic it returns is what
// the tests expect back from VpAtomicRender when something was drawn.
VpAtomic *CountDraw(VpAtomic *atomic)
{
    drawn.push_back(VpAtomicGetGeometry(atomic));
    return atomic;
}

// The answer of the selection callback below. SetUp does not reset it, so a test that installs
// Wanted must assign this before its first render.
VnInt32 wanted = -1;
VnInt32 Wanted(VpAtomic *) { return wanted; }

// Holds one reference to each of four geometries for the whole test. That is why the tests expect
// a refCount of 1 once their own atomics are gone: a higher count means a level kept its
// reference, a lower one that it was released twice.
class LodTest : public worldtest::WorldEngine
{
protected:
    void RegisterPlugins() override { ASSERT_TRUE(VpLODAtomicPluginAttach()); }
    void SetUp() override
    {
        // The engine must be up before the material, geometries and atomic below can be created.
        WorldEngine::SetUp();
        drawn.clear();
        material = VpMaterialCreate();
        for (int i = 0; i < 4; ++i)
        {
            geometries[i] = worldtest::MakeBox(vpGEOMETRYPOSITIONS, material, material);
            ASSERT_NE(geometries[i], nullptr);
            // The radius tells the geometries apart after a read.
            VpGeometryGetMorphTarget(geometries[i], 0)->boundingSphere.radius = 1.0f + static_cast<float>(i);
        }
        // Keeps the record free list's block alive between the counts.
        keep = VpAtomicCreate();
        ASSERT_NE(keep, nullptr);
        ASSERT_TRUE(VpLODAtomicSetRange(keep, 1.0f));
        coretest::TakeError();
    }
    void TearDown() override
    {
        // Tests set this pointer by hand, so it is cleared before any object goes away.
        vnInstance->curCamera = nullptr;
        VpAtomicDestroy(keep);
        // Drops the fixture's own references. The material goes after the geometries that use it.
        for (VpGeometry *g : geometries)
            VpGeometryDestroy(g);
        VpMaterialDestroy(material);
        WorldEngine::TearDown();
    }

    // An atomic drawing through CountDraw with geometries 0, 1 and 3 at
    // levels 0, 2 and 5, its own geometry that of level 2.
    VpAtomic *MakeLodAtomic()
    {
        // The render callback has to be in place before the first level is set. Giving the atomic
        // levels replaces renderCallBack, and the record hands CountDraw back when it is
        // destroyed.
        VpAtomic *a = VpAtomicCreate();
        VpAtomicSetRenderCallBack(a, CountDraw);
        VpAtomicSetGeometry(a, geometries[1], 0);
        VpLODAtomicSetGeometry(a, 0, geometries[0]);
        // The atomic now refers to geometries[1] twice, once as its own geometry and once as level
        // 2. The reference counts in the clone test depend on this.
        VpLODAtomicSetGeometry(a, 2, geometries[1]);
        VpLODAtomicSetGeometry(a, 5, geometries[3]);
        VpLODAtomicSetRange(a, 0.25f);
        return a;
    }

    VpMaterial *material = nullptr;
    VpGeometry *geometries[4] = {};
    // An atomic with a range of its own that lives as long as the test, so Live() can be compared
    // before and after other atomics come and go.
    VpAtomic *keep = nullptr;
};

// The level is the distance along the view direction times the range factor, truncated to an
// integer and held to 0 to 9. The rows below cover each end of that range and the factors that
// make no sense.
TEST_F(LodTest, SelectsTheLevelByDistanceAlongTheViewDirection)
{
    VnCamera *camera = VnCameraCreate();
    VnFrame *eye = VnFrameCreate();
    VnCameraSetFrame(camera, eye);
    VpAtomic *a = VpAtomicCreate();
    VnFrame *place = VnFrameCreate();
    VpAtomicSetFrame(a, place);
    ASSERT_TRUE(VpLODAtomicSetGeometry(a, 0, geometries[0]));

    // No current camera: no opinion.
    EXPECT_EQ(VpLODAtomicDefaultSelectLOD(a), -1);
    vnInstance->curCamera = camera;
    // The eye at (0, 0, 10) looks down +z; only the distance along it counts.
    VnFrameGetMatrix(eye)->pos = {0, 0, 10};
    // The position was written straight into the matrix, so the frame has to be told; otherwise
    // the camera would go on using its old place.
    VnFrameUpdateObjects(eye);
    // A product with NaN compares false with every bound and has no defined conversion to an
    // integer, so it needs a fixed answer, level 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        VnV3d at;
        float range;
        VnInt32 level;
    } cases[] = {
        {{0, 0, 5}, 1.0f, 0},      // behind the camera
        {{0, 0, 12.7f}, 1.0f, 2},  // truncated
        {{100, 40, 15}, 1.0f, 5},  // off to the side
        {{0, 0, 40}, 0.4f, 9},     // 12 clamps to 9
        {{0, 0, 15}, -1.0f, 0},    // a new record's factor
        {{0, 0, 15}, nan, 0},
    };
    // With the eye at z 10, z 12.7 is 2.7 away and gives level 2. The point (100, 40, 15) is about
    // 108 away in a straight line, which would be level 9, but 5 along the view and so level 5. A
    // factor of -1 turns 5 into -5, which is held to 0.
    for (const Case &c : cases)
    {
        VnFrameGetMatrix(place)->pos = c.at;
        VnFrameUpdateObjects(place);
        VpLODAtomicSetRange(a, c.range);
        EXPECT_EQ(VpLODAtomicDefaultSelectLOD(a), c.level) << c.at.z << " " << c.range;
    }
    // The camera stops being current before it is destroyed, and the atomic and camera go before
    // the frames they are attached to.
    vnInstance->curCamera = nullptr;
    VpAtomicDestroy(a);
    VnFrameDestroy(place);
    VnCameraDestroy(camera);
    VnFrameDestroy(eye);
}

TEST_F(LodTest, DrawsTheSelectedLevelAndNothingForAnEmptyOne)
{
    VpAtomic *a = MakeLodAtomic();
    // The callback replaces the choice by distance, so this test needs no camera. Levels 0, 2 and
    // 5 have geometries and the others are empty.
    ASSERT_TRUE(VpLODAtomicSetLODCallBack(a, Wanted));
    // An empty level draws nothing; the next level with a geometry draws it.
    wanted = 4;
    EXPECT_EQ(VpAtomicRender(a), nullptr);
    EXPECT_TRUE(drawn.empty());
    // The current level moves even though nothing was drawn.
    EXPECT_EQ(VpLODAtomicGetCurrentLOD(a), 4);
    wanted = 5;
    EXPECT_EQ(VpAtomicRender(a), a);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], geometries[3]);
    // The switch outlasts the draw: the atomic set up with geometries[1] now holds level 5's
    // geometry as its own.
    EXPECT_EQ(VpAtomicGetGeometry(a), geometries[3]);
    // A negative answer keeps the current level; 12 draws level 9 (empty).
    wanted = -1;
    EXPECT_EQ(VpAtomicRender(a), a);
    EXPECT_EQ(drawn.back(), geometries[3]);
    wanted = 12;
    EXPECT_EQ(VpAtomicRender(a), nullptr);
    EXPECT_EQ(VpLODAtomicGetCurrentLOD(a), 9);
    wanted = 0;
    // Coming back from an empty level must still find level 0's geometry, so switching away may
    // not drop the level's reference.
    EXPECT_EQ(VpAtomicRender(a), a);
    EXPECT_EQ(drawn.back(), geometries[0]);

    // Destroying the atomic gives back every level's reference.
    VpAtomicDestroy(a);
    for (VpGeometry *g : geometries)
        EXPECT_EQ(g->refCount, 1);
}

// The atomic's extension chunk as the registry writes it.
Bytes Extension(const VpAtomic *a)
{
    // The result starts with the 12-byte header of the extension chunk, which a caller must strip
    // before wrapping the body again.
    return worldtest::Written(
        [a](VnStream *s) { return _vnPluginRegistryWriteDataChunks(&atomicTKList, s, a) != nullptr; });
}

// An atomic chunk with an inline geometry and the given extension body.
Bytes AtomicChunk(const VpGeometry *inlineGeometry, const Bytes &extension)
{
    const Bytes record = Chunk().u32(0).u32(0).u32(5).u32(0).v;
    return Chunk()
        .chunk(vpCHUNKATOMIC, Chunk()
                                  .chunk(vnCHUNKSTRUCT, record)
                                  .bytes(worldtest::WriteGeometry(inlineGeometry))
                                  .chunk(vnCHUNKEXTENSION, extension)
                                  .v)
        .v;
}

VpAtomic *ReadAtomic(const Bytes &bytes)
{
    return worldtest::ReadChunk(bytes, vpCHUNKATOMIC, [](VnStream *s) {
        // The frame list is empty and no geometry list is given, so the geometry has to come from
        // the stream itself. That is why AtomicChunk puts it inline, right after the struct.
        const VnFrameList none = {nullptr, 0};
        return VpAtomicStreamRead(s, &none, nullptr, 0);
    });
}

// The 0x112 sub-chunk of a struct with these words and the given geometries.
Bytes LodSubChunk(const std::vector<VnUInt32> &words, const std::vector<const VpGeometry *> &levels)
{
    // Neither the number of words nor their agreement with the geometries is checked here, so
    // tests can build malformed sub-chunks on purpose.
    Chunk st;
    for (VnUInt32 w : words)
        st.u32(w);
    Chunk body;
    body.chunk(vnCHUNKSTRUCT, st.v);
    for (const VpGeometry *g : levels)
        body.bytes(worldtest::WriteGeometry(g));
    return Chunk().chunk(vpIDLODATOMICPLUGIN, body.v).v;
}

// Builds the 16 struct words: six leading ones, then a presence flag for each of the ten levels
// from word 6 on. For levels 0, 2 and 5 the words 6, 8 and 11 are set.
std::vector<VnUInt32> Words(VnInt32 current, std::initializer_list<int> present, float range = 0.25f)
{
    std::vector<VnUInt32> w(16, 0);
    w[0] = 1;
    VnUInt32 r;
    // Floats go in by their bit pattern, not converted to a number: 0.25f becomes 0x3E800000.
    std::memcpy(&r, &range, 4);
    const float kept = -1.0f;
    std::memcpy(&w[3], &kept, 4);
    w[4] = r;
    // Negative levels wrap to large unsigned words, so -1 is stored as 0xFFFFFFFF.
    w[5] = static_cast<VnUInt32>(current);
    for (int level : present)
        w[6 + level] = 1;
    return w;
}

TEST_F(LodTest, TheSubChunkIsWrittenWordByWordAndReadsBackTheLevels)
{
    VpAtomic *a = MakeLodAtomic();
    ASSERT_TRUE(VpLODAtomicSetLODCallBack(a, Wanted));
    wanted = 2;
    // Rendering makes level 2 current, so that the atomic's own geometry is level 2's when it is
    // written. The level keeps its presence flag but its geometry is left out of the sub-chunk.
    VpAtomicRender(a);
    const Bytes ext = Extension(a);
    // Struct words as laid out, then levels 0 and 5 only: level 2 is the
    // atomic's own geometry.
    const Bytes expected = Chunk()
                               .chunk(vnCHUNKEXTENSION, LodSubChunk(Words(2, {0, 2, 5}), {geometries[0], geometries[3]}))
                               .v;
    EXPECT_EQ(ext, expected);

    // Skips the 12-byte chunk header, because AtomicChunk adds an extension header of its own.
    const Bytes bytes = AtomicChunk(geometries[1], Bytes(ext.begin() + 12, ext.end()));
    const long before = Live();
    VpAtomic *b = ReadAtomic(bytes);
    ASSERT_NE(b, nullptr);
    const VpLODAtomicRecord *r = VpLODAtomicGetRecord(b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->currentLOD, 2);
    EXPECT_EQ(r->rangeFactor, 0.25f);
    EXPECT_EQ(r->installed, 1u);
    // Level 2 had no geometry in the sub-chunk, so the reader must share the atomic's inline one.
    EXPECT_EQ(VpLODAtomicGetGeometry(b, 2), VpAtomicGetGeometry(b));
    for (int level : {1, 3, 4, 6, 7, 8, 9})
        EXPECT_EQ(VpLODAtomicGetGeometry(b, level), nullptr) << level;
    ASSERT_NE(VpLODAtomicGetGeometry(b, 0), nullptr);
    ASSERT_NE(VpLODAtomicGetGeometry(b, 5), nullptr);
    EXPECT_EQ(VpGeometryGetMorphTarget(VpLODAtomicGetGeometry(b, 0), 0)->boundingSphere.radius, 1.0f);
    // Level 5 was written from geometries[3], whose radius is 1 + 3 = 4. The read geometries are
    // new objects, so the radius and not the pointer identifies them.
    EXPECT_EQ(VpGeometryGetMorphTarget(VpLODAtomicGetGeometry(b, 5), 0)->boundingSphere.radius, 4.0f);
    EXPECT_EQ(VpGeometryGetMorphTarget(VpAtomicGetGeometry(b), 0)->boundingSphere.radius, 2.0f);
    // Written again, the read atomic gives the same bytes.
    EXPECT_EQ(Extension(b), ext);
    VpAtomicDestroy(b);
    EXPECT_EQ(Live(), before);
    VpAtomicDestroy(a);
}

TEST_F(LodTest, RefusesBadCurrentLevelsAndShortStructs)
{
    const long before = Live();
    // A current level may be -1, for none, or 0 to 9; 12 and -2 lie just outside that idea of a
    // level. A struct of 15 words is one too short, while a seventeenth word is passed over.
    struct Case
    {
        const char *name;
        std::vector<VnUInt32> words;
        bool reads;
    } cases[] = {
        {"current 12", Words(12, {0}), false},
        {"current -2", Words(-2, {0}), false},
        {"short struct", std::vector<VnUInt32>(15, 0), false},
        {"longer struct", [] {
             auto w = Words(-1, {});
             w.push_back(0xDEADBEEF);
             return w;
         }(), true},
        {"no current level", Words(-1, {}), true},
    };
    for (const Case &c : cases)
    {
        // No level geometries are supplied, even where level 0 is announced. As a missing level
        // alone does not stop a read, the refusals come from the struct words.
        VpAtomic *a = ReadAtomic(AtomicChunk(geometries[0], LodSubChunk(c.words, {})));
        EXPECT_EQ(a != nullptr, c.reads) << c.name;
        if (a)
        {
            EXPECT_EQ(VpLODAtomicGetCurrentLOD(a), -1) << c.name;
            VpAtomicDestroy(a);
        }
        coretest::TakeError();
        // Holds for refused reads too: whatever was built before the bad struct was met must be
        // released.
        EXPECT_EQ(Live(), before) << c.name;
    }
    // A level announced but missing stays empty, and the atomic still reads.
    VpAtomic *a = ReadAtomic(AtomicChunk(geometries[0], LodSubChunk(Words(-1, {3}), {})));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(VpLODAtomicGetGeometry(a, 3), nullptr);
    VpAtomicDestroy(a);
    coretest::TakeError();
    EXPECT_EQ(Live(), before);
}

TEST_F(LodTest, ClonesShareTheLevelsAndDestroyingRestoresTheRenderCallBack)
{
    VpAtomic *a = MakeLodAtomic();
    EXPECT_NE(a->renderCallBack, CountDraw);
    VpAtomic *b = VpAtomicClone(a);
    ASSERT_NE(b, nullptr);
    for (int level : {0, 2, 5})
        EXPECT_EQ(VpLODAtomicGetGeometry(b, level), VpLODAtomicGetGeometry(a, level));
    EXPECT_EQ(VpLODAtomicGetRecord(b)->rangeFactor, 0.25f);
    // The copy has its own record, so changing or destroying one atomic leaves the other's
    // settings alone.
    EXPECT_NE(VpLODAtomicGetRecord(b), VpLODAtomicGetRecord(a));
    // Levels 0, 2 (also the atomics' own) and 5 of both atomics.
    EXPECT_EQ(geometries[0]->refCount, 3);
    // One reference from the fixture and two from each atomic, 1 + 2 * 2 = 5. The other two counts
    // are 1 + 2 = 3.
    EXPECT_EQ(geometries[1]->refCount, 5);
    EXPECT_EQ(geometries[3]->refCount, 3);
    VpAtomicDestroy(b);
    // The record's destructor hands the atomic its own callback back.
    VpLODAtomicRecord **slot = reinterpret_cast<VpLODAtomicRecord **>(
        reinterpret_cast<VnUInt8 *>(a) + VpAtomicGetPluginOffset(vpIDLODATOMICPLUGIN));
    ASSERT_EQ(*slot, VpLODAtomicGetRecord(a));
    // Runs the plug-in destructors alone and leaves the atomic itself alive, so its callback and
    // the emptied slot can be looked at.
    _vnPluginRegistryDeInitObject(&atomicTKList, a);
    EXPECT_EQ(a->renderCallBack, CountDraw);
    EXPECT_EQ(*slot, nullptr);
    // VpAtomicDestroy runs the destructors once more, so the plug-in data must be constructed
    // again first.
    _vnPluginRegistryInitObject(&atomicTKList, a);
    VpAtomicDestroy(a);
    for (VpGeometry *g : geometries)
        EXPECT_EQ(g->refCount, 1);
}
TEST_F(LodTest, AWorldRenderDrawsTheLevelOfTheAtomicsDistance)
{
    const VnBBox box = {{500, 500, 500}, {-500, -500, -500}};
    VpWorld *world = VpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    VnCamera *camera = VnCameraCreate();
    VnFrame *eye = VnFrameCreate();
    VnCameraSetFrame(camera, eye);
    camera->frameBuffer = VnRasterCreate(64, 64, 0, vnRASTERTYPECAMERA);
    camera->zBuffer = VnRasterCreate(64, 64, 0, vnRASTERTYPEZBUFFER);
    // Far enough for the most distant case, z 250, to stay in view.
    VnCameraSetFarClipPlane(camera, 400);
    VpWorldAddCamera(world, camera);

    // Level 0 near, levels 1 to 9 one other geometry; a level every 10 units.
    VpClump *clump = VpClumpCreate();
    VnFrame *place = VnFrameCreate();
    VpClumpSetFrame(clump, place);
    VpAtomic *a = VpAtomicCreate();
    VpAtomicSetFrame(a, place);
    // Set before the levels for the same reason as in MakeLodAtomic.
    VpAtomicSetRenderCallBack(a, CountDraw);
    VpAtomicSetGeometry(a, geometries[0], 0);
    VpLODAtomicSetGeometry(a, 0, geometries[0]);
    for (int level = 1; level < vpLODATOMICNUMLEVELS; ++level)
        VpLODAtomicSetGeometry(a, level, geometries[2]);
    VpLODAtomicSetRange(a, 0.1f);
    VpClumpAddAtomic(clump, a);
    VpWorldAddClump(world, clump);

    struct Case
    {
        float z;
        VnInt32 level;
        // The eye stays at the origin, so the factor 0.1 turns z 65 into 6.5 and level 6, and z
        // 250 into 25, held to 9. Both draw geometries[2], and only the current level tells them
        // apart. The last row checks the way back to level 0.
        const VpGeometry *drawn;
    } cases[] = {{5, 0, geometries[0]}, {65, 6, geometries[2]}, {250, 9, geometries[2]}, {8, 0, geometries[0]}};
    for (const Case &c : cases)
    {
        place->modelling.pos = {0, 0, c.z};
        VnFrameUpdateObjects(place);
        // This is the log of CountDraw; c.drawn is the geometry the row expects.
        drawn.clear();
        VnCameraBeginUpdate(camera);
        VpWorldRender(world);
        VnCameraEndUpdate(camera);
        coretest::TakeError();
        ASSERT_EQ(drawn.size(), 1u) << c.z;
        EXPECT_EQ(drawn[0], c.drawn) << c.z;
        EXPECT_EQ(VpLODAtomicGetCurrentLOD(a), c.level) << c.z;
    }
    vnInstance->curCamera = nullptr;
    // The clump leaves the world before it is destroyed, and takes the atomic and the frame they
    // share with it.
    VpWorldRemoveClump(world, clump);
    VpClumpDestroy(clump);
    VpWorldRemoveCamera(world, camera);
    VnRasterDestroy(camera->frameBuffer);
    VnRasterDestroy(camera->zBuffer);
    // The camera must not hold destroyed rasters while it is being destroyed itself.
    camera->frameBuffer = camera->zBuffer = nullptr;
    VnCameraDestroy(camera);
    VnFrameDestroy(eye);
    VpWorldDestroy(world);
}
} // namespace
