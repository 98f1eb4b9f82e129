// What the vehicle tick benchmarks share: saving and restoring the kit's
// bodies, the timed loop that puts a rig back every kRestoreEvery ticks
// (outside the timing), and the raw-ODE side's bodies copied from the kit's
// and the level's triangles as one ODE mesh.
#pragma once

#include <benchmark/benchmark.h>

#include <ode/ode.h>

#include <array>
#include <vector>

#include "framework/Landscape.h"
#include "framework/PhysicsWorld.h"
#include "platform/physics/physkit.h"

namespace vehiclebench
{
constexpr float kTick = 0.01f;
constexpr int kRestoreEvery = 1000;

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
} // namespace vehiclebench
