// What the vehicle benchmarks share: the sample town's scene they stand
// on, the plain copy of a vehicle's body poses their updates are measured
// against, the check that a rig was built, saving and restoring the kit's
// bodies, the timed loop that puts a rig back every kRestoreEvery ticks
// (outside the timing), and the raw-ODE side's bodies copied from the kit's
// and the level's triangles as one ODE mesh.
#pragma once

#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sample_install.h"
#include "framework/Landscape.h"
#include "framework/PhysicsWorld.h"
#include "framework/Scene.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/Vehicle.h"
#include "objects/vehicles/VehicleHelpers.h"
#include "objects/vehicles/Wheel.h"
#include "platform/physics/physkit.h"
#include "vnsdk/src/baframe.h"

namespace vehiclebench
{
constexpr float kTick = 0.01f;
constexpr int kRestoreEvery = 1000;

// The manager started on the sample tree and a scene of its town, the cars'
// track folder set to the town's; null when either fails.
inline SCENE *TownScene()
{
    if (!benchinstall::StartManager(false, nullptr))
        return nullptr;
    const std::string level = benchinstall::TheSample().LevelFolder();
    std::snprintf(CarTrackFolder, sizeof CarTrackFolder, "%sObjects\\Cars\\", level.c_str());
    SCENE *scene = new SCENE();
    if (scene->Create(level.c_str(), 0, 1, 0, 0, 0, nullptr, 1))
        return scene;
    delete scene;
    return nullptr;
}

// The end of a run: the scene, then the manager.
inline void ReleaseTown(SCENE *&scene)
{
    delete scene;
    scene = nullptr;
    delete g_manager;
    g_manager = nullptr;
}

// True when the rig was built; the benchmark is skipped otherwise.
inline bool Ready(benchmark::State &state, bool ok, const char *missing)
{
    if (!ok)
        state.SkipWithError(missing);
    return ok;
}

// The least an update does: the vehicle's frame and its wheels' frames
// brought to their bodies.
inline void CopyBodyPoses(VEHICLE *v, int32_t wheels)
{
    BodyToMatrix(VnFrameGetMatrix(v->frame), v->body);
    VnFrameUpdateObjects(v->frame);
    for (int32_t i = 0; i < wheels; ++i)
    {
        BodyToMatrix(VnFrameGetMatrix(v->Wheels[i]->Frame), v->Wheels[i]->Body);
        VnFrameUpdateObjects(v->Wheels[i]->Frame);
    }
    benchmark::ClobberMemory();
}

struct BodyState
{
    MeVector3 position, linear, angular;
    MeVector4 quaternion;
};

inline BodyState Save(MdtBodyID b)
{
    BodyState s;
    MdtBodyGetPosition(b, s.position);
    MdtBodyGetQuaternion(b, s.quaternion);
    MdtBodyGetLinearVelocity(b, s.linear);
    MdtBodyGetAngularVelocity(b, s.angular);
    return s;
}

inline void Load(MdtBodyID b, const BodyState &s)
{
    MdtBodySetPosition(b, s.position[0], s.position[1], s.position[2]);
    MdtBodySetQuaternion(b, s.quaternion[0], s.quaternion[1], s.quaternion[2], s.quaternion[3]);
    MdtBodySetLinearVelocity(b, s.linear[0], s.linear[1], s.linear[2]);
    MdtBodySetAngularVelocity(b, s.angular[0], s.angular[1], s.angular[2]);
}

// Ticks the rig (its `ok` and `Restore()`), putting it back every
// kRestoreEvery ticks outside the timing.
template <typename Rig, typename Tick> void RunTicks(benchmark::State &state, Rig &r, const char *missing, Tick tick)
{
    if (!r.ok)
    {
        state.SkipWithError(missing);
        return;
    }
    r.Restore();
    int n = 0;
    for (auto _ : state)
    {
        if (++n % kRestoreEvery == 0)
        {
            state.PauseTiming();
            r.Restore();
            state.ResumeTiming();
        }
        tick(r);
    }
}

// The raw side's bodies in the kit rig's order, each with the kit body's
// centre of mass in its frame (the kit keeps the frame, ODE the centre).
struct RawBodies
{
    dWorldID world = nullptr;
    std::vector<dBodyID> bodies;
    std::vector<std::array<float, 3>> centres;
    std::vector<BodyState> saved;

    // A body of the kit body's mass, inertia and centre of mass.
    dBodyID Body(MdtBodyID kit)
    {
        dBodyID b = dBodyCreate(world);
        dMass m;
        dMassSetZero(&m);
        m.mass = MdtBodyGetMass(kit);
        MeMatrix3 inertia;
        MdtBodyGetInertiaTensor(kit, inertia);
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c)
                m.I[a * 4 + c] = inertia[a][c];
        dBodySetMass(b, &m);
        MeVector3 com;
        MdtBodyGetCenterOfMassRelativePosition(kit, com);
        bodies.push_back(b);
        centres.push_back({com[0], com[1], com[2]});
        return b;
    }
    void Restore()
    {
        for (size_t i = 0; i < saved.size(); ++i)
        {
            const BodyState &s = saved[i];
            dBodyID b = bodies[i];
            const dQuaternion q = {s.quaternion[0], s.quaternion[1], s.quaternion[2], s.quaternion[3]};
            dBodySetQuaternion(b, q);
            dVector3 w;
            dBodyVectorToWorld(b, centres[i][0], centres[i][1], centres[i][2], w);
            dBodySetPosition(b, s.position[0] + w[0], s.position[1] + w[1], s.position[2] + w[2]);
            dBodySetLinearVel(b, s.linear[0], s.linear[1], s.linear[2]);
            dBodySetAngularVel(b, s.angular[0], s.angular[1], s.angular[2]);
        }
    }
};

// A wheel's surface on the ground as the kit gives it: friction
// (coefficients of the normal force), softness and slip before the mass scale.
struct WheelSurface
{
    double mu, mu2, softness, slip;
};

// The raw side's near callback: a body's contacts with the level (at most
// 8), with the wheel's surface when `surfaceOf(body, &surface)` finds one,
// else the chassis' starting block (friction 1000, softness 0.0001); pairs of
// two bodies (the rig's own parts) or of two static geometries are passed over.
template <typename SurfaceOf>
void RawContacts(dWorldID world, dJointGroupID group, double massScale, dGeomID o1, dGeomID o2, SurfaceOf surfaceOf)
{
    dBodyID b1 = dGeomGetBody(o1), b2 = dGeomGetBody(o2);
    if ((!b1 && !b2) || (b1 && b2))
        return;
    WheelSurface w = {};
    const bool wheel = surfaceOf(b1 ? b1 : b2, &w);
    dContactGeom found[8];
    const int n = dCollide(o1, o2, 8, found, sizeof(dContactGeom));
    for (int i = 0; i < n; ++i)
    {
        dContact c;
        std::memset(&c, 0, sizeof(c));
        c.geom = found[i];
        c.surface.mode = dContactMu2 | dContactSoftCFM;
        if (wheel)
        {
            c.surface.mode |= dContactApprox1 | dContactSlip1 | dContactSlip2;
            c.surface.mu = w.mu;
            c.surface.mu2 = w.mu2;
            c.surface.soft_cfm = w.softness / massScale;
            c.surface.slip1 = c.surface.slip2 = w.slip / massScale;
        }
        else
        {
            c.surface.mu = c.surface.mu2 = 1000;
            c.surface.soft_cfm = 0.0001 / massScale;
        }
        dJointID j = dJointCreateContact(world, group, &c);
        dJointAttach(j, b1, b2);
    }
}

// The level's collision triangles as one ODE mesh in the space (the
// vertices and indices kept by the caller for the mesh's life).
inline void LevelMesh(const ScenePhysics &ph, dSpaceID space, std::vector<float> &vertices, std::vector<int> &indices)
{
    const LandscapeSource &src = ph.landscape->source;
    const int count = src.triangleCount(src.data);
    for (int i = 0; i < count; ++i)
    {
        LandscapeTriangle t;
        if (!src.triangle(src.data, i, &t))
            continue;
        for (auto &corner : t.corners)
            for (float v : corner)
                vertices.push_back(v);
    }
    for (int i = 0; i < int(vertices.size() / 3); ++i)
        indices.push_back(i);
    dTriMeshDataID data = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(data, vertices.data(), 3 * sizeof(float), int(vertices.size() / 3), indices.data(),
                                int(indices.size()), 3 * sizeof(int));
    dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
}

// The raw side's world as the kit's: its gravity, ERP and CFM (over the mass
// scale), a sweep-and-prune space, a contact group and the level's mesh.
template <typename Rig> void StartRawWorld(Rig &r, const ScenePhysics &ph)
{
    dInitODE2(0);
    r.massScale = ph.massScale;
    r.world = dWorldCreate();
    dWorldSetGravity(r.world, 0, ph.gravity, 0);
    dWorldSetERP(r.world, MdtWorldGetGamma(ph.physicsWorld));
    dWorldSetCFM(r.world, MdtWorldGetEpsilon(ph.physicsWorld) / ph.massScale);
    r.space = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XZY);
    r.contacts = dJointGroupCreate(0);
    LevelMesh(ph, r.space, r.vertices, r.indices);
}
} // namespace vehiclebench
