// The shadows' records (fade, box corners over the ground, switches, the
// owner's forgetting, the lighting flags a pass leaves as they were) and
// the balcony debris and lamp glow kinds.
#include <cmath>
#include <string>
#include <vector>

#include "effects/BalconyDebrisParticle.h"
#include "effects/LampGlowParticle.h"
#include "effects/Shadows.h"
#include "tests/game/effects/lights_support.h"
#include "tests/vnsdk/collision_world.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"

namespace
{
using lighttest::Place;

// Checks shadow records and two particle kinds against a small started level with a floor. The
// fixture starts the effects, creates the shadows and aims the camera, and its helper builds box
// clumps to cast from. The shadow tests add records, let UpdateShadows decide visibility, fade and
// corners, and then read the records or have RenderShadows draw what that update prepared, so an
// update has to come before each render. The debris and lamp tests leave the shadows alone: they
// emit by kind number and step the kind by hand with chosen times.
class ShadowRecords : public lighttest::Effects
{
  protected:
    void SetUp() override
    {
        lighttest::Effects::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the set-up would run on over a half-built scene.
        if (HasFatalFailure())
            return;
        WriteTextures({"shadowrect", "balcony", "lamp"});
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(CreateShadows(&scene), 1);
        shadows = TheShadows;
        // Looking along +z from (0, 5, 0).
        Look({0, 0, 1});
    }
    void TearDown() override
    {
        // The shadows go before the clumps, so that no record is left holding a destroyed clump;
        // the base class takes down the rest last.
        DestroyShadows();
        for (VpClump *c : clumps)
            VpClumpDestroy(c);
        SetCurrentView(nullptr);
        lighttest::Effects::TearDown();
    }
    // A clump of one unit box atomic (flags as given) at p.
    VpClump *Box(VnV3d p, VnUInt32 flags = vpGEOMETRYPOSITIONS)
    {
        VpClump *clump = VpClumpCreate();
        VnFrame *root = VnFrameCreate();
        VpClumpSetFrame(clump, root);
        VnFrame *f = VnFrameCreate();
        VnFrameAddChild(root, f);
        // Two triangles are enough, as their corners reach -1 and 1 on all three axes and so span
        // the whole box.
        std::vector<colltest::Tri> tris = {{{{-1, -1, -1}, {1, -1, -1}, {1, 1, 1}}}, {{{-1, 1, -1}, {1, 1, 1}, {-1, -1, 1}}}};
        VpGeometry *g = colltest::GeometryOf(tris);
        g->flags = flags;
        VpAtomic *a = VpAtomicCreate();
        VpAtomicSetFrame(a, f);
        VpAtomicSetGeometry(a, g, 0);
        // Gives up only this function's hold on the geometry; the atomic goes on using it.
        VpGeometryDestroy(g);
        VpClumpAddAtomic(clump, a);
        Place(root, p);
        clumps.push_back(clump);
        return clump;
    }
    Shadows *shadows = nullptr;
    // Owns what Box returns: TearDown destroys these, so a test must not.
    std::vector<VpClump *> clumps;
};

TEST_F(ShadowRecords, AShadowNinetyFromTheReferencePointIsDrawnWithGrey63)
{
    EXPECT_LT(shadows->FadeAt(90.0f), 0.5f);
    EXPECT_EQ(shadows->Grey(shadows->FadeAt(90.0f)), 63);
    EXPECT_FLOAT_EQ(shadows->FadeAt(79.0f), 1.0f);
    // Through the update: the reference point lies 2 behind the camera.
    Place(camera, {0, 5, -48});
    const float box[2][3] = {{1, 1, 2}, {-1, -1, -2}};
    ASSERT_EQ(shadows->AddBoxShadow(Box({0, 1, 40}), box, nullptr, 1.0f), 1);
    // At z = -49 this box is ahead of the reference point at z = -50 but behind the camera at z =
    // -48, so being near the reference point is not enough to be drawn. The first box, at z = 40,
    // is 90 from that point along z.
    ASSERT_EQ(shadows->AddBoxShadow(Box({0, 1, -49}), box, nullptr, 1.0f), 1);
    shadows->UpdateShadows(nullptr);
    EXPECT_EQ(shadows->ShadowList.data[0]->VisibleNow, 1);
    EXPECT_EQ(shadows->Grey(shadows->ShadowList.data[0]->Fade), 63);
    // Behind the camera: not used.
    EXPECT_EQ(shadows->ShadowList.data[1]->VisibleNow, 0);
}

TEST_F(ShadowRecords, BoxShadowsMakeAQuadEachAndNoneOverADrop)
{
    const float box[2][3] = {{1, 1, 2}, {-1, -1, -2}};
    // The records keep the addresses of these switches and read them at each update, so both must
    // outlive the updates below. A null switch leaves a shadow on.
    int32_t on = 1, off = 0;
    ASSERT_EQ(shadows->AddBoxShadow(Box({0, 1, 10}), box, &on, 1.0f), 1);
    ASSERT_EQ(shadows->AddBoxShadow(Box({5, 1, 10}), box, nullptr, 1.0f), 1);
    // A corner beyond the floor's edge at x = 50 finds no ground.
    ASSERT_EQ(shadows->AddBoxShadow(Box({49.5f, 1, 10}), box, nullptr, 1.0f), 1);
    ASSERT_EQ(shadows->AddBoxShadow(Box({-5, 1, 10}), box, &off, 1.0f), 1);
    shadows->UpdateShadows(nullptr);
    EXPECT_EQ(shadows->BoxQuads, 2);
    EXPECT_GE(shadows->BoxCapacity, 2);
    const ShadowRecord *first = shadows->ShadowList.data[0];
    EXPECT_EQ(first->VisibleNow, 1);
    // Dropped onto the floor and lifted by 0.05, back-left first.
    EXPECT_NEAR(first->Corners[0].y, 0.05f, 1e-4f);
    // The box reaches 2 either way along z from the clump at z = 10, which gives 8 at the back and
    // 12 at the front.
    EXPECT_NEAR(first->Corners[0].z, 8.0f, 1e-4f);
    EXPECT_NEAR(first->Corners[2].z, 12.0f, 1e-4f);
    // This box spans x from 48.5 to 50.5, so only its right-hand corners miss the floor, yet the
    // whole quad is dropped.
    EXPECT_EQ(shadows->ShadowList.data[2]->VisibleNow, 0);
    EXPECT_EQ(shadows->ShadowList.data[3]->VisibleNow, 0);
    shadows->RenderShadows();
    // Two triangles a quad: two quads give 4, and the one left after the switch gives 2.
    EXPECT_EQ(shadows->trianglesLast, 4);
    // Switched off, the first is neither updated nor drawn.
    on = 0;
    shadows->UpdateShadows(nullptr);
    EXPECT_EQ(shadows->BoxQuads, 1);
    shadows->RenderShadows();
    EXPECT_EQ(shadows->trianglesLast, 2);
}

TEST_F(ShadowRecords, ABoxFromTheClumpAndTheOwnersForgettingTakesItsRecords)
{
    VpClump *c = Box({0, 1, 10});
    ASSERT_EQ(shadows->AddBoxShadow(c, nullptr, nullptr, 1.0f), 1);
    const ShadowRecord *r = shadows->ShadowList.data[0];
    // With no box given, the extents are measured from the clump's geometry about its own origin,
    // so they are 1 and -1 although the clump stands at z = 10.
    EXPECT_FLOAT_EQ(r->Forward, 1.0f);
    EXPECT_FLOAT_EQ(r->Back, -1.0f);
    EXPECT_FLOAT_EQ(r->Left, -1.0f);
    EXPECT_FLOAT_EQ(r->Right, 1.0f);
    ASSERT_EQ(shadows->AddDynamicShadow(c, nullptr, 1.0f), 1);
    EXPECT_TRUE(Logged("Creating dynamic shadow "));
    EXPECT_EQ(shadows->AddDynamicShadow(nullptr, nullptr, 1.0f), 0);
    EXPECT_TRUE(Logged("NULL clump in shadowdata"));
    // The clump now has a box record and a dynamic one, and a single call must remove both.
    EffectsForgetOwner(c);
    EXPECT_EQ(shadows->ShadowList.count, 0);
}

TEST_F(ShadowRecords, APassLeavesTheLightingFlagsAsTheyWereAndAFlatClumpIsSkipped)
{
    const VnUInt32 lit = vpGEOMETRYPOSITIONS | vpGEOMETRYLIGHT | vpGEOMETRYPRELIT;
    VpClump *c = Box({0, 1, 10}, lit);
    ASSERT_EQ(shadows->AddDynamicShadow(c, nullptr, 1.0f), 1);
    ShadowRecord *r = shadows->ShadowList.data[0];
    EXPECT_EQ(r->Unlit, 1);
    shadows->UpdateShadows(nullptr);
    EXPECT_EQ(r->VisibleNow, 1);
    std::vector<VpAtomic *> atomics;
    VpClumpForAllAtomics(
        c,
        [](VpAtomic *a, void *d) -> VpAtomic * {
            static_cast<std::vector<VpAtomic *> *>(d)->push_back(a);
            return a;
        },
        &atomics);
    // The geometry belongs to the clump and not to the shadow, so any flag the pass changes has to
    // be put back. Box makes one atomic, so the first is the only one.
    EXPECT_EQ(VpAtomicGetGeometry(atomics[0])->flags, lit);
    // Radius 0: nothing to frame, not drawn.
    r->Radius = 0.0f;
    shadows->UpdateShadows(nullptr);
    EXPECT_EQ(r->VisibleNow, 0);
}

TEST_F(ShadowRecords, BalconyDebrisCarriesHalfAFastPlayersSpeedAndFadesAtTheEnd)
{
    particletest::PlayerView view;
    SetCurrentView(&view);
    auto *debris = static_cast<BalconyDebrisParticle *>(ParticleKindAt(35));
    // The static_cast above checks nothing; this stops the test before a kind of another type is
    // used through it.
    ASSERT_NE(dynamic_cast<BalconyDebrisParticle *>(ParticleKindAt(35)), nullptr);
    VpClump *balcony = Box({0, 6, 10});
    for (float speed : {12.0f, 8.0f})
    {
        // Empties the kind between rounds, so that the count of 30 is that of one emission.
        debris->Clear();
        view.velocity[0] = speed;
        WinSrand(3);
        ASSERT_EQ(ParticleEmit11(balcony, 35), 1);
        ASSERT_EQ(debris->live.count, 30);
        // Each piece's own x velocity lies within 1.5 of the at-axis's 0,
        // plus half the player's when fast.
        for (int32_t i = 0; i < debris->live.count; ++i)
        {
            // At speed 12 half of it, 6, is taken off, so x velocities from 4.5 to 7.5 pass. Speed
            // 8 is not above 10, so nothing is taken off and the range is -1.5 to 1.5.
            const float vx = debris->live.data[i]->velocity.x - (speed > 10.0f ? 0.5f * speed : 0.0f);
            EXPECT_LE(std::fabs(vx), 1.5f) << speed;
            EXPECT_LE(debris->live.data[i]->atlasColumn, 2);
        }
    }
    EXPECT_TRUE(Logged("Clumppos ="));
    ParticleRecord *p = debris->live.data[0];
    p->life = 0.5f;
    debris->Update(0.05f);
    EXPECT_EQ(p->alpha, 255);
    debris->Update(0.25f);
    // Life has gone from 0.5 to 0.45, still at full alpha, and then to 0.2. The fade covers the
    // last 0.4 s, so half is left: 127.5, cut to 127.
    EXPECT_EQ(p->alpha, uint8_t(255.0f / 0.4f * 0.2f));
}

TEST_F(ShadowRecords, ALampGlowsInFreshPairsEachGoneWithinAFifthOfASecond)
{
    ASSERT_NE(dynamic_cast<LampGlowParticle *>(ParticleKindAt(36)), nullptr);
    Particle *glow = ParticleKindAt(36);
    const VnV3d at = {0, 5, 10};
    ASSERT_EQ(ParticleEmit13(&at, 36), 1);
    ASSERT_EQ(glow->live.count, 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_LE(glow->live.data[i]->life, 0.2f);
        EXPECT_GE(glow->live.data[i]->size, 0.08f);
        EXPECT_LE(glow->live.data[i]->size, 0.2384f + 1e-5f);
    }
    glow->Update(0.1f);
    // Bounded by the live count and not by 2, since a glow with a life under 0.1 s may already be
    // gone.
    for (int32_t i = 0; i < glow->live.count; ++i)
        EXPECT_LT(glow->live.data[i]->green, 255);
    // Brings the total to 0.21 s, just past the longest life of 0.2 s.
    glow->Update(0.11f);
    EXPECT_EQ(glow->live.count, 0);
}
} // namespace
