// The explosion kinds (fireballs, big explosion, flash), wreck debris with
// its fire trails and smoke, the riders and scrap, glass shards and the
// result-stamp shatter.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/ExplosionParticle.h"
#include "effects/StampShatterParticle.h"
#include "effects/WreckDebrisParticle.h"
#include "framework/Hooks.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tests/game/effects/particle_wreck_support.h"

namespace
{
using particletest::Particles;
using particletest::Place;
using wrecktest::Catcher;
using wrecktest::Wrecks;

float Length(const VnV3d &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The camera stands at (0, 5, 0) looking along +z.
TEST_F(Wrecks, BehindTheCameraNoFireballsNorBigPuffsButTheFlashAnyway)
{
    // Both heights match the camera, so only z decides: -1 and -3 lie behind the camera at z 0.
    for (float z : {-1.0f, -3.0f})
    {
        const VnV3d behind = {0, 5, z};
        EXPECT_EQ(Kind(29)->Emit12(&behind, 1.0f), 0) << z;
        EXPECT_EQ(Kind(30)->Emit13(&behind), 0) << z;
        EXPECT_EQ(Kind(23)->Emit13(&behind), 1) << z;
    }
    EXPECT_EQ(Kind(29)->live.count, 0);
    EXPECT_EQ(Kind(30)->live.count, 0);
    // The flash makes one record per emit and skips the view test, so the two rounds of the loop
    // leave two.
    EXPECT_EQ(Kind(23)->live.count, 2);
    const VnV3d ahead = {0, 5, 10};
    // The same kinds emit in full in front of the camera, which shows that the zeros above came
    // from the point and not from a kind that cannot emit at all.
    EXPECT_EQ(Kind(29)->Emit12(&ahead, 1.0f), 1);
    EXPECT_EQ(Kind(29)->live.count, 20);
    EXPECT_EQ(Kind(30)->Emit13(&ahead), 1);
    EXPECT_EQ(Kind(30)->live.count, 15);
}

TEST_F(Wrecks, ABigPuffIsBornWithTheAlphaOfItsLifeAndFadesTo64)
{
    const VnV3d at = {0, 5, 10};
    ASSERT_EQ(ParticleEmit13(&at, 30), 1);
    Particle *k = Kind(30);
    for (int i = 0; i < k->live.count; ++i)
    {
        const ParticleRecord *p = k->live.data[i];
        EXPECT_GE(p->life, 0.75f);
        // The upper bound is 0.75 + 0.99 * 0.75 = 1.4925, so a puff is never born with the full
        // 1.5 s that the fades divide by.
        EXPECT_LE(p->life, 1.4925f + 1e-5f);
        // The fade is measured against a fixed 1.5 s and not against the puff's own life. At 0.75
        // s, 191 * 0.5 = 95.5 is cut to 95, which gives 159.
        EXPECT_EQ(p->alpha, 64 + int(191.0f * (p->life / 1.5f))) << i;
        EXPECT_EQ(p->green, int(200.0f * (p->life / 1.5f))) << i;
        EXPECT_EQ(p->basis, 3);
        // Thrown out almost flat, 9 to 17.91 a component, a tenth ahead.
        EXPECT_NEAR(p->position.x - at.x, 0.1f * p->velocity.x, 1e-4f);
    }
    k->live.data[0]->life = 0.75f;
    // An update of zero seconds recomputes the colours from the life just set without ageing the
    // record. The tests below use the same trick to probe single points of a fade.
    k->Update(0.0f);
    EXPECT_EQ(k->live.data[0]->alpha, 159) << "born with 0.75 s: 159, not 255";
    // The horizontal speed falls to 0.7 a step, the vertical grows by 1.01.
    const VnV3d v = k->live.data[1]->velocity;
    // The old velocity was copied by value above, because the update changes the record in place.
    k->Update(0.01f);
    EXPECT_FLOAT_EQ(k->live.data[1]->velocity.x, v.x * 0.7f);
    EXPECT_FLOAT_EQ(k->live.data[1]->velocity.y, v.y * 1.01f);
}

TEST_F(Wrecks, TheFlashSwellsByTheFrameRateAndFadesIn1Point2Seconds)
{
    const VnV3d at = {0, 5, 10};
    ASSERT_EQ(ParticleEmit13(&at, 23), 1);
    Particle *k = Kind(23);
    for (int i = 0; i < 6; ++i)
        k->Update(1.0f / 60.0f);
    // The sizes fit a start of 0.5 that grows by a third at each sixtieth of a second: 0.5 *
    // (4/3)^6 = 2.81 after six steps and 0.5 * (4/3)^12 = 15.79 after twelve.
    EXPECT_NEAR(k->live.data[0]->size, 2.81f, 0.01f);
    for (int i = 0; i < 6; ++i)
        k->Update(1.0f / 60.0f);
    EXPECT_NEAR(k->live.data[0]->size, 15.8f, 0.05f);
    // Twelve steps take 0.2 s, so about 1.0 s of 1.2 is left and the alpha is int(128 / 1.2) =
    // 106.
    EXPECT_EQ(k->live.data[0]->alpha, int(128.0f * k->live.data[0]->life / 1.2f));
    EXPECT_FLOAT_EQ(k->live.data[0]->position.z, 10.0f) << "the flash does not move";
    // With the twelve steps above this makes 73. The life of 1.2 s is 72 steps, and the extra one
    // absorbs the rounding of 1/60.
    for (int i = 0; i < 61; ++i)
        k->Update(1.0f / 60.0f);
    EXPECT_EQ(k->live.count, 0);
}

TEST_F(Wrecks, FireballsOfStrengthZeroHaveNoSizeAndDoNotMove)
{
    const VnV3d at = {1, 5, 10};
    ASSERT_EQ(ParticleEmit12(&at, 29, 0.0f), 1);
    Particle *k = Kind(29);
    ASSERT_EQ(k->live.count, 20);
    // A real time step is needed here: a ball with any speed left would move off x = 1.
    k->Update(0.1f);
    for (int i = 0; i < k->live.count; ++i)
    {
        EXPECT_EQ(k->live.data[i]->size, 0.0f);
        EXPECT_EQ(Length(k->live.data[i]->velocity), 0.0f);
        EXPECT_FLOAT_EQ(k->live.data[i]->position.x, 1.0f);
    }
    // With a strength the balls are 0.6 x it and fly 3 to 5.97 x it.
    k->Clear();
    // The list was cleared first, so record 0 belongs to this burst and not to the one of strength
    // zero.
    ParticleEmit12(&at, 29, 2.0f);
    EXPECT_FLOAT_EQ(k->live.data[0]->size, 1.2f);
    // Strength 2 turns the range 3 to 5.97 into 6 to 11.94. The factors leave room for rounding,
    // as the length is recomputed from three components.
    EXPECT_GE(Length(k->live.data[0]->velocity), 6.0f * 0.999f);
    EXPECT_LE(Length(k->live.data[0]->velocity), 11.94f * 1.001f);
}

TEST_F(Particles, ExplosionsWithoutTheirTextureLogAndEmitNothing)
{
    // This fixture writes no particle textures.
    EXPECT_TRUE(Logged("No explosion texture found, or error loading explosion texture"));
    EXPECT_TRUE(Logged("No BigExplosion texture found, or error loading BigExplosion texture"));
    const VnV3d at = {0, 5, 10};
    EXPECT_EQ(Kind(29)->Emit12(&at, 1.0f), 0);
    EXPECT_EQ(Kind(30)->Emit13(&at), 0);
    EXPECT_EQ(Kind(23)->Emit13(&at), 0);
    // A refused emit must leave no record behind, so the live lists are checked as well as the
    // return values.
    for (int kind : {23, 29, 30})
        EXPECT_EQ(Kind(kind)->live.count, 0) << kind;
}

TEST_F(Wrecks, DebrisHoldsFullAlphaUntilItsLastSixTenthsAndFallsByTwoASecond)
{
    const VnV3d at = {0, 5, 10};
    ASSERT_EQ(ParticleEmit13(&at, 19), 1);
    Particle *k = Kind(19);
    ASSERT_EQ(k->live.count, 8);
    for (int i = 0; i < 8; ++i)
    {
        const ParticleRecord *p = k->live.data[i];
        // The fragment starts ahead of the point by half of its own velocity, so its offset and
        // its flight share one direction.
        EXPECT_NEAR(p->position.x - at.x, 0.5f * p->velocity.x, 1e-4f);
        EXPECT_GE(p->life, 1.0f);
        EXPECT_LE(p->life, 3.97f + 1e-4f);
        EXPECT_LE(p->atlasColumn, 2);
    }
    struct Case
    {
        float life;
        // Below 0.6 s the alpha is 255 * life / 0.6, cut to a whole number: 0.3 gives 127.5 and so
        // 127, 0.06 gives 25.5 and so 25. The pair 0.61 and 0.6 pins the point where the fade
        // begins.
        int alpha;
    } cases[] = {{2.0f, 255}, {0.61f, 255}, {0.6f, 255}, {0.3f, 127}, {0.06f, 25}};
    for (const Case &c : cases)
    {
        k->live.data[0]->life = c.life;
        const float vy = k->live.data[0]->velocity.y;
        k->Update(0.0f);
        EXPECT_EQ(k->live.data[0]->alpha, c.alpha) << c.life;
        // With no time passed the vertical speed must not change, so the fall has to be scaled by
        // the time step and not applied once per update.
        EXPECT_FLOAT_EQ(k->live.data[0]->velocity.y, vy);
    }
}

TEST_F(Wrecks, DebrisFromAFrameIsBornHalfAUnitOutAlongItsAxesRaisedByTheTilt)
{
    VnMatrix *m = VnFrameGetMatrix(frame);
    const VnV3d up = {0, 1, 0};
    // The turn keeps the frame's axes off the world axes, so a fragment thrown along world x or z
    // would miss the expected points. It replaces the whole matrix, which is why the position is
    // set afterwards.
    VnMatrixRotate(m, &up, 30.0f, vnCOMBINEREPLACE);
    m->pos = {2, 1, 3};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(frame);
    const VnMatrix *w = VnFrameGetWorldMatrix(frame);
    ASSERT_EQ(Kind(19)->Emit18(frame), 1);
    ASSERT_EQ(Kind(19)->live.count, 4);
    // Each way takes the x and z of a frame axis, sets y to 0.25 and is normalised. For a level
    // axis the length is sqrt(1.0625) = 1.031, so y becomes 0.243 and the fragment is born at
    // height 1 + 0.5 * 0.243 = 1.121.
    const VnV3d d0 = Particle::Unit({w->at.x, 0.25f, w->at.z}, {}), d2 = Particle::Unit({w->right.x, 0.25f, w->right.z}, {});
    // The opposite way flips x and z but keeps y. Negating the whole vector would send two of the
    // four fragments below the frame.
    const VnV3d ways[4] = {d0, {-d0.x, d0.y, -d0.z}, d2, {-d2.x, d2.y, -d2.z}};
    for (int i = 0; i < 4; ++i)
    {
        const VnV3d &p = Kind(19)->live.data[i]->position;
        EXPECT_NEAR(p.x, 2.0f + 0.5f * ways[i].x, 1e-5f) << i;
        EXPECT_NEAR(p.y, 1.0f + 0.5f * ways[i].y, 1e-5f) << i;
        EXPECT_NEAR(p.z, 3.0f + 0.5f * ways[i].z, 1e-5f) << i;
        EXPECT_GT(p.y, 1.0f);
    }
    EXPECT_EQ(Kind(19)->Emit18(nullptr), 0) << "no frame, no matrix read";
}

TEST_F(Wrecks, AtSixtyUpdatesASecondAThreeSecondFragmentLeaves180FirePuffs)
{
    // The catcher takes the trail's emits for kind 25, so each puff can be counted as a point even
    // after it would have burnt out.
    Catcher *fire = Catch(25);
    const VnV3d at = {0, 5, 10};
    ParticleEmit13(&at, 19);
    Particle *k = Kind(19);
    // Fragments are taken from the end of the list and their records given back until only record
    // 0 is left, so the count below comes from a single trail.
    while (k->live.count > 1)
        k->FreeRecord(k->live.Extract(k->live.count - 1));
    k->live.data[0]->life = 3.0f;
    while (k->live.count > 0)
        k->Update(1.0f / 60.0f);
    // One puff per update gives 3.0 * 60 = 180. The slack of one covers the rounding that 1/60
    // gathers over the run.
    EXPECT_NEAR(double(fire->points.size()), 180.0, 1.0);
}

TEST_F(Wrecks, EightFragmentsGrowTheTrailKindToItsPeakBelowTheCap)
{
    const VnV3d at = {0, 5, 10};
    ParticleEmit13(&at, 19);
    int peak = 0;
    // Five seconds outlast the longest fragment life of 3.97 s, so the run covers the growth of
    // the trail as well as its decline.
    for (int i = 0; i < 5 * 60; ++i)
    {
        Kind(19)->Update(1.0f / 60.0f);
        // The puffs have to age alongside the fragments. Without this update none would expire and
        // the peak would be the sum of all puffs ever made.
        Kind(25)->Update(1.0f / 60.0f);
        peak = std::max(peak, Kind(25)->live.count);
    }
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kParticleMaxLive);
    EXPECT_GE(Kind(25)->capacity, peak);
}

TEST_F(Wrecks, FirePuffsTurnYellowToRedThenRedToBlackAndSmokeDarkensAsItFades)
{
    const VnV3d at = {0, 5, 10};
    ASSERT_EQ(ParticleEmit13(&at, 25), 1);
    ASSERT_EQ(ParticleEmit13(&at, 24), 1);
    ParticleRecord *fire = Kind(25)->live.data[0], *smoke = Kind(24)->live.data[0];
    EXPECT_EQ(fire->green, 192);
    EXPECT_EQ(smoke->grey, 62);
    // The life at birth is set too, because the colours depend on the share of it that is left.
    // Both records get 1.25 s, so one table serves them.
    fire->life = fire->lifeAtBirth = smoke->life = smoke->lifeAtBirth = 1.25f;
    const float T = 0.4f * 1.25f; // the switch
    struct Case
    {
        float life;
        int red, green;
    } cases[] = {{1.25f, 255, 192}, {0.875f, 255, 96}, {T + 0.0001f, 255, 0}, {0.25f, 127, 0}, {0.05f, 25, 0}};
    for (const Case &c : cases)
    {
        fire->life = c.life;
        smoke->life = c.life;
        Kind(25)->Update(0.0f);
        Kind(24)->Update(0.0f);
        EXPECT_EQ(fire->red, c.red) << c.life;
        EXPECT_NEAR(fire->green, c.green, 1) << c.life;
        // Alpha and the smoke's grey run evenly over the whole life and take no notice of the
        // switch.
        EXPECT_EQ(fire->alpha, int(192.0f * c.life / 1.25f)) << c.life;
        EXPECT_EQ(smoke->grey, int(62.0f * c.life / 1.25f)) << c.life;
    }
    // The last case leaves 62 * 0.05 / 1.25 = 2.48, cut to 2.
    EXPECT_EQ(smoke->grey, 2);
}

TEST_F(Wrecks, TheRidersNeedAFrameAndTheScrapIsNotThrownBehindTheCamera)
{
    for (int kind : {20, 21, 22})
    {
        EXPECT_EQ(Kind(kind)->Emit18(nullptr), 0) << kind;
        EXPECT_EQ(Kind(kind)->Emit18(frame), 1) << kind;
    }
    // The counts also show that the emits without a frame added nothing.
    EXPECT_EQ(Kind(20)->live.count, 1);
    EXPECT_EQ(Kind(21)->live.count, 1);
    EXPECT_EQ(Kind(22)->live.count, 5);
    // The flames fade their green as the explosions do.
    const ParticleRecord *flame = Kind(22)->live.data[0];
    EXPECT_EQ(flame->green, int(200.0f * flame->life / 0.4f));
    // The steam rides on the frame.
    Place(frame, {0, 1, 4});
    Kind(20)->Update(0.01f);
    const ParticleRecord *steam = Kind(20)->live.data[0];
    EXPECT_NEAR(steam->position.z, 4.0f + steam->offset.z, 1e-5f);
    // A frame that goes leaves its riders where they are.
    EffectsForgetOwner(frame);
    // The link to the frame is cleared in the record itself, so the next update no longer reads a
    // frame that may be gone.
    EXPECT_EQ(steam->frame, nullptr);
    Kind(20)->Update(0.01f);
    EXPECT_NEAR(steam->position.z, 4.0f, 0.1f);
    const VnV3d behind = {0, 5, -2}, ahead = {0, 5, 5};
    EXPECT_EQ(Kind(18)->Emit13(&behind), 0);
    EXPECT_EQ(Kind(18)->Emit13(&ahead), 1);
    EXPECT_GE(Kind(18)->live.count, 10);
    EXPECT_LE(Kind(18)->live.count, 14);
}

TEST_F(Wrecks, OnePaneIs64ShardsTwoAre128ThrownAlongMinusAt)
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    m.pos = {1, 2, 3};
    ASSERT_EQ(ParticleEmit14(&m, 13), 1);
    Particle *k = Kind(13);
    ASSERT_EQ(k->live.count, 64);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            // Shards are stored column by column: i steps along x and j along y, each by 0.5.
            // Shard 0 sits at (1, 2.5) and shard 63 at (4.5, 6).
            const ParticleRecord *p = k->live.data[8 * i + j];
            EXPECT_FLOAT_EQ(p->position.x, 1.0f + 0.5f * float(i));
            EXPECT_FLOAT_EQ(p->position.y, 2.0f + 0.5f * float(j + 1));
            EXPECT_FLOAT_EQ(p->position.z, 3.0f);
            // The box velocity with -20 along at on top.
            EXPECT_GE(p->velocity.x, -20.0f);
            EXPECT_LE(p->velocity.x, 19.6f + 1e-4f);
            EXPECT_GE(p->velocity.y, 2.0f);
            // Adding 20 takes the throw back out and leaves the plain box range of -20 to 19.6.
            // With the throw the fastest shard still has z = 19.6 - 20 = -0.4, so none flies
            // towards plus at.
            EXPECT_LE(p->velocity.z + 20.0f, 19.6f + 1e-4f);
            EXPECT_GE(p->velocity.z + 20.0f, -20.0f);
            EXPECT_LT(p->velocity.z, 0.0f);
            EXPECT_EQ(p->alpha, 92);
        }
    ParticleEmit14(&m, 13);
    EXPECT_EQ(k->live.count, 128);
    // Record 64 is the first shard of the second pane. It stands where shard 0 was born but draws
    // its own velocity.
    EXPECT_NE(k->live.data[0]->velocity.x, k->live.data[64]->velocity.x);
    struct Case
    {
        float life;
        int alpha;
    } cases[] = {{1.0f, 92}, {0.41f, 92}, {0.2f, 46}, {0.1f, 23}};
    for (const Case &c : cases)
    {
        k->live.data[0]->life = c.life;
        k->Update(0.0f);
        EXPECT_EQ(k->live.data[0]->alpha, c.alpha) << c.life;
    }
    EXPECT_EQ(k->Emit14(nullptr), 0);
    // Drawn as one list of triangles, three vertices a shard.
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    EXPECT_EQ(k->Render(), 1);
    VnCameraEndUpdate(scene.camera);
    // Vertex 2 is the last corner of the first shard. Its colour must carry the alpha of the
    // latest update, here 23, over plain white.
    EXPECT_EQ(k->vertices[2].color, ParticleColour(k->live.data[0]->alpha, 255, 255, 255));
}

// ---- The stamp ----

class Stamps : public Wrecks
{
  protected:
    void SetUp() override
    {
        Wrecks::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be asked for before the rasters are made.
        if (HasFatalFailure())
            return;
        stamp = VnRasterCreate(256, 128, 32, vnRASTERTYPETEXTURE);
        other = VnRasterCreate(256, 128, 32, vnRASTERTYPETEXTURE);
        ASSERT_TRUE(stamp && other);
    }
    void TearDown() override
    {
        // The particle kinds go first, because the stamp kinds keep a pointer to the raster they
        // draw with.
        ParticleDestroyAll();
        // Either raster can still be null when SetUp stopped early.
        for (VnRaster *r : {stamp, other})
            if (r)
                VnRasterDestroy(r);
        Wrecks::TearDown();
    }
    // The centre of the picture on the camera.
    VnV3d Centre() const
    {
        const VnMatrix *m = VnFrameGetWorldMatrix(camera);
        // The picture hangs 0.02 beyond the near plane, so it is not clipped away, and its centre
        // is raised by 0.07 along the camera's up axis.
        const float a = scene.camera->nearPlane + 0.02f;
        return {m->pos.x + a * m->at.x + 0.07f * m->up.x, m->pos.y + a * m->at.y + 0.07f * m->up.y,
                m->pos.z + a * m->at.z + 0.07f * m->up.z};
    }
    VnRaster *stamp = nullptr, *other = nullptr;
};

TEST_F(Stamps, A256By128StampHangs32TilesJustBeyondTheNearClip)
{
    ASSERT_EQ(ParticleEmit17(stamp, 15), 1);
    Particle *k = Kind(15);
    ASSERT_EQ(k->live.count, 32);
    EXPECT_EQ(k->raster, stamp);
    k->Update(0.0f);
    EXPECT_EQ(k->drawCount, 32);
    // Both come from 0.0007 per texel: 256 * 0.0007 = 0.1792 and 128 * 0.0007 = 0.0896. They are
    // half extents, so the whole picture is 2W wide and 2H high.
    const float W = 0.1792f, H = 0.0896f;
    const VnV3d c = Centre();
    const VnMatrix *m = VnFrameGetWorldMatrix(camera);
    for (int r = 0; r < 16; ++r)
        for (int col = 0; col < 2; ++col)
        {
            const ParticleRecord *p = k->live.data[2 * r + col];
            EXPECT_NEAR(p->size, W / 16, 1e-6f);
            EXPECT_NEAR(p->halfHeight, H / 2, 1e-6f);
            // The tiles are 2W / 16 wide, twice their size field, and start at the left end of
            // this axis: r = 0 gives -0.1792 and r = 15 gives 0.1568. The second row lies one H
            // lower.
            const float x = 2.0f * float(r) * W / 16 - W, y = -float(col) * H;
            EXPECT_NEAR(p->position.x, c.x + x * m->right.x + y * m->up.x, 1e-5f);
            EXPECT_NEAR(p->position.y, c.y + x * m->right.y + y * m->up.y, 1e-5f);
            EXPECT_NEAR(p->position.z, c.z + x * m->right.z + y * m->up.z, 1e-5f);
            // The texture runs against the camera's right axis: the tile at r = 0 covers u from
            // 15/16 to 1, and the one at r = 15 covers 0 to 1/16.
            EXPECT_FLOAT_EQ(p->vertices[0].u, 1.0f - float(r + 1) / 16) << r;
            EXPECT_FLOAT_EQ(p->vertices[2].u, 1.0f - float(r) / 16) << r;
            EXPECT_FLOAT_EQ(p->vertices[0].v, float(col) / 2);
            EXPECT_FLOAT_EQ(p->vertices[1].v, float(col + 1) / 2);
            EXPECT_GE(p->basis, 2);
            EXPECT_LE(p->basis, 4);
        }
    // The shared buffer holds four vertices a tile in list order, so corner 3 of tile 5 is vertex
    // 23.
    EXPECT_FLOAT_EQ(k->vertices[4 * 5 + 3].u, k->live.data[5]->vertices[3].u);
}

// The pieces' buffers are refilled where they are while the pieces fit
// (two updates a frame would otherwise make them twice), made larger when a
// second stamp adds more, and freed when the last piece is gone.
TEST_F(Stamps, ThePiecesBuffersAreKeptWhileTheyFitAndFreedWithTheLastPiece)
{
    ParticleEmit17(stamp, 15);
    Particle *k = Kind(15);
    k->Update(0.0f);
    const VnIm3DVertex *vertices = k->vertices;
    const VnUInt16 *indices = k->indices;
    ASSERT_NE(vertices, nullptr);
    for (int i = 0; i < 5; ++i)
        k->Update(0.01f);
    EXPECT_EQ(k->vertices, vertices);
    EXPECT_EQ(k->indices, indices);
    EXPECT_EQ(k->drawCount, 32);
    k->live.data[7]->life = 0.0f; // one piece gone: the rest still fit
    k->Update(0.01f);
    EXPECT_EQ(k->drawCount, 31);
    EXPECT_EQ(k->vertices, vertices);
    EXPECT_FLOAT_EQ(k->vertices[4 * 7].u, k->live.data[7]->vertices[0].u) << "the pieces after it moved up";
    ParticleEmit17(other, 15);
    // The 31 tiles left and the 32 new ones make 63, which need 252 vertices, more than the first
    // stamp's 128.
    k->Update(0.0f);
    EXPECT_EQ(k->drawCount, k->live.count);
    EXPECT_GE(k->heldVertices, 4 * k->live.count);
    for (int i = 0; i < k->live.count; ++i)
        k->live.data[i]->life = 0.0f;
    k->Update(0.01f);
    EXPECT_EQ(k->drawCount, 0);
    EXPECT_EQ(k->vertices, nullptr);
    EXPECT_EQ(k->heldVertices, 0);
}

TEST_F(Stamps, EachTileHoldsForItsLifeBeyondTwoAndAHalfThenFalls)
{
    ParticleEmit17(stamp, 15);
    Particle *k = Kind(15);
    std::vector<VnV3d> start;
    std::vector<float> still;
    for (int i = 0; i < 32; ++i)
    {
        start.push_back(k->live.data[i]->offset);
        // A tile hangs still until 2.5 s of its life are left, so whatever it was born with above
        // that is its waiting time.
        still.push_back(k->live.data[i]->life - 2.5f);
        EXPECT_GE(still.back(), 0.0f);
        EXPECT_LE(still.back(), 0.495f + 1e-4f);
    }
    float elapsed = 0.0f;
    // Thirty steps make 0.6 s, enough for the longest wait of 0.495 s to pass. All tiles still
    // have well over a second to live, so the indices keep matching the saved offsets.
    for (int step = 0; step < 30; ++step)
    {
        k->Update(0.02f);
        elapsed += 0.02f;
        for (int i = 0; i < 32; ++i)
        {
            const bool moved = k->live.data[i]->offset.y != start[size_t(i)].y;
            if (elapsed < still[size_t(i)] - 1e-4f)
                EXPECT_FALSE(moved) << i << " at " << elapsed;
            else if (elapsed > still[size_t(i)] + 0.021f)
                EXPECT_TRUE(moved) << i << " at " << elapsed;
        }
    }
}

TEST_F(Stamps, ATileFadesFrom92InItsLastSixTenthsAndTheStampTurnsWithTheCamera)
{
    ParticleEmit17(stamp, 15);
    Particle *k = Kind(15);
    struct Case
    {
        float life;
        int alpha;
    } cases[] = {{2.9f, 255}, {1.0f, 255}, {0.61f, 255}, {0.3f, 46}, {0.15f, 23}};
    for (const Case &c : cases)
    {
        k->live.data[0]->life = c.life;
        k->Update(0.0f);
        EXPECT_EQ(k->live.data[0]->alpha, c.alpha) << c.life;
    }
    // The camera turns a quarter about its up axis: the picture follows.
    VnMatrix *m = VnFrameGetMatrix(camera);
    const VnV3d up = {0, 1, 0};
    VnMatrixRotate(m, &up, 90.0f, vnCOMBINEPRECONCAT);
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(camera);
    k->Update(0.0f);
    const VnV3d c = Centre();
    // The last tile was left alone by the cases above, so it still has its full life and does not
    // fade out during the checks.
    const ParticleRecord *p = k->live.data[31];
    const VnMatrix *w = VnFrameGetWorldMatrix(camera);
    EXPECT_NEAR(p->position.x, c.x + p->offset.x * w->right.x + p->offset.y * w->up.x, 1e-5f);
    EXPECT_NEAR(p->position.z, c.z + p->offset.x * w->right.z + p->offset.y * w->up.z, 1e-5f);
    // Falling tiles drift in the view plane only.
    k->live.data[31]->life = 1.0f;
    k->Update(0.1f);
    const VnV3d d = {p->position.x - c.x, p->position.y - c.y, p->position.z - c.z};
    // The distance from the centre along the view direction stays zero, so a falling tile neither
    // nears the near plane nor recedes from it.
    EXPECT_NEAR(d.x * w->at.x + d.y * w->at.y + d.z * w->at.z, 0.0f, 1e-5f);
}

TEST_F(Stamps, ASecondStampRedrawsTheFirstOnesTilesAndAForgottenRasterDropsThem)
{
    ParticleEmit17(stamp, 15);
    ParticleEmit17(other, 15);
    Particle *k = Kind(15);
    EXPECT_EQ(k->live.count, 64);
    // The kind holds one raster for all its tiles, and the latest stamp takes that place.
    EXPECT_EQ(k->raster, other);
    // Drawn with the second picture, every tile one draw.
    ParticleUpdateAll(&scene, 0.0f);
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    EXPECT_EQ(RenderEffects(), 1);
    VnCameraEndUpdate(scene.camera);
    StampShatterForget(stamp);
    EXPECT_EQ(k->live.count, 64) << "the first raster no longer shows";
    // A mode freeing its stamps reaches the kind through the vehicles' table.
    FillEffectHooks(Hooks());
    EffectStampShatterForget(other);
    ResetVehicleEffects();
    EXPECT_EQ(k->live.count, 0);
    // The pointer goes along with the tiles, so later updates and draws cannot reach a raster that
    // its owner has destroyed.
    EXPECT_EQ(k->raster, nullptr);
    ParticleUpdateAll(&scene, 0.01f);
    EXPECT_EQ(k->drawCount, 0);
}

TEST_F(Stamps, NoRasterNothingToBreakAndTheBurstCuts64Triangles)
{
    EXPECT_EQ(Kind(15)->Emit17(nullptr), 0);
    // The free function reports 1 although the kind emitted nothing, so only the live count and
    // the log show that no stamp was broken.
    EXPECT_EQ(ParticleEmit17(nullptr, 15), 1);
    EXPECT_EQ(Kind(15)->live.count, 0);
    EXPECT_TRUE(Logged("Stamp shatter: no stamp picture, nothing to break"));
    ASSERT_EQ(ParticleEmit17(stamp, 14), 1);
    Particle *k = Kind(14);
    ASSERT_EQ(k->live.count, 64);
    k->Update(0.0f);
    EXPECT_EQ(k->drawCount, 64);
    // Two triangles a cell cover the picture once: their texture areas add
    // up to the whole.
    float area = 0.0f;
    for (int i = 0; i < 64; ++i)
    {
        const VnIm3DVertex *v = k->live.data[i]->vertices;
        // This is half the cross product of two edges in texture space. The absolute value keeps
        // triangles of opposite winding from cancelling out; 64 triangles must average 1/64 each.
        area += std::fabs((v[1].u - v[0].u) * (v[2].v - v[0].v) - (v[2].u - v[0].u) * (v[1].v - v[0].v)) / 2;
        EXPECT_GE(k->live.data[i]->life, 1.0f);
        EXPECT_LE(k->live.data[i]->life, 1.99f + 1e-4f);
    }
    EXPECT_NEAR(area, 1.0f, 1e-4f);
    // The triangles share no vertices, so the last index is 3 * 64 - 1 = 191.
    EXPECT_EQ(k->indices[3 * 64 - 1], 3 * 64 - 1);
    // Three seconds of updates outlast the longest life of 1.99 s.
    for (int i = 0; i < 3 * 60; ++i)
        k->Update(1.0f / 60.0f);
    EXPECT_EQ(k->live.count, 0);
}
} // namespace
