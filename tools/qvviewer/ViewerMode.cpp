// The level viewer's mode: see ViewerMode.h.
#include "tools/qvviewer/ViewerMode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/CamFunctions.h"
#include "framework/DebugShapes.h"
#include "framework/LevelFiles.h"
#include "framework/Manager.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/SceneStates.h"
#include "framework/Soundsystem.h"
#include "framework/TextManager.h"
#include "framework/base/Log.h"
#include "input/InputEvent.h"
#include "effects/Coronas.h"
#include "objects/CurrentModeView.h"
#include "platform/physics/physkit.h"
#include "platform/win/winapi.h"
#include "tools/qvviewer/ViewerFiles.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/spline/vpspline.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"
#include "objects/ObjectLoaders.h"
#include "objects/triggers/LinkTrigger.h"
#include "objects/triggers/RailTrigger.h"
#include "vnsdk/src/plcore/bastream.h"
#include "vnsdk/tool/2d/vt2d.h"
#include "vnsdk/world/baclump.h"

namespace viewer
{
namespace
{
// Scan codes of the keys the viewer takes.
constexpr int32_t kEscape = 0x01, kKeyK = 0x25, kKeyL = 0x26, kKeyW = 0x11, kKeyA = 0x1E, kKeyS = 0x1F, kKeyD = 0x20,
                  kKeyQ = 0x10, kKeyE = 0x12, kKeyC = 0x2E, kKeyV = 0x2F, kKeyR = 0x13, kKeyF = 0x21, kKeyX = 0x2D, kF3 = 0x3D,
                  kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD, kF5 = 0x3F, kEnter = 0x1C,
                  kBackspace = 0x0E, kLeftShift = 0x2A, kRightShift = 0x36, kPad8 = 0x48, kPad9 = 0x49,
                  kPad4 = 0x4B, kPad6 = 0x4D, kPad2 = 0x50, kPad3 = 0x51;
// How far a keypad key moves the edited point per frame it is held.
constexpr float kEditStep = 0.05f;
constexpr float kFixedStep = 1.0f / 30.0f;
constexpr float kPhysicsTick = 0.01f;
constexpr float kCameraHeight = 5.0f;
constexpr float kRouteSpeed = 12.0f; // metres a second along the route
constexpr float kFlySpeed = 20.0f;
// A prop is at rest when it has barely moved for this long.
constexpr float kRestTime = 0.5f;
constexpr float kRestSpeed = 0.05f;
// The rig creeps forward at this speed behind the drive and trailer cameras
// and backs at twice it behind the reverse camera, so that a whole round of
// the three cameras brings it home again.
constexpr float kRigSpeed = 2.0f;
// Requests of the scene's camera control and the gears it takes.
constexpr int32_t kTrailerView = 57, kCabView = 58;
constexpr int32_t kGearReverse = 0, kGearForward = 2;
constexpr int kRigCameras = 3;

// The name the log gives the camera number in force.
const char *CameraName(int32_t n)
{
    if (n == 11 || n == 13 || (n >= 34 && n <= 38))
        return "drive";
    if (n == 12 || n == 14 || (n >= 39 && n <= 49))
        return "trailer";
    if (n >= 6 && n <= 9)
        return "reverse";
    return "other";
}

std::string Join(const char *folder, const char *rest)
{
    return std::string(folder) + "\\" + rest;
}

// The first spline of the first ".spl" file in the level folder or its
// Traffic folder, its file named in `name`; null without one.
VpSpline *ReadLevelRoute(const std::string &levelFolder, std::string *name)
{
    for (const char *sub : {"", "Traffic\\"})
    {
        const std::string folder = levelFolder + sub;
        const std::string file = FirstEntry(folder + "*.spl", false);
        if (file.empty())
            continue;
        VnStream *s = VnStreamOpen(vnSTREAMFILENAME, vnSTREAMREAD, (folder + file).c_str());
        if (!s)
            continue;
        VpSpline *spline =
            VnStreamFindChunk(s, vpCHUNKSPLINE, nullptr, nullptr) ? VpSplineStreamRead(s) : nullptr;
        VnStreamClose(s, nullptr);
        if (spline)
        {
            *name = std::string(sub) + file;
            Log("Viewer: route %s", name->c_str());
            return spline;
        }
        Log("Viewer: %s%s holds no route", sub, file.c_str());
    }
    return nullptr;
}

// A circle a third of the level's width round its middle.
VpSpline *CircleRoute(const SCENE &scene)
{
    const float cx = 0.5f * (scene.worldBoxMax[0] + scene.worldBoxMin[0]);
    const float cz = 0.5f * (scene.worldBoxMax[2] + scene.worldBoxMin[2]);
    const float r = std::fmax(10.0f, (scene.worldBoxMax[0] - scene.worldBoxMin[0]) / 6.0f);
    VnV3d points[12];
    for (int i = 0; i < 12; ++i)
    {
        const float a = float(i) * 3.14159265f / 6.0f;
        points[i] = {cx + r * std::cos(a), scene.worldBoxMin[1] + 1.0f, cz + r * std::sin(a)};
    }
    return VpSplineCreate(12, vpSPLINECLOSED, points);
}
} // namespace

// A prop whose frame follows its box body.
class Prop : public OBJECT
{
  public:
    float still = 0.0f; // seconds the body has been (nearly) still
    int32_t atRest = 0; // reported once
    explicit Prop(SCENE *scene) : OBJECT(scene) {}

    int32_t Update(float dt) override
    {
        if (!body || !frame)
            return 1;
        MeMatrix4 m;
        MdtBodyGetTransform(body, m);
        VnMatrix *f = VnFrameGetMatrix(frame);
        f->right = {float(m[0][0]), float(m[0][1]), float(m[0][2])};
        f->up = {float(m[1][0]), float(m[1][1]), float(m[1][2])};
        f->at = {float(m[2][0]), float(m[2][1]), float(m[2][2])};
        f->pos = {float(m[3][0]), float(m[3][1]), float(m[3][2])};
        VnMatrixUpdate(f);
        VnFrameUpdateObjects(frame);
        MeVector3 v;
        MdtBodyGetLinearVelocity(body, v);
        const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        still = !MdtBodyIsEnabled(body) || speed < kRestSpeed ? still + dt : 0.0f;
        return 1;
    }
};

// The rig's tractor unit as the player's vehicle, for the effects that ask
// the current mode for it (the mirror shows a hidden cab for its passes).
class RigView : public CurrentModeView
{
  public:
    explicit RigView(const Rig &r) : rig(r) {}
    OBJECT *PlayerVehicle() override { return rig.Tractor(); }
    VnFrame *PlayerFrame() override { return rig.Tractor() ? rig.Tractor()->frame : nullptr; }
    void ShowPlayer() override { SetShown(1); }
    void HidePlayer() override { SetShown(0); }
    int32_t PlayerShown() override { return rig.Tractor() ? shown : 0; }

  private:
    void SetShown(int32_t on)
    {
        if (OBJECT *t = rig.Tractor(); t && t->clump)
            VpClumpForAllAtomics(t->clump, on ? ShowAtomicCallback : HideAtomicCallback, nullptr);
        shown = on;
    }
    const Rig &rig;
    int32_t shown = 1;
};

ViewerMode::ViewerMode(MANAGER *m, int32_t id, uint32_t flags, const Options &options)
    : InteractionMode(m, id, flags), options(options)
{
    std::snprintf(name, sizeof name, "%s", "VIEWER");
}

ViewerMode::~ViewerMode()
{
    Release();
}

int32_t ViewerMode::OnActivate()
{
    for (bool &down : keyDown)
        down = false;
    const std::string level = LevelFolder();
    if (level.empty())
        return ReportError("%s", "Could not prepare a level");
    if (!WriteTextFiles(manager->dataFolder, manager->texturesFolder))
        Log("Viewer: could not write the font or cursor");
    ownScene = new SCENE();
    scene = ownScene;
    Log("Viewer: level %s", level.c_str());
    const int32_t effects = options.effects ? 1 : 0;
    if (options.objects)
        RegisterObjectLoaders();
    if (!ownScene->Create(level.c_str(), 0, 1, effects, effects, 0, nullptr, 0))
        return ReportError("Could not load the level %s", level.c_str());
    ownScene->effectsShown = effects;
    ownScene->night = effects && options.night ? 1 : 0;
    // The level's stoppers and links with their save points, as the game's
    // modes place them, so that they can be looked at here.
    if (options.objects)
    {
        CreateRailTriggers(ownScene, level.c_str(), 1, 0);
        CreateLinkTriggers(ownScene, level.c_str());
        // Switched on, as a mission would: the stoppers' arms and the save
        // points show only then.
        for (int32_t i = 0; i < AllObjects().count; ++i)
            if (OBJECT *object = AllObjects()[i])
            {
                if (object->IsA(RAILTRIGGER::GetStaticType()))
                    static_cast<RAILTRIGGER *>(object)->SetActive(1);
                else if (object->IsA(LINKTRIGGER::GetStaticType()))
                    static_cast<LINKTRIGGER *>(object)->SetActive(1);
            }
    }
    int32_t plain = 0;
    for (int32_t i = 0; i < AllObjects().count; ++i)
        plain += AllObjects()[i] && AllObjects()[i]->typeCode == kObjectPlain;
    Log("Viewer: %i base objects loaded", int(plain));
    LoadSkybox();
    route = ReadLevelRoute(level, &routeName);
    if (!route && level == Join(manager->levelsFolder, "Viewer\\"))
    {
        route = TownRoute();
        routeName = "the town's ring road";
    }
    else if (!route)
    {
        route = CircleRoute(*ownScene);
        routeName = "a circle round the level";
    }
    if (!route)
        return ReportError("%s", "Could not make a route");
    routeLength = std::fmax(1.0f, RouteLength(route));
    manager->SetCursorMode(kCursorWrap | kCursorHidden);
    DropProps(level);
    // The rig waits a little way before the route's start, out of the
    // route flight's sight until it comes round.
    rig.driverClones = options.driverClones;
    rig.Create(ownScene, Join(manager->modelsFolder, ""), route, routeLength,
               routeLength > 120.0f ? routeLength - 40.0f : 0.5f * routeLength);
    rigView = new RigView(rig);
    SetCurrentView(rigView);
    if (options.effects && rig.Tractor() && rig.Tractor()->clump)
    {
        rigEffects.Attach(rig.Tractor()->clump);
        if (options.night || options.shadows)
            rigEffects.AttachLamps(rig.Tractor()->clump, rig.HasTrailer() ? rig.Trailer()->clump : nullptr,
                                   options.night, options.shadows);
    }
    debug = options.debug;
    view = options.cycleSeconds > 0.0f || options.followCamera >= 0 ? View::Follow : View::Route;
    if (options.followCamera >= 0)
        ownScene->SelectCameraMode(options.followCamera, nullptr);
    // From the cab's seat the cab itself is out of the picture, as in the
    // game; the mirrors show it again for their passes.
    if (options.followCamera == 5)
        rigView->HidePlayer();
    PlaceCamera(0.0f);
    if (options.eyeGiven)
    {
        // The free flight from the given eye towards the given point.
        const float *f = options.eyeFrom, *t = options.eyeTo;
        const float dx = t[0] - f[0], dy = t[1] - f[1], dz = t[2] - f[2];
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        eye = {f[0], f[1], f[2]};
        heading = std::atan2(dx, dz);
        pitch = length > 0.0f ? std::asin(dy / length) : 0.0f;
        view = View::Free;
        Fly(0.0f);
    }
    Log("Viewer: view %s", ViewName());
    StartRadio();
    return 1;
}

int32_t ViewerMode::OnDeactivate()
{
    return Release();
}

int32_t ViewerMode::Release()
{
    for (Prop *p : props)
        Log("Viewer: prop %s rests at %.2f %.2f %.2f", p->name,
            double(VnFrameGetMatrix(p->frame)->pos.x), double(VnFrameGetMatrix(p->frame)->pos.y),
            double(VnFrameGetMatrix(p->frame)->pos.z));
    props.clear(); // the scene deletes its objects
    rigEffects.Detach();
    if (rigView && CurrentView() == rigView)
        SetCurrentView(nullptr);
    delete rigView;
    rigView = nullptr;
    rig.Destroy();
    if (g_soundSystem && ownScene)
        g_soundSystem->PauseRadio();
    delete ownScene;
    ownScene = nullptr;
    scene = nullptr;
    if (route)
        VpSplineDestroy(route);
    route = nullptr;
    return 1;
}

int32_t ViewerMode::OnKey(int32_t code, int32_t state)
{
    // The keyboard reports a held key as pressed on every poll: the switches
    // act on the first report of a press only.
    bool &down = keyDown[code & 0xFF];
    const bool pressed = state == INPUT_STATE_PRESSED && !down;
    down = state == INPUT_STATE_PRESSED;
    if (EditorKey(code, state, pressed))
        return 1;
    const float on = state == INPUT_STATE_PRESSED ? 1.0f : 0.0f;
    switch (code)
    {
    case kEscape:
        finished = 1;
        break;
    case kKeyC:
        if (pressed)
            SetView(view == View::Follow  ? View::Route
                    : view == View::Route ? View::Free
                                          : View::Follow);
        break;
    case kKeyV:
        if (pressed)
        {
            if (view == View::Follow)
                NextRigCamera();
            else
                SetView(View::Follow);
        }
        break;
    case kF3:
        if (pressed)
        {
            debug = !debug;
            Log("Viewer: debug overlay %s", debug ? "on" : "off");
        }
        break;
    case kKeyK:
        if (pressed && options.effects)
        {
            rigEffects.SetSkidding(!rigEffects.Skidding());
            Log("Viewer: rear wheels %s, %i puffs of tyre smoke in the air",
                rigEffects.Skidding() ? "skidding" : "rolling", int(rigEffects.TyreSmoke()));
            Log("Viewer: %i skid mark segments", rigEffects.SkidMarkSegments());
        }
        break;
    case kKeyF:
        if (pressed && options.effects)
            ShootAhead(ownScene);
        break;
    case kKeyX:
        if (pressed && options.effects && rig.Tractor())
        {
            const std::string front = Join(manager->modelsFolder, "Props\\storefront.dff");
            if (!rigEffects.Wreck(ownScene, rig.Tractor()->clump, rig.HasTrailer() ? rig.Trailer()->clump : nullptr,
                                  front.c_str()))
                Log("%s", "Viewer: the tractor is a wreck already");
        }
        break;
    case kKeyL:
        if (pressed && options.effects)
        {
            bool on = false;
            float off = 0.0f, sun[2] = {};
            if (rigEffects.ToggleLensFlare(*VnFrameGetWorldMatrix(VnCameraGetFrame(ownScene->camera)), &on, &off, sun))
                Log("Viewer: lens flare %s, the sun %.1f degrees off the view, last at %.0f %.0f", on ? "on" : "off",
                    double(off), double(sun[0]), double(sun[1]));
            else
                Log("%s", "Viewer: no lens flare to turn off");
        }
        break;
    case kKeyR:
        if (pressed && g_soundSystem && g_soundSystem->NextStation())
            Log("Viewer: radio %s", g_soundSystem->GetCurrentStationName());
        break;
    case kKeyW:
    case kUp:
        move[2] = on;
        break;
    case kKeyS:
    case kDown:
        move[2] = -on;
        break;
    case kKeyA:
    case kLeft:
        move[0] = -on;
        break;
    case kKeyD:
    case kRight:
        move[0] = on;
        break;
    case kKeyQ:
        move[1] = on;
        break;
    case kKeyE:
        move[1] = -on;
        break;
    default:
        break;
    }
    return 1;
}

int32_t ViewerMode::OnMouse(int32_t code, int32_t, float x, float y)
{
    if (code != INPUT_VALUE_MOUSE_MOVE)
        return 1;
    // The cursor wraps at the screen's edges: a jump across is no move.
    const float dx = x - lastMouse[0], dy = y - lastMouse[1];
    if (lastMouse[0] >= 0.0f && view == View::Free && std::fabs(dx) < 200.0f &&
        std::fabs(dy) < 200.0f)
        Look(dx * 0.005f, dy * 0.005f);
    lastMouse[0] = x;
    lastMouse[1] = y;
    return 1;
}

int32_t ViewerMode::OnJoystick(int32_t code, int32_t, float value1, float)
{
    const float v = std::fabs(value1) < 100.0f ? 0.0f : value1 / 1000.0f; // axes run to +-1000
    switch (code)
    {
    case INPUT_VALUE_JOY_X:
        move[0] = v;
        break;
    case INPUT_VALUE_JOY_Y:
        move[2] = -v;
        break;
    case INPUT_VALUE_JOY_RX:
        turn[0] = v;
        break;
    case INPUT_VALUE_JOY_RY:
        turn[1] = v;
        break;
    default:
        break;
    }
    if (v != 0.0f)
        SetView(View::Free);
    return 1;
}

int32_t ViewerMode::Update(float measured)
{
    if (!ownScene)
        return kModeFinished;
    const float dt = options.frames > 0 ? kFixedStep : measured;
    if (options.frames > 0 && frames == options.frames)
    {
        // The last frame has been drawn and shown: keep it and end.
        if (!options.shot.empty() &&
            !WriteRasterShot(ownScene->camera->frameBuffer, options.shot.c_str()))
            ReportError("Could not save the frame to %s", options.shot.c_str());
        return kModeFinished;
    }
    if (finished)
        return kModeFinished;
    ++frames;
    fps = fps > 0.0f ? 0.9f * fps + 0.1f / std::fmax(measured, 0.001f)
                     : 1.0f / std::fmax(measured, 0.001f);
    for (physicsTime += dt; physicsTime >= kPhysicsTick; physicsTime -= kPhysicsTick)
        ownScene->Step(kPhysicsTick);
    rig.Drive(Reversing() ? -2.0f * kRigSpeed : kRigSpeed, dt);
    rig.Update(dt);
    if (options.effects)
        rigEffects.Update(dt);
    if (view == View::Follow)
        FollowRig(dt);
    else if (view == View::Free)
        Fly(dt);
    else if (heldAlong >= 0.0f)
        PlaceCamera(heldAlong * routeLength / kRouteSpeed);
    else
        PlaceCamera(routeTime += dt);
    // The followed vehicle: the mirror looks back from it.
    ownScene->Update(rig.Tractor() ? rig.Tractor()->clump : nullptr, dt);
    // The coronas' step, as the game's modes make it once a frame.
    if (options.effects)
        UpdateCoronas(dt);
    if (g_soundSystem)
    {
        g_soundSystem->UpdateRadio();
        g_soundSystem->UpdateListener(VnCameraGetFrame(ownScene->camera), dt);
    }
    for (Prop *p : props)
        if (!p->atRest && p->still >= kRestTime)
        {
            p->atRest = 1;
            Log("Viewer: prop %s at rest at height %.2f after %.2f s", p->name,
                double(VnFrameGetMatrix(p->frame)->pos.y), double(float(frames) * dt));
        }
    return kModeContinue;
}

int32_t ViewerMode::PreRender(float dt)
{
    if (ownScene)
    {
        ownScene->Render(dt, 1);
        PreRenderObjects(dt);
    }
    return 1;
}

int32_t ViewerMode::Render(float)
{
    VnCamera *camera = ownScene ? ownScene->camera : nullptr;
    if (!camera || !VnCameraBeginUpdate(camera))
        return 1;
    if (debug)
        DrawDebugOverlay();
    char text[32];
    std::snprintf(text, sizeof text, "FPS %.1f", double(fps));
    // The text lies over the scene: no depth, no culling of its quads
    // (the scene has put the 2D layer just beyond its near clip plane).
    SceneSetDepth(0);
    SceneSetCullMode(1);
    DisplayText(12, 12, text, 0, 0, 0, 1, 0.0f); // white, outlined in black
    if (g_camFunctions && g_camFunctions->EditorOn)
        DrawCameraEditor();
    SceneSetCullMode(2);
    SceneSetDepth(1);
    VnCameraEndUpdate(camera);
    return 1;
}

const char *ViewerMode::ViewName() const
{
    return view == View::Follow ? "follow" : view == View::Route ? "route" : "free";
}

void ViewerMode::SetView(View to)
{
    if (to == view)
        return;
    if (view == View::Follow)
    {
        // The free flight starts where the camera is.
        const VnMatrix *m = VnFrameGetMatrix(VnCameraGetFrame(ownScene->camera));
        eye = m->pos;
        heading = std::atan2(m->at.x, m->at.z);
        pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, m->at.y)));
    }
    view = to;
    shownCamera = nullptr;
    Log("Viewer: view %s", ViewName());
}

// The radio plays while the viewer runs; without a sound device or
// stations it stays silent.
void ViewerMode::StartRadio()
{
    if (!g_soundSystem || !g_soundSystem->on)
        Log("%s", "Viewer: no sound, the radio stays off");
    else if (!g_soundSystem->StartRadio())
        Log("%s", "Viewer: no radio station to play");
    else
        Log("Viewer: radio %s", g_soundSystem->GetCurrentStationName());
}

// The next of the drive, trailer and reverse cameras, asked of the
// scene's camera control as a game mode asks it: the cab and trailer
// views by request with the models' names, the reverse view by the
// reverse gear (UpdateCamera).
void ViewerMode::NextRigCamera()
{
    rigCamera = RigCamera((int(rigCamera) + 1) % kRigCameras);
    cameraTime = 0.0f;
    if (rigCamera == RigCamera::Drive)
        ownScene->SelectCameraMode(kCabView, rig.HasTractor() ? rig.CabName() : nullptr);
    else if (rigCamera == RigCamera::Trailer)
        ownScene->SelectCameraMode(kTrailerView, rig.HasTrailer() ? rig.TrailerName() : nullptr);
}

void ViewerMode::FollowRig(float dt)
{
    if (options.cycleSeconds > 0.0f && (cameraTime += dt) >= options.cycleSeconds)
        NextRigCamera();
    const int32_t gear = Reversing() ? kGearReverse : kGearForward;
    ownScene->UpdateCamera(&rig.Matrix(), gear, dt);
    const char *shown = CameraName(ownScene->cameraMode);
    if (shown != shownCamera)
    {
        shownCamera = shown;
        Log("Viewer: camera %s (%i)", shown, int(ownScene->cameraMode));
    }
}

// Wire boxes over the props' bodies and the rig, axes at its frames,
// the route's control points.
void ViewerMode::DrawDebugOverlay()
{
    // Untextured lines, depth-tested against the scene.
    VnRenderStateSet(vnRSTEXTURERASTER, nullptr);
    SceneSetDepth(1);
    const VnRGBA bodyColour = {255, 255, 0, 255}, routeColour = {255, 128, 0, 255};
    for (Prop *p : props)
        if (p->frame)
            DrawDebugBox(VnFrameGetMatrix(p->frame), p->dims, bodyColour);
    rig.DrawDebug();
    DrawDebugSpline(route, routeColour);
}

// The level to show; the viewer's own files are written first where
// they are missing (its props whatever the level, its town and sky box
// when the installation has no town). Empty when they cannot be written.
std::string ViewerMode::LevelFolder()
{
    const std::string props = Join(manager->modelsFolder, "Viewer\\");
    const std::string town = Join(manager->levelsFolder, "Level4\\");
    const std::string own = Join(manager->levelsFolder, "Viewer\\");
    const std::string sky = Join(manager->modelsFolder, "Skybox\\Viewer\\");
    for (const std::string &folder :
         {std::string(manager->levelsFolder), std::string(manager->modelsFolder),
          Join(manager->modelsFolder, "Skybox"), props})
        CreateDirectory(folder.c_str(), nullptr);
    if (!WinFileExists((props + "crate.dff").c_str()) && !WriteProps(props.c_str()))
        return {};
    if (!options.level.empty())
    {
        std::string l = options.level;
        if (l.back() != '\\' && l.back() != '/')
            l += "\\";
        return l;
    }
    if (WinFileExists((town + "world.bsp").c_str()))
        return town;
    CreateDirectory(sky.c_str(), nullptr);
    CreateDirectory(own.c_str(), nullptr);
    if (!WinFileExists((own + "world.bsp").c_str()) && !WriteTownLevel(own.c_str()))
        return {};
    if (!WinFileExists((sky + "SkyBox.dff").c_str()) && !WriteSkybox(sky.c_str()))
        return {};
    return own;
}

void ViewerMode::LoadSkybox()
{
    const std::string skyboxes = Join(manager->modelsFolder, "Skybox\\");
    std::string name = WinFileExists((skyboxes + "Viewer\\SkyBox.dff").c_str()) ? "Viewer" : "";
    if (name.empty())
        name = FirstEntry(skyboxes + "*", true);
    if (name.empty())
        Log("Viewer: no sky box");
    else
        ownScene->LoadSkybox(name.c_str(), options.rain ? 1 : 0);
}

// Crates and a barrier a little way along the route, dropped from above:
// the level's own objects of those kinds (the first file of each kind in its
// Objects folder) where it has them, else the viewer's.
void ViewerMode::DropProps(const std::string &level)
{
    const std::string folder = Join(manager->modelsFolder, "Viewer\\");
    const std::string objects = level + "Objects\\";
    struct Drop
    {
        const char *kind;
        float along, side, height, mass;
    };
    const Drop drops[] = {{"crate", 45, 0.0f, 8, 20},
                          {"crate", 49, 1.5f, 11, 20},
                          {"barrier", 53, -1.5f, 9, 60}};
    for (const Drop &d : drops)
    {
        const std::string own = FirstEntry(objects + d.kind + "*.dff", false);
        const std::string path = own.empty() ? folder + d.kind + ".dff" : objects + own;
        if (!WinFileExists(path.c_str()))
        {
            Log("Viewer: no prop %s", path.c_str());
            continue;
        }
        const VnV3d at = RoutePoint(route, d.along / routeLength);
        const VnV3d next = RoutePoint(route, (d.along + 1.0f) / routeLength);
        const float h = std::atan2(next.x - at.x, next.z - at.z);
        Prop *p = new Prop(ownScene);
        if (!p->Create(path.c_str()))
        {
            delete p;
            continue;
        }
        VnMatrix *m = VnFrameGetMatrix(p->frame);
        const VnV3d pos = {at.x + d.side * std::cos(h), at.y + d.height,
                           at.z - d.side * std::sin(h)};
        Aim(m, pos, h + 0.3f, 0.0f);
        VnFrameUpdateObjects(p->frame);
        p->mass = d.mass;
        p->CreateBoxBody(1, nullptr);
        if (!p->body)
        {
            Log("Viewer: prop %s has no body", path.c_str());
            delete p;
            continue;
        }
        p->AddToUpdateList(1);
        props.push_back(p);
    }
}

void ViewerMode::PlaceCamera(float time)
{
    const float t = time * kRouteSpeed / routeLength;
    const VnV3d at = RoutePoint(route, t);
    const VnV3d ahead = RoutePoint(route, t + 8.0f / routeLength);
    eye = {at.x, at.y + kCameraHeight, at.z};
    heading = std::atan2(ahead.x - at.x, ahead.z - at.z);
    pitch = -0.2f;
    Aim(VnFrameGetMatrix(VnCameraGetFrame(ownScene->camera)), eye, heading, pitch);
    VnFrameUpdateObjects(VnCameraGetFrame(ownScene->camera));
}

void ViewerMode::Look(float dx, float dy)
{
    heading += dx;
    pitch = std::fmax(-1.4f, std::fmin(1.4f, pitch - dy));
}

void ViewerMode::Fly(float dt)
{
    Look(turn[0] * 2.0f * dt, turn[1] * 2.0f * dt);
    const float s = kFlySpeed * dt;
    eye.x += (move[2] * std::sin(heading) + move[0] * std::cos(heading)) * s;
    eye.z += (move[2] * std::cos(heading) - move[0] * std::sin(heading)) * s;
    eye.y += move[1] * s;
    Aim(VnFrameGetMatrix(VnCameraGetFrame(ownScene->camera)), eye, heading, pitch);
    VnFrameUpdateObjects(VnCameraGetFrame(ownScene->camera));
}
bool ViewerMode::Reversing() const
{
    return rigCamera == RigCamera::Reverse || options.followCamera == 3 || options.followCamera == 5;
}

// F5 switches the editor; while it is on, the arrows walk its lists, Enter
// and Backspace open and close them, and the keypad moves the current
// camera's offset (with Shift its look target) while a key is held.
bool ViewerMode::EditorKey(int32_t code, int32_t state, bool pressed)
{
    CamFunctions *c = g_camFunctions;
    if (code == kLeftShift || code == kRightShift)
        shift = state == INPUT_STATE_PRESSED;
    if (!c)
        return false;
    const bool press = state == INPUT_STATE_PRESSED;
    if (code == kF5)
    {
        if (pressed)
        {
            c->EditorOn = !c->EditorOn;
            c->MenuChanged = 1;
            Log("Viewer: camera editor %s", c->EditorOn ? "on" : "off");
        }
        return true;
    }
    if (!c->EditorOn)
        return false;
    struct PadKey
    {
        int32_t code;
        VnV3d move;
    };
    static const PadKey pad[] = {{kPad4, {-kEditStep, 0, 0}}, {kPad6, {kEditStep, 0, 0}},
                                 {kPad8, {0, 0, kEditStep}},  {kPad2, {0, 0, -kEditStep}},
                                 {kPad9, {0, kEditStep, 0}},  {kPad3, {0, -kEditStep, 0}}};
    for (const PadKey &k : pad)
        if (code == k.code)
        {
            // A held key moves on every frame; letting go stops it.
            const VnV3d v = press ? k.move : VnV3d{0, 0, 0};
            if (shift)
                c->MoveLookTarget(v);
            else
                c->MoveOffset(v);
            c->MenuChanged = 1;
            return true;
        }
    if (!pressed)
        return code == kUp || code == kDown || code == kEnter || code == kBackspace;
    if (code == kUp)
        c->PrevMenuItem();
    else if (code == kDown)
        c->NextMenuItem();
    else if (code == kEnter)
        c->MenuEnter();
    else if (code == kBackspace)
        c->MenuBack();
    else
        return false;
    c->MenuChanged = 1;
    return true;
}

// Ten camera rows from BaseCamera, the current one marked; with a camera
// open, its ten items and the current item's value. It also tells the
// scene's camera control to save the current camera after a change.
void ViewerMode::DrawCameraEditor()
{
    CamFunctions *c = g_camFunctions;
    c->EditorSave = c->MenuChanged ? 1 : 0;
    c->MenuChanged = 0;
    char line[128];
    for (int32_t i = 0; i < 10; ++i)
    {
        const int32_t n = c->BaseCamera + i;
        if (n >= c->GetCameraCount())
            break;
        std::snprintf(line, sizeof line, "%sCamera%i", n == c->CurrentCustomCam ? "> " : "  ", int(n));
        DisplayText(5, 50 + 25 * i, line, 0, n == c->CurrentCustomCam ? 3 : 0, 0, 1, 0.0f);
    }
    std::snprintf(line, sizeof line, "CamFunctions->BaseCamera=%i", int(c->BaseCamera));
    DisplayText(5, 310, line, 0, 0, 0, 1, 0.0f);
    std::snprintf(line, sizeof line, "CamFunctions->CurrentCustomCam=%i", int(c->CurrentCustomCam));
    DisplayText(5, 335, line, 0, 0, 0, 1, 0.0f);
    std::snprintf(line, sizeof line, "CamFunctions->MaxMenuItem=%i", int(c->MaxMenuItem[0]));
    DisplayText(5, 360, line, 0, 0, 0, 1, 0.0f);
    const CameraRecord *r = c->GetCamera(c->CurrentCustomCam);
    if (c->MenuLevel == 0 || !r)
        return;
    for (int32_t i = 0; i < 10; ++i)
    {
        const bool current = i == c->MenuItem[1];
        std::snprintf(line, sizeof line, "%s%s", current ? "> " : "  ", c->ItemLabels[i] ? c->ItemLabels[i] : "");
        DisplayText(100, 50 + 25 * i, line, 0, current ? 3 : 0, 0, 1, 0.0f);
    }
    static const char *const kTypes[] = {"Unlocked", "Locked", "Rotating", "World (static)", "Fixed eye"};
    const VnV3d *point = c->MenuItem[1] == 1 ? &r->Offset : c->MenuItem[1] == 2 ? &r->CameraLookTarget : nullptr;
    if (point)
        std::snprintf(line, sizeof line, "X = %f  Y = %f  Z = %f", double(point->x), double(point->y),
                      double(point->z));
    else if (c->MenuItem[1] == 0)
        std::snprintf(line, sizeof line, "%s", kTypes[r->CamType < 5 ? r->CamType : 0]);
    else if (c->MenuItem[1] == 9)
        std::snprintf(line, sizeof line, "%s", r->OffsetWorld ? "World" : "Object");
    else
        line[0] = '\0';
    DisplayText(100, 310, line, 0, 0, 0, 1, 0.0f);
}
} // namespace viewer
