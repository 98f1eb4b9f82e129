// Sparks, shockwaves, blood, decals and wood: the burst kinds, and the
// shots of the gun sight that throw them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "effects/DecalParticle.h"
#include "effects/LevelEmitters.h"
#include "tests/game/effects/particle_support.h"

namespace
{
using particletest::Particles;
using particletest::Place;

float Length(const VnV3d &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Records what reaches the impact decals.
class DecalCatcher : public Particle
{
  public:
    DecalCatcher() : Particle(nullptr, nullptr) {}
    int32_t Emit0(const VnV3d *d, const VnV3d *q, const VnRGBA *c, float s) override
    {
        // The arguments are copied by value, since the caller may pass addresses of its own
        // locals. Returning 1 tells the caller that the decal was laid.
        ++calls;
        direction = *d;
        point = *q;
        colour = *c;
        size = s;
        return 1;
    }
    int calls = 0;
    VnV3d direction{}, point{};
    VnRGBA colour{};
    float size = 0;
};

class Bursts : public Particles
{
  protected:
    // The cast is unchecked and holds only for kinds built as DecalParticle, here 27 and 28. Once
    // a test has put a DecalCatcher at 28, this must not be called for 28, because the catcher
    // derives from Particle alone.
    DecalParticle *Decals(int kind) { return static_cast<DecalParticle *>(Kind(kind)); }
    // Height 5 is the camera's own, so the sign of z alone decides whether the point lies ahead of
    // it or behind.
    VnV3d Ahead(float z) { return {0, 5, z}; }
};

TEST_F(Bursts, ImpactSparksFlyFasterTheHarderTheKnockAndNoneBehindTheCamera)
{
    // The camera at (0, 5, 0) looks along +z.
    for (float z : {-1.0f, -2.0f})
    {
        const VnV3d behind = Ahead(z);
        EXPECT_EQ(Kind(8)->Emit12(&behind, 30.0f), 0) << z;
        EXPECT_EQ(Kind(8)->live.count, 0);
    }
    struct Case
    {
        float strength, speed;
    } cases[] = {{15, 2.5f}, {30, 2.9125f}, {60, 3.7375f}, {100, 4.8375f}};
    for (const Case &c : cases)
    {
        Kind(8)->Clear();
        // Half a unit behind the camera is still accepted, while one unit behind was refused
        // above, so the cut does not run through the camera's own position.
        const VnV3d at = Ahead(-0.5f);
        ASSERT_EQ(Kind(8)->Emit12(&at, c.strength), 1);
        ASSERT_EQ(Kind(8)->live.count, 30);
        EXPECT_EQ(Kind(8)->drawCount, 30);
        EXPECT_GE(Kind(8)->capacity, 30);
        for (int i = 0; i < 30; ++i)
        {
            const ParticleRecord *p = Kind(8)->live.data[i];
            EXPECT_NEAR(Length(p->velocity), c.speed, 1e-4f) << c.strength;
            // Led on by 0.06 s from where it was thrown.
            EXPECT_NEAR(p->position.z - p->origin.z, 0.06f * p->velocity.z, 1e-5f);
            EXPECT_GE(p->life, 0.5f);
            EXPECT_LE(p->life, 1.0f);
        }
    }
}

TEST_F(Bursts, SparksTurnFromWhiteThroughYellowToClear)
{
    const VnV3d at = Ahead(5);
    ParticleEmit12(&at, 8, 60.0f);
    Particle *k = Kind(8);
    int lastBlue = 256;
    // Four steps of 0.1 s use up 0.4 s, less than the shortest spark life of 0.5 s, so the spark
    // at index 0 lives through the loop and its blue must fall at each step. With 0.6 s left it is
    // 153.
    for (int step = 0; step < 4; ++step)
    {
        k->Update(0.1f);
        ASSERT_GT(k->live.count, 0);
        const ParticleRecord *p = k->live.data[0];
        EXPECT_EQ(p->blue, int(255.0f * p->life));
        EXPECT_EQ(p->alpha, int(255.0f * p->life));
        EXPECT_LT(p->blue, lastBlue);
        lastBlue = p->blue;
    }
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    k->Render();
    VnCameraEndUpdate(scene.camera);
    const ParticleRecord *p = k->live.data[0];
    EXPECT_EQ(k->vertices[0].color, ParticleColour(p->alpha, 255, 255, p->blue));
    EXPECT_EQ(k->vertices[2].color, ParticleColour(p->alpha, 255, 255, p->blue));
}

TEST_F(Bursts, ASparkSprayHoldsAtMost127)
{
    const VnV3d d = {0, 0, 1}, at = Ahead(5);
    struct Case
    {
        float strength;
        // The sign of the strength does not alter the count. 2000 stays under the cap, 2500
        // already meets it, 1e9 shows that a huge value is held there too, and a strength that is
        // not a number throws nothing.
        int count;
    } cases[] = {{15, 5}, {30, 5}, {-30, 5}, {2000, 114}, {2500, 127}, {1e9f, 127}, {NAN, 0}};
    for (const Case &c : cases)
    {
        Kind(9)->Clear();
        Kind(9)->Emit6(&d, &at, c.strength);
        EXPECT_EQ(Kind(9)->live.count, c.count) << c.strength;
    }
    // A positive strength throws them back against the direction.
    Kind(9)->Clear();
    // The bound is the z of (0, 0.3, -1) brought to unit length, about -0.958, plus 0.99 of
    // scatter. That makes 0.032, so a spark may still creep forward a little.
    Kind(9)->Emit6(&d, &at, 30.0f);
    for (int i = 0; i < Kind(9)->live.count; ++i)
        EXPECT_LE(Kind(9)->live.data[i]->velocity.z, -1.0f / std::sqrt(1.09f) + 0.99f);
    const VnV3d behind = Ahead(-3);
    EXPECT_EQ(Kind(9)->Emit6(&d, &behind, 30.0f), 0);
    EXPECT_EQ(Kind(9)->Emit12(&at, 30.0f), 0);
}

TEST_F(Bursts, AShockwaveGrowsToAbout5point72InASecond)
{
    const VnV3d at = {0, 0, 0};
    ASSERT_EQ(Kind(7)->Emit13(&at), 1);
    ParticleRecord *p = Kind(7)->live.data[0];
    EXPECT_FLOAT_EQ(p->position.y, 0.01f);
    EXPECT_FLOAT_EQ(p->size, 1.3f);
    EXPECT_EQ(p->alpha, 255);
    // A life of 2 s outlasts the sixty steps and leaves about 1 s, so the alpha is checked halfway
    // through its fade. The size compounds: 1.3 × 1.025^60 is about 5.72.
    p->life = 2.0f;
    for (int i = 0; i < 60; ++i)
        Kind(7)->Update(1.0f / 60.0f);
    EXPECT_NEAR(p->size, 5.72f, 0.01f);
    EXPECT_EQ(p->alpha, Particle::Fade(255, 128, p->life / 2.0f));
    EXPECT_FLOAT_EQ(p->position.y, 0.01f);
}

TEST_F(Bursts, BloodDropsFadeInTheAirAndLeaveADecalWhereTheyMeetTheWorld)
{
    const VnV3d d = {0, 0, 1}, high = {0, 30, 0};
    ASSERT_EQ(ParticleEmit6(&d, &high, 32, 1.0f), 1);
    Particle *blood = Kind(32);
    EXPECT_EQ(blood->live.count, 10);
    EXPECT_EQ(blood->drawCount, 10);
    // Twenty steps of 0.05 s make one second. All ten drops run out within it, still above the
    // floor, so none leaves a decal.
    for (int i = 0; i < 20; ++i)
        blood->Update(0.05f);
    EXPECT_EQ(blood->live.count, 0);
    EXPECT_EQ(Decals(28)->decals.count, 0);

    // One drop crosses the floor in the update whose draw looks for the world.
    delete ParticleKinds.data[28];
    DecalCatcher *catcher = new DecalCatcher();
    // The real kind is already deleted, so its slot has to be filled before the next update asks
    // kind 28 for a decal. The catcher now belongs to the list and is not deleted here.
    ParticleKinds.data[28] = catcher;
    const VnV3d low = {1, 0.2f, 2};
    blood->Emit6(&d, &low, 1.0f);
    // The earlier drops are gone, so the new ten fill indices 0 to 9. Index 0 is spared and the
    // others end within the 0.05 s step, which leaves a single drop that can reach the catcher.
    for (int i = 1; i < 10; ++i)
        blood->live.data[i]->life = 0.001f; // gone before they draw
    ParticleRecord *drop = blood->live.data[0];
    drop->position = low;
    // The step of 0.05 s carries the drop 0.5 down, from 0.2 above the floor to 0.3 below it.
    drop->velocity = {0, -10, 0};
    unsigned seed = 1;
    for (;; ++seed)
    {
        WinSrand(seed);
        if (WinRand() % 100 > 95)
            break;
    }
    // The search used up the first draw, so the seed is set again. This holds only while the
    // drop's roll, which must come out at 96 to 99, is the first draw of the update; a new draw
    // ahead of it would break the test.
    WinSrand(seed);
    blood->Update(0.05f);
    EXPECT_EQ(blood->live.count, 0) << "the drop went with its decal";
    EXPECT_EQ(blood->drawCount, 0);
    ASSERT_EQ(catcher->calls, 1);
    EXPECT_NEAR(catcher->direction.y, -1.0f, 1e-4f);
    // The decal is asked for from one unit back along the drop's path, 0.2 + 1 = 1.2, so the probe
    // starts above the floor it has to find.
    EXPECT_NEAR(catcher->point.y, 1.2f, 1e-4f);
    EXPECT_FLOAT_EQ(catcher->point.x, 1.0f);
    EXPECT_EQ((std::vector<int>{catcher->colour.red, catcher->colour.green, catcher->colour.blue}),
              (std::vector<int>{192, 0, 0}));
    EXPECT_FLOAT_EQ(catcher->size, 0.3f);
}

TEST_F(Bursts, AScorchNeedsGroundUnderAllFourCorners)
{
    struct Case
    {
        // The corners lie 2.5 out from the centre, so a centre at 48 needs ground at 50.5 and
        // finds none. A centre 3 above the floor is beyond the probe's reach.
        VnV3d centre;
        int laid;
    } cases[] = {{{0, 0.5f, 0}, 1}, {{48, 0.5f, 0}, 0}, {{0, 0.5f, -48}, 0}, {{0, 3, 0}, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(ParticleKindAt(27)->Emit13(&c.centre), c.laid) << c.centre.x << " " << c.centre.y;
    ASSERT_EQ(Decals(27)->decals.count, 1);
    const DecalRecord *r = Decals(27)->decals.data[0];
    // Each corner 5 % of the probe short of the floor, B+ half a unit higher.
    EXPECT_NEAR(r->aPlus.x, 2.5f, 1e-5f);
    // The probe is 2 units long, so 5 % of it is 0.1. B+ ends at 0.1 + 0.5 = 0.6, which tilts the
    // scorch.
    EXPECT_NEAR(r->aPlus.y, 0.1f, 1e-4f);
    EXPECT_NEAR(r->aMinus.x, -2.5f, 1e-5f);
    EXPECT_NEAR(r->bPlus.z, 2.5f, 1e-5f);
    EXPECT_NEAR(r->bPlus.y, 0.6f, 1e-4f);
    EXPECT_NEAR(r->bMinus.y, 0.1f, 1e-4f);
    EXPECT_EQ(r->alpha, 255);
    // A zero step ages nothing but brings the buffers up to the one decal, and Render below reads
    // them. The log text is matched letter by letter, spelling included.
    Kind(27)->Update(0.0f);
    EXPECT_TRUE(Logged("settign verts MaxParticleNumber=0,ParticleNumber=1"));
    // Drawn black with its alpha, corners A+, B-, A-, B+.
    ASSERT_TRUE(VnCameraBeginUpdate(scene.camera));
    Kind(27)->Render();
    VnCameraEndUpdate(scene.camera);
    EXPECT_EQ(Kind(27)->vertices[0].color, ParticleColour(255, 0, 0, 0));
    EXPECT_FLOAT_EQ(Kind(27)->vertices[1].objVertex.z, -2.5f);
    EXPECT_FLOAT_EQ(Kind(27)->vertices[3].objVertex.z, 2.5f);
}

TEST_F(Bursts, AnImpactDecalLiesAcrossItsSlantAndNotStraightDown)
{
    const VnRGBA red = {192, 0, 0, 128};
    const VnV3d down = {0, -1, 0}, up = {0, 1, 0}, above = {0, 0.5f, 0};
    // An exactly vertical direction is refused, although the floor is only 0.5 below the point.
    EXPECT_EQ(ParticleKindAt(28)->Emit0(&down, &above, &red, 0.3f), 0);
    EXPECT_EQ(ParticleKindAt(28)->Emit0(&up, &above, &red, 0.3f), 0);
    const VnV3d slant = Particle::Unit({1, -1, 0}, {0, -1, 0});
    ASSERT_EQ(ParticleKindAt(28)->Emit0(&slant, &above, &red, 0.3f), 1);
    // Into the wall at z = 40 from half a unit before it.
    const VnV3d into = {0, 0, 1}, before = {0, 5, 39.5f};
    ASSERT_EQ(ParticleKindAt(28)->Emit0(&into, &before, &red, 0.1f), 1);
    ASSERT_EQ(Decals(28)->decals.count, 2);
    const DecalRecord *r = Decals(28)->decals.data[1];
    EXPECT_EQ((std::vector<int>{r->red, r->green, r->blue, r->alpha}), (std::vector<int>{192, 0, 0, 255}));
    // The corners share one z, so the decal lies parallel to the wall, 5 % of the 2 unit probe
    // before it: 40 - 0.1 = 39.9.
    for (const VnV3d *c : {&r->aPlus, &r->aMinus, &r->bPlus, &r->bMinus})
        EXPECT_NEAR(c->z, 39.9f, 1e-4f);
    EXPECT_NEAR(std::fabs(r->aPlus.y - 5) + std::fabs(r->aPlus.x), 0.1f, 1e-5f);
    EXPECT_EQ(Decals(28)->capacity, 2) << "the buffers follow at once";
    // Nothing within 2 units along the direction.
    const VnV3d far = {0, 5, 30};
    EXPECT_EQ(ParticleKindAt(28)->Emit0(&into, &far, &red, 0.1f), 0);
    EXPECT_EQ(Decals(28)->decals.count, 2);
    // The emissions had already sized the buffers; forcing the capacity back to 0 makes the update
    // rebuild them and write its log line.
    Decals(28)->capacity = 0;
    Kind(28)->Update(0.0f);
    EXPECT_TRUE(Logged("Setting 2 verts"));
}

TEST_F(Bursts, ADecalStaysWholeUntilItsLastFiveSeconds)
{
    const VnV3d centre = {0, 0.5f, 0};
    ASSERT_EQ(Kind(27)->Emit13(&centre), 1);
    const DecalRecord *r = Decals(27)->decals.data[0];
    struct Step
    {
        float dt;
        // The steps fit a life of 20 s with alpha = 255 × life / 5 at the end: after 17.5 s, 2.5 s
        // are left and alpha is 127; after 19.5 s, 0.5 s gives 25.
        int alpha;
    } steps[] = {{10.0f, 255}, {4.9f, 255}, {2.6f, 127}, {2.0f, 25}};
    for (const Step &s : steps)
    {
        Kind(27)->Update(s.dt);
        EXPECT_EQ(r->alpha, s.alpha) << r->life;
    }
    Kind(27)->Update(1.0f);
    EXPECT_EQ(Decals(27)->decals.count, 0);
    EXPECT_EQ(Kind(27)->drawCount, 0);
}

TEST_F(Bursts, WoodSplintersRiseWithoutSpeedAndABurstHolds30To42)
{
    const VnMatrix *m = VnFrameGetWorldMatrix(frame);
    const VnV3d at = {0, 1, 0};
    int fewest = 100, most = 0;
    for (unsigned seed = 1; seed < 60; ++seed)
    {
        WinSrand(seed);
        Kind(11)->Clear();
        ASSERT_EQ(Kind(11)->Emit7(m, &at, 0.0f), 1);
        fewest = std::min(fewest, Kind(11)->live.count);
        most = std::max(most, Kind(11)->live.count);
        EXPECT_EQ(Kind(11)->live.count % 3, 0);
    }
    EXPECT_GE(fewest, 30);
    EXPECT_LE(most, 42);
    Kind(11)->Update(0.05f);
    for (int i = 0; i < Kind(11)->live.count; ++i)
    {
        EXPECT_GT(Kind(11)->live.data[i]->velocity.y, 1.0f);
        EXPECT_EQ(Kind(11)->live.data[i]->alpha, 255);
    }
    // Opaque until the last 0.4 s.
    Kind(11)->live.data[0]->life = 0.25f;
    Kind(11)->Update(0.05f);
    // 0.25 - 0.05 leaves 0.2 s, half of the fade, hence 127. The alpha follows the life after
    // ageing, not the one set above.
    EXPECT_EQ(Kind(11)->live.data[0]->alpha, int(255.0f / 0.4f * 0.2f));
    // A chip is one particle.
    EXPECT_EQ(Kind(10)->Emit7(nullptr, &at, 0.0f), 1);
    EXPECT_EQ(Kind(10)->live.count, 1);
    EXPECT_FLOAT_EQ(Kind(10)->live.data[0]->size, 0.1f);
}

TEST_F(Bursts, AShotIntoTheWorldThrowsSparksAndLeavesABulletHole)
{
    FillEffectHooks(Hooks());
    const float point[3] = {0, 5, 40}, wall[3] = {0, 0, -1};
    Hooks().gunShotWorld(&scene, point, wall);
    EXPECT_EQ(Kind(8)->live.count, 30);
    ASSERT_EQ(Decals(28)->decals.count, 1);
    const DecalRecord *r = Decals(28)->decals.data[0];
    EXPECT_EQ((std::vector<int>{r->red, r->green, r->blue}), (std::vector<int>{0, 0, 0}));
    EXPECT_NEAR(std::fabs(r->aPlus.x) + std::fabs(r->aPlus.y - 5), 0.1f, 1e-5f);
    // A shot straight down onto the floor: sparks, no hole.
    const float floorPoint[3] = {0, 0, 5}, floorUp[3] = {0, 1, 0};
    // The floor's normal is vertical, and kind 28 refuses such a direction. No update has run
    // since the first shot, so its 30 sparks are still counted.
    Hooks().gunShotWorld(&scene, floorPoint, floorUp);
    EXPECT_EQ(Kind(8)->live.count, 60);
    EXPECT_EQ(Decals(28)->decals.count, 1);
}

TEST_F(Bursts, AShotPersonBleedsFromTheHitWhileItsWordStaysSet)
{
    FillEffectHooks(Hooks());
    OBJECT *person = new OBJECT(&scene);
    // The hook is handed only a frame. The clump set on that frame is what ties it to the person,
    // whom the source must name as its owner.
    person->clump = VpClumpCreate();
    VnFrame *body = VnFrameCreate();
    VpClumpSetFrame(person->clump, body);
    Place(body, {0, 1, 0});
    int32_t alive = 1;
    const float hit[3] = {0.5f, 2.5f, 0}, toCamera[3] = {0, 0, -1};
    Hooks().gunShotPerson(&scene, body, hit, toCamera, &alive);
    ASSERT_EQ(AttachedSources.count, 1);
    const ParticleSource *s = AttachedSources.data[0];
    EXPECT_EQ(s->type, 32);
    EXPECT_EQ(s->frame, body);
    EXPECT_FLOAT_EQ(s->life, 10.0f);
    EXPECT_FLOAT_EQ(s->upOffset, 1.5f);
    EXPECT_FLOAT_EQ(s->direction.z, -1.0f);
    // The source keeps the address, not the value, so the word has to outlive the source.
    EXPECT_EQ(s->alive, &alive);
    EXPECT_EQ(s->kindA, 47);
    EXPECT_EQ(s->kindB, 47);
    EXPECT_EQ(s->switchA, nullptr);
    EXPECT_EQ(s->spare, 1);
    EXPECT_FLOAT_EQ(s->value, -666.0f);
    EXPECT_EQ(s->owner, person);
    OnePeriod();
    EXPECT_EQ(Kind(32)->live.count, 10);
    EXPECT_NEAR(Kind(32)->live.data[0]->origin.y, 2.5f, 0.5f);
    // The person goes: its blood source goes with it.
    delete person;
    EXPECT_EQ(AttachedSources.count, 0);
}
} // namespace

namespace
{
TEST_F(Bursts, DecalsStopAtTheCountTheirIndicesReach)
{
    DecalParticle *scorch = Decals(27);
    // Blank records go straight into the list, so the limit is reached without probing the world
    // and both scorches below are refused.
    for (int i = 0; i < kParticleMaxLive; ++i)
        scorch->decals.Add(new DecalRecord{});
    const VnV3d centre = {0, 0.5f, 0};
    EXPECT_EQ(scorch->Emit13(&centre), 0);
    EXPECT_EQ(scorch->Emit13(&centre), 0);
    EXPECT_EQ(scorch->decals.count, kParticleMaxLive);
    const std::string log = ReadLog();
    const std::string line = "Particle kind 27: 16383 decals laid, further decals dropped";
    ASSERT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
}
} // namespace
