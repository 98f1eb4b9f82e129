// A delivery job for the benchmarks that run one: the hot-dog route (the
// rig carries its trailer from the start) on the generated town as the
// game starts it for a new profile with $1000, the driver's log closed as
// Space closes it, the set-up scene played to its end, then the truck
// driven by the accelerator key from its start down the street among the
// city traffic, the pedestrians and the parked police with its tyre smoke,
// exhaust and rain, the sun's lens flare and coronas, the rig's shadows and
// the rear-view mirrors held open (as in a cab view while backing).
#pragma once

#include <cstdio>
#include <memory>

#include "app/GameHooks.h"
#include "bench/sample_install.h"
#include "effects/Mirror.h"
#include "effects/Particle.h"
#include "framework/GameFlow.h"
#include "framework/KeyMapper.h"
#include "framework/Scene.h"
#include "menus/MenuServices.h"
#include "modes/ModeGlobals.h"
#include "modes/Route.h"
#include "objects/people/People.h"
#include "objects/people/Whore.h"
#include "objects/vehicles/Drivetrain.h"
#include "objects/vehicles/UrbanCar.h"
#include "objects/vehicles/ZandorCop.h"
#include "platform/input/dinput.h"
#include "vnsdk/src/baframe.h"

namespace deliveryjob
{
constexpr float kFrameStep = 1.0f / 30.0f;
constexpr float kSceneStep = 0.1f;     // the set-up scene's frames
constexpr int kMostSceneFrames = 3000; // 300 s of set-up scene at the most
constexpr int32_t kAccelerate = 1;     // the key mapper's action

inline ROUTE *g_route = nullptr;
inline std::unique_ptr<PlayerProfile> g_profile;

inline InteractionMode *MakeRoute(MANAGER *manager, int32_t, uint32_t)
{
    FillGameHooks(Hooks());
    g_profile.reset(CreatePlayerProfile());
    g_profile->money = 1000;
    SetCurrentProfile(g_profile.get());
    g_jobNumber = kRouteHotDogs;
    g_previousArea = -1;
    g_currentArea = 4;
    g_route = new ROUTE(manager, 0, 10);
    return g_route;
}

// The accelerator's key held or let go, as a player presses it.
inline bool Accelerate(bool down)
{
    const int slot =
        g_keyMapper ? g_keyMapper->FindFirstSlot(KEYMAPPER::kKeyboard, uint32_t(kAccelerate)) : -1;
    if (slot <= 0)
        return false;
    DiScriptKey(uint8_t(slot), down ? 1 : 0);
    return true;
}

// The mirrors held fully open before a frame (the scene in a cab view).
inline void HoldMirrorOpen()
{
    if (!g_mirror || !g_mirror->scene)
        return;
    g_mirror->scene->inCabView = 1;
    g_mirror->scene->mirrorOff = 0;
    g_mirror->OpenTime = g_mirror->OpenTimeMax;
    g_mirror->Slide = 1.0f;
    MirrorVisible = 1;
}

inline int32_t LiveParticles()
{
    int32_t n = 0;
    for (int32_t i = 0; i < ParticleKinds.count; ++i)
        n += ParticleKinds.data[i] ? ParticleKinds.data[i]->live.count : 0;
    return n;
}

template <class List> int32_t Shown(const List &list)
{
    int32_t n = 0;
    for (int32_t i = 0; i < list.count; ++i)
        n += list.data[i]->shown ? 1 : 0;
    return n;
}

// What the frame holds, on one line.
inline void PrintWhatRuns(const char *when)
{
    int32_t police = 0;
    for (ZANDORCOP *c : PoliceCars)
        police += c && c->shown ? 1 : 0;
    const VEHICLE *truck = g_route ? g_route->playerVehicle : nullptr;
    const VnMatrix *m = truck && truck->frame ? VnFrameGetWorldMatrix(truck->frame) : nullptr;
    std::printf("%s: the rig at (%.0f, %.0f) at %.1f mph; %d of %d city cars, %d of %d "
                "pedestrians, %d police cars "
                "shown; %d live particles\n",
                when, m ? m->pos.x : 0.0f, m ? m->pos.z : 0.0f,
                truck && truck->Drivetrain ? truck->Drivetrain->MPH : 0.0f,
                Shown(URBANCAR::Instances()), URBANCAR::Instances().count,
                Shown(PEOPLE::Family()) + Shown(WHORE::Family()),
                PEOPLE::Family().count + WHORE::Family().count, police, LiveParticles());
}

// The manager with the job started (on OpenGL with `gl`, else on the
// recording backend), the log closed and the set-up scene over, the truck
// the player's; null, with a line on stderr, when it did not get there.
inline MANAGER *Start(bool gl)
{
    const auto loaded = [] { return g_route && g_route->scene && g_route->playerVehicle; };
    MANAGER *m = gl ? benchinstall::StartGlManager(MakeRoute, loaded)
                    : benchinstall::StartManager(false, MakeRoute);
    if (!m)
        return nullptr;
    if (!gl && !loaded())
    {
        std::fprintf(stderr, "the route did not load the sample level\n");
        return nullptr;
    }
    // The bindings, as the program loads them after the manager's start.
    g_keyMapper = new KEYMAPPER();
    g_keyMapper->LoadBindings();
    g_route->OnCommand(101, 0);
    int frames = 0;
    while ((g_route->eventActive || g_route->controlsLocked) && frames++ < kMostSceneFrames)
        m->Execute(kSceneStep);
    if (g_route->eventActive || g_route->controlsLocked)
    {
        std::fprintf(stderr, "the set-up scene did not end\n");
        return nullptr;
    }
    PrintWhatRuns("after the set-up scene");
    return m;
}

// The first straight of the route from the job's start: the pause menu's
// restart puts the rig back at its start, the accelerator is held, and of
// the frames from there `draw(frame)` is called for the busy ones (the rig
// past its first kBusyFrom frames, up to kBusyTo: 95 to 215 along the
// street at 20-30 mph with 5-9 city cars and 4-6 pedestrians around it),
// `plain(frame)` for the ones before; the accelerator let go at the end.
// False when a frame failed or the key could not be pressed.
constexpr int kBusyFrom = 120, kBusyTo = 420;
template <class Plain, class Draw> bool DriveFirstStraight(Plain plain, Draw draw)
{
    g_route->OnCommand(0, 7);
    if (!Accelerate(true))
        return false;
    bool ok = true;
    for (int i = 0; ok && i < kBusyTo; ++i)
    {
        HoldMirrorOpen();
        ok = i < kBusyFrom ? plain(i) : draw(i);
        if (i == (kBusyFrom + kBusyTo) / 2)
            PrintWhatRuns("half way through the busy frames");
    }
    return Accelerate(false) && ok;
}

// The program's manager: Start(gl) and one drive down the first straight
// untimed, so that every repetition starts with the programs compiled and
// the caches warm; null when either failed.
inline MANAGER *Running(bool gl)
{
    static MANAGER *manager = [gl]
    {
        MANAGER *m = Start(gl);
        const auto frame = [m](int) { return m->Execute(kFrameStep) != 0; };
        if (m && !DriveFirstStraight(frame, frame))
            m = nullptr;
        return m;
    }();
    return manager;
}

// The manager, when one was started, let go at the program's end.
inline void Stop()
{
    delete g_manager;
    delete g_keyMapper;
    g_keyMapper = nullptr;
    g_manager = nullptr;
    SetCurrentProfile(nullptr);
}
} // namespace deliveryjob
