// Actors over an actor folder written by the engine's writers: the clump
// with its node hierarchy, the idle animation and two further animations;
// the appear delay, play-once holding the end, queued animations, backward
// play, the hit, refused indices and clumps that belong to somebody else.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/Actor.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "tests/vnsdk/anim_test_support.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
using animtest::Build;
using animtest::Slide;

// Every test starts from a fresh folder holding the model and three animations, with the process
// standing inside it, and from a scene with an empty world. The animation lengths differ so that
// the current time alone shows which one runs and whether it wrapped.
class ActorTest : public animtest::AnimEngine
{
  protected:
    void SetUp() override
    {
        AnimEngine::SetUp();
        // A failed ASSERT in the base class leaves only that function, so it has to be asked for
        // here before going on without an engine.
        if (HasFatalFailure())
            return;
        // The process id and the test's name make the folder unique, so tests running side by side
        // don't overwrite each other's files.
        dir = std::filesystem::temp_directory_path() /
              ("qv_actor_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // The log is opened only after the change of folder, because LogText looks for it in the
        // scratch folder.
        LogInit();
        // File names are appended directly to this string, so the closing slash is part of it.
        folder = dir.string() + "/";
        WriteClump(folder + "actor.dff");
        WriteAnim("Idle.anm", 0.5f);
        WriteAnim("Walk.anm", 1.0f);
        WriteAnim("Wave.anm", 2.0f);
        const float boxMax[3] = {10, 10, 10}, boxMin[3] = {-10, -10, -10};
        scene.world = CreateEmptyWorld(boxMax, boxMin);
        ASSERT_NE(scene.world, nullptr);
        // The count is taken last, with the world already made. A test that compares against it
        // must therefore do so while the world still stands, and after its own objects are gone.
        live = worldtest::Live();
    }
    void TearDown() override
    {
        if (scene.world)
            VpWorldDestroy(scene.world);
        scene.world = nullptr;
        // The process leaves the scratch folder before it is deleted. The world goes while the
        // engine is still running, since the base class takes that down last.
        EXPECT_EQ(chdir(oldDir), 0);
        std::filesystem::remove_all(dir);
        AnimEngine::TearDown();
    }

    // A root frame with one animated node below it.
    static VpClump *MakeClump()
    {
        // The node's id and the only id in the hierarchy are both 1, which ties the frame to its
        // animation track. The hierarchy hangs on the node and not on the root, so code under test
        // has to search for it. The caller owns the clump.
        VpClump *clump = VpClumpCreate();
        VnFrame *root = VnFrameCreate(), *node = VnFrameCreate();
        VnFrameAddChild(root, node);
        VpHAnimFrameSetID(node, 1);
        const VnInt32 flags[1] = {0}, ids[1] = {1};
        VpHAnimFrameSetHierarchy(node, VpHAnimHierarchyCreate(1, flags, ids, 0, sizeof(VpHAnimInterpFrame)));
        VpClumpSetFrame(clump, root);
        return clump;
    }
    static void WriteClump(const std::string &path)
    {
        VpClump *clump = MakeClump();
        VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMWRITE, path.c_str());
        ASSERT_NE(s, nullptr);
        EXPECT_NE(VpClumpStreamWrite(clump, s), nullptr);
        VnStreamClose(s, nullptr);
        VpClumpDestroy(clump);
    }
    // One node sliding x = 10 t over `duration`.
    void WriteAnim(const char *name, float duration)
    {
        // Two keys are enough, at 0 and at the duration. Walk therefore ends at x = 10 and Wave at
        // x = 20.
        VtAnimAnimation *a = Build({Slide({0.0f, duration})}, duration);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(VtAnimAnimationWrite(a, (folder + name).c_str()));
        VtAnimAnimationDestroy(a);
    }
    // The actor from the folder with Walk (0) and Wave (1).
    void Load(ACTOR &actor)
    {
        // Without a file name the actor finds the model in the folder by itself. The order of the
        // two LoadAnim calls fixes the indices the tests use.
        ASSERT_EQ(actor.Create(folder.c_str(), nullptr, 0), 1);
        ASSERT_NE(actor.hierarchy, nullptr);
        ASSERT_EQ(actor.LoadAnim("Walk.anm"), 1);
        ASSERT_EQ(actor.LoadAnim("Wave.anm"), 1);
    }
    static float Time(const ACTOR &a) { return a.hierarchy->interpolator->currentTime; }
    static void Run(ACTOR &a, float seconds, float dt = 0.05f)
    {
        // The small margin absorbs the rounding of the summed steps, which could otherwise add one
        // update too many. 0.6 s at 0.05 s makes 12 updates; a time that is no multiple of dt is
        // rounded up to the next whole step.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            a.Update(dt);
    }
    std::string LogText()
    {
        // The file is read anew on each call, so a test sees what was logged up to that moment. A
        // log that cannot be opened reads as an empty string.
        std::ifstream in(dir / "Quorvane.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir;
    std::string folder;
    char oldDir[1024] = "";
    SCENE scene;
    long live = 0;
};

TEST_F(ActorTest, CreateLoadsTheFolderModelAndLeavesItHiddenAndIdle)
{
    ACTOR actor(&scene);
    ASSERT_EQ(actor.Create(folder.c_str(), nullptr, 0), 1);
    EXPECT_STREQ(actor.fileName, "actor.dff");
    EXPECT_NE(LogText().find("Loading Actor " + folder + "actor.dff"), std::string::npos);
    EXPECT_EQ(actor.visible, 0);
    EXPECT_EQ(actor.inWorld, 0);
    EXPECT_EQ(actor.animating, 0);
    EXPECT_EQ(actor.currentIndex, kActorNone);
    EXPECT_EQ(actor.queuedIndex, kActorNone);
    // Found below the root; it writes its frames' matrices.
    EXPECT_EQ(actor.hierarchy->flags & 0x3000, 0x3000);
    EXPECT_EQ(actor.target.Id, actor.clump);
    EXPECT_EQ(actor.target.Value, static_cast<void *>(&actor));

    EXPECT_EQ(actor.LoadIdleAnim("Idle.anm"), 1);
    EXPECT_EQ(actor.LoadAnim("Missing.anm"), 0);
    EXPECT_NE(LogText().find("Could not load Anim " + folder + "Missing.anm"), std::string::npos);
    // Index -1 selects the idle animation, which loops without a call to SetLoop.
    EXPECT_EQ(actor.PlayAnim(-1), 1);
    EXPECT_EQ(actor.currentIndex, kActorIdle);
    EXPECT_EQ(actor.loop, 1);
    Run(actor, 0.6f); // the idle animation loops
    // 0.6 s into an animation of 0.5 s is one wrap and 0.1 s.
    EXPECT_NEAR(Time(actor), 0.1f, 1e-3f);

    actor.AddToWorld();
    EXPECT_EQ(VpClumpGetWorld(actor.clump), scene.world);
    EXPECT_EQ(actor.inWorld, 1);
    actor.Show();
    EXPECT_EQ(actor.visible, 1);
    // Destroyed by hand and not at the end of the scope, so that the live count can be compared
    // while the test still runs.
    actor.Destroy();
    EXPECT_EQ(actor.clump, nullptr);
    EXPECT_EQ(worldtest::Live(), live);

    // A folder without the model.
    ACTOR none(&scene);
    EXPECT_EQ(none.Create((folder + "nowhere/").c_str(), nullptr, 0), 0);
}

TEST_F(ActorTest, NamesFromDataStayInTheActorsFolder)
{
    // Real files one folder up: a name that leaves the folder must not reach
    // them.
    const std::string up = folder + "../";
    WriteAnim("../Outside.anm", 1.0f);
    WriteClump(up + "outside.dff");
    ACTOR actor(&scene);
    ASSERT_EQ(actor.Create(folder.c_str(), nullptr, 0), 1);
    // Both kinds of slash, the bare parent folder and the empty name are refused, for listed
    // animations and for the idle one alike.
    for (const char *name : {"../Outside.anm", "..\\Outside.anm", "..", ""})
    {
        EXPECT_EQ(actor.LoadAnim(name), 0) << name;
        EXPECT_EQ(actor.LoadIdleAnim(name), 0) << name;
    }
    // A refusal must also leave nothing half stored behind.
    EXPECT_EQ(actor.anims.count, 0);
    EXPECT_EQ(actor.idleAnim, nullptr);
    ACTOR other(&scene);
    EXPECT_EQ(other.Create(folder.c_str(), "../outside.dff", 0), 0);
    EXPECT_EQ(other.clump, nullptr);
}

TEST_F(ActorTest, TheAppearDelayPlaysTheFirstAnimationOnceAndHoldsItsEnd)
{
    ACTOR actor(&scene);
    Load(actor);
    actor.appearing = 1;
    // 19 updates bring the delay to 0.95 s and nothing plays yet. The two updates after them pass
    // the one second mark, where animation 0 starts.
    Run(actor, 0.95f);
    EXPECT_EQ(actor.currentIndex, kActorNone);
    Run(actor, 0.1f);
    EXPECT_EQ(actor.appearing, 0);
    EXPECT_EQ(actor.currentIndex, 0);
    EXPECT_EQ(actor.playOnce, 1);
    // Walk lasts a second: after it, it stays on its last frame.
    Run(actor, 1.2f);
    EXPECT_EQ(actor.holdLast, 1);
    // The time stays exactly on the duration instead of wrapping, and further updates don't move
    // it.
    EXPECT_FLOAT_EQ(Time(actor), 1.0f);
    Run(actor, 0.5f);
    EXPECT_FLOAT_EQ(Time(actor), 1.0f);
    // The pose follows the held time: x = 10 * 1.0 s.
    EXPECT_NEAR(VnFrameGetMatrix(actor.hierarchy->pNodeInfo[0].pFrame)->pos.x, 10.0f, 1e-4f);

    // With the start left to the owner only appearDone is raised.
    ACTOR manual(&scene);
    Load(manual);
    manual.appearing = manual.manualStart = 1;
    Run(manual, 1.1f);
    EXPECT_EQ(manual.appearDone, 1);
    EXPECT_EQ(manual.currentIndex, kActorNone);

    // Without animations the actor waits hidden.
    ACTOR bare(&scene);
    ASSERT_EQ(bare.Create(folder.c_str(), "actor.dff", 0), 1);
    bare.Show();
    bare.appearing = 1;
    Run(bare, 1.5f);
    // There is no animation 0 to start, so the delay never completes, and the earlier Show is
    // overruled.
    EXPECT_EQ(bare.appearing, 1);
    EXPECT_EQ(bare.visible, 0);
}

TEST_F(ActorTest, AQueuedAnimationTakesOverAtTheNextWrapFromTimeZeroAndLoops)
{
    ACTOR actor(&scene);
    Load(actor);
    ASSERT_EQ(actor.PlayAnim(0), 1);
    actor.SetLoop(1);
    Run(actor, 0.6f);
    EXPECT_NEAR(Time(actor), 0.6f, 1e-3f);
    actor.QueueAnim(1);
    // Walk runs to its end; at its wrap Wave starts from 0.
    float ran = 0.0f;
    // From 0.6 s Walk needs 8 steps of 0.05 s to its end. Rounding may push the wrap one step
    // further, hence the tolerance of just over a step. The limit of 2 s ends the loop if the
    // change never comes.
    while (actor.currentIndex == 0 && ran < 2.0f)
    {
        actor.Update(0.05f);
        ran += 0.05f;
    }
    EXPECT_NEAR(ran, 0.4f, 0.051f);
    EXPECT_EQ(actor.currentIndex, 1);
    EXPECT_EQ(actor.queuedIndex, kActorNone);
    EXPECT_EQ(actor.loop, 1);
    // The part of the step that ran past Walk's end is not carried over into Wave.
    EXPECT_FLOAT_EQ(Time(actor), 0.0f);
    Run(actor, 2.5f); // Wave (2 s) loops on
    EXPECT_EQ(actor.currentIndex, 1);
    EXPECT_NEAR(Time(actor), 0.5f, 1e-3f);
}

TEST_F(ActorTest, BackwardPlayAndFrameHolds)
{
    ACTOR actor(&scene);
    Load(actor);
    ASSERT_EQ(actor.PlayAnim(1), 1);
    // The argument is a fraction of the length, not seconds: 0.75 of Wave's 2 s is 1.5 s.
    actor.SetAnimTime(0.75f);
    EXPECT_FLOAT_EQ(Time(actor), 1.5f);
    actor.reverse = 1;
    actor.SetLoop(1);
    Run(actor, 0.5f);
    // Half a second backwards from 1.5 s.
    EXPECT_NEAR(Time(actor), 1.0f, 1e-3f);
    actor.reverse = 0;
    // The hold puts the time to 0 and keeps it there through the updates that follow.
    actor.HoldFirstFrame();
    Run(actor, 0.3f);
    EXPECT_FLOAT_EQ(Time(actor), 0.0f);
    actor.RestartAnim();
    EXPECT_FLOAT_EQ(Time(actor), 0.0f);

    // The free helpers: a negative speed runs backwards; the done flag
    // rises at the wrap and then stops the advance.
    int32_t done = 0;
    VtAnimAnimation *walk = actor.anims[0];
    ASSERT_EQ(StartHierarchyAnim(actor.hierarchy, walk, &done), 1);
    // Forward 0.5 s, then 0.2 s at speed -1, leaves 0.3 s. Another full second passes Walk's end
    // at 1.0 s and raises the flag.
    AdvanceHierarchyAnim(actor.hierarchy, 0.5f, 1.0f, &done);
    AdvanceHierarchyAnim(actor.hierarchy, 0.2f, -1.0f, &done);
    EXPECT_NEAR(Time(actor), 0.3f, 1e-4f);
    EXPECT_EQ(done, 0);
    AdvanceHierarchyAnim(actor.hierarchy, 1.0f, 1.0f, &done);
    EXPECT_EQ(done, 1);
    // Where the time lands after the wrap is left open; what counts is that it no longer changes
    // once the flag is up.
    const float at = Time(actor);
    AdvanceHierarchyAnim(actor.hierarchy, 0.2f, 1.0f, &done);
    EXPECT_EQ(Time(actor), at);
    // A start without a flag leaves no callback behind.
    ASSERT_EQ(StartHierarchyAnim(actor.hierarchy, walk, nullptr), 1);
    EXPECT_EQ(actor.hierarchy->interpolator->animLoopCallBack, nullptr);
}

TEST_F(ActorTest, IndicesOutsideTheListAndActorsWithoutHierarchyAreRefused)
{
    ACTOR actor(&scene);
    Load(actor);
    ASSERT_EQ(actor.PlayAnim(1), 1);
    // With two animations loaded, 2 is the first index past the end and -2 the first below the
    // idle one. A refused index leaves Wave playing.
    for (int32_t index : {2, 100, -2, -100})
    {
        EXPECT_EQ(actor.PlayAnim(index), 0) << index;
        EXPECT_EQ(actor.currentIndex, 1);
    }
    EXPECT_EQ(actor.PlayIdleAnim(), 0); // none loaded

    ACTOR flat(&scene);
    // The last argument of 1 makes an actor without a hierarchy. Loading, playing and updating
    // then all return 0 and must not reach for the missing interpolator.
    ASSERT_EQ(flat.Create(folder.c_str(), nullptr, 1), 1);
    EXPECT_EQ(flat.hierarchy, nullptr);
    EXPECT_EQ(flat.LoadAnim("Walk.anm"), 0);
    EXPECT_EQ(flat.LoadIdleAnim("Idle.anm"), 0);
    EXPECT_EQ(flat.PlayAnim(0), 0);
    EXPECT_EQ(flat.Update(0.1f), 0);
}

TEST_F(ActorTest, AHitPlaysTheFirstAnimationOnceASecondLaterAndRaisesTheDeath)
{
    ACTOR actor(&scene);
    Load(actor);
    // Wave loops here so that the later change to index 0 can only come from the hit.
    ASSERT_EQ(actor.PlayAnim(1), 1);
    actor.SetLoop(1);
    *actor.target.HitFlag = 1; // as the gun sight does
    actor.Update(0.05f);
    // One update takes the flag back and starts the delay.
    EXPECT_EQ(actor.hit, 0);
    Run(actor, 0.9f);
    EXPECT_EQ(actor.currentIndex, 1);
    EXPECT_EQ(actor.deathPending, 0);
    // The updates so far add up to 0.95 s; two more cross the second.
    Run(actor, 0.1f);
    EXPECT_EQ(actor.currentIndex, 0);
    EXPECT_EQ(actor.playOnce, 1);
    // The death is raised as the animation starts, long before Walk's one second is over.
    EXPECT_EQ(actor.deathPending, 1);
    EXPECT_EQ(actor.deathBySwap, 0);
}

TEST_F(ActorTest, AnActorOnSomebodyElsesClumpLeavesItAndItsWorldAlone)
{
    VpClump *clump = LoadClumpFile((folder + "actor.dff").c_str());
    ASSERT_NE(clump, nullptr);
    VpWorldAddClump(scene.world, clump);
    VpHAnimHierarchy *h = nullptr;
    {
        ACTOR actor(&scene);
        ASSERT_EQ(actor.CreateFromClump(folder.c_str(), clump), 1);
        EXPECT_EQ(actor.clumpNotOwned, 1);
        EXPECT_EQ(VpClumpGetWorld(clump), scene.world);
        ASSERT_EQ(actor.LoadAnim("Walk.anm"), 1);
        ASSERT_EQ(actor.PlayAnim(0), 1);
        // Kept beyond Destroy, because the hierarchy belongs to the clump and outlives the actor.
        h = actor.hierarchy;
        actor.Destroy();
        EXPECT_EQ(VpClumpGetWorld(clump), scene.world);
        // The clump lives on: no call back into the actor, no freed animation.
        EXPECT_EQ(h->interpolator->animLoopCallBack, nullptr);
        EXPECT_EQ(h->interpolator->currentAnim, nullptr);
    }
    // Five seconds on an interpolator without animation or callback must pass without touching the
    // destroyed actor.
    VtAnimInterpolatorAddAnimTime(h->interpolator, 5.0f);
    VpWorldRemoveClump(scene.world, clump);
    VpClumpDestroy(clump);

    // A clone is the actor's own.
    VpClump *source = MakeClump();
    {
        // The inner scope ends the actor, and with it the clone, before the source is destroyed
        // and the live count compared.
        ACTOR copy(&scene);
        ASSERT_EQ(copy.CreateFromClone(folder.c_str(), source), 1);
        EXPECT_NE(copy.clump, source);
        EXPECT_NE(copy.hierarchy, nullptr);
        EXPECT_EQ(copy.clumpNotOwned, 0);
    }
    VpClumpDestroy(source);
    EXPECT_EQ(worldtest::Live(), live);
}

TEST_F(ActorTest, SkinnedAtomicsJoinTheHierarchyAndShowingSwitchesEveryAtomic)
{
    // Two atomics on the node frame: one skinned, one rigid.
    VpClump *source = MakeClump();
    VnFrame *node = nullptr;
    // The root has a single child, so the frame stored is the animated node.
    VnFrameForAllChildren(
        VpClumpGetFrame(source), [](VnFrame *f, void *d) { return *static_cast<VnFrame **>(d) = f, f; }, &node);
    ASSERT_NE(node, nullptr);
    VpGeometry *skinned = VpGeometryCreate(3, 1, vpGEOMETRYPOSITIONS);
    VpGeometry *rigid = VpGeometryCreate(3, 1, vpGEOMETRYPOSITIONS);
    ASSERT_TRUE(skinned && rigid);
    ASSERT_NE(VpSkinGeometrySetSkin(skinned, VpSkinCreate(3, 1)), nullptr);
    VpAtomic *atoms[2] = {VpAtomicCreate(), VpAtomicCreate()};
    VpGeometry *geometries[2] = {skinned, rigid};
    for (int i = 0; i < 2; ++i)
    {
        VpAtomicSetGeometry(atoms[i], geometries[i], 0);
        VpGeometryDestroy(geometries[i]); // the atomic holds it
        VpAtomicSetFrame(atoms[i], node);
        VpClumpAddAtomic(source, atoms[i]);
    }
    // The call returns the hierarchy it found and hands it to the skinned atomic only. The rigid
    // one just follows its frame and must stay without.
    VpHAnimHierarchy *h = SetupClumpHierarchy(source);
    ASSERT_EQ(h, VpHAnimFrameGetHierarchy(node));
    EXPECT_EQ(VpSkinAtomicGetHAnimHierarchy(atoms[0]), h);
    EXPECT_EQ(VpSkinAtomicGetHAnimHierarchy(atoms[1]), nullptr);

    ACTOR actor(&scene);
    ASSERT_EQ(actor.CreateFromClump(folder.c_str(), source), 1);
    for (VpAtomic *a : atoms)
        EXPECT_EQ(VpAtomicGetFlags(a) & vpATOMICRENDER, 0); // created hidden
    actor.Show();
    for (VpAtomic *a : atoms)
        EXPECT_EQ(VpAtomicGetFlags(a) & (vpATOMICRENDER | vpATOMICCOLLISIONTEST),
                  vpATOMICRENDER | vpATOMICCOLLISIONTEST);
    // Hiding clears the render flag alone, so a hidden actor's atomics still take part in
    // collision tests.
    actor.Hide();
    for (VpAtomic *a : atoms)
        EXPECT_EQ(VpAtomicGetFlags(a) & (vpATOMICRENDER | vpATOMICCOLLISIONTEST), vpATOMICCOLLISIONTEST);
    actor.Destroy();
    // The actor did not own the clump, so the test destroys it.
    VpClumpDestroy(source);
}
} // namespace
