// The particle system's kind list, entry points, countdown, bases, the
// common life of a particle, the buffers, the base operations and the
// tear-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "effects/WheelSmokeParticle.h"
#include "platform/d3d9/d3d9log.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"
#include "tests/game/effects/particle_support.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"

namespace
{
using particletest::CountingKind;
using particletest::Particles;
using particletest::Place;

// Each kind's kindIndex has to equal its place in the list, since the entry points choose a kind
// by its place.
TEST_F(Particles, SetupLogsAndMakesEveryKindInItsPlace)
{
    EXPECT_TRUE(Logged("Particle setup"));
    EXPECT_EQ(ParticleAlwaysOn, 1);
    for (int i = 0; i < kParticleKindCount; ++i)
    {
        ASSERT_NE(Kind(i), nullptr) << i;
        EXPECT_EQ(Kind(i)->kindIndex, i);
    }
    EXPECT_NE(dynamic_cast<WheelSmokeParticle *>(Kind(0)), nullptr);
    // A kind whose texture is missing is still made, untextured.
    EXPECT_EQ(Kind(0)->raster, nullptr);
    EXPECT_TRUE(Logged("Particle: no texture smoke, drawn untextured"));
}

// Index -5 lands on kind 0 and 47 on kind 44, the last. An emission meant for a kind outside the
// list thus goes to an end kind and is not dropped.
TEST_F(Particles, TheIndexIsClampedAndEmptyPlacesAreSkipped)
{
    CountingKind *first = Count(0), *last = Count(44);
    EXPECT_EQ(ParticleEmit4(frame, nullptr, -5), 1);
    EXPECT_EQ(first->emits, 1);
    EXPECT_EQ(ParticleEmit18(frame, 47), 1);
    EXPECT_EQ(last->emits, 1);
    EXPECT_EQ(ParticleEmitSplash(0, frame, nullptr, 0), 1); // kind 6, the water spray
    // A null place is passed over by the entry points, the step and the drawing.
    delete ParticleKinds.data[5];
    // The count stays as it was, so the loops over the kinds really do meet a null in the middle.
    ParticleKinds.data[5] = nullptr;
    EXPECT_EQ(ParticleEmit3(frame, nullptr, 5, 0), 1);
    EXPECT_EQ(ParticleUpdateAll(&scene, 0.01f), 1);
    EXPECT_EQ(RenderEffects(), 1);
    EXPECT_EQ(first->updates, 1);
    // No kinds at all: the entry points do nothing.
    ParticleDestroyAll();
    EXPECT_EQ(ParticleKindAt(0), nullptr);
    // Still 1 although nothing was emitted, so the result does not tell a caller whether a
    // particle was born.
    EXPECT_EQ(ParticleEmit4(frame, nullptr, 0), 1);
    EXPECT_EQ(ParticleEmit15(frame, 39, 1.0f), 1);
    // The one call here that shows the lack of kinds: callers have to be ready for a null pointer.
    EXPECT_EQ(ParticleFindGroundPoint(&VnFrameGetMatrix(frame)->pos), nullptr);
}

TEST_F(Particles, TheCountdownRunsOutEverySecondFrameAtATenthAndEveryThirdAtATwentieth)
{
    struct Case
    {
        float dt;
        std::vector<int> ticks;
    } cases[] = {{0.1f, {1, 0, 1, 0, 1, 0}}, {0.05f, {0, 1, 0, 0, 1, 0, 0, 1}}};
    // The expected ticks fit a timer that ticks in the frame in which it drops below zero and
    // spends the next frame being set back to 0.075. At 0.05 a frame that gives 0.025, -0.025
    // (tick), 0.075, 0.025, -0.025 (tick). At 0.1 the first step already goes below zero, so every
    // second frame ticks.
    for (const Case &c : cases)
    {
        // Set by hand so that each case starts at the same point of the countdown, whatever ran
        // before.
        ParticleEmissionTimer = 0.075f;
        std::vector<int> seen;
        for (size_t i = 0; i < c.ticks.size(); ++i)
        {
            ParticleUpdateAll(&scene, c.dt);
            seen.push_back(ParticleEmissionTick());
        }
        EXPECT_EQ(seen, c.ticks) << c.dt;
    }
}

TEST_F(Particles, TheBasesTurnAboutTheCameraAxis)
{
    // The angles are global and carry on from earlier updates, so they are zeroed to make the turn
    // of this one second measurable.
    for (float &a : BillboardAngles)
        a = 0.0f;
    for (int i = 0; i < 60; ++i)
        ParticleUpdateAll(&scene, 1.0f / 60.0f);
    EXPECT_NEAR(BillboardAngles[0], 180.0f, 0.01f);
    EXPECT_NEAR(BillboardAngles[6], 180.0f, 0.01f);
    EXPECT_NEAR(BillboardAngles[3], 0.0f, 0.01f);
    // Basis 3 is the camera's own; basis 0 is it turned half round.
    const VnMatrix *m = VnFrameGetWorldMatrix(camera);
    EXPECT_NEAR(BillboardBases[3].right.x, m->right.x, 1e-3f);
    EXPECT_NEAR(BillboardBases[3].up.y, m->up.y, 1e-3f);
    // Half a turn about the viewing axis reverses both right and up.
    EXPECT_NEAR(BillboardBases[0].right.x, -m->right.x, 1e-3f);
    EXPECT_NEAR(BillboardBases[0].up.y, -m->up.y, 1e-3f);
}

TEST_F(Particles, AParticleBornWithHalfTheLongestLifeStartsHalfwayInAlpha)
{
    ASSERT_EQ(ParticleEmit4(frame, nullptr, 0), 1);
    ASSERT_EQ(Kind(0)->live.count, 1);
    Kind(0)->live.data[0]->life = 0.5f;
    // A step of no length works out the alpha without using up any life, so it belongs to a life
    // of exactly 0.5.
    Kind(0)->Update(0.0f);
    EXPECT_EQ(Kind(0)->live.data[0]->alpha, 64);
}

// Counts its buffer builds.
class CountingSmoke : public WheelSmokeParticle
{
  public:
    CountingSmoke() : WheelSmokeParticle(nullptr) {}
    // Counts first and then does the real build, so a build that fails would be counted as well.
    int32_t BuildBuffers() override { return ++builds, WheelSmokeParticle::BuildBuffers(); }
    int builds = 0;
};

// Follows one kind through growing, shrinking and growing again: 30 live, then 15, then 40. Only
// the first and last of these need new buffers.
TEST_F(Particles, BuffersGrowOnlyPastTheirCapacityAndTheDeadLeaveInOrder)
{
    CountingSmoke kind;
    for (int i = 0; i < 30; ++i)
        kind.Emit4(frame, nullptr);
    // The buffers are made by Update and not by the emissions, so 30 births cost a single build.
    kind.Update(0.0f);
    EXPECT_EQ(kind.capacity, 30);
    EXPECT_EQ(kind.builds, 1);
    // Every other one dies; the survivors keep their order.
    std::vector<ParticleRecord *> survivors;
    for (int i = 0; i < 30; ++i)
    {
        // Shorter than the 0.01 step below, so every odd particle dies in it.
        if (i % 2)
            kind.live.data[i]->life = 0.001f;
        else
            survivors.push_back(kind.live.data[i]);
    }
    kind.Update(0.01f);
    EXPECT_EQ(kind.drawCount, 15);
    // The buffers keep their size when particles die, which saves a build when the number rises
    // again.
    EXPECT_EQ(kind.capacity, 30);
    EXPECT_EQ(kind.builds, 1);
    // Compares the record pointers themselves, so a survivor has to stay in its own record and may
    // not be copied to another.
    EXPECT_EQ(std::vector<ParticleRecord *>(kind.live.data, kind.live.data + kind.live.count), survivors);
    for (int i = 0; i < 25; ++i)
        kind.Emit4(frame, nullptr);
    kind.Update(0.0f);
    EXPECT_EQ(kind.drawCount, 40);
    // The 15 survivors and 25 new ones pass the capacity of 30. The new size is exactly the 40
    // that are needed, with nothing to spare.
    EXPECT_EQ(kind.capacity, 40);
    EXPECT_EQ(kind.builds, 2);
    // The quads' corners and indices.
    EXPECT_FLOAT_EQ(kind.vertices[4 * 39 + 2].u, 0.0f);
    // A quad has 4 vertices and 6 indices. The last index of the last quad, 39, is its corner 3,
    // or 4 * 39 + 3 = 159.
    EXPECT_EQ(kind.indices[6 * 39 + 5], 4 * 39 + 3);
}

// Calls the buffer builders directly on a plain Particle with three records, each laid out
// differently.
TEST_F(Particles, TheOtherBuffersTakeAtlasColumnsShardCornersAndStoredShapes)
{
    Particle kind(nullptr, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        ParticleRecord *p = kind.NewRecord();
        ASSERT_NE(p, nullptr);
        p->atlasColumn = uint8_t(i);
        for (int k = 0; k < 4; ++k)
        {
            // The value names its source: 10 times the record plus the corner. A u of 23 found in
            // a buffer must come from record 2, corner 3.
            p->vertices[k].u = float(10 * i + k);
            p->vertices[k].v = float(-k);
        }
    }
    // Set by hand because Update, which otherwise sees to the capacity, is never called here.
    kind.capacity = 3;
    ASSERT_EQ(kind.BuildAtlasQuadBuffers(), 1);
    // One atlas column for each record, a quarter of the texture wide. The second and third start
    // 0.01 further in, clear of the column before them.
    const float columns[3][2] = {{0.0f, 0.25f}, {0.26f, 0.5f}, {0.51f, 0.75f}};
    for (int i = 0; i < 3; ++i)
    {
        // Only the lowest and highest u are compared, so the order of the corners is left open.
        float lo = 1, hi = 0;
        for (int k = 0; k < 4; ++k)
        {
            lo = std::min(lo, kind.vertices[4 * i + k].u);
            hi = std::max(hi, kind.vertices[4 * i + k].u);
        }
        EXPECT_FLOAT_EQ(lo, columns[i][0]) << i;
        EXPECT_FLOAT_EQ(hi, columns[i][1]) << i;
    }
    // The builders all fill the same vertex and index buffers, so each result has to be checked
    // before the next build replaces it.
    ASSERT_EQ(kind.BuildShardBuffers(), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(kind.indices[i], i);
    // Each triangle has one of the three corner sets: two of its corners
    // share a u and two share a v.
    for (int i = 0; i < 3; ++i)
    {
        const VnIm3DVertex *t = kind.vertices + 3 * i;
        EXPECT_TRUE(t[0].u == t[1].u || t[1].u == t[2].u || t[0].u == t[2].u) << i;
        EXPECT_TRUE(t[0].v == t[1].v || t[1].v == t[2].v || t[0].v == t[2].v) << i;
    }
    ASSERT_EQ(kind.BuildRecordQuadBuffers(), 1);
    EXPECT_FLOAT_EQ(kind.vertices[4 * 2 + 3].u, 23.0f);
    EXPECT_FLOAT_EQ(kind.vertices[4 * 2 + 3].v, -3.0f);
    EXPECT_EQ(kind.indices[6 * 2 + 4], 4 * 2 + 2);
    ASSERT_EQ(kind.BuildRecordTriangleBuffers(), 1);
    // A triangle takes only corners 0 to 2 of the four stored ones, so the last vertex of record 2
    // holds 22.
    EXPECT_FLOAT_EQ(kind.vertices[3 * 2 + 2].u, 22.0f);
    EXPECT_EQ(kind.indices[8], 8);
}

// Drawing depends on drawCount alone, whereas the update steps a kind that has nothing alive as
// well.
TEST_F(Particles, AKindWithoutLiveParticlesIsSteppedButNotDrawn)
{
    CountingKind *k = Count(10);
    ParticleUpdateAll(&scene, 0.01f);
    RenderEffects();
    EXPECT_EQ(k->updates, 1);
    EXPECT_EQ(k->renders, 0);
    // Set directly, as this counting kind has no real particles to raise it.
    k->drawCount = 1;
    RenderEffects();
    EXPECT_EQ(k->renders, 1);
}

TEST_F(Particles, LiveParticlesAreDrawnAsOneIndexedListPerKind)
{
    ParticleEmit4(frame, nullptr, 0);
    ParticleEmit15(frame, 39, 1.0f);
    // A step of no length builds the buffers and sets the draw counts without ageing anything. The
    // log is cleared after it, so only the drawing is counted.
    ParticleUpdateAll(&scene, 0.0f);
    D3d9LogClear();
    D3d9LogEnable(1);
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    RenderEffects();
    VnCameraEndUpdate(scene.camera);
    D3d9LogEnable(0);
    // One call for each of the two kinds that have a live particle, 0 and 39; the other kinds add
    // none.
    EXPECT_EQ(D3d9LogCountOf("DrawIndexedPrimitive"), 2u);
}

// With 16383 quads the highest vertex index is 4 * 16383 - 1 = 65531, which still fits in 16 bits.
// The five emissions beyond that are dropped and leave the live list as it is.
TEST_F(Particles, AKindHoldsAtMostTheQuadsItsIndicesReach)
{
    Particle *k = Kind(0);
    for (int i = 0; i < kParticleMaxLive + 5; ++i)
        k->Emit4(frame, nullptr);
    EXPECT_EQ(k->live.count, kParticleMaxLive);
    k->Update(0.0f);
    EXPECT_EQ(k->drawCount, kParticleMaxLive);
    EXPECT_EQ(k->indices[6 * kParticleMaxLive - 1], 4 * kParticleMaxLive - 1);
    const std::string log = ReadLog();
    const std::string line = "Particle kind 0: 16383 particles live, further emissions dropped";
    ASSERT_NE(log.find(line), std::string::npos);
    // Five emissions were dropped but the message may appear only once, so a full kind does not
    // flood the log.
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
}

TEST_F(Particles, GroundPointSweepAndViewTests)
{
    // The floor lies at y = 0.
    const VnV3d near = {3, 0.5f, 4}, high = {3, 5, 4};
    const float *g = ParticleFindGroundPoint(&near);
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g[0], 3.0f);
    EXPECT_NEAR(g[1], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(g[2], 4.0f);
    g = ParticleFindGroundPoint(&high);
    // From 5 up the floor is out of reach. The answer is then not null but a point one above the
    // start, 5 + 1 = 6, so the height alone does not say whether ground was found.
    EXPECT_FLOAT_EQ(g[1], 6.0f);
    // The ground search leaves its result in the hit flag of kind 38.
    EXPECT_EQ(Kind(38)->hit, 0);

    VnV3d out;
    const VnV3d from = {0, 1, 0}, down = {0, -1, 0}, side = {1, 0, 0};
    Kind(8)->SweepLine(&out, &from, &down);
    EXPECT_EQ(Kind(8)->hit, 1);
    // A hit is put 0.1 above the floor, not on it.
    EXPECT_NEAR(out.y, 0.1f, 1e-4f);
    Kind(8)->SweepLine(&out, &from, &side);
    EXPECT_EQ(Kind(8)->hit, 0);
    // A miss fills in the point as well, two lengths of the direction away: 0 + 2 * 1 = 2. Only
    // the hit flag tells the two cases apart.
    EXPECT_FLOAT_EQ(out.x, 2.0f);

    // The camera at (0, 5, 0) looks along its at-axis.
    const VnMatrix *m = VnFrameGetWorldMatrix(camera);
    const VnV3d ahead = {m->pos.x + m->at.x * 5, m->pos.y + m->at.y * 5, m->pos.z + m->at.z * 5};
    const VnV3d behind = {m->pos.x - m->at.x * 5, m->pos.y - m->at.y * 5, m->pos.z - m->at.z * 5};
    EXPECT_TRUE(Kind(0)->IsInFrontOfCamera(&ahead));
    EXPECT_FALSE(Kind(0)->IsInFrontOfCamera(&behind));
}

TEST_F(Particles, AtomicsAreFoundByTheirFrameNameAndUntexturedMaterialsGiveNoSample)
{
    VpClump *clump = VpClumpCreate();
    VnFrame *root = VnFrameCreate();
    VpClumpSetFrame(clump, root);
    VpAtomic *found[2] = {};
    const char *names[2] = {"MainBody", "Exhaust"};
    for (int i = 0; i < 2; ++i)
    {
        VnFrame *f = VnFrameCreate();
        // The name that the search compares is a string stored as user data on the atomic's frame,
        // not on the atomic.
        const VnInt32 a = VpUserDataAddArray(vpUSERDATAFRAME, f, "name", vpUSERDATASTRING, 1);
        VpUserDataArraySetString(VpUserDataGetArray(vpUSERDATAFRAME, f, a), 0, names[i]);
        VnFrameAddChild(root, f);
        found[i] = VpAtomicCreate();
        VpAtomicSetFrame(found[i], f);
        VpClumpAddAtomic(clump, found[i]);
    }
    EXPECT_EQ(Particle::FindAtomicByName(clump, "Exhaust"), found[1]);
    // Upper and lower case count as the same.
    EXPECT_EQ(Particle::FindAtomicByName(clump, "mainbody"), found[0]);
    EXPECT_EQ(Particle::FindAtomicByName(clump, "Hitch"), nullptr);
    EXPECT_EQ(Particle::FindAtomicByName(nullptr, "Exhaust"), nullptr);
    // The body has no geometry, the world material no texture.
    EXPECT_EQ(Kind(1)->SampleBodyColour(clump), 0);
    // A marker to show whether a call writes the sample. A failed SampleWorldColour leaves the old
    // value standing, while SampleBlack overwrites it with 0; both return 0, so the result alone
    // does not say which happened.
    Kind(1)->sampled[0] = 9;
    EXPECT_EQ(Kind(1)->SampleWorldColour(0), 0);
    EXPECT_EQ(Kind(1)->sampled[0], 9);
    EXPECT_EQ(Kind(1)->SampleBlack(0, 6), 0);
    EXPECT_EQ(Kind(1)->sampled[0], 0);
    EXPECT_EQ(Kind(1)->SampleWorldColour(99), 0);
    VpClumpDestroy(clump);
}

TEST_F(Particles, TearDownGoesCompanionsSourcesThenKindsLastToFirst)
{
    // Static so that the callbacks below can reach it: a lambda that captures anything cannot be
    // stored as a plain function pointer.
    static std::vector<std::string> order;
    order.clear();
    static const char *const names[kCompanionCount] = {"lights", "sun rings", "skid marks", "coronas"};
    // Takes down what the fixture had set up, so that the next ParticleSetup makes its companions
    // through the recording callbacks.
    ParticleDestroyAll();
    for (int i = 0; i < kCompanionCount; ++i)
    {
        ParticleCompanions[i].create = [](SCENE *) -> void * { return nullptr; };
        // The companion object here is just the address of a name, so destroying it notes which
        // one went.
        ParticleCompanions[i].destroy = [](void *o) { order.push_back(*static_cast<const char *const *>(o)); };
    }
    ParticleCompanions[kCompanionLights].create = [](SCENE *) -> void * { return (void *)&names[0]; };
    ParticleCompanions[kCompanionSunRings].create = [](SCENE *) -> void * { return (void *)&names[1]; };
    ParticleCompanions[kCompanionSkidMarks].create = [](SCENE *) -> void * { return (void *)&names[2]; };
    ParticleCompanions[kCompanionCoronas].create = [](SCENE *) -> void * { return (void *)&names[3]; };
    ParticleSetup(&scene);
    std::vector<int> kinds;
    // The first, a middle and the last kind are swapped for ones that note their own index when
    // deleted, enough to show the direction.
    for (int i : {0, 20, 44})
    {
        delete ParticleKinds.data[i];
        ParticleKinds.data[i] = new CountingKind(&kinds, i);
    }
    Attached(39);
    Fixed(43, 0, 0);
    ParticleDestroyAll();
    // The table outlives the test, so the recording callbacks are taken out again.
    for (ParticleCompanion &c : ParticleCompanions)
        c = ParticleCompanion{};
    EXPECT_EQ(order, (std::vector<std::string>{"coronas", "sun rings", "skid marks", "lights"}));
    EXPECT_EQ(kinds, (std::vector<int>{44, 20, 0}));
    EXPECT_EQ(AttachedSources.count, 0);
    EXPECT_EQ(FixedSources.count, 0);
    EXPECT_EQ(ParticleKinds.count, 0);
}

TEST_F(Particles, DrawQuadDrawsOneStripOfFourVertices)
{
    D3d9LogClear();
    D3d9LogEnable(1);
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    EXPECT_EQ(Particle::DrawQuad(10, 10, 50, 40, 0.5f, 1.0f, 0.0f), 1);
    VnCameraEndUpdate(scene.camera);
    D3d9LogEnable(0);
    const D3d9CallRecord *draw = D3d9LogLast("DrawPrimitive");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->args[0], uint64_t(D3DPT_TRIANGLESTRIP));
    // Two triangles in a strip, which makes four vertices.
    EXPECT_EQ(draw->args[2], 2u);
}
} // namespace

namespace
{
// Scenes made with effects through the program's hooks.
class Scenes : public leveltest::Level
{
  protected:
    // Two of the kinds' textures, one of them shared by three kinds.
    void WriteTextures()
    {
        ASSERT_TRUE(VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite));
        std::filesystem::create_directories(root + "Textures/particles");
        VnImage *white = VnImageCreate(8, 8, 32);
        ASSERT_TRUE(white && VnImageAllocatePixels(white));
        std::memset(white->pixels, 255, size_t(white->stride) * 8);
        for (const char *name : {"smoke", "exhaust"})
            ASSERT_NE(VtPNGImageWrite(white, (root + "Textures/particles/" + name + ".png").c_str()), nullptr);
        VnImageDestroy(white);
    }
};

TEST_F(Scenes, KindsReadTheirTexturesFromTheParticlesFolderWhateverThePathWas)
{
    WriteTextures();
    SCENE scene;
    ASSERT_EQ(scene.Create(nullptr, 0, 0, 0, 0, 0, nullptr, 1), 1);
    // Points the image path at a folder without the textures. The set-up has to look in the
    // particles folder all the same and then put this path back.
    VnImageSetPath((root + "elsewhere/").c_str());
    ASSERT_EQ(ParticleSetup(&scene), 1);
    EXPECT_NE(ParticleKindAt(0)->raster, nullptr);
    EXPECT_NE(ParticleKindAt(39)->raster, nullptr);
    EXPECT_EQ(std::string(VnImageGetPath()), root + "elsewhere/");
    ParticleDestroyAll();
}

TEST_F(Scenes, TwoEffectScenesInARowAndOneWithoutLeaveNothingBehind)
{
    FillEffectHooks(Hooks());
    WriteMainWorld();
    WriteTextures();
    // Counted before the first scene is made, so it can be compared with the count once all three
    // are gone.
    const long liveBefore = worldtest::Live();
    // The second scene with particles would trip over anything that the first left behind; the
    // third runs the same steps with no kinds at all.
    for (int particles : {1, 1, 0})
    {
        SCENE scene;
        ASSERT_EQ(scene.Create(LevelFolder().c_str(), 0, 0, particles, 0, 0, nullptr, 1), 1);
        EXPECT_EQ(ParticleKinds.count, particles ? kParticleKindCount : 0);
        if (particles)
        {
            for (int kind : {0, 39, 40, 41})
                EXPECT_NE(ParticleKindAt(kind)->raster, nullptr) << kind;
        }
        ParticleSource *s = new ParticleSource();
        s->type = 39;
        s->frame = VnCameraGetFrame(scene.camera);
        // The list takes over the source, which is later freed by emptying the list and not by
        // this test.
        ParticleSourceAppend(AttachedSources, s);
        // At 0.05 a frame the countdown ticks every third frame, so four frames include at least
        // one tick.
        for (int i = 0; i < 4; ++i)
        {
            ParticleEmit4(VnCameraGetFrame(scene.camera), nullptr, 0);
            scene.Update(nullptr, 0.05f);
            scene.Render(0.05f, 1);
        }
        // Without particles the scene's own tear-down does not empty the source list, so it is
        // done here while the camera frame that the source points to still exists.
        if (!particles)
            ParticleSourcesDestroyAll();
    }
    EXPECT_EQ(ParticleKinds.count, 0);
    EXPECT_EQ(AttachedSources.count, 0);
    EXPECT_EQ(worldtest::Live(), liveBefore);
}
} // namespace
