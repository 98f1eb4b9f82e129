// The box trailer built from the generated folder on the generated town,
// next to the generated tractor: its creation and clean destruction, the
// hitching and its refusals, the brake and tipping rules of its step and
// update, the three contact callbacks and the cargo damage they feed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/Semi.h"
#include "framework/Actor.h"
#include "objects/vehicles/Trailer.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit_internal.h"
#include "tests/game/vehicles/contact_recorders.h"
#include "tests/tools/generated_level_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using qvdatatest::Sample;

// A world object that counts its hits.
class GeneratedTrailer : public qvdatatest::GeneratedLevel
{
  protected:
    // The base set-up runs first, since the paths here are taken from its sample data. `level`
    // ends in a backslash because the tests append folder and file names straight onto it.
    // `CarTrackFolder` lives outside the fixture, so TearDown has to empty it again.
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        level = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        truck = Sample().Path(qvdata::kTractorFolder);
        box = Sample().Path(qvdata::kTrailerFolder);
        std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
        ASSERT_EQ(scene.Create(level.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
    }
    // The current view goes first: a test may have set one that lived on its own stack and is gone
    // by now. Trailer and tractor were both built on `scene`, so they are deleted while it still
    // exists.
    void TearDown() override
    {
        SetCurrentView(nullptr);
        delete trailer;
        trailer = nullptr;
        delete semi;
        semi = nullptr;
        scene.Destroy();
        CarTrackFolder[0] = 0;
        // With an error code `remove_all` does not throw, and a folder listed twice in `made` is
        // simply not there the second time.
        std::error_code ec;
        for (const std::string &f : made)
            std::filesystem::remove_all(f, ec);
        GeneratedLevel::TearDown();
    }
    // The trailer point: 8 straight behind the tractor's start.
    VnMatrix TrailerPoint() const
    {
        // The matrix is copied out before the clump that holds it is destroyed. If the clump does
        // not load, the point is the identity, which is the world's origin.
        VpClump *c = LoadClumpFile((level + "Objects\\Cars\\TrailerPoint0.dff").c_str());
        VnMatrix m;
        VnMatrixSetIdentity(&m);
        if (c)
        {
            m = *VnFrameGetMatrix(VpClumpGetFrame(c));
            VpClumpDestroy(c);
        }
        return m;
    }
    // The fixture owns the new trailer and overwrites the old pointer without deleting it, so a
    // test that builds a second one must delete the first. The trailer is returned even when
    // Create fails; callers check `result` or the wheel count.
    TRAILER *MakeTrailer(const std::string &folder, int32_t *result = nullptr, const VnMatrix *at = nullptr)
    {
        const VnMatrix m = at ? *at : TrailerPoint();
        trailer = new TRAILER(&scene);
        const int32_t r = trailer->Create(folder.c_str(), &m, 0);
        if (result)
            *result = r;
        return trailer;
    }
    // The tractor starts from the level's own data and takes no matrix. A failed Create is
    // reported with the log but does not stop the test, because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    SEMI *MakeSemi()
    {
        semi = new SEMI(&scene);
        EXPECT_EQ(semi->Create(level.c_str(), truck.c_str(), 1, 0, nullptr), 1) << ReadLog();
        return semi;
    }
    // A copy of the box trailer's folder under another name, its model
    // changed by `edit` (and no data file when `withDat` is false).
    std::string CopyTrailer(const std::string &leaf, bool withDat, void (*edit)(VpClump *) = nullptr)
    {
        const std::string dir = root + "Copies/" + leaf;
        // The parent folder is noted before anything is written, so TearDown clears it even if a
        // later step here fails.
        made.push_back(root + "Copies");
        std::filesystem::create_directories(dir);
        VpClump *c = LoadClumpFile((box + "\\Trailer.dff").c_str());
        EXPECT_NE(c, nullptr);
        if (!c)
            return dir;
        // The edit works on the clump in memory, which is then written out under the new name; the
        // sample's own Trailer.dff stays as it was for the other tests.
        if (edit)
            edit(c);
        const qvdata::Bytes bytes = qvdata::ClumpBytes(c);
        VpClumpDestroy(c);
        FILE *f = std::fopen((dir + "/Trailer.dff").c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // Without options `copy_file` throws when the target exists, so a leaf name can be used
        // only once per test when the data file is wanted.
        if (withDat)
            std::filesystem::copy_file(box + "/Trailer.dat", dir + "/Trailer.dat");
        return dir;
    }
    // One game frame: three physics steps of 0.01 and then the updates with 1/30, the tractor
    // before the trailer. Either vehicle may be absent. The physics gets 0.03 a frame, so 30
    // frames are 0.9 seconds of stepping.
    void Frame()
    {
        for (int i = 0; i < 3; ++i)
            scene.Step(0.01f);
        if (semi)
            semi->Update(1.0f / 30.0f);
        if (trailer)
            trailer->Update(1.0f / 30.0f);
    }
    // `level`, `truck` and `box` are folder paths; `made` lists what TearDown removes from disk.
    std::string level, truck, box;
    std::vector<std::string> made;
    SCENE scene;
    // Both pointers are owned here and deleted by TearDown, so a test that deletes one itself must
    // also set it to null.
    SEMI *semi = nullptr;
    TRAILER *trailer = nullptr;
};

// `data` must point to a vector of atomic pointers; the cast has no check.
VpAtomic *CollectAtomic(VpAtomic *a, void *data)
{
    static_cast<std::vector<VpAtomic *> *>(data)->push_back(a);
    return a;
}
// The result is a snapshot, so a caller can remove atomics from the clump or add some while it
// walks the vector.
std::vector<VpAtomic *> Atomics(VpClump *c)
{
    std::vector<VpAtomic *> all;
    VpClumpForAllAtomics(c, CollectAtomic, &all);
    return all;
}

TEST_F(GeneratedTrailer, CreateBuildsSixWheelsTheChassisAndTheHitchOnTheGroundAtItsPoint)
{
    int32_t ok = 0;
    MakeTrailer(box, &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(trailer->GetType(), TRAILER::GetStaticType());
    EXPECT_EQ(trailer->typeCode, 33);
    EXPECT_EQ(trailer->WheelCount, 6);
    EXPECT_FALSE(Logged("Invalid Wheel Atomic"));
    for (const char *line : {"Hitch O5.50 H-0.30", "Trailer Built", "SUSP_BASE 1.300000", "Wheel karma Done"})
        EXPECT_TRUE(Logged(line)) << line << ReadLog();
    EXPECT_NEAR(trailer->HalfHeight, qvdata::kTrailerOriginY, 0.01f);
    // The chassis comes first and the stand is element 1. The hitching test relies on the same
    // order when the stand is taken away and put back.
    EXPECT_EQ(McdAggregateGetElementCount(trailer->geometry), 2);
    EXPECT_EQ(McdAggregateGetElement(trailer->geometry, 1), trailer->StandBox);
    // With the data file the stand's height follows from the model's origin; without it the next
    // test finds a fixed -0.8.
    EXPECT_NEAR(trailer->StandTransform[3][1], -0.5f * qvdata::kTrailerOriginY, 1e-4f);
    EXPECT_NEAR(trailer->WheelMass, 30.0f, 1e-4f);
    const VnMatrix p = TrailerPoint();
    // This is a pointer to the frame's matrix and not a copy, which is why the position is saved
    // as plain numbers before the frames run.
    const VnMatrix *m = VnFrameGetMatrix(trailer->frame);
    EXPECT_NEAR(m->pos.x, p.pos.x, 1e-3f);
    EXPECT_NEAR(m->pos.y, qvdata::GroundHeight(p.pos.x, p.pos.z) + trailer->HalfHeight, 0.05f);
    // It stands: a second on its stand and parking brake moves it little.
    const float before[3] = {m->pos.x, m->pos.y, m->pos.z};
    // The height gets the wider tolerance, 0.3 against 0.1, which leaves room for the suspension
    // to settle; sideways the trailer must hold its place.
    for (int f = 0; f < 30; ++f)
        Frame();
    m = VnFrameGetMatrix(trailer->frame);
    EXPECT_NEAR(m->pos.x, before[0], 0.1f);
    EXPECT_NEAR(m->pos.y, before[1], 0.3f);
    EXPECT_NEAR(m->pos.z, before[2], 0.1f);
    EXPECT_FALSE(Logged("KARMA::")) << ReadLog();
}

TEST_F(GeneratedTrailer, WithoutADataFileTheHitchComesFromTHitchAndTheStandAndBoxFromTheDefaults)
{
    int32_t ok = 0;
    MakeTrailer(CopyTrailer("Plain", false), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_NEAR(trailer->HitchOffset, qvdata::kTrailerHitchZ, 1e-4f);
    // The hitch height is measured from the chassis origin and not from the ground, hence the
    // subtraction.
    EXPECT_NEAR(trailer->HitchHeight, qvdata::kHitchHeight - qvdata::kTrailerOriginY, 1e-4f);
    EXPECT_NEAR(trailer->StandTransform[3][1], -0.8f, 1e-5f);
    // The default stand sits halfway between the chassis origin and the hitch.
    EXPECT_NEAR(trailer->StandTransform[3][2], 0.5f * trailer->HitchOffset, 1e-5f);
    EXPECT_EQ(trailer->ChassisBoxTransform[3][0], 0.0f);
    EXPECT_NEAR(trailer->ChassisBoxTransform[3][1], 1.6f, 1e-6f);
    EXPECT_EQ(trailer->ChassisBoxTransform[3][2], 0.0f);
    // The box is the main body's size.
    EXPECT_NEAR(trailer->dims[0], 2.6f, 0.01f);
    EXPECT_NEAR(trailer->dims[1], 2.2f, 0.01f);
}

TEST_F(GeneratedTrailer, OneTyreFailsCreateAndDestroyTwiceOnlyClearsTheClump)
{
    // Five of the six tyres are taken out by name. The loop runs over the snapshot, so removing an
    // atomic from the clump does not disturb it, and the atomic is detached before it is
    // destroyed.
    const std::string one = CopyTrailer("OneTyre", true, [](VpClump *c) {
        for (VpAtomic *a : Atomics(c))
        {
            for (const char *n : {"TTireRA", "TTireLB", "TTireRB", "TTireLC", "TTireRC"})
                if (FindAtomicByName(c, n) == a)
                {
                    VpClumpRemoveAtomic(c, a);
                    VpAtomicDestroy(a);
                }
        }
    });
    // Starts at the opposite of the expected result, so the check below depends on the value
    // Create returned.
    int32_t ok = 1;
    MakeTrailer(one, &ok);
    EXPECT_EQ(ok, 0);
    // The wheel indices start at 0: wheel 0 was built and Create gave up at wheel 1. Destroy
    // therefore meets a trailer that is only partly built.
    EXPECT_EQ(trailer->WheelCount, 1);
    EXPECT_TRUE(Logged("ERROR: Invalid Wheel Atomic 1"));
    EXPECT_EQ(trailer->Destroy(), 1);
    EXPECT_EQ(trailer->clump, nullptr);
    for (WHEEL *w : trailer->Wheels)
        EXPECT_EQ(w, nullptr);
    // A second Destroy reports success as well and finds nothing left to release.
    EXPECT_EQ(trailer->Destroy(), 1);
    EXPECT_EQ(trailer->clump, nullptr);
}

TEST_F(GeneratedTrailer, DestroyReleasesEveryBodySoTheWorldStepsOnWithoutIt)
{
    ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    // A few steps first, so that the world has already worked with these bodies when they are
    // taken out of it.
    for (int i = 0; i < 10; ++i)
        scene.Step(0.01f);
    EXPECT_EQ(trailer->Destroy(), 1);
    EXPECT_EQ(trailer->body, nullptr);
    EXPECT_EQ(trailer->model, nullptr);
    // Under ASan: no callback reaches a freed wheel record.
    for (int i = 0; i < 100; ++i)
        scene.Step(0.01f);
    // The destructor runs on a trailer that is already destroyed, and the null keeps TearDown from
    // deleting it again.
    delete trailer;
    trailer = nullptr;
}

TEST_F(GeneratedTrailer, TheSpecialNamesAreTestedOnTheFoldersLastComponentOnly)
{
    char leaf[64];
    struct Case
    {
        const char *path, *leaf;
    } cases[] = {{"C:\\Game\\Beer\\Models\\Trailers\\BoxTrailer", "BoxTrailer"},
                 {"/data/Beer/Trailers/Flat2/", "Flat2"},
                 {"Produce3", "Produce3"},
                 {"", ""}};
    // The rows cover a backslash path with "Beer" higher up, a forward-slash path with a trailing
    // separator, a bare name and an empty path, which gives an empty leaf.
    for (const Case &c : cases)
    {
        TRAILER::FolderLeaf(c.path, leaf, sizeof leaf);
        EXPECT_STREQ(leaf, c.leaf) << c.path;
    }
    // An installation under ".../Beer/" is not a beer trailer: no door actor.
    const std::string under = root + "Beer/Trailers";
    made.push_back(root + "Beer");
    std::filesystem::create_directories(under + "/BoxTrailer");
    std::filesystem::copy(box, under + "/BoxTrailer", std::filesystem::copy_options::recursive);
    int32_t ok = 0;
    MakeTrailer(under + "/BoxTrailer", &ok);
    EXPECT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(trailer->Actor, nullptr);
}

TEST_F(GeneratedTrailer, Produce3FillsEverySlotFromAtomic18AndShowRehidesOnlyTheFirstTen)
{
    // Slot i takes atomic i + 18. The slots run from 0 to 21, so the last one needs atomic 39 and
    // the model must have at least forty.
    const std::string produce = CopyTrailer("Produce3", true, [](VpClump *c) {
        // Forty atomics: clones of the hitch block on frames of their own.
        VpAtomic *model = FindAtomicByName(c, "THitch");
        VnFrame *root = VpClumpGetFrame(c);
        // The atomics are counted anew on each pass, so the loop ends at forty however many the
        // model began with.
        while (Atomics(c).size() < 40)
        {
            VpAtomic *a = VpAtomicClone(model);
            VnFrame *f = VnFrameCreate();
            VnFrameAddChild(root, f);
            VpAtomicSetFrame(a, f);
            VpClumpAddAtomic(c, a);
        }
    });
    int32_t ok = 0;
    MakeTrailer(produce, &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    const std::vector<VpAtomic *> all = Atomics(trailer->clump);
    ASSERT_GE(all.size(), 40u);
    for (int i = 0; i < kTrailerCargoSlots; ++i)
        EXPECT_EQ(trailer->CargoAtomics[i], all[size_t(i) + 18]) << i;
    // Every slot is marked as gone, yet only the first ten follow their mark in Show: slot 9 gets
    // flags 0 while slot 10 keeps its 5.
    for (uint32_t &v : trailer->CargoVisible)
        v = 0;
    trailer->Show();
    EXPECT_EQ(VpAtomicGetFlags(trailer->CargoAtomics[9]), 0);
    EXPECT_EQ(VpAtomicGetFlags(trailer->CargoAtomics[10]), 5);
    // ResetAt shows 0 to 9 again, not 10 to 21, and puts the chassis exactly at the matrix.
    VnMatrix at = TrailerPoint();
    // Three units above the point, so a reset that dropped the trailer to the ground would miss
    // the height checked below.
    at.pos.y += 3.0f;
    EXPECT_EQ(trailer->ResetAt(-1, 0, &at), 1);
    EXPECT_EQ(trailer->CargoVisible[9], 1u);
    EXPECT_EQ(trailer->CargoVisible[10], 0u);
    EXPECT_EQ(VpAtomicGetFlags(trailer->CargoAtomics[9]), 5);
    MeVector3 p;
    MdtBodyGetPosition(trailer->body, p);
    EXPECT_NEAR(p[1], at.pos.y, 1e-4f);
    EXPECT_NEAR(p[0], at.pos.x, 1e-4f);
}

TEST_F(GeneratedTrailer, TheFlatbedCarriesItsFootingPipeAndCableInSlotsOneThreeAndFour)
{
    int32_t ok = 0;
    MakeTrailer(Sample().Path(qvdata::kFlatFolder), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    EXPECT_EQ(trailer->WheelCount, 6);
    EXPECT_NEAR(trailer->HalfHeight, qvdata::kFlatOriginY, 0.01f);
    // Slots with no cargo must be null, and slot 2 between the footing and the pipe is one of
    // them, so code that walks the slots cannot stop at the first gap.
    for (int i = 0; i < kTrailerCargoSlots; ++i)
    {
        const char *expected = i == 1 ? "PFooting" : i == 3 ? "PPipe" : i == 4 ? "PCable" : nullptr;
        if (expected)
            EXPECT_EQ(trailer->CargoAtomics[i], FindAtomicByName(trailer->clump, expected)) << i;
        else
            EXPECT_EQ(trailer->CargoAtomics[i], nullptr) << i;
    }
    // If the model had no such atomic, the search and the slot would both be null and the
    // comparison above would still pass. This check rules that out for the pipe.
    EXPECT_NE(trailer->CargoAtomics[3], nullptr);
    // Delivered cargo stays hidden when the trailer is shown again.
    trailer->CargoVisible[3] = 0;
    trailer->Show();
    EXPECT_EQ(VpAtomicGetFlags(trailer->CargoAtomics[3]), 0);
    EXPECT_EQ(VpAtomicGetFlags(trailer->CargoAtomics[4]), 5);
}

TEST_F(GeneratedTrailer, TheBeerTrailersDoorsAreAnActorThatLeavesTheWheelsToTheirBodies)
{
    int32_t ok = 0;
    MakeTrailer(Sample().Path(qvdata::kBeerFolder), &ok);
    ASSERT_EQ(ok, 1) << ReadLog();
    ASSERT_NE(trailer->Actor, nullptr);
    // The doors are its hierarchy's nodes, playing Trailer.anm.
    EXPECT_NE(trailer->Actor->hierarchy, nullptr);
    EXPECT_NE(trailer->Actor->currentAnim, nullptr);
    EXPECT_EQ(trailer->WheelCount, 6);
    VpAtomic *door = FindAtomicByName(trailer->clump, "TDoorL");
    ASSERT_NE(door, nullptr);
    // Fifteen frames give the actor time to move the nodes of its hierarchy, so a door that swings
    // or a wheel that is dragged along would show up.
    for (int f = 0; f < 15; ++f)
        Frame();
    // Held on its first frame the door is shut.
    EXPECT_NEAR(VnFrameGetMatrix(VpAtomicGetFrame(door))->right.x, 1.0f, 1e-3f);
    // Each wheel's frame must still sit where its physics body is. If the animation also wrote the
    // wheel nodes, the drawn wheels would part from the simulated ones.
    for (int i = 0; i < trailer->WheelCount; ++i)
    {
        MeVector3 p;
        MdtBodyGetPosition(trailer->Wheels[i]->Body, p);
        const VnV3d &w = VnFrameGetMatrix(trailer->Wheels[i]->Frame)->pos;
        EXPECT_NEAR(w.x, p[0], 1e-3f) << i;
        EXPECT_NEAR(w.y, p[1], 1e-3f) << i;
    }
    // A null matrix is accepted too; the Produce3 test passes one of its own.
    EXPECT_EQ(trailer->ResetAt(-1, 0, nullptr), 1);
    EXPECT_FALSE(Logged("Could not create")) << ReadLog();
}

TEST_F(GeneratedTrailer, HitchingReachesTwoExactlyAndRefusesSecondsAndNulls)
{
    ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    float h[3];
    trailer->HitchPoint(h);
    // The limit is inclusive: a distance of 2.0 still counts as near and 2.001 does not. Both
    // points are moved along x only, so the offset is the whole distance.
    const float at2[3] = {h[0] + 2.0f, h[1], h[2]}, at2001[3] = {h[0] + 2.001f, h[1], h[2]};
    EXPECT_EQ(trailer->IsNearHitch(at2), 1);
    EXPECT_EQ(trailer->IsNearHitch(at2001), 0);
    // A null tractor is refused and leaves the trailer unhitched, while Unhitch on an unhitched
    // trailer counts as success.
    EXPECT_EQ(trailer->Hitch(nullptr, 0), 0);
    EXPECT_EQ(trailer->Tractor, nullptr);
    EXPECT_EQ(trailer->Unhitch(), 1);

    MakeSemi();
    ASSERT_EQ(trailer->Hitch(semi, 0), 1) << ReadLog();
    EXPECT_EQ(semi->Trailer, trailer);
    EXPECT_EQ(semi->Hitched, 1u);
    EXPECT_TRUE(MdtConstraintIsEnabled(semi->HitchJoint));
    EXPECT_EQ(MdtConfigurableJointGetLockMask(semi->HitchJoint), 0x706u);
    // Hitching takes the stand out of the collision geometry, leaving just the chassis; Unhitch
    // below puts it back as element 1.
    EXPECT_EQ(McdAggregateGetElementCount(trailer->geometry), 1);
    EXPECT_FLOAT_EQ(trailer->HitchTimer, 2.0f);
    // Under the tractor's hitch, on the ground.
    const VnV3d H = VnFrameGetWorldMatrix(semi->HitchFrame)->pos;
    // The two hitch points are compared in x and z only, because the trailer's height comes from
    // the ground under it, as the next check shows.
    trailer->HitchPoint(h);
    EXPECT_NEAR(h[0], H.x, 1e-3f);
    EXPECT_NEAR(h[2], H.z, 1e-3f);
    const VnMatrix *F = VnFrameGetMatrix(trailer->frame);
    EXPECT_NEAR(F->pos.y, qvdata::GroundHeight(F->pos.x, F->pos.z) + trailer->HalfHeight, 0.05f);
    // A second Hitch changes nothing.
    const float y = F->pos.y;
    // The call still returns 1, and the different second argument has no effect on a trailer that
    // is already hitched.
    EXPECT_EQ(trailer->Hitch(semi, 1), 1);
    EXPECT_EQ(VnFrameGetMatrix(trailer->frame)->pos.y, y);
    // A second trailer may not take the hitched tractor's joint.
    TRAILER other(&scene);
    VnMatrix far = TrailerPoint();
    far.pos.x += 30.0f;
    ASSERT_EQ(other.Create(box.c_str(), &far, 0), 1);
    EXPECT_EQ(other.Hitch(semi, 0), 0);
    EXPECT_TRUE(Logged("Hitch refused"));
    EXPECT_EQ(semi->Trailer, trailer);
    EXPECT_EQ(other.Tractor, nullptr);

    EXPECT_EQ(trailer->Unhitch(), 1);
    EXPECT_EQ(McdAggregateGetElementCount(trailer->geometry), 2);
    EXPECT_EQ(McdAggregateGetElement(trailer->geometry, 1), trailer->StandBox);
    // The joint is disabled and not destroyed: it belongs to the tractor and serves again at the
    // next hitching.
    EXPECT_FALSE(MdtConstraintIsEnabled(semi->HitchJoint));
    EXPECT_EQ(semi->Trailer, nullptr);
    EXPECT_EQ(semi->Hitched, 0u);
    EXPECT_EQ(trailer->Tractor, nullptr);
}

TEST_F(GeneratedTrailer, ResetMotionLeavesTheChassisAndSeatsTheWheelsUnderItAtRest)
{
    ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    MdtBodySetLinearVelocity(trailer->body, 1.0f, 2.0f, 3.0f);
    WHEEL *w = trailer->Wheels[4];
    // One wheel is thrown far below the world, so the test fails unless ResetMotion really moves
    // it back.
    MdtBodySetPosition(w->Body, 0.0f, -50.0f, 0.0f);
    MeVector3 before, after, p;
    MdtBodyGetPosition(trailer->body, before);
    trailer->ResetMotion(0);
    MdtBodyGetPosition(trailer->body, after);
    // The comparison is exact, because the chassis must not be moved at all, not even by a
    // rounding step.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(after[k], before[k]) << k;
    MeVector3 v;
    MdtBodyGetLinearVelocity(trailer->body, v);
    EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0.0f);
    MdtBodyGetPosition(w->Body, p);
    MeVector3 rest;
    // Null as the source stands for world space, so `rest` is the wheel's position as seen from
    // the chassis, the space in which `RestPosition` is kept.
    MdtConvertPositionVector(nullptr, p, trailer->body, rest);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rest[k], w->RestPosition[k], 1e-3f) << k;
}

TEST_F(GeneratedTrailer, EachDestructorUnhitchesFirst)
{
    ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    MakeSemi();
    ASSERT_EQ(trailer->Hitch(semi, 0), 1);
    // The trailer goes first here and the tractor first further down, since each side holds a
    // pointer to the other. The steps after each deletion would run into a joint still tied to a
    // body that is gone.
    delete trailer;
    trailer = nullptr;
    EXPECT_EQ(semi->Trailer, nullptr);
    EXPECT_EQ(semi->Hitched, 0u);
    for (int i = 0; i < 20; ++i)
        scene.Step(0.01f);
    // The same tractor takes a new trailer, which shows that the first deletion left its joint fit
    // for use.
    MakeTrailer(box);
    ASSERT_EQ(trailer->Hitch(semi, 0), 1);
    delete semi;
    semi = nullptr;
    EXPECT_EQ(trailer->Tractor, nullptr);
    EXPECT_EQ(trailer->Hitched, 0u);
    for (int i = 0; i < 20; ++i)
        scene.Step(0.01f);
}

TEST_F(GeneratedTrailer, StepClampsTheTravelAndBrakesByTheTractorsBits)
{
    ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    // o.y = 1.2 over the upper limit 1.0 goes to rest.y + 1.0; 0.7 stays.
    for (float oy : {1.2f, 0.7f})
    {
        // The wheel is put at its rest position plus the offset, in chassis space, and converted
        // to the world for the body. After one Step it is converted back: 1.2 comes out as 1.0,
        // and 0.7 is left alone.
        WHEEL *w = trailer->Wheels[0];
        const MeVector3 rest = {w->RestPosition[0], w->RestPosition[1] + oy, w->RestPosition[2]};
        MeVector3 world;
        MdtConvertPositionVector(trailer->body, rest, nullptr, world);
        MdtBodySetPosition(w->Body, world[0], world[1], world[2]);
        trailer->Step(0.01f);
        MeVector3 p, local;
        MdtBodyGetPosition(w->Body, p);
        MdtConvertPositionVector(nullptr, p, trailer->body, local);
        EXPECT_NEAR(local[1] - w->RestPosition[1], oy > 1.0f ? 1.0f : oy, 1e-4f) << oy;
    }
    // Unhitched: the parking brake.
    trailer->Step(0.01f);
    EXPECT_FLOAT_EQ(MdtCarWheelGetHingeMotorMaxForce(trailer->Wheels[3]->Joint), 1000.0f);
    MakeSemi();
    ASSERT_EQ(trailer->Hitch(semi, 0), 1);
    const float strength = semi->BrakeStrength;
    struct Case
    {
        // Rows: a stopped engine gives the parking force of 1000 whatever the rest says. The brake
        // bit gives strength times level times a half, so level 0.6 gives 0.3 of the strength. The
        // analog bit uses its own value the same way. The full flag with the brake bit alone gives
        // 0, but with both bits the analog value still counts: 0.3 gives 0.15 of the strength.
        uint32_t stopped, bits, full;
        float level, analog, force;
    } cases[] = {{1, 0, 0, 0.0f, 0.0f, 1000.0f},
                 {0, kMoveBrake, 0, 0.6f, 0.0f, strength * 0.6f * 0.5f},
                 {0, kMoveAnalogBrake, 0, 0.0f, 0.4f, strength * 0.4f * 0.5f},
                 {0, kMoveBrake, 1, 1.0f, 0.0f, 0.0f},
                 {0, kMoveBrake | kMoveAnalogBrake, 1, 1.0f, 0.3f, strength * 0.3f * 0.5f},
                 {0, 0, 0, 0.0f, 0.0f, 0.0f}};
    for (const Case &c : cases)
    {
        // The state is written straight into the tractor, since the trailer's Step reads it from
        // there; the tractor's own update would be free to change it and is not run.
        semi->Drivetrain->EngineStopped = c.stopped;
        semi->MoveBits = c.bits;
        semi->FullBrakeFlag = c.full;
        semi->BrakeLevel = c.level;
        semi->AnalogBrake = c.analog;
        trailer->Step(0.01f);
        for (int i = 0; i < trailer->WheelCount; ++i)
            EXPECT_NEAR(MdtCarWheelGetHingeMotorMaxForce(trailer->Wheels[i]->Joint), c.force, 1e-3f)
                << "bits " << c.bits << " full " << c.full << " wheel " << i;
    }
}

TEST_F(GeneratedTrailer, TheFramesTippingRulesAddPerFrameOnlyWhileHitched)
{
    struct Case
    {
        // Each row moves one argument away from 1. The second does not grow steadily worse: 0.3
        // adds 10.5 and 0.05 adds 10. For the third, 0.9 is still free, 0.8 adds 3 and 0.6 adds
        // the full 100.
        float a, u, r, adds;
    } cases[] = {{0.0f, 1.0f, 1.0f, 100.0f}, {1.0f, 0.3f, 1.0f, 10.5f}, {1.0f, 0.05f, 1.0f, 10.0f},
                 {1.0f, 1.0f, 0.6f, 100.0f}, {1.0f, 1.0f, 0.8f, 3.0f},  {1.0f, 1.0f, 0.9f, 0.0f}};
    for (const Case &c : cases)
        EXPECT_NEAR(TRAILER::TippingDamage(c.a, c.u, c.r), c.adds, 1e-4f) << c.a << " " << c.u << " " << c.r;

    // A trailer turned 90 degrees to the tractor: +100 in one frame.
    ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    MakeSemi();
    ASSERT_EQ(trailer->Hitch(semi, 1), 1);
    // The tractor faces +x along the track; the trailer +z.
    ASSERT_NEAR(VnFrameGetMatrix(semi->frame)->at.x, 1.0f, 1e-3f);
    // The identity orientation faces +z, at a right angle to the tractor's +x. The directions then
    // have a dot product of 0.
    MeMatrix3 r = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    MdtBodySetOrientation(trailer->body, r);
    // Only Update is called. A scene step in between would let the joint pull the trailer round
    // before the angle is judged.
    trailer->Update(1.0f / 30.0f);
    EXPECT_NEAR(trailer->CargoDamage, 100.0f, 1e-3f);
    EXPECT_FLOAT_EQ(trailer->HitchTimer, 2.0f - 1.0f / 30.0f);
    // Unhitched it never adds.
    trailer->Unhitch();
    // The trailer still stands at the same angle, so the unchanged total is due to the unhitching
    // alone.
    trailer->Update(1.0f / 30.0f);
    EXPECT_NEAR(trailer->CargoDamage, 100.0f, 1e-3f);
}

TEST_F(GeneratedTrailer, TheLampsShowReverseAndBrakeWhileHitched)
{
    ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    MakeSemi();
    ASSERT_EQ(trailer->Hitch(semi, 1), 1);
    // Gear and brake bits are set directly on the tractor; the trailer has no such inputs and
    // takes both from it on each Update.
    semi->Drivetrain->Gear = kGearReverse;
    semi->MoveBits = kMoveAnalogBrake;
    trailer->Update(1.0f / 30.0f);
    EXPECT_EQ(trailer->Coronas.reverse, 1);
    EXPECT_EQ(trailer->Coronas.brake, 1);
    semi->Drivetrain->Gear = kGearFirst;
    semi->MoveBits = 0;
    trailer->Update(1.0f / 30.0f);
    EXPECT_EQ(trailer->Reversing, 0);
    EXPECT_EQ(trailer->Braking, 0);
}

TEST(TrailerHeading, TheHeadingQuaternionUsesTheProgramsDegreeFactor)
{
    MeVector4 q;
    HeadingQuaternion(90.0f, q);
    // An exact right angle would give 0.70711 for both the cosine in q[0] and the sine in q[2].
    // The program's factor turns slightly further, and the tolerance of 0.00001 is tight enough to
    // tell the two apart.
    EXPECT_NEAR(q[0], 0.70634f, 1e-5f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_NEAR(q[2], 0.70787f, 1e-5f);
    EXPECT_EQ(q[3], 0.0f);
}

// The callbacks, on contacts built here against the trailer's own models.
class TrailerContacts : public GeneratedTrailer
{
  protected:
    // The base set-up has to come first, as the trailer is built on the scene it creates.
    void SetUp() override
    {
        GeneratedTrailer::SetUp();
        ASSERT_EQ(MakeTrailer(box)->WheelCount, 6) << ReadLog();
    }
    // Builds the solver's half of a contact. Depth is the separation with its sign turned, so a
    // separation of -0.01 means bodies that overlap by 0.01. Collision builds the other half, and
    // a test must give both the same normal and separation.
    MdtContact Contact(const float n[3], float separation)
    {
        MdtContact c = {};
        for (int k = 0; k < 3; ++k)
            c.geom.normal[k] = n[k];
        c.geom.depth = -separation;
        MdtContactParamsReset(&c.params);
        return c;
    }
    McdContact Collision(const float n[3], float separation)
    {
        McdContact c = {};
        for (int k = 0; k < 3; ++k)
            c.normal[k] = n[k];
        c.separation = separation;
        c.dims = 0x0100;
        c.triangle = c.triangleMaterial = -1;
        return c;
    }
};

TEST_F(TrailerContacts, SeparationAndSimilarNormalsAreDroppedByTheObjectAndWheelCallbacks)
{
    HitObject car(&scene, kObjectStaticCar);
    car.body = MdtBodyCreate(scene.physics.physicsWorld);
    // The callback is handed only models. It gets from a model to its body and from there, through
    // the user data, to the object that was hit.
    MdtBodySetUserData(car.body, &car);
    McdGeometryID g = McdBoxCreate(scene.physics.framework, 1, 1, 1);
    McdModelID m = McdModelCreate(g);
    McdModelSetBody(m, car.body);
    // `at45` has a dot product of about 0.707 with `up` and counts as similar; `side` has 0 and
    // counts as a contact of its own.
    const float up[3] = {0, 1, 0}, at45[3] = {0.70710678f, 0.70710678f, 0}, side[3] = {1, 0, 0};
    // The pair points at this array, so rewriting `first[1]` later changes what the callback sees
    // without building a new pair.
    McdContact first[2] = {Collision(up, -0.01f), Collision(at45, -0.01f)};
    McdModelPair pair = {trailer->model, m, first, 2};
    MdtContact d0 = Contact(up, -0.01f), d1 = Contact(at45, -0.01f);
    McdContact far = Collision(up, 0.011f);
    MdtContact dfar = Contact(up, 0.011f);

    EXPECT_EQ(TRAILER::ObjectContact(&pair, &far, &dfar), 0);
    EXPECT_EQ(TRAILER::ObjectContact(&pair, &first[0], &d0), 1);
    EXPECT_EQ(TRAILER::ObjectContact(&pair, &first[1], &d1), 0);
    first[1] = Collision(side, -0.01f);
    MdtContact d2 = Contact(side, -0.01f);
    EXPECT_EQ(TRAILER::ObjectContact(&pair, &first[1], &d2), 1);

    WHEEL *w = trailer->Wheels[0];
    McdModelPair wheelPair = {w->Model, nullptr, first, 2};
    // Back to the 45 degree normal, since the part before left the sideways one in the shared
    // array.
    first[1] = Collision(at45, -0.01f);
    EXPECT_EQ(TRAILER::WheelContact(&wheelPair, &far, &dfar), 0);
    EXPECT_EQ(TRAILER::WheelContact(&wheelPair, &first[0], &d0), 1);
    EXPECT_EQ(TRAILER::WheelContact(&wheelPair, &first[1], &d1), 0);
    EXPECT_EQ(w->Grounded, 1u);
    // The ground callback keeps what the others drop.
    McdModelPair groundPair = {trailer->model, nullptr, first, 2};
    EXPECT_EQ(TRAILER::GroundContact(&groundPair, &far, &dfar), 1);
    EXPECT_FLOAT_EQ(dfar.params.friction[0], 100.0f);
    EXPECT_FLOAT_EQ(dfar.params.slip[1], 1.1f);

    // The model goes before the geometry and the body it uses. The pointer is cleared because
    // `car` outlives the body and its destructor still runs at the end of the test.
    McdModelDestroy(m);
    McdGeometryDestroy(g);
    MdtBodyDestroy(car.body);
    car.body = nullptr;
}

TEST_F(TrailerContacts, HitsNotifyOncePerFrameAndTheModeChargesAllButTheBlocker)
{
    PenaltyView view;
    SetCurrentView(&view);
    const float up[3] = {0, 1, 0};
    struct Case
    {
        // The amount is what the object is told; the penalty is what the view is told, and the two
        // are separate. The blocker is notified but not charged, the delivery object is charged
        // but not notified.
        int32_t code;
        float amount; // 0: no notification
        bool penalty;
    } cases[] = {{kObjectStaticCar, 10.0f, true},
                 {kObjectMobileBlocker, 10.0f, false},
                 {kObjectUrbanCar, 5.0f, true},
                 {kObjectPoint, 10.0f, true},
                 {kObjectDelivery, 0.0f, true}};
    for (const Case &c : cases)
    {
        HitObject hit(&scene, c.code);
        hit.body = MdtBodyCreate(scene.physics.physicsWorld);
        MdtBodySetUserData(hit.body, &hit);
        McdGeometryID g = McdBoxCreate(scene.physics.framework, 1, 1, 1);
        McdModelID m = McdModelCreate(g);
        McdModelSetBody(m, hit.body);
        McdContact cc[1] = {Collision(up, -0.01f)};
        // The trailer is the second model here and the first in the test before, so the callback
        // has to find it on either side.
        McdModelPair pair = {m, trailer->model, cc, 1};
        MdtContact d = Contact(up, -0.01f);
        view.penalised.clear();
        // Cleared by hand because no frame runs between the cases. With the mark left from the
        // previous row, the object would not be notified.
        trailer->HitThisFrame = 0;
        EXPECT_EQ(TRAILER::ObjectContact(&pair, &cc[0], &d), 1);
        EXPECT_EQ(TRAILER::ObjectContact(&pair, &cc[0], &d), 1);
        if (c.amount > 0.0f)
        {
            ASSERT_EQ(hit.hits.size(), 1u) << c.code;
            EXPECT_EQ(hit.hits[0], c.amount) << c.code;
            EXPECT_EQ(hit.by, trailer);
        }
        else
            EXPECT_TRUE(hit.hits.empty()) << c.code;
        // Both contacts are charged, although the object was notified once: the mark for the frame
        // limits the notification and not the penalty.
        EXPECT_EQ(view.penalised.size(), c.penalty ? 2u : 0u) << c.code;
        EXPECT_EQ(trailer->HitThisFrame, 1u);
        McdModelDestroy(m);
        McdGeometryDestroy(g);
        MdtBodyDestroy(hit.body);
        hit.body = nullptr;
    }
}

TEST_F(TrailerContacts, CargoDamageNeedsTwoMphAndCountsOnceAFrameWithinItsClamp)
{
    const float here[3] = {0, 0, 0};
    const float big[3] = {0, 1000.0f, 0}, small[3] = {0.3f, 0, 0};
    const float force[3] = {0, 10.0f, 0};
    trailer->AddCargoDamage(here, big);
    EXPECT_EQ(trailer->CargoDamage, 0.0f); // no tractor
    MakeSemi();
    ASSERT_EQ(trailer->Hitch(semi, 0), 1);
    // Damage is scaled by the time of the last Update, so 0.02 is the factor in every expected
    // value below.
    trailer->Update(0.02f); // the frame time
    struct Case
    {
        // Speed counts by its size, so -5 qualifies, and 2.0 itself is enough while 1.9 is not. A
        // force of 10 gives a rate of 0.5; the force of 1000 is held at 25 and the one of 0.3 is
        // raised to 0.05. The large force thus adds 25 times 0.02, or 0.5.
        float mph;
        const float *f;
        float adds;
    } cases[] = {{1.9f, big, 0.0f}, {2.0f, big, 25.0f * 0.02f}, {-5.0f, small, 0.05f * 0.02f}, {3.0f, force, 0.5f * 0.02f}};
    for (const Case &c : cases)
    {
        trailer->CargoDamage = 0.0f;
        trailer->CargoDamagedThisFrame = 0;
        semi->Drivetrain->MPH = c.mph;
        trailer->AddCargoDamage(here, c.f);
        trailer->AddCargoDamage(here, c.f); // the same frame
        EXPECT_NEAR(trailer->CargoDamage, c.adds, 1e-6f) << c.mph;
    }
    trailer->CargoDamage = 0.0f;
    trailer->CargoDamagedThisFrame = 0;
    // The speed is still 3 from the last row and the force is large, so only this flag can keep
    // the damage at zero.
    trailer->NoCargoDamage = 1;
    trailer->AddCargoDamage(here, big);
    EXPECT_EQ(trailer->CargoDamage, 0.0f);
}

TEST_F(TrailerContacts, UnhitchedWheelsGripThreeAndFiveOnAnySurfaceHitchedByTheSurface)
{
    const float up[3] = {0, 1, 0};
    WHEEL *w = trailer->Wheels[2];
    // Two different surfaces must give the same grip while the trailer stands alone, so the
    // surface's own friction plays no part.
    for (int32_t surface : {0, 3})
    {
        w->Surface = surface;
        McdContact cc[1] = {Collision(up, -0.01f)};
        McdModelPair pair = {w->Model, nullptr, cc, 1};
        MdtContact d = Contact(up, -0.01f);
        EXPECT_EQ(TRAILER::WheelContact(&pair, &cc[0], &d), 1);
        EXPECT_FLOAT_EQ(d.params.frictionCoefficient[0], 3.0f);
        EXPECT_FLOAT_EQ(d.params.frictionCoefficient[1], 5.0f);
        EXPECT_FLOAT_EQ(d.params.slip[0], 0.00001f);
    }
    MakeSemi();
    ASSERT_EQ(trailer->Hitch(semi, 0), 1);
    // The loop left the wheel on surface 3. The friction is then read from the scene's table, so
    // the test follows the level's data: half of it in the first direction, all of it in the
    // second.
    w->Surface = 0;
    McdContact cc[1] = {Collision(up, -0.01f)};
    McdModelPair pair = {w->Model, nullptr, cc, 1};
    MdtContact d = Contact(up, -0.01f);
    EXPECT_EQ(TRAILER::WheelContact(&pair, &cc[0], &d), 1);
    const float mu = scene.physics.surfaces[0].friction;
    EXPECT_FLOAT_EQ(d.params.frictionCoefficient[0], mu * 0.5f);
    EXPECT_FLOAT_EQ(d.params.frictionCoefficient[1], mu);
    EXPECT_FLOAT_EQ(d.params.slip[0], 0.001f);
    EXPECT_FLOAT_EQ(d.params.slip[1], 0.0001f);
}

TEST_F(GeneratedTrailer, ADataPathOverItsBufferFailsCreate)
{
    // Longer than the path buffer. Create must refuse it with a log line and not go on with a path
    // cut short.
    const std::string longFolder(1100, 'x');
    // Kept in the fixture, so TearDown also runs the destructor on a trailer whose Create failed
    // at the start.
    trailer = new TRAILER(&scene);
    const VnMatrix m = TrailerPoint();
    EXPECT_EQ(trailer->Create(longFolder.c_str(), &m, 0), 0);
    EXPECT_TRUE(Logged("ERROR::TRAILER:Create: the folder path is too long"));
}
} // namespace
