// The test card's effects scene: the particle system on an empty world, the
// camera at the origin looking along +z (view window 0.5 over 800 x 600), and
// one tyre-smoke puff emitted by a wheel standing at (0, 0.35, 10) that has
// not moved, stepped once with no time passing. The puff (half-edge 0.5, so
// 40 pixels at 10 units) is a disc centred on the view; its life and alpha
// are printed, so that its centre pixel can be checked against them. The
// kinds' textures are written by the data generator into a scratch folder.
#include "tools/testcard_effects.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "effects/Particle.h"
#include "framework/LevelFiles.h"
#include "framework/Scene.h"
#include "platform/win/winapi.h"
#include "tools/qvdata/qvdata.h"
#include "tools/testcard_camera.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baimage.h"
#include "vnsdk/tool/png/vtpng.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

struct SceneEffects
{
    std::string folder;
    VnFrame *cameraFrame = nullptr;
    VnFrame *wheel = nullptr;
    VpWorld *world = nullptr;
    SCENE *scene = nullptr;
};

bool EffectsSceneAttach() { return VpWorldPluginAttach() && VpCollisionPluginAttach(); }

SceneEffects *OpenSceneEffects(VnCamera *camera)
{
    SceneEffects *s = new SceneEffects();
    char pattern[] = "/tmp/qvtestcardfxXXXXXX";
    if (!mkdtemp(pattern))
        return s;
    s->folder = pattern;
    qvdata::Tree tree;
    tree.root = s->folder;
    if (!VnImageRegisterImageFormat("png", VtPNGImageRead, VtPNGImageWrite) || !qvdata::WriteParticleTextures(tree))
        return s;
    VnImageSetPath((s->folder + "/Data/Textures/particles/").c_str());

    s->cameraFrame = VnFrameCreate();
    s->wheel = VnFrameCreate();
    const float boxMax[3] = {100, 100, 100}, boxMin[3] = {-100, -100, -100};
    s->world = CreateEmptyWorld(boxMax, boxMin);
    if (!s->cameraFrame || !s->wheel || !s->world)
        return s;
    AimTestCardCamera(camera, s->cameraFrame, 100);
    VpWorldAddCamera(s->world, camera);
    s->scene = new SCENE();
    s->scene->camera = camera;
    s->scene->world = s->world;
    ParticleSetup(s->scene);

    VnMatrix *m = VnFrameGetMatrix(s->wheel);
    m->pos = {0, 0.35f, 10};
    VnMatrixUpdate(m);
    VnFrameUpdateObjects(s->wheel);
    const VnMatrix saved = *VnFrameGetWorldMatrix(s->wheel);
    WinSrand(41);
    ParticleEmit4(s->wheel, &saved, 0);
    ParticleUpdateAll(s->scene, 0.0f);
    const Particle *smoke = ParticleKindAt(0);
    if (smoke && smoke->live.count == 1)
        std::printf("qvtestcard: effects puff life %.6f alpha %d\n", double(smoke->live.data[0]->life),
                    int(smoke->live.data[0]->alpha));
    std::fflush(stdout);
    return s;
}

void DrawSceneEffects(SceneEffects *s)
{
    if (s && s->scene)
        RenderEffects();
}

void CloseSceneEffects(SceneEffects *s, VnCamera *camera)
{
    if (!s)
        return;
    if (s->scene)
    {
        ParticleDestroyAll();
        // The world and the camera are this scene's, not the SCENE's.
        s->scene->camera = nullptr;
        s->scene->world = nullptr;
        delete s->scene;
    }
    if (s->world)
    {
        VpWorldRemoveCamera(s->world, camera);
        VpWorldDestroy(s->world);
    }
    VnCameraSetFrame(camera, nullptr);
    for (VnFrame *f : {s->cameraFrame, s->wheel})
        if (f)
            VnFrameDestroy(f);
    if (!s->folder.empty())
        std::filesystem::remove_all(s->folder);
    delete s;
}
