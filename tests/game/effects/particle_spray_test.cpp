// The wheel spray kinds (1 to 6), the rain and the droplets on the view.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/RainParticle.h"
#include "effects/WheelSprayParticle.h"
#include "effects/LevelEmitters.h"
#include "tests/game/effects/particle_support.h"
#include "tests/vnsdk/matfx_test_support.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"

namespace
{
using particletest::Particles;
using particletest::Place;

class Spray : public Particles
{
  protected:
    // The cast is unchecked and is meant for the wheel spray kinds 1 to 6 alone.
    WheelSprayParticle *Sprayer(int kind) { return static_cast<WheelSprayParticle *>(Kind(kind)); }
    // One particle from wheel `wheel` through the kind's own entry point,
    // after seeding the draws with `seed`.
    ParticleRecord *Emit(int kind, int wheel, const VnMatrix *was, unsigned seed = 7, int material = 0)
    {
        WinSrand(seed);
        const int before = Kind(kind)->live.count;
        // Kinds 1 to 3 are thrown with the ground's material, kinds 4 to 6 without one.
        if (kind <= 3)
            ParticleEmit2(frame, was, kind, wheel, material);
        else
            ParticleEmit3(frame, was, kind, wheel);
        // New particles are added at the end, so the old count is the index of the new one. Null
        // means that not exactly one was added.
        return Kind(kind)->live.count == before + 1 ? Kind(kind)->live.data[before] : nullptr;
    }
    // The box velocity the kind draws with the same seed.
    VnV3d BoxDraw(int kind, unsigned seed = 7)
    {
        WinSrand(seed);
        // The draws are repeated in the order the kind makes them: the spin if its row has one,
        // the life, then the box. A draw added to the kind ahead of the velocity has to be added
        // here as well, or the comparisons fail.
        if (Sprayer(kind)->row.spins)
            WinRand();
        WinRand(); // the life
        return Kind(kind)->RandomVelocity();
    }
    // The wheel's present matrix is copied, so used as the earlier one it means no travel at all.
    VnMatrix Still() { return *VnFrameGetWorldMatrix(frame); }
    // The world's material 0 gets a one-colour picture.
    void PaintGround(VnRGBA colour)
    {
        VpMaterial *m = scene.world->matList.materials[0];
        VnTexture *t = matfxtest::SolidTexture(vnRASTERFORMAT8888, colour);
        ASSERT_NE(t, nullptr);
        VpMaterialSetTexture(m, t);
        // This gives up the test's own hold on the texture; the material keeps it for the sampling
        // that follows.
        VnTextureDestroy(t);
    }
    void Draw(Particle *k)
    {
        // The zero step fills in what is to be drawn without ageing the particles. Render has to
        // run between the camera's begin and end.
        k->Update(0.0f);
        ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
        k->Render();
        VnCameraEndUpdate(scene.camera);
    }
};

TEST_F(Spray, AStillWheelGetsOnlyTheBoxAndItsSidewaysPush)
{
    // Wheel 3 (side +1) of a wheel frame whose right axis is x.
    struct Case
    {
        int kind;
        float push; // along the right axis
        float birthY;
        // The birth place along x starts at -jitter and spans 0.792, so a jitter of 0.3 gives -0.3
        // to 0.492.
        float jitter;
    } cases[] = {{1, -2, 0.55f, 0.3f}, {2, 0, 0.55f, 0},  {3, 0, 0.55f, 0},
                 {4, -2, 0.55f, 0.3f}, {5, 6, 0.55f, 0.3f}, {6, 0, kWaterSurfaceHeight, 0.4f}};
    const VnMatrix was = Still();
    for (const Case &c : cases)
    {
        ParticleRecord *p = Emit(c.kind, 3, &was);
        ASSERT_NE(p, nullptr) << c.kind;
        const VnV3d box = BoxDraw(c.kind);
        EXPECT_NEAR(p->velocity.x, box.x + c.push, 1e-5f) << c.kind;
        EXPECT_FLOAT_EQ(p->velocity.y, box.y) << c.kind;
        EXPECT_FLOAT_EQ(p->velocity.z, box.z) << c.kind;
        EXPECT_FLOAT_EQ(p->position.y, c.birthY) << c.kind;
        EXPECT_GE(p->position.x, -c.jitter - 1e-6f) << c.kind;
        EXPECT_LE(p->position.x, 0.792f - c.jitter + 1e-6f) << c.kind;
        // The other operation does not reach the kind.
        const int other = c.kind <= 3 ? Kind(c.kind)->Emit3(frame, &was, 3) : Kind(c.kind)->Emit2(frame, &was, 3, 0);
        EXPECT_EQ(other, 0) << c.kind;
    }
}

TEST_F(Spray, TheWheelsTravelAndItsPlaceGiveThePushes)
{
    // The wheel moved 0.1 along x since its saved matrix.
    VnMatrix was = Still();
    was.pos.x -= 0.1f;
    struct Case
    {
        int kind, wheel;
        // Travel of 0.1 adds -2, -20, +10 and -10 times itself for kinds 1, 2, 5 and 6. The rest
        // is the sideways push, whose sign for kind 1 goes by the side: +2 for wheels 0 and 2, -2
        // for 1 and 3.
        float x; // velocity x less the box's
    } cases[] = {{1, 0, -2 * 0.1f + 2}, {1, 1, -0.2f - 2}, {1, 2, -0.2f + 2}, {1, 3, -0.2f - 2},
                 {2, 0, -2.0f},        {5, 0, 1.0f},       {5, 3, 1.0f + 6}, {6, 2, -1.0f}};
    for (const Case &c : cases)
    {
        ParticleRecord *p = Emit(c.kind, c.wheel, &was);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->velocity.x - BoxDraw(c.kind).x, c.x, 1e-4f) << c.kind << " wheel " << c.wheel;
    }
    // Water is born at the water surface whatever the wheel's height.
    Place(frame, {0, 50, 0});
    ParticleEmitSplash(0, frame, nullptr, 0);
    EXPECT_FLOAT_EQ(Kind(6)->live.data[Kind(6)->live.count - 1]->position.y, 190.86f);
    // Water needs neither a frame nor an earlier matrix to be thrown.
    EXPECT_EQ(ParticleEmit3(nullptr, nullptr, 6, 0), 1);
}

TEST_F(Spray, SandTakesTheGroundsColourAndDirtIsDrawnBlack)
{
    const VnMatrix was = Still();
    // Untextured ground, or a material the world does not have: the colour
    // sampled before stays.
    Sprayer(2)->sampled[0] = 9, Sprayer(2)->sampled[1] = 8, Sprayer(2)->sampled[2] = 7;
    for (int material : {0, 99, -1})
    {
        ParticleRecord *p = Emit(2, 0, &was, 7, material);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((std::vector<int>{p->red, p->green, p->blue}), (std::vector<int>{9, 8, 7})) << material;
    }
    PaintGround({10, 120, 230, 255});
    ParticleRecord *sand = Emit(2, 0, &was);
    ASSERT_NE(sand, nullptr);
    EXPECT_EQ((std::vector<int>{sand->red, sand->green, sand->blue}), (std::vector<int>{10, 120, 230}));
    ParticleRecord *dirt = Emit(3, 0, &was);
    ASSERT_NE(dirt, nullptr);
    EXPECT_EQ((std::vector<int>{dirt->red, dirt->green, dirt->blue}), (std::vector<int>{0, 0, 0}));
    // Dirt fades from 128 to 20 in black.
    dirt->life = 0.5f * Kind(3)->longestLife;
    Draw(Kind(3));
    ASSERT_NE(Kind(3)->vertices, nullptr);
    EXPECT_EQ(Kind(3)->vertices[0].color, ParticleColour(74, 0, 0, 0));
    EXPECT_EQ(Kind(3)->vertices[3].color, ParticleColour(74, 0, 0, 0));
}

TEST_F(Spray, SandGrowsPastAThirdForOneUpdateAtMost)
{
    const VnMatrix was = Still();
    ParticleRecord *p = Emit(2, 0, &was);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->size, 0.00375f);
    // The long life keeps the grain through all twenty steps, two seconds in all.
    p->life = 100.0f;
    p->size = 0.29f;
    int over = 0, longest = 0;
    for (int i = 0; i < 20; ++i)
    {
        Kind(2)->Update(0.1f);
        over = p->size > 0.3f ? over + 1 : 0;
        longest = std::max(longest, over);
    }
    EXPECT_EQ(longest, 1);
    // From 0.29 the sizes run 0.297, 0.305, 0.3, 0.3075, 0.3 and so on: an update that finds the
    // size past 0.3 sets it back, and the next one grows it by 1.025. The twentieth is a growing
    // one, hence 0.3075.
    EXPECT_FLOAT_EQ(p->size, 0.3f * 1.025f) << "held at 0.3, then grown once more";
}

class Rain : public Particles
{
  protected:
    Particle *Streaks() { return Kind(33); }
};

TEST_F(Rain, TenStreaksForEachUnitAndNeverMoreThan127)
{
    struct Case
    {
        float amount;
        // The count is ten times the amount, cut to a whole number: 0.05 gives 0 and 12.7 gives
        // 127. 12.8 and 25.6 would make 128 and 256, values that a byte cannot hold as they are,
        // and stay at the cap.
        int count;
    } cases[] = {{0.05f, 0}, {1.0f, 10}, {12.7f, 127}, {12.8f, 127}, {20.0f, 127}, {25.6f, 127}, {-3.0f, 0},
                 {NAN, 0}};
    const VnV3d down = {0, -1, 0};
    for (const Case &c : cases)
    {
        Streaks()->Clear();
        // The call reports success even when the amount yields no streak.
        EXPECT_EQ(ParticleKindAt(33)->Emit1(nullptr, 0, &down, c.amount), 1);
        EXPECT_EQ(Streaks()->live.count, c.count) << c.amount;
    }
}

TEST_F(Rain, TheBoxTravelsWithTheCameraTwelveAheadAndTenAbove)
{
    // The camera at (0, 5, 0) looks along z.
    const VnV3d dir = {0, -1, 0};
    for (int mode : {0, 3})
    {
        scene.cameraMode = mode;
        Streaks()->Clear();
        Streaks()->Emit1(nullptr, 0, &dir, 3.0f);
        Streaks()->Update(0.02f);
        const float ahead = mode == 3 ? 15.0f : 12.0f;
        for (int i = 0; i < Streaks()->live.count; ++i)
        {
            const ParticleRecord *p = Streaks()->live.data[i];
            EXPECT_GE(p->position.x, -10.0f);
            EXPECT_LE(p->position.x, 9.8f + 1e-4f);
            EXPECT_GE(p->position.z, ahead - 10.0f - 1e-4f);
            EXPECT_LE(p->position.z, ahead + 9.8f + 1e-4f);
            // Streaks start 10 above the camera, at 15, and have fallen at 15 units a second for
            // 0.02 s. Each trails 0.1 s of that fall, 1.5, to its other end.
            EXPECT_NEAR(p->position.y, 15.0f - 15.0f * 0.02f, 1e-4f);
            EXPECT_NEAR(p->origin.y, p->position.y - 1.5f, 1e-4f);
        }
    }
    // The camera moves 5 along x: every streak keeps its place beside it.
    scene.cameraMode = 0;
    // The mode sets how far ahead the box lies, so the places are worked out again in mode 0
    // before one is taken for comparison.
    Streaks()->Update(0.0f);
    const float x = Streaks()->live.data[0]->position.x;
    Place(camera, {5, 5, 0});
    Streaks()->Update(0.0f);
    EXPECT_NEAR(Streaks()->live.data[0]->position.x, x + 5.0f, 1e-4f);
}

TEST_F(Rain, StreaksFadeFromClearAtOneEndToHalfAtTheOther)
{
    const VnV3d dir = Particle::Unit({0.2f, -0.99f, 0.2f}, {0, -1, 0});
    Streaks()->Emit1(nullptr, 0, &dir, 1.0f);
    Streaks()->Update(0.01f);
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    Streaks()->Render();
    VnCameraEndUpdate(scene.camera);
    ASSERT_NE(Streaks()->vertices, nullptr);
    for (int i = 0; i < Streaks()->drawCount; ++i)
    {
        // Each streak has four corners: the first two form its clear end, the last two its half
        // opaque end.
        const VnIm3DVertex *v = Streaks()->vertices + 4 * i;
        EXPECT_EQ(v[0].color, ParticleColour(0, 192, 192, 192));
        EXPECT_EQ(v[1].color, ParticleColour(0, 192, 192, 192));
        EXPECT_EQ(v[2].color, ParticleColour(128, 192, 192, 192));
        EXPECT_EQ(v[3].color, ParticleColour(128, 192, 192, 192));
        // The streak's half-width lies along the camera's right axis.
        EXPECT_NEAR(v[1].objVertex.x - v[0].objVertex.x, 0.014f, 1e-5f);
    }
}

TEST_F(Rain, TheRainSourceOnTheCameraFeedsBothKindsInTheOpen)
{
    scene.fadeLevel = 1.0f;
    StartRain(&scene);
    StartRain(&scene); // a second sky box replaces the source
    ASSERT_EQ(AttachedSources.count, 1);
    const ParticleSource *s = AttachedSources.data[0];
    EXPECT_EQ(s->type, 33);
    EXPECT_EQ(s->frame, camera);
    // The source holds the address of the scene's level, so a change of that level alters the rain
    // without a new source.
    EXPECT_EQ(s->amount, &scene.fadeLevel);
    EXPECT_NEAR(s->direction.y, -0.99f / std::sqrt(0.08f + 0.99f * 0.99f), 1e-6f);
    OnePeriod();
    EXPECT_EQ(Streaks()->live.count, 10);
    // Under the roof no rain falls.
    Place(camera, {20, 5, 20});
    OnePeriod();
    // The roof stops new streaks but does not remove the ten already falling.
    EXPECT_EQ(Streaks()->live.count, 10);
}

TEST_F(Rain, DropletsSitOnTheViewInTheCabViewOnly)
{
    Particle *drops = Kind(34);
    scene.cameraMode = 3;
    int added = 0;
    for (int i = 0; i < 200; ++i)
        added += drops->Emit1(nullptr, 0, nullptr, 1.0f);
    EXPECT_EQ(drops->live.count, added);
    EXPECT_GT(added, 30);
    EXPECT_LT(added, 80);
    // They follow the camera 1.8 ahead, their offsets as born.
    Place(camera, {3, 6, 7});
    drops->Update(0.1f);
    const ParticleRecord *p = drops->live.data[0];
    const VnMatrix *m = VnFrameGetWorldMatrix(camera);
    EXPECT_NEAR(p->position.x, 3 + 1.8f * m->at.x + p->offset.x, 1e-4f);
    EXPECT_NEAR(p->position.y, 6 + 1.8f * m->at.y + p->offset.y, 1e-4f);
    // The droplets lie in a plane before the camera, so no offset is added along z.
    EXPECT_NEAR(p->position.z, 7 + 1.8f * m->at.z, 1e-4f);
    EXPECT_GE(p->offset.x, -1.25f);
    EXPECT_LE(p->offset.y, 0.0f);
    // Leaving the cab view clears them at the next rain period.
    scene.cameraMode = 0;
    // The emission itself clears the droplets when the mode is not 3, so they go only when the
    // rain source next calls it.
    EXPECT_EQ(drops->Emit1(nullptr, 0, nullptr, 1.0f), 0);
    EXPECT_EQ(drops->live.count, 0);
}
} // namespace
