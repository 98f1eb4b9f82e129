// The mobile road blocker on the generated town, made from its generated
// points and the police car's model: when it slides, how far, only once,
// what hides its optional parts, its hit flag, parking out of view, Remove,
// and each failure of its creation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/MobileBlocker.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "tests/tools/generated_level_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
using qvdatatest::Sample;

// A stand-in mode whose player's vehicle is a bare frame the test moves.
struct TruckAt : CurrentModeView
{
    VnFrame *truck = nullptr;
    VnFrame *PlayerFrame() override { return truck; }
};

// Fixture for one blocker in a real scene. Tests drive it through two inputs, the truck's distance
// (TruckAway) and the camera's view (Look or Hide), and nothing changes in the blocker until the
// next Update reads them.
class GeneratedBlocker : public qvdatatest::GeneratedLevel
{
  protected:
    void SetUp() override
    {
        GeneratedLevel::SetUp();
        // The trailing backslash is needed because Point appends "Objects\CopBlockers\" straight
        // onto this path.
        level = Sample().Path(std::string("Data/Levels/") + qvdata::kLevelName) + "\\";
        ASSERT_EQ(scene.Create(level.c_str(), 1, 1, 0, 0, 0, nullptr, 1), 1);
        view.truck = VnFrameCreate();
        SetCurrentView(&view);
        // Each test starts with nothing in view, so one that needs the blocker shown has to call
        // Look after creating it.
        Hide();
    }
    void TearDown() override
    {
        // The view is detached first because it still holds the truck's frame destroyed below, and
        // the blocker goes before the scene it was constructed with.
        SetCurrentView(nullptr);
        delete blocker;
        blocker = nullptr;
        if (view.truck)
            VnFrameDestroy(view.truck);
        scene.Destroy();
        std::error_code ec;
        // Only tests that write files of their own set scratch. The error code overload keeps a
        // failed removal from throwing out of TearDown.
        if (!scratch.empty())
            std::filesystem::remove_all(scratch, ec);
        GeneratedLevel::TearDown();
    }
    std::string Point(const char *file) const { return level + "Objects\\CopBlockers\\" + file; }
    // Replaces any earlier blocker, so one test can try several creations in a row. A failed
    // blocker is kept, which lets the caller inspect what creation left in it. An empty target
    // stands for CopTarget.dff.
    int32_t Make(const std::string &point, const char *model = "\\Trucks\\Cop\\Car",
                 const std::string &target = "")
    {
        delete blocker;
        blocker = new MOBILEBLOCKER(&scene);
        const int32_t ok = blocker->CreatePhysical(point.c_str(), model,
                                                   (target.empty() ? Point("CopTarget.dff") : target).c_str());
        // The type code is set here rather than by CreatePhysical, and only on a blocker that was
        // really created.
        if (ok)
            blocker->typeCode = kObjectMobileBlocker;
        return ok;
    }
    void MakeGood()
    {
        ASSERT_EQ(Make(Point("CopPointB0.dff")), 1) << ReadLog();
    }
    // The camera looks at the blocker from 20 behind it along x; or sees nothing.
    void Look()
    {
        // Reads the blocker's frame, so it must follow a successful Make.
        const VnV3d p = VnFrameGetWorldMatrix(blocker->frame)->pos;
        // The rectangle is stored as high x, low x, high z, low z. A blocker at x = 100 gets 600
        // and -400.
        scene.viewRect[0] = p.x + 500.0f, scene.viewRect[1] = p.x - 500.0f;
        scene.viewRect[2] = p.z + 500.0f, scene.viewRect[3] = p.z - 500.0f;
        // Eye and direction go together: 20 back along x while looking along +x puts the blocker
        // straight ahead.
        scene.eyePoint[0] = p.x - 20.0f, scene.eyePoint[1] = p.y, scene.eyePoint[2] = p.z;
        scene.cameraAt[0] = 1.0f, scene.cameraAt[1] = 0.0f, scene.cameraAt[2] = 0.0f;
    }
    void Hide()
    {
        // A rectangle without any area leaves the blocker out of view. The eye and direction stay
        // as they were, so this alone decides it.
        scene.viewRect[0] = scene.viewRect[1] = scene.viewRect[2] = scene.viewRect[3] = 0.0f;
    }
    // The truck `d` from the blocker's start along x.
    void TruckAway(float d)
    {
        // Measured from spareMatrix, which keeps the start position, so the distance means the
        // same after the blocker has slid away.
        const float *s = &blocker->spareMatrix.pos.x;
        VnMatrix *m = VnFrameGetMatrix(view.truck);
        m->pos = {s[0] + d, s[1], s[2]};
        // The position was written straight into the matrix, so both the matrix and its frame have
        // to be told of the change.
        VnMatrixUpdate(m);
        VnFrameUpdateObjects(view.truck);
    }
    VnV3d Position() const { return VnFrameGetMatrix(blocker->frame)->pos; }
    // The point at the given share of the straight line from start to target: 0 is the start, 1
    // the target, and 0.8 between x = 10 and x = 20 gives 18.
    VnV3d Expected(float share) const
    {
        const VnV3d &s = blocker->spareMatrix.pos, &t = blocker->targetMatrix.pos;
        return {s.x + share * (t.x - s.x), s.y + share * (t.y - s.y), s.z + share * (t.z - s.z)};
    }
    // scratch is a folder the running test made, empty if there is none; TearDown deletes it with
    // its contents.
    std::string level, scratch;
    SCENE scene;
    TruckAt view;
    MOBILEBLOCKER *blocker = nullptr;
};

TEST_F(GeneratedBlocker, CreateStandsItAtItsStartDisabledAndOutOfTheWorld)
{
    MakeGood();
    EXPECT_EQ(blocker->GetType(), MOBILEBLOCKER::GetStaticType());
    EXPECT_EQ(blocker->GetType()->parent, OBJECT::GetStaticType());
    EXPECT_EQ(blocker->mass, 25.0f);
    EXPECT_EQ(blocker->shown, 0);
    EXPECT_EQ(blocker->bodyInSpace, 0);
    EXPECT_FALSE(MdtBodyIsEnabled(blocker->body));
    EXPECT_EQ(VpClumpGetWorld(blocker->clump), nullptr);
    for (const char *line : {"Point Target ", "Point Start ", "Created Physics", "Created Point Object"})
        EXPECT_TRUE(Logged(line)) << line << ReadLog();
    // slideVector is the offset to the end of the slide, which is 80 percent of the way, and not
    // to the target itself.
    const VnV3d e = Expected(0.8f);
    const VnV3d &s = blocker->spareMatrix.pos;
    EXPECT_FLOAT_EQ(s.x + blocker->slideVector[0], e.x);
    EXPECT_FLOAT_EQ(s.z + blocker->slideVector[2], e.z);
}

TEST_F(GeneratedBlocker, OutOfViewItDoesNotSlideAndItSlidesWhenFirstSeenWithTheTruckStillNear)
{
    MakeGood();
    // 20 is near enough to start a slide, so being out of view is what holds the blocker back
    // during these five updates.
    TruckAway(20.0f);
    for (int i = 0; i < 5; ++i)
        blocker->Update(0.1f);
    EXPECT_EQ(blocker->sliding, 0);
    EXPECT_EQ(blocker->shown, 0);
    // The truck too far when it comes into view: still standing.
    TruckAway(30.0f);
    Look();
    // The first update in view turns everything on together: the shown flag, the body in the
    // collision space and the clump in the world.
    blocker->Update(0.1f);
    EXPECT_EQ(blocker->shown, 1);
    EXPECT_EQ(blocker->bodyInSpace, 1);
    EXPECT_NE(VpClumpGetWorld(blocker->clump), nullptr);
    EXPECT_EQ(blocker->sliding, 0) << "30 is not within 30";
    TruckAway(29.9f);
    blocker->Update(0.1f);
    EXPECT_EQ(blocker->sliding, 1);
    // The update that starts the slide already spends its own time: 1.0 - 0.1 = 0.9.
    EXPECT_FLOAT_EQ(blocker->slideTimer, 0.9f);
}

TEST_F(GeneratedBlocker, ALongFrameEndsTheSlideAtTheNextUpdateExactlyEightyPercentOfTheWay)
{
    MakeGood();
    Look();
    TruckAway(10.0f);
    // One frame longer than the whole one-second slide. The timer stops at 0 instead of going to
    // -0.5, and the slide still counts as running until the next update.
    blocker->Update(1.5f);
    EXPECT_EQ(blocker->sliding, 1);
    EXPECT_EQ(blocker->slideTimer, 0.0f);
    blocker->Update(0.1f);
    EXPECT_EQ(blocker->sliding, 0);
    EXPECT_EQ(blocker->slideDone, 1);
    const VnV3d e = Expected(0.8f), p = Position();
    // The drawn frame and the physics body are moved separately, so both are compared with the end
    // point.
    MeVector3 b;
    MdtBodyGetPosition(blocker->body, b);
    EXPECT_NEAR(p.x, e.x, 1e-4f);
    EXPECT_NEAR(p.z, e.z, 1e-4f);
    EXPECT_NEAR(b[0], e.x, 1e-4f);
    EXPECT_NEAR(b[2], e.z, 1e-4f);
}

TEST_F(GeneratedBlocker, TheSlideTakesOneSecondAndOneUpdate)
{
    MakeGood();
    Look();
    TruckAway(10.0f);
    int updates = 0;
    // sliding is still 0 before the first Update, so the body has to run once before the condition
    // means anything. The cap of 50 ends the loop if the slide never does.
    do
    {
        blocker->Update(0.1f);
        ++updates;
    } while (blocker->sliding && updates < 50);
    // Ten updates of 0.1 use up the second, the first of them being the one that starts the slide;
    // the eleventh finds no time left and ends it.
    EXPECT_EQ(updates, 11);
    EXPECT_NEAR(Position().x, Expected(0.8f).x, 1e-3f);
    EXPECT_NEAR(Position().z, Expected(0.8f).z, 1e-3f);
}

TEST_F(GeneratedBlocker, AfterPostUpdateASecondApproachLeavesItStanding)
{
    MakeGood();
    Look();
    TruckAway(10.0f);
    // The long frame uses up the slide and the short one closes it, which sets slideDone.
    blocker->Update(2.0f);
    blocker->Update(0.1f);
    ASSERT_EQ(blocker->slideDone, 1);
    // PostUpdate puts the blocker back at its start. The truck then leaves the range of 30 and
    // returns to 5, which would start a slide on a fresh blocker.
    blocker->PostUpdate();
    EXPECT_NEAR(Position().x, blocker->spareMatrix.pos.x, 1e-5f);
    EXPECT_NEAR(Position().z, blocker->spareMatrix.pos.z, 1e-5f);
    TruckAway(40.0f);
    blocker->Update(0.1f);
    TruckAway(5.0f);
    for (int i = 0; i < 5; ++i)
        blocker->Update(0.1f);
    EXPECT_EQ(blocker->sliding, 0);
    // Looser than the check right after PostUpdate, because six more updates have run since.
    EXPECT_NEAR(Position().x, blocker->spareMatrix.pos.x, 0.05f);
    EXPECT_NEAR(Position().z, blocker->spareMatrix.pos.z, 0.05f);
}

TEST_F(GeneratedBlocker, OptionalPartsAreMatchedAsCaseSensitiveSubstringsOfTheFirstString)
{
    // The words differ in case among themselves: "C_Light" and "c_siren" are both hidden, while
    // "plate" and "mudflap" are not. An empty or null string hides nothing.
    struct Case
    {
        const char *first;
        bool hidden;
    } cases[] = {{"xPlatex", true}, {"plate", false}, {"Plate", true}, {"Mud", true},   {"mudflap", false},
                 {"C_Light", true}, {"c_siren", true}, {"TireLF", false}, {"Body", false}, {"", false},
                 {nullptr, false}};
    for (const Case &c : cases)
        EXPECT_EQ(MOBILEBLOCKER::IsHiddenPart(c.first), c.hidden) << (c.first ? c.first : "(null)");
}

TEST_F(GeneratedBlocker, AModelsPartsNamedWithAnOptionalWordAreNeitherDrawnNorTested)
{
    // A car of two parts under a Models folder of its own: "xPlatex" and "plate".
    qvdata::Tree tree;
    tree.root = root + "OwnModels";
    scratch = tree.root;
    // Both boxes have the same size and mirrored places, so the name is all that can make their
    // flags differ.
    const std::vector<qvdata::ModelBox> parts = {{"xPlatex", {0.0f, 0.0f, 2.0f}, {0.3f, 0.1f, 0.05f}, 0},
                                                 {"plate", {0.0f, 0.0f, -2.0f}, {0.3f, 0.1f, 0.05f}, 0}};
    ASSERT_TRUE(qvdata::WriteBoxModel(tree, "Trucks/Plates/Car.dff", parts, {{200, 200, 200, 255}}, false, nullptr))
        << tree.error;
    // Has to come before Make, because the model is looked up below this folder. The start and
    // target points come from the level path and are not affected.
    std::snprintf(manager->modelsFolder, kManagerFolder, "%s", tree.root.c_str());
    ASSERT_EQ(Make(Point("CopPointB0.dff"), "\\Trucks\\Plates\\Car"), 1) << ReadLog();
    EXPECT_EQ(VpAtomicGetFlags(FindAtomicByName(blocker->clump, "xPlatex")), 0);
    EXPECT_NE(VpAtomicGetFlags(FindAtomicByName(blocker->clump, "plate")), 0);
}

TEST_F(GeneratedBlocker, ATouchSetsWasHitWithoutAnySlide)
{
    MakeGood();
    blocker->OnHit(10.0f, nullptr);
    EXPECT_EQ(blocker->wasHit, 1);
    EXPECT_EQ(blocker->hitFlag, 1);
    EXPECT_EQ(blocker->slideDone, 0);
    blocker->PostUpdate();
    EXPECT_EQ(blocker->wasHit, 1) << "never cleared";
}

TEST_F(GeneratedBlocker, OutOfViewAgainItIsParkedOnTheGroundWithItsBodyOff)
{
    MakeGood();
    Look();
    // 100 is far outside the slide range, so the blocker is still at its start when it goes out of
    // view.
    TruckAway(100.0f);
    blocker->Update(0.1f);
    ASSERT_EQ(blocker->bodyInSpace, 1);
    Hide();
    blocker->Update(0.1f);
    EXPECT_EQ(blocker->shown, 0);
    EXPECT_EQ(blocker->bodyInSpace, 0);
    EXPECT_FALSE(MdtBodyIsEnabled(blocker->body));
    EXPECT_EQ(VpClumpGetWorld(blocker->clump), nullptr);
    const VnV3d p = Position();
    // The centre rests 0.51 of the height above the ground, just over half: for a height of 2 that
    // is 1.02.
    EXPECT_NEAR(p.y, qvdata::GroundHeight(p.x, p.z) + 0.51f * blocker->dims[1], 0.02f);
}

TEST_F(GeneratedBlocker, RemoveTakesItOutForGood)
{
    MakeGood();
    Look();
    TruckAway(100.0f);
    blocker->Update(0.1f);
    blocker->Remove();
    EXPECT_EQ(VpClumpGetWorld(blocker->clump), nullptr);
    EXPECT_FALSE(MdtBodyIsEnabled(blocker->body));
    EXPECT_FALSE(McdSpaceModelIsInserted(blocker->model));
    EXPECT_EQ(blocker->active, 0);
    EXPECT_EQ(blocker->shown, 0);
    EXPECT_EQ(blocker->bodyInSpace, 0);
    // The view from Look still holds and 5 is well within range, so a blocker that had not been
    // removed would start sliding here.
    TruckAway(5.0f);
    blocker->Update(0.1f);
    EXPECT_EQ(blocker->sliding, 0);
    EXPECT_EQ(VpClumpGetWorld(blocker->clump), nullptr);
}

TEST_F(GeneratedBlocker, TheModelNameIsSplitIntoAFolderBelowModelsAndAName)
{
    char folder[512], name[64];
    // The folder keeps its closing backslash so that a file name can be added directly. The
    // leading separator may be left out, and forward slashes come back as backslashes.
    ASSERT_TRUE(MOBILEBLOCKER::SplitModelName("M", "\\Trucks\\Cop\\Car", folder, sizeof folder, name, sizeof name));
    EXPECT_STREQ(folder, "M\\Trucks\\Cop\\");
    EXPECT_STREQ(name, "Car");
    ASSERT_TRUE(MOBILEBLOCKER::SplitModelName("M", "Trucks/Cop/Car", folder, sizeof folder, name, sizeof name));
    EXPECT_STREQ(folder, "M\\Trucks\\Cop\\");
    ASSERT_TRUE(MOBILEBLOCKER::SplitModelName("M", "Car", folder, sizeof folder, name, sizeof name));
    EXPECT_STREQ(folder, "M\\");
    // Refused are a ".." at any place in the path, a missing name and a drive letter, so the
    // result stays below the models folder.
    for (const char *bad : {"\\..\\Cop\\Car", "\\Trucks\\..\\..\\Car", "\\Trucks\\Cop\\", "\\Trucks\\Cop\\..", "",
                            "C:\\Car"})
        EXPECT_FALSE(MOBILEBLOCKER::SplitModelName("M", bad, folder, sizeof folder, name, sizeof name)) << bad;
    // The folder text needs 13 characters and its terminator. With 8 bytes the split fails instead
    // of returning a shortened path.
    EXPECT_FALSE(MOBILEBLOCKER::SplitModelName("M", "\\Trucks\\Cop\\Car", folder, 8, name, sizeof name));
}

TEST_F(GeneratedBlocker, EachMissingPieceFailsCreateWithItsText)
{
    // Each case spoils one argument and leaves the others good, so the logged text belongs to that
    // piece.
    EXPECT_EQ(Make(Point("Nowhere.dff")), 0);
    EXPECT_TRUE(Logged("No pClump ")) << ReadLog();
    EXPECT_EQ(Make(Point("CopPointB0.dff"), "\\Trucks\\Cop\\Car", Point("NoTarget.dff")), 0);
    EXPECT_TRUE(Logged("No mClump ")) << ReadLog();
    // A folder that does not exist and a name refused for its ".." end in the same message, which
    // repeats the model name as it was passed.
    for (const char *model : {"\\Trucks\\Nope\\Car", "\\..\\Trucks\\Cop\\Car"})
    {
        EXPECT_EQ(Make(Point("CopPointB0.dff"), model), 0) << model;
        EXPECT_TRUE(Logged((std::string("No Model ") + model).c_str())) << model << ReadLog();
        EXPECT_EQ(blocker->clump, nullptr) << "nothing cloned";
    }
    // A target whose model has no frame.
    scratch = root + "Frameless";
    std::filesystem::create_directories(scratch);
    VpClump *bare = VpClumpCreate();
    ASSERT_NE(bare, nullptr);
    const qvdata::Bytes bytes = qvdata::ClumpBytes(bare);
    // The bytes are a copy of their own, so the clump can go before the file is written.
    VpClumpDestroy(bare);
    ASSERT_FALSE(bytes.empty());
    const std::string frameless = scratch + "/Target.dff";
    FILE *f = std::fopen(frameless.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the data, so the file is complete when Make reads it.
    std::fclose(f);
    EXPECT_EQ(Make(Point("CopPointB0.dff"), "\\Trucks\\Cop\\Car", frameless), 0);
    EXPECT_TRUE(Logged("No Model Frame")) << ReadLog();
}
} // namespace
