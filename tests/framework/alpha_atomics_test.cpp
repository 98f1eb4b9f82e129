// Transparent atomics: drawn farthest first after the world, at once when
// unregistered or when no scene camera exists, registered by their colours'
// alpha, and forgotten with the scene.
#include "framework/AlphaAtomics.h"
#include "framework/InteractionMode.h"
#include "tests/framework/level_support.h"
#include "tests/framework/mode_support.h"
#include "vnsdk/src/bacamera.h"

namespace
{
using leveltest::Level;

// A render callback receives nothing but the atomic, so the order of drawing is recorded in a
// global, which SetUp empties for each test.
std::vector<VpAtomic *> drawn;
VpAtomic *Record(VpAtomic *atomic)
{
    drawn.push_back(atomic);
    return atomic;
}

// Gives the scene a camera and a mode that refers to that scene. The sorting camera is found only
// once a test pushes the mode, which lets a test choose between deferred and immediate drawing.
class AlphaAtomics : public Level
{
  protected:
    void SetUp() override
    {
        Level::SetUp();
        drawn.clear();
        camera = VnCameraCreate();
        VnCameraSetFrame(camera, VnFrameCreate());
        scene.camera = camera;
        mode = new modetest::RecordingMode(&journal, "game", kModeActive, 0, manager);
        mode->scene = &scene;
    }
    void TearDown() override
    {
        // Registrations are dropped before the atomics they refer to are destroyed. Each frame is
        // detached first and then destroyed separately.
        DestroyAlphaAtomics();
        for (VpAtomic *a : atomics)
        {
            VnFrame *f = VpAtomicGetFrame(a);
            VpAtomicSetFrame(a, nullptr);
            VnFrameDestroy(f);
            VpAtomicDestroy(a);
        }
        // The manager lets go of the mode before it is deleted, since a test may have left it on
        // the stack.
        manager->ForgetMode(mode);
        delete mode;
        scene.camera = nullptr;
        VnFrame *f = VnCameraGetFrame(camera);
        VnCameraSetFrame(camera, nullptr);
        VnFrameDestroy(f);
        VnCameraDestroy(camera);
        Level::TearDown();
    }
    // An atomic whose bounding sphere sits at z on the camera's axis.
    VpAtomic *AtomicAt(float z)
    {
        // The camera's frame is left at the origin, so an atomic at z has the squared distance z *
        // z. The sphere's centre is local; the frame alone moves it. Record is set before any
        // registration, so a deferred draw ends up in it too.
        VpAtomic *a = VpAtomicCreate();
        VnFrame *f = VnFrameCreate();
        f->modelling.pos = {0, 0, z};
        VnMatrixUpdate(&f->modelling);
        VpAtomicSetFrame(a, f);
        a->boundingSphere = {{0, 0, 0}, 1};
        VpAtomicSetRenderCallBack(a, Record);
        atomics.push_back(a);
        return a;
    }

    modetest::Journal journal;
    modetest::RecordingMode *mode = nullptr;
    SCENE scene;
    VnCamera *camera = nullptr;
    std::vector<VpAtomic *> atomics;
};

TEST_F(AlphaAtomics, RegisteredAtomicsAreDrawnFarthestFirst)
{
    ASSERT_EQ(manager->PushMode(mode), 1);
    ASSERT_EQ(AlphaSortingCamera(), camera);
    // Squared distances 4, 9 and 1; two at the same distance keep the newer first.
    VpAtomic *four = AtomicAt(2), *nine = AtomicAt(3), *one = AtomicAt(1), *nineToo = AtomicAt(-3);
    for (VpAtomic *a : {four, nine, one, nineToo})
        RegisterAlphaAtomic(a);
    EXPECT_EQ(AlphaAtomicRegistrationCount(), 4);
    for (VpAtomic *a : {four, nine, one, nineToo})
        VpAtomicRender(a);
    // Rendering a registered atomic only queues it; RenderAlphaAtomics does the drawing.
    EXPECT_TRUE(drawn.empty());
    RenderAlphaAtomics();
    EXPECT_EQ(drawn, (std::vector<VpAtomic *>{nineToo, nine, four, one}));
    drawn.clear();
    RenderAlphaAtomics(); // the list was emptied
    EXPECT_TRUE(drawn.empty());
}

TEST_F(AlphaAtomics, UnregisteredAtomicsAndMenusWithoutACameraDrawAtOnce)
{
    VpAtomic *registered = AtomicAt(5), *loose = AtomicAt(6);
    RegisterAlphaAtomic(registered);
    // No mode on the stack: no scene camera to sort by.
    VpAtomicRender(registered);
    EXPECT_EQ(drawn, (std::vector<VpAtomic *>{registered}));

    ASSERT_EQ(manager->PushMode(mode), 1);
    // A clump's atomic switched to the deferred callback without being registered.
    VpClump *clump = VpClumpCreate();
    VpClumpAddAtomic(clump, loose);
    // This switches the callback but adds no registration, so the deferred callback has to fall
    // back to drawing directly. After switching back the atomic still draws through Record.
    SetClumpAlphaSorting(clump, 1);
    drawn.clear();
    VpAtomicRender(loose);
    EXPECT_EQ(drawn, (std::vector<VpAtomic *>{loose}));
    SetClumpAlphaSorting(clump, 0);
    drawn.clear();
    VpAtomicRender(loose);
    EXPECT_EQ(drawn, (std::vector<VpAtomic *>{loose}));
    // Taken out before the clump is destroyed, because TearDown destroys this atomic itself.
    VpClumpRemoveAtomic(clump, loose);
    VpClumpDestroy(clump);
}

TEST_F(AlphaAtomics, PendingAtomicsAreForgottenWhenTheSceneEnds)
{
    ASSERT_EQ(manager->PushMode(mode), 1);
    VpAtomic *a = AtomicAt(4);
    RegisterAlphaAtomic(a);
    VpAtomicRender(a);
    // Called between queueing and drawing: both the registration and the queued entry must go, or
    // the next RenderAlphaAtomics would draw an atomic of a finished scene.
    DestroyAlphaAtomics();
    EXPECT_EQ(AlphaAtomicRegistrationCount(), 0);
    RenderAlphaAtomics();
    EXPECT_TRUE(drawn.empty());
}

TEST_F(AlphaAtomics, ClumpsRegisterOnlyAtomicsWithSeeThroughColours)
{
    struct Case
    {
        VnRGBA second;
        int registered;
    } cases[] = {{{255, 255, 255, 255}, 0}, {{10, 20, 30, 128}, 1}};
    // Alpha 255 registers nothing, while alpha 128 in one colour registers the model's atomic. The
    // same file is rewritten for each case.
    for (const Case &c : cases)
    {
        leveltest::ModelSpec m;
        m.second = c.second;
        leveltest::WriteModel(root + "glass.dff", m);
        VpClump *clump = LoadClumpFile((root + "glass.dff").c_str());
        ASSERT_NE(clump, nullptr);
        RegisterClumpAlphaAtomics(clump);
        EXPECT_EQ(AlphaAtomicRegistrationCount(), c.registered);
        // The registration refers to an atomic of this clump, so it is dropped before the clump
        // goes.
        DestroyAlphaAtomics();
        VpClumpDestroy(clump);
    }
}
} // namespace
