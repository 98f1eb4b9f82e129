// The test card's skin scene: three generated figures, each a strip of five
// rows skinned to a chain of five bones (the rows between bones shared half
// and half), lit by an ambient and a directional light and drawn through the
// skin pipeline. The left one walks in a loop, the middle one waves once
// and then holds its last pose, the right one plays the walk backwards. The
// animations are built in code from standard keyframes. With the device's
// vertex shaders the bones go up as constants; with `--caps vs=0` the same
// frame is blended on the CPU.
#include "tools/testcard_skin.h"
#include "tools/testcard_camera.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/skin_figure.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/plugin/skin2/d3d9/skind3d9pipesshared.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/tool/anim/vtanim.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/bamateri.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"

namespace
{
constexpr int kBones = 5;
constexpr float kStep = 0.6f;

// An animation of the figures' chain of bones.
template <typename Angle>
VtAnimAnimation *Animation(int keys, float duration, Angle angle)
{
    return QvMakeChainAnimation(keys, duration, kBones, kStep, angle);
}

struct Figure
{
    VpAtomic *atomic = nullptr;
    VnFrame *frame = nullptr;
    VpHAnimHierarchy *hierarchy = nullptr;
    int mode = 0; // 0 loop, 1 once, 2 backwards
};
} // namespace

struct SceneSkin
{
    VpWorld *world = nullptr;
    VnFrame *cameraFrame = nullptr;
    VpLight *lights[2] = {};
    VnFrame *lightFrame = nullptr;
    VpClump *clump = nullptr;
    Figure figures[3];
    VtAnimAnimation *walk = nullptr;
    VtAnimAnimation *wave = nullptr;
};

bool SkinSceneAttach()
{
    return VpWorldPluginAttach() && VtAnimInitialize() && VpHAnimPluginAttach() && VpSkinPluginAttach();
}

SceneSkin *OpenSceneSkin(VnCamera *camera)
{
    auto *s = new SceneSkin;
    const VnBBox box = {{20, 20, 20}, {-20, -20, -20}};
    s->world = VpWorldCreate(&box);
    s->cameraFrame = VnFrameCreate();
    s->lightFrame = VnFrameCreate();
    s->clump = VpClumpCreate();
    // Walk: the bones sway against each other; wave: the upper bones swing
    // up and back down.
    s->walk = Animation(5, 1.0f, [](int b, int k) { return b == 0 ? 0.0f : 18.0f * std::sin(1.5708f * k) * (b % 2 ? 1 : -1); });
    s->wave = Animation(4, 1.5f, [](int b, int k) { return b < 2 ? 0.0f : (k == 1 || k == 2 ? 35.0f : 0.0f); });
    if (!s->world || !s->cameraFrame || !s->lightFrame || !s->clump || !s->walk || !s->wave)
        return s;
    AimTestCardCamera(camera, s->cameraFrame, 50);
    s->cameraFrame->modelling.pos = {0, 1.3f, -6};
    s->cameraFrame->modelling.flags = 0;
    VnFrameUpdateObjects(s->cameraFrame);
    VpWorldAddCamera(s->world, camera);
    const VnRGBAReal colours[2] = {{0.3f, 0.3f, 0.35f, 1}, {0.7f, 0.65f, 0.55f, 1}};
    VnMatrix &sun = s->lightFrame->modelling;
    sun.right = {0.8f, 0, 0.6f};
    sun.up = {0, 1, 0};
    sun.at = {-0.6f, 0, 0.8f};
    sun.flags = 0;
    VnFrameUpdateObjects(s->lightFrame);
    for (int i = 0; i < 2; ++i)
    {
        s->lights[i] = VpLightCreate(i ? vpLIGHTDIRECTIONAL : vpLIGHTAMBIENT);
        if (!s->lights[i])
            continue;
        VpLightSetColor(s->lights[i], &colours[i]);
        VpLightSetFlags(s->lights[i], vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
        if (i)
            VpLightSetFrame(s->lights[i], s->lightFrame);
        VpWorldAddLight(s->world, s->lights[i]);
    }
    VnFrame *root = VnFrameCreate();
    if (!root)
        return s;
    VpClumpSetFrame(s->clump, root);
    const VnRGBA tints[3] = {{230, 120, 80, 255}, {120, 200, 110, 255}, {110, 140, 230, 255}};
    for (int i = 0; i < 3; ++i)
    {
        Figure &fig = s->figures[i];
        fig.mode = i;
        VpMaterial *m = VpMaterialCreate();
        if (!m)
            continue;
        VpMaterialSetColor(m, &tints[i]);
        m->surfaceProps = {1, 0, 1};
        VpGeometry *g = QvMakeSkinnedStrip(2 * kBones - 1, kStep / 2, 0.5f,
                                           vpGEOMETRYPOSITIONS | vpGEOMETRYNORMALS | vpGEOMETRYLIGHT |
                                               vpGEOMETRYMODULATEMATERIALCOLOR,
                                           m, true);
        VpMaterialDestroy(m);
        fig.hierarchy = VpHAnimHierarchyCreate(kBones, nullptr, nullptr, vpHANIMHIERARCHYLOCALSPACEMATRICES,
                                               static_cast<VnInt32>(sizeof(VpHAnimInterpFrame)));
        fig.frame = VnFrameCreate();
        fig.atomic = g && fig.hierarchy && fig.frame ? VpAtomicCreate() : nullptr;
        if (!fig.atomic)
        {
            if (g)
                VpGeometryDestroy(g);
            continue;
        }
        fig.frame->modelling.pos = {1.6f * (i - 1), 0, 0};
        fig.frame->modelling.flags = 0;
        VnFrameAddChild(root, fig.frame);
        VpAtomicSetFrame(fig.atomic, fig.frame);
        VpAtomicSetGeometry(fig.atomic, g, 0);
        VpGeometryDestroy(g);
        fig.atomic->pipeline = _vpSkinGetPipeline(0);
        VpSkinAtomicSetHAnimHierarchy(fig.atomic, fig.hierarchy);
        VpClumpAddAtomic(s->clump, fig.atomic);
        VtAnimInterpolatorSetCurrentAnim(fig.hierarchy->interpolator, i == 1 ? s->wave : s->walk);
        if (i == 2)
            VtAnimInterpolatorSetCurrentTime(fig.hierarchy->interpolator, s->walk->duration);
        VpHAnimHierarchyUpdateMatrices(fig.hierarchy);
    }
    VnFrameUpdateObjects(root);
    return s;
}

void DrawSceneSkin(SceneSkin *s, float seconds, bool last)
{
    if (!s->clump || !VpClumpGetFrame(s->clump))
        return;
    int shaders = 0, cpu = 0;
    for (Figure &fig : s->figures)
    {
        if (!fig.atomic)
            continue;
        VtAnimInterpolator *in = fig.hierarchy->interpolator;
        if (fig.mode == 0)
            VtAnimInterpolatorAddAnimTime(in, seconds);
        else if (fig.mode == 1)
        {
            // Once: up to the end, then the last pose is held.
            const float left = in->currentAnim->duration - in->currentTime;
            if (left > 0)
                VtAnimInterpolatorAddAnimTime(in, seconds < left ? seconds : left);
        }
        else
            VtAnimInterpolatorSubAnimTime(in, seconds);
        VpHAnimHierarchyUpdateMatrices(fig.hierarchy);
    }
    VpClumpRender(s->clump);
    for (const Figure &fig : s->figures)
        if (fig.atomic)
            (VpSkinGeometryGetSkin(fig.atomic->geometry)->hardwareSkinning ? shaders : cpu)++;
    if (last)
        std::printf("qvtestcard: skin scene, %d figures skinned by vertex shaders, %d on the CPU "
                    "(%u hardware bones)\n",
                    shaders, cpu, _vpSkinD3D9GetCaps()->maxHardwareBones);
}

void CloseSceneSkin(SceneSkin *s, VnCamera *camera)
{
    if (!s)
        return;
    if (s->clump)
        VpClumpDestroy(s->clump);
    for (Figure &fig : s->figures)
        if (fig.hierarchy)
            VpHAnimHierarchyDestroy(fig.hierarchy);
    if (s->walk)
        VtAnimAnimationDestroy(s->walk);
    if (s->wave)
        VtAnimAnimationDestroy(s->wave);
    for (VpLight *l : s->lights)
        if (l)
        {
            VpWorldRemoveLight(s->world, l);
            VpLightDestroy(l);
        }
    if (s->lightFrame)
        VnFrameDestroy(s->lightFrame);
    if (s->world)
    {
        VpWorldRemoveCamera(s->world, camera);
        VpWorldDestroy(s->world);
    }
    VnCameraSetFrame(camera, nullptr);
    if (s->cameraFrame)
        VnFrameDestroy(s->cameraFrame);
    delete s;
}
