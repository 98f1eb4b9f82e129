// Burnt and restored clumps, the wreck of kind 31 and the building blast of
// kind 37.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/BurntClump.h"
#include "effects/WreckParticle.h"
#include "framework/Hooks.h"
#include "objects/vehicles/VehicleEffects.h"
#include "tests/game/effects/particle_wreck_support.h"

namespace
{
using wrecktest::Catcher;
using wrecktest::MaterialSpec;
using wrecktest::Wrecks;
using particletest::Place;

// Aggregate initialisation fills the fields in this order, so in a braced value the middle number
// is specular: {0.2f, 0.0f, 0.2f} means ambient 0.2, no specular, diffuse 0.2.
struct Light
{
    float ambient, specular, diffuse;
};

// Reads through m without a check, so the clump passed to Material() must hold an atomic. The
// checks are non-fatal: one call can report all three coefficients, each tagged with `what`.
void ExpectLight(const VpMaterial *m, Light l, const char *what)
{
    EXPECT_FLOAT_EQ(m->surfaceProps.ambient, l.ambient) << what;
    EXPECT_FLOAT_EQ(m->surfaceProps.specular, l.specular) << what;
    EXPECT_FLOAT_EQ(m->surfaceProps.diffuse, l.diffuse) << what;
}

// Each row is one material that starts with all coefficients at 1.0. On a plain atomic the texture
// alone decides. On an atomic with effects the material must also have an environment map, alone
// or with a bump map, and it loses its effect as it darkens.
TEST_F(Wrecks, BlackeningChangesOnlyTexturedMaterialsAndWithEffectsOnlyTheEnvironmentMapped)
{
    struct Case
    {
        const char *what;
        bool atomicEffects, textured;
        VpMatFXEffectType effect;
        float after;                      // each coefficient, from 1.0
        VpMatFXEffectType effectAfter;
    } cases[] = {
        {"plain atomic, textured", false, true, vpMATFXNONE, 0.2f, vpMATFXNONE},
        {"plain atomic, untextured", false, false, vpMATFXNONE, 1.0f, vpMATFXNONE},
        {"effects, bump only", true, true, vpMATFXBUMP, 1.0f, vpMATFXBUMP},
        {"effects, no effect", true, true, vpMATFXNONE, 1.0f, vpMATFXNONE},
        {"effects, environment map", true, true, vpMATFXENV, 0.2f, vpMATFXNONE},
        {"effects, bump and environment", true, true, vpMATFXBUMPENV, 0.2f, vpMATFXNONE},
        {"effects, untextured environment map", true, false, vpMATFXENV, 1.0f, vpMATFXENV},
    };
    for (const Case &c : cases)
    {
        // A fresh clump per row keeps one row's darkening out of the next. MakeClump records it
        // for TearDown, so the loop frees nothing.
        VpClump *clump = MakeClump({{c.textured, c.effect}}, c.atomicEffects);
        EXPECT_EQ(BlackenClump(clump), 1);
        ExpectLight(Material(clump, 0), {c.after, c.after, c.after}, c.what);
        EXPECT_EQ(VpMatFXMaterialGetEffects(Material(clump, 0)), c.effectAfter) << c.what;
    }
    // The logged coefficients are the 1.0 values MakeClump gives each material, not the 0.2 that
    // blackening leaves.
    EXPECT_TRUE(Logged("Blackening...anb=1.000000,diff=1.000000,spec=1.000000"));
}

TEST_F(Wrecks, BlackeningTwiceChangesAnEnvironmentMapOnceAndRezzGivesFullLightWithoutTheMap)
{
    VpClump *clump = MakeClump({{true, vpMATFXENV}, {false, vpMATFXNONE}}, true);
    // Three different values, none of them 1.0, so a restore that wrongly reached this untextured
    // material or swapped two coefficients would show below.
    Material(clump, 1)->surfaceProps = {0.5f, 0.25f, 0.75f};
    BlackenClump(clump);
    // The first call has already removed the environment map, so this one meets a textured
    // material with no effect on an atomic with effects, which blackening leaves alone. The light
    // therefore stays at 0.2.
    BlackenClump(clump);
    ExpectLight(Material(clump, 0), {0.2f, 0.2f, 0.2f}, "blackened twice");
    EXPECT_EQ(VpMatFXMaterialGetEffects(Material(clump, 0)), vpMATFXNONE);
    // Rezzing writes full light to textured materials, but the removed environment map does not
    // come back: the effect type is still none afterwards.
    EXPECT_EQ(RezzClump(clump), 1);
    ExpectLight(Material(clump, 0), {1, 1, 1}, "rezzed");
    EXPECT_EQ(VpMatFXMaterialGetEffects(Material(clump, 0)), vpMATFXNONE);
    ExpectLight(Material(clump, 1), {0.5f, 0.25f, 0.75f}, "untextured, rezzed");
    EXPECT_TRUE(Logged("rezz"));
    // Null clumps are passed over.
    EXPECT_EQ(BlackenClump(nullptr), 1);
    EXPECT_EQ(RezzClump(nullptr), 1);
}

// Clones start out pointing at the same materials, so darkening one in place would darken every
// vehicle of that model. Blackening has to give the wrecked clump materials of its own first.
TEST_F(Wrecks, OfTwoClonesOnlyTheWreckedOneIsCharred)
{
    VpClump *model = MakeClump({{true, vpMATFXENV}, {true, vpMATFXENV}}, true);
    VpClump *wrecked = Keep(VpClumpClone(model));
    ASSERT_NE(wrecked, nullptr);
    // The precondition of the test: if the clones did not share materials, the untouched model
    // below would prove nothing.
    ASSERT_EQ(Material(wrecked, 0), Material(model, 0)) << "clones share their materials";
    BlackenClump(wrecked);
    ExpectLight(Material(wrecked, 0), {0.2f, 0.2f, 0.2f}, "the wrecked clone");
    ExpectLight(Material(model, 0), {1, 1, 1}, "the other clone");
    EXPECT_EQ(VpMatFXMaterialGetEffects(Material(model, 0)), vpMATFXENV);
    EXPECT_EQ(VpMatFXMaterialGetEffects(Material(wrecked, 0)), vpMATFXNONE);
    // The copy keeps the texture and the triangles of its model.
    EXPECT_EQ(VpMaterialGetTexture(Material(wrecked, 1)), texture);
    // The second material is checked too, so copying just the first one would not pass.
    EXPECT_NE(Material(wrecked, 1), Material(model, 1));
    RezzClump(wrecked);
    ExpectLight(Material(model, 0), {1, 1, 1}, "the other clone after the rezz");
}

// Steps the whole system at `rate` updates a second for `seconds`.
void RunFor(SCENE *scene, float seconds, float rate = 60.0f)
{
    // Rounds rather than truncates, so a product that lands just under a whole number does not
    // lose a step: 0.2 s at 60 a second gives 12 updates, 0.5 s gives 30.
    const int n = int(std::lround(seconds * rate));
    for (int i = 0; i < n; ++i)
        ParticleUpdateAll(scene, 1.0f / rate);
}

// The owner word is already 0 when the wreck is made. Emission still accepts it and the record
// goes live; the updates then end it.
TEST_F(Wrecks, AWreckWhoseOwnerIsAlreadyGoneIsRezzedAtOnceWithoutABurst)
{
    Catcher *debris = Catch(19), *scorch = Catch(27);
    VpClump *clump = MakeClump({{true, vpMATFXNONE}}, false);
    // Starts at half light so that the restore is visible: a material left at 1.0 would pass the
    // check below even if nothing had been rezzed.
    Material(clump, 0)->surfaceProps = {0.5f, 0.5f, 0.5f};
    int32_t owner = 0;
    ASSERT_EQ(ParticleEmit10(clump, nullptr, 31, &owner), 1);
    ASSERT_EQ(Kind(31)->live.count, 1);
    // Half a second is twice the 0.25 s a clump wreck waits before its burst, so empty catchers
    // mean the burst was skipped, not merely still to come.
    RunFor(&scene, 0.5f);
    EXPECT_EQ(Kind(31)->live.count, 0);
    ExpectLight(Material(clump, 0), {1, 1, 1}, "rezzed");
    EXPECT_TRUE(Logged("Rezzing clump"));
    EXPECT_TRUE(debris->frames.empty());
    EXPECT_TRUE(scorch->points.empty());
}

// The timeline is read from the record's life, which counts down from 120 s. Explosions come in
// emission frames while it is above 119.7, and the burst comes once it reaches 119.75, a quarter
// second in. After that the wreck smokes until its life is out.
TEST_F(Wrecks, AClumpWreckBurstsOnceAfterAQuarterSecondExplodesInEmissionFramesAndSmokes)
{
    Catcher *debris = Catch(19), *scorch = Catch(27), *blast = Catch(30), *smoke = Catch(24);
    VpClump *clump = MakeClump({{true, vpMATFXNONE}}, false);
    Place(VpClumpGetFrame(clump), {3, 0, 4});
    int32_t owner = 1;
    ASSERT_EQ(Kind(31)->Emit10(clump, nullptr, &owner), 1);
    // Kept across the loop to watch the life fall. This relies on the record staying live, which
    // it does with about 119 s left after these 60 updates.
    const ParticleRecord *w = Kind(31)->live.data[0];
    EXPECT_FLOAT_EQ(w->life, 120.0f);
    int burstAt = -1;
    for (int frame = 0; frame < 60; ++frame)
    {
        const size_t blastsBefore = blast->points.size();
        ParticleUpdateAll(&scene, 1.0f / 60.0f);
        // Asked after the update, once per frame, to learn whether the update just made was an
        // emission frame. The comparison with blastsBefore then ties each explosion to such a
        // frame.
        const bool tick = ParticleEmissionTick() != 0;
        if (blast->points.size() > blastsBefore)
        {
            EXPECT_TRUE(tick) << frame;
            EXPECT_GT(w->life, 119.7f) << frame;
            EXPECT_EQ(blast->points.size(), blastsBefore + 1);
        }
        if (burstAt < 0 && !debris->frames.empty())
        {
            burstAt = frame;
            EXPECT_LE(w->life, 119.75f);
            // Adding one step back gives the life before this update. It must still be above
            // 119.75, so the burst came neither early nor an update late.
            EXPECT_GT(w->life + 1.0f / 60.0f, 119.75f) << "the first update at 119.75 s or less";
            EXPECT_FLOAT_EQ(Material(clump, 0)->surfaceProps.ambient, 0.2f) << "charred with the burst";
        }
    }
    // The checks inside the loop run only if a burst is seen, so without this a wreck that never
    // burst would go unnoticed there.
    EXPECT_GE(burstAt, 0);
    EXPECT_EQ(debris->frames.size(), 1u);
    EXPECT_EQ(debris->frames[0], VpClumpGetFrame(clump));
    ASSERT_EQ(scorch->points.size(), 1u);
    EXPECT_FLOAT_EQ(scorch->points[0].x, 3.0f);
    EXPECT_FLOAT_EQ(scorch->points[0].z, 4.0f);
    EXPECT_GE(blast->points.size(), 2u);
    EXPECT_LE(blast->points.size(), 3u);
    // Smoking: five puffs (four offsets and the frame) per emission frame.
    const size_t before = smoke->points.size();
    int ticks = 0;
    for (int frame = 0; frame < 60; ++frame)
    {
        ParticleUpdateAll(&scene, 1.0f / 60.0f);
        ticks += ParticleEmissionTick();
    }
    // Counted as a difference from `before`, because the wreck may already have smoked during the
    // first loop.
    EXPECT_EQ(smoke->points.size() - before, size_t(5 * ticks));
    // The first offset puff is at -1 right, +2 along the at axis.
    const VnV3d &p = smoke->points[before];
    // The clump's frame is at (3, 0, 4) with unturned axes, so the puff belongs at x = 2, z = 6.
    EXPECT_FLOAT_EQ(p.x, 3.0f - 1.0f);
    EXPECT_FLOAT_EQ(p.z, 4.0f + 2.0f);
    // The clump gets its look back when the life is out.
    Kind(31)->live.data[0]->life = 0.01f;
    // One step of 1/60 s, about 0.0167, already uses up the 0.01 s left; the other updates are
    // margin.
    RunFor(&scene, 0.2f);
    EXPECT_EQ(Kind(31)->live.count, 0);
    EXPECT_FLOAT_EQ(Material(clump, 0)->surfaceProps.ambient, 1.0f);
}

// A wreck made from a frame has no clump, so it gives one puff per emission frame where a clump
// wreck gives five.
TEST_F(Wrecks, AFrameWreckSmokesOnlyAtItsFrame)
{
    Catcher *debris = Catch(19), *smoke = Catch(24);
    Catch(30);
    Place(frame, {1, 2, 3});
    ASSERT_EQ(ParticleEmit18(frame, 31), 1);
    RunFor(&scene, 0.5f);
    EXPECT_EQ(debris->frames.size(), 1u);
    const size_t before = smoke->points.size();
    int ticks = 0;
    for (int i = 0; i < 60; ++i)
    {
        ParticleUpdateAll(&scene, 1.0f / 60.0f);
        ticks += ParticleEmissionTick();
    }
    ASSERT_EQ(smoke->points.size() - before, size_t(ticks));
    for (size_t i = before; i < smoke->points.size(); ++i)
    {
        EXPECT_FLOAT_EQ(smoke->points[i].x, 1.0f);
        EXPECT_FLOAT_EQ(smoke->points[i].y, 2.0f);
    }
    // A null frame is refused with 0 and makes no wreck.
    EXPECT_EQ(Kind(31)->Emit18(nullptr), 0);
}

TEST_F(Wrecks, APointWreckThrowsEightPiecesAndSmokesTwentySecondsCloseToItsPoint)
{
    Catcher *debris = Catch(19), *smoke = Catch(24), *blast = Catch(30);
    const VnV3d at = {5, 1, -5};
    ASSERT_EQ(ParticleEmit13(&at, 31), 1);
    EXPECT_FLOAT_EQ(Kind(31)->live.data[0]->life, 20.0f);
    ParticleUpdateAll(&scene, 1.0f / 60.0f);
    // The catcher counts calls, not pieces: the whole burst reaches kind 19 as a single point.
    // Unlike a clump wreck, there is no quarter-second wait.
    ASSERT_EQ(debris->points.size(), 1u) << "the burst comes in the first update";
    EXPECT_FLOAT_EQ(debris->points[0].x, 5.0f);
    int ticks = 0;
    // With the update above this makes 1141 steps, about 19.02 s, so the 20 s wreck must still be
    // live after the loop. The further 1.2 s take it past its end.
    for (int i = 0; i < 19 * 60; ++i)
    {
        ParticleUpdateAll(&scene, 1.0f / 60.0f);
        ticks += ParticleEmissionTick();
    }
    EXPECT_TRUE(blast->points.empty());
    EXPECT_EQ(smoke->points.size(), size_t(4 * ticks));
    for (const VnV3d &p : smoke->points)
        for (float d : {p.x - at.x, p.y - at.y, p.z - at.z})
        {
            EXPECT_GE(d, -0.25f);
            EXPECT_LE(d, 0.2451f);
        }
    EXPECT_EQ(Kind(31)->live.count, 1);
    RunFor(&scene, 1.2f);
    EXPECT_EQ(Kind(31)->live.count, 0);
}

TEST_F(Wrecks, TheSecondClumpIsDarkenedForGoodAndNotRestored)
{
    Catch(19);
    Catch(30);
    Catch(24);
    VpClump *body = MakeClump({{true, vpMATFXNONE}}, false);
    VpClump *second = MakeClump({{true, vpMATFXENV}, {false, vpMATFXENV}}, true);
    VpClump *plainSecond = MakeClump({{true, vpMATFXNONE}}, false);
    // A null owner word is accepted: such a wreck runs until its life ends or its clump is
    // forgotten.
    ASSERT_EQ(ParticleEmit10(body, second, 31, nullptr), 1);
    ASSERT_EQ(ParticleEmit10(MakeClump({{true, vpMATFXNONE}}, false), plainSecond, 31, nullptr), 1);
    RunFor(&scene, 0.5f);
    // Both wrecks are cut short together so that the checks below see the state after the normal
    // end, when the body is rezzed and the second clump is not.
    for (ParticleRecord *p : {Kind(31)->live.data[0], Kind(31)->live.data[1]})
        p->life = 0.01f;
    RunFor(&scene, 0.2f);
    ASSERT_EQ(Kind(31)->live.count, 0);
    ExpectLight(Material(body, 0), {1, 1, 1}, "the body, rezzed");
    // On an atomic with effects the second clump loses its specular light entirely, while the
    // plain one below keeps 0.2 of it.
    ExpectLight(Material(second, 0), {0.2f, 0.0f, 0.2f}, "the second clump");
    EXPECT_EQ(VpMatFXMaterialGetEffects(Material(second, 0)), vpMATFXNONE);
    ExpectLight(Material(second, 1), {1, 1, 1}, "untextured");
    EXPECT_EQ(VpMatFXMaterialGetEffects(Material(second, 1)), vpMATFXENV);
    ExpectLight(Material(plainSecond, 0), {0.2f, 0.2f, 0.2f}, "a second clump without effects");
}

TEST_F(Wrecks, ForgettingTheOwnerEndsTheWreckWithoutTouchingTheClumpThatGoes)
{
    Catch(19);
    Catch(30);
    Catch(24);
    // A traffic car wrecks without an owner word and is destroyed while
    // its wreck smokes.
    VpClump *car = MakeClump({{true, vpMATFXNONE}}, false);
    VpClump *damaged = MakeClump({{true, vpMATFXNONE}}, false);
    VpClump *other = MakeClump({{true, vpMATFXNONE}}, false);
    ASSERT_EQ(ParticleEmit10(car, damaged, 31, nullptr), 1);
    ASSERT_EQ(ParticleEmit10(other, nullptr, 31, nullptr), 1);
    RunFor(&scene, 0.5f);
    // The further clump goes first: the wreck lets it go and goes on.
    EffectsForgetOwner(damaged);
    ASSERT_EQ(Kind(31)->live.count, 2);
    EffectsForgetOwner(car);
    ASSERT_EQ(Kind(31)->live.count, 1);
    // The remaining record has moved to the front of the live list, so an index taken before a
    // removal may name another wreck afterwards.
    EXPECT_EQ(Kind(31)->live.data[0]->clump, other);
    // A wreck that runs out its life would have set this back to 1.0. Forgetting must leave the
    // clump alone, since its owner is about to destroy it.
    EXPECT_FLOAT_EQ(Material(car, 0)->surfaceProps.ambient, 0.2f) << "not rezzed";
    // These are `car` and `damaged`, the first two made. They leave the list because they are
    // destroyed here, and TearDown would otherwise destroy them a second time.
    clumps.erase(clumps.begin(), clumps.begin() + 2);
    VpClumpDestroy(car);
    VpClumpDestroy(damaged);
    // A second of updates after the clumps are gone, which would touch freed memory if a wreck
    // still held one of them.
    RunFor(&scene, 1.0f);
    EXPECT_EQ(Kind(31)->live.count, 1);
    // A frame key below which the wreck hangs ends it too; other frames
    // leave it alone.
    EffectsForgetOwner(frame);
    EXPECT_EQ(Kind(31)->live.count, 1);
    EffectsForgetOwner(VpClumpGetFrame(other));
    EXPECT_EQ(Kind(31)->live.count, 0);
    EXPECT_EQ(Kind(31)->Emit10(nullptr, nullptr, nullptr), 0);
}

TEST_F(Wrecks, TheVehiclesTableReachesTheWreckAndTheFlash)
{
    FillEffectHooks(Hooks());
    VpClump *car = MakeClump({{true, vpMATFXNONE}}, false);
    int32_t wrecked = 1;
    EffectParticleEmit10(car, nullptr, 31, &wrecked);
    ASSERT_EQ(Kind(31)->live.count, 1);
    // The record keeps the pointer itself, not the value behind it, so the word must outlive the
    // wreck. That is also how setting it to 0 later reaches the record.
    EXPECT_EQ(Kind(31)->live.data[0]->ownerFlag, &wrecked);
    const float at[3] = {0, 5, 10};
    EffectParticleEmit13(at, 23);
    EXPECT_EQ(Kind(23)->live.count, 1);
    EffectParticleEmit13(at, 31);
    EXPECT_EQ(Kind(31)->live.count, 2) << "a point wreck";
    // The owner's word going to 0 ends the wreck at the next update.
    wrecked = 0;
    ParticleUpdateAll(&scene, 0.01f);
    // The wreck left is the point wreck, which was made without an owner word.
    EXPECT_EQ(Kind(31)->live.count, 1);
    ResetVehicleEffects();
}

// The blast makes the building itself a wreck and queues sixteen records in eight pairs, one low
// and one 5 units higher. Each pair waits 0.5 s longer than the one before and lies on the other
// side of the base point.
TEST_F(Wrecks, ABuildingBlastZigZagsSixteenDelayedWrecksWithGlassAlongItsFront)
{
    Catcher *points = nullptr;
    VpClump *building = MakeClump({{true, vpMATFXNONE}}, false);
    Place(VpClumpGetFrame(building), {10, 0, 20});
    ASSERT_EQ(ParticleEmit11(building, 37), 1);
    EXPECT_TRUE(Logged("BUILDING OFFSETS**"));
    ASSERT_EQ(Kind(31)->live.count, 1) << "the building is a wreck";
    EXPECT_EQ(Kind(31)->live.data[0]->clump, building);
    EXPECT_EQ(Kind(13)->live.count, 16 * 64) << "sixteen glass bursts of 64 shards";
    Particle *blast = Kind(37);
    ASSERT_EQ(blast->live.count, 16);
    // Identity axes: right x, up y, at z; the base point is one unit along at.
    const float sides[8] = {2, -5, 4, -7, 6, -9, 8, -11};
    for (int k = 0; k < 8; ++k)
    {
        const ParticleRecord *low = blast->live.data[2 * k], *high = blast->live.data[2 * k + 1];
        EXPECT_NEAR(low->position.x, 10.0f + sides[k], 0.5f) << k;
        EXPECT_NEAR(low->position.y, 0.0f, 0.5f) << k;
        EXPECT_FLOAT_EQ(low->position.z, 21.0f) << k;
        EXPECT_NEAR(high->position.x, 10.0f + sides[k], 0.5f) << k;
        EXPECT_NEAR(high->position.y, 5.0f, 0.5f) << k;
        // A record's life is its delay here: 0.3 s for the first pair, 0.3 + 0.5 * 7 = 3.8 s for
        // the last.
        EXPECT_FLOAT_EQ(low->life, 0.3f + 0.5f * float(k)) << k;
        EXPECT_FLOAT_EQ(high->life, low->life) << k;
    }
    // The delayed records become point wrecks of kind 31.
    points = Catch(31);
    // 300 updates are 5 s, past the last delay of 3.8 s. The building's own wreck went with the
    // replaced kind, so the points caught come from the blast records.
    for (int frame = 0; frame < 300; ++frame)
        ParticleUpdateAll(&scene, 1.0f / 60.0f);
    ASSERT_EQ(points->points.size(), 16u);
    EXPECT_EQ(blast->live.count, 0);
    // The last pair, due after 3.8 * 60 = 228 updates of the catcher; the first is due after 18.
    // One update of slack covers rounding in the countdown.
    for (size_t i : {size_t(14), size_t(15)})
        EXPECT_NEAR(points->pointUpdates[i], 3.8f * 60.0f, 1.0f) << i;
    EXPECT_NEAR(points->pointUpdates[0], 0.3f * 60.0f, 1.0f);
    EXPECT_EQ(blast->Emit11(nullptr), 0);
}
} // namespace
