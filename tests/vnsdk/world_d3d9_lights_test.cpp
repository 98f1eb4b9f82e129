// Engine lights as Direct3D 9 lights: stable indices, exactly the lights of
// each object enabled up to the device's limit, the light records, ambient
// sums and copies with indices of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/vnsdk/world_d3d9_test_engine.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/world/bawrldob.h"

using namespace worldtest;

namespace
{
// Runs the light code on a world that is a plain member, with its lists set up by hand. The tests
// share one pattern: set the lights of an object, call _vpD3D9LightsEnable to end that object's
// set, then ask the device what it holds.
class WorldD3D9Lights : public D3D9WorldEngine
{
protected:
    void SetUp() override
    {
        D3D9WorldEngine::SetUp();
        ASSERT_TRUE(_vpD3D9LightsOpen());
        world.flags = 0;
        vnLinkListInitialize(&world.clumpList);
        vnLinkListInitialize(&world.lightList);
        vnLinkListInitialize(&world.directionalLightList);
        // The global light code finds its lights through this pointer. TearDown clears it, because
        // the world goes away with the fixture.
        vnInstance->curWorld = &world;
        // Logging starts last and with an empty log, so the calls made during setup are not
        // counted.
        D3d9LogEnable(1);
        D3d9LogClear();
    }
    void TearDown() override
    {
        for (VpLight *l : lights)
        {
            // Done for every light, whether or not a test added it to the world. The frame is
            // fetched while the light still exists, since it has to be destroyed separately.
            VpWorldRemoveLight(&world, l);
            VnFrame *f = VpLightGetFrame(l);
            VpLightDestroy(l);
            if (f)
                VnFrameDestroy(f);
        }
        vnInstance->curWorld = nullptr;
        _vpD3D9LightsClose();
        D3d9LogEnable(0);
        D3D9WorldEngine::TearDown();
    }

    // A light at `position` whose frame looks along `at` (x, y or z).
    VpLight *Light(VnUInt8 type, VnReal radius = 10, VnV3d position = {1, 2, 3}, VnRGBAReal colour = {0.5f, 0.25f, 1, 1})
    {
        VpLight *l = VpLightCreate(type);
        VnFrame *f = VnFrameCreate();
        VnMatrix *m = VnFrameGetMatrix(f);
        // Turning by 90 degrees about y lays the at axis along x. The tests compare with the
        // matrix itself, so they do not depend on the sign or on rounding.
        const VnV3d axis = {0, 1, 0};
        VnMatrixRotate(m, &axis, 90, vnCOMBINEREPLACE);  // at becomes +x... or -x, read back below
        VnMatrixTranslate(m, &position, vnCOMBINEPOSTCONCAT);
        VnFrameUpdateObjects(f);
        VpLightSetFrame(l, f);
        VpLightSetRadius(l, radius);
        VpLightSetColor(l, &colour);
        // Both flags are set so that a new light counts for atomics and world alike; a test
        // narrows them where the difference matters.
        VpLightSetFlags(l, vpLIGHTLIGHTATOMICS | vpLIGHTLIGHTWORLD);
        // From here the fixture owns the light and its frame; a test that wants one gone earlier
        // has to use Drop.
        lights.push_back(l);
        return l;
    }
    void Drop(VpLight *l)
    {
        // Taken off the list first, so that TearDown does not destroy the light again. The light
        // must have come from Light.
        lights.erase(std::find(lights.begin(), lights.end(), l));
        VpWorldRemoveLight(&world, l);
        VnFrame *f = VpLightGetFrame(l);
        VpLightDestroy(l);
        VnFrameDestroy(f);
    }

    static D3DLIGHT9 DeviceLight(VnInt32 index)
    {
        // Starts at zero, so a query that fails reads as an empty record and not as leftover
        // memory.
        D3DLIGHT9 l = {};
        _vnD3D9Device->GetLight(static_cast<DWORD>(index), &l);
        return l;
    }
    static bool Enabled(VnInt32 index)
    {
        BOOL on = 0;
        // A light the device does not know fails the query and counts as off, which lets tests ask
        // about lights that were never set.
        return SUCCEEDED(_vnD3D9Device->GetLightEnable(static_cast<DWORD>(index), &on)) && on;
    }
    static DWORD RenderState(D3DRENDERSTATETYPE s)
    {
        // The driver holds render states back in a cache. Without the flush the device could still
        // report the old value.
        _vnD3D9RenderStateFlushCache();
        DWORD v = 0;
        _vnD3D9Device->GetRenderState(s, &v);
        return v;
    }
    // LightEnable calls for `index` switching it `on`.
    static size_t Switches(VnInt32 index, bool on)
    {
        size_t n = 0;
        for (size_t i = 0; i < D3d9LogCount(); ++i)
        {
            const D3d9CallRecord *r = D3d9LogAt(i);
            // Any nonzero second argument counts as on, so the comparison holds whichever true
            // value was passed.
            if (std::string(r->name) == "LightEnable" && r->args[0] == static_cast<uint64_t>(index) &&
                (r->args[1] != 0) == on)
                ++n;
        }
        return n;
    }

    VpWorld world = {};
    std::vector<VpLight *> lights;
};

TEST_F(WorldD3D9Lights, IndicesStayWithTheirLightAndComeBackWhenItGoes)
{
    VpLight *a = Light(vpLIGHTPOINT), *b = Light(vpLIGHTPOINT), *c = Light(vpLIGHTPOINT);
    // -1 means no index yet; one is given out when the light is first set.
    EXPECT_EQ(_vpD3D9LightGetIndex(a), -1);
    ASSERT_TRUE(_vpD3D9LightSetLocal(a));
    ASSERT_TRUE(_vpD3D9LightSetLocal(b));
    // Setting the same light twice must not use up a second index: a keeps 0 and b keeps 1.
    ASSERT_TRUE(_vpD3D9LightSetLocal(a));
    EXPECT_EQ(_vpD3D9LightGetIndex(a), 0);
    EXPECT_EQ(_vpD3D9LightGetIndex(b), 1);
    Drop(a);
    ASSERT_TRUE(_vpD3D9LightSetLocal(c));
    EXPECT_EQ(_vpD3D9LightGetIndex(c), 0);  // a's index, freed
    _vpD3D9LightsEnable(1);
    Drop(b);
    Drop(c);
    // Every light gone: numbering starts again at 0.
    VpLight *d = Light(vpLIGHTSPOT);
    ASSERT_TRUE(_vpD3D9LightSetLocal(d));
    EXPECT_EQ(_vpD3D9LightGetIndex(d), 0);
    _vpD3D9LightsEnable(1);
}

// A copied light starts without an index: destroying the copy and its
// source returns two different indices, never one twice.
TEST_F(WorldD3D9Lights, ACopiedLightGetsAnIndexOfItsOwn)
{
    VpLight *a = Light(vpLIGHTPOINT), *b = Light(vpLIGHTPOINT), *copy = Light(vpLIGHTPOINT);
    ASSERT_TRUE(_vpD3D9LightSetLocal(a));
    ASSERT_TRUE(_vpD3D9LightSetLocal(b));
    _vpD3D9LightGetData(a)->quadraticAttenuation = 2;
    _vnPluginRegistryCopyObject(&lightTKList, copy, a);
    // The plug-in copy carries the attenuation across but not the index. With 0 and 1 taken by a
    // and b, the copy then gets 2.
    EXPECT_EQ(_vpD3D9LightGetIndex(copy), -1);
    EXPECT_EQ(_vpD3D9LightGetData(copy)->quadraticAttenuation, 2.0f);
    ASSERT_TRUE(_vpD3D9LightSetLocal(copy));
    EXPECT_EQ(_vpD3D9LightGetIndex(copy), 2);
    _vpD3D9LightsEnable(1);
    Drop(copy);
    Drop(a);
    // Two new lights take the two freed indices, then a new one.
    VpLight *x = Light(vpLIGHTPOINT), *y = Light(vpLIGHTPOINT), *z = Light(vpLIGHTPOINT);
    for (VpLight *l : {x, y, z})
        ASSERT_TRUE(_vpD3D9LightSetLocal(l));
    // b still holds 1, the first two new lights take 0 and 2, and the third takes 3. Sorting
    // leaves open which of them got which freed index.
    std::vector<VnInt32> got = {_vpD3D9LightGetIndex(b), _vpD3D9LightGetIndex(x), _vpD3D9LightGetIndex(y),
                                _vpD3D9LightGetIndex(z)};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<VnInt32>{0, 1, 2, 3}));
    _vpD3D9LightsEnable(1);
}

TEST_F(WorldD3D9Lights, OneLightOfTwoObjectsInARowIsEnabledOnce)
{
    VpLight *shared = Light(vpLIGHTPOINT), *first = Light(vpLIGHTPOINT);
    ASSERT_TRUE(_vpD3D9LightSetLocal(shared));
    ASSERT_TRUE(_vpD3D9LightSetLocal(first));
    _vpD3D9LightsEnable(1);
    const VnInt32 s = _vpD3D9LightGetIndex(shared), f = _vpD3D9LightGetIndex(first);
    EXPECT_TRUE(Enabled(s));
    EXPECT_TRUE(Enabled(f));
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 1u);
    // The second object: the shared light only.
    ASSERT_TRUE(_vpD3D9LightSetLocal(shared));
    _vpD3D9LightsEnable(1);
    EXPECT_TRUE(Enabled(s));
    EXPECT_FALSE(Enabled(f));
    // One switch on and none off over both objects: a light that stays in use is left alone, and
    // only the light that dropped out costs a call.
    EXPECT_EQ(Switches(s, true), 1u);
    EXPECT_EQ(Switches(s, false), 0u);
    EXPECT_EQ(Switches(f, false), 1u);
    // An unlit object switches lighting off and leaves the lights be.
    _vpD3D9LightsEnable(0);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 0u);
    EXPECT_TRUE(Enabled(s));
}

class WorldD3D9LightLimit : public WorldD3D9Lights
{
protected:
    // The limit is set in the constructor because SetUp, which starts the engine with this config,
    // runs after it.
    WorldD3D9LightLimit() { config.adapters[0].caps.MaxActiveLights = 2; }
};

TEST_F(WorldD3D9LightLimit, TheFirstLightsSetUpToTheLimitAreEnabled)
{
    VpLight *l[3] = {Light(vpLIGHTPOINT), Light(vpLIGHTPOINT), Light(vpLIGHTPOINT)};
    for (VpLight *x : l)
        ASSERT_TRUE(_vpD3D9LightSetLocal(x));
    _vpD3D9LightsEnable(1);
    EXPECT_TRUE(Enabled(_vpD3D9LightGetIndex(l[0])));
    EXPECT_TRUE(Enabled(_vpD3D9LightGetIndex(l[1])));
    EXPECT_FALSE(Enabled(_vpD3D9LightGetIndex(l[2])));
    EXPECT_EQ(DeviceLight(_vpD3D9LightGetIndex(l[2])).Range, 10.0f);  // set all the same
    // The next object sees the third only.
    ASSERT_TRUE(_vpD3D9LightSetLocal(l[2]));
    _vpD3D9LightsEnable(1);
    // With room for two, the first two must be switched off for the third object light to stand
    // alone.
    EXPECT_FALSE(Enabled(_vpD3D9LightGetIndex(l[0])));
    EXPECT_FALSE(Enabled(_vpD3D9LightGetIndex(l[1])));
    EXPECT_TRUE(Enabled(_vpD3D9LightGetIndex(l[2])));
}

TEST_F(WorldD3D9Lights, LocalLightsCarryPositionRangeAttenuationAndCone)
{
    VpLight *point = Light(vpLIGHTPOINT, 4, {1, 2, 3});
    ASSERT_TRUE(_vpD3D9LightSetLocal(point));
    // Kept for the cones below. Light turns every frame the same way, so the axis of this one is
    // also that of the spots.
    const VnMatrix *m = VnFrameGetWorldMatrix(VpLightGetFrame(point));
    D3DLIGHT9 p = DeviceLight(_vpD3D9LightGetIndex(point));
    EXPECT_EQ(p.Type, D3DLIGHT_POINT);
    EXPECT_EQ(p.Position.x, 1.0f);
    EXPECT_EQ(p.Position.y, 2.0f);
    EXPECT_EQ(p.Position.z, 3.0f);
    EXPECT_EQ(p.Range, 4.0f);
    EXPECT_EQ(p.Attenuation0, 1.0f);
    EXPECT_EQ(p.Attenuation1, 0.0f);
    // Five divided by the square of the radius: 5 / (4 * 4) = 0.3125.
    EXPECT_FLOAT_EQ(p.Attenuation2, 5.0f / 16);
    EXPECT_EQ(p.Falloff, 1.0f);
    EXPECT_EQ(p.Diffuse.r, 0.5f);
    EXPECT_EQ(p.Diffuse.b, 1.0f);
    EXPECT_EQ(p.Diffuse.a, 1.0f);
    EXPECT_EQ(p.Direction.x + p.Direction.y + p.Direction.z, 0.0f);

    // The angle is half the cone, so phi is twice it: 0.5 gives 1.0 and 1.6 gives 3.2. A hard spot
    // has its inner angle theta at or just below phi, while a soft one starts to fade from the
    // centre, with theta 0.
    struct Cone
    {
        VnUInt8 type;
        VnReal angle;
        VnReal theta, phi;
    } cones[] = {{vpLIGHTSPOT, 0.5f, 1.0f, 1.0f},
                 {vpLIGHTSPOT, 1.6f, 3.2f - 0.001f, 3.2f},
                 {vpLIGHTSPOTSOFT, 0.5f, 0.0f, 1.0f}};
    for (const Cone &c : cones)
    {
        SCOPED_TRACE(c.angle);
        VpLight *spot = Light(c.type, 4);
        // The light stores the negated cosine of the angle, so the driver has to work back from it
        // to get the angle.
        spot->minusCosAngle = -std::cos(c.angle);
        ASSERT_TRUE(_vpD3D9LightSetLocal(spot));
        const D3DLIGHT9 s = DeviceLight(_vpD3D9LightGetIndex(spot));
        EXPECT_EQ(s.Type, D3DLIGHT_SPOT);
        EXPECT_NEAR(s.Theta, c.theta, 1e-5f);
        EXPECT_NEAR(s.Phi, c.phi, 1e-5f);
        EXPECT_EQ(s.Direction.x, m->at.x);
        EXPECT_EQ(s.Direction.z, m->at.z);
    }
    // Radius 0 and a global type are not set and do not count.
    EXPECT_FALSE(_vpD3D9LightSetLocal(Light(vpLIGHTPOINT, 0)));
    EXPECT_FALSE(_vpD3D9LightSetLocal(Light(vpLIGHTAMBIENT)));
    _vpD3D9LightsEnable(1);
    // The last two lights made are the ambient one and, before it, the point light of radius 0,
    // which is the one asked about.
    EXPECT_FALSE(Enabled(_vpD3D9LightGetIndex(lights[lights.size() - 2])));
}

TEST_F(WorldD3D9Lights, GlobalLightsSumTheirAmbientAndSetTheirDirection)
{
    VpLight *sky = Light(vpLIGHTAMBIENT, 0, {}, {0.25f, 0.5f, 0.125f, 1});
    VpLight *fill = Light(vpLIGHTAMBIENT, 0, {}, {0.25f, 0.25f, 0.25f, 1});
    VpLight *sun = Light(vpLIGHTDIRECTIONAL, 0, {}, {1, 0.75f, 0.5f, 1});
    VpLight *atomicsOnly = Light(vpLIGHTAMBIENT, 0, {}, {1, 1, 1, 1});
    // Without the world flag this light must stay out of the sum; were it counted, red would be
    // 1.5 and not 0.5.
    VpLightSetFlags(atomicsOnly, vpLIGHTLIGHTATOMICS);
    for (VpLight *l : {sky, fill, atomicsOnly})
        VpWorldAddLight(&world, l);
    // Ambient lights alone: lighting on, no Direct3D light, ambient white.
    EXPECT_TRUE(_vpD3D9LightsSetGlobalLights(vpLIGHTLIGHTWORLD));
    VnReal rgb[3];
    _vpD3D9LightsGetAmbient(rgb);
    // Sky and fill added per channel: 0.25 + 0.25 = 0.5, 0.5 + 0.25 = 0.75 and 0.125 + 0.25 =
    // 0.375.
    EXPECT_EQ(rgb[0], 0.5f);
    EXPECT_EQ(rgb[1], 0.75f);
    EXPECT_EQ(rgb[2], 0.375f);
    _vpD3D9LightsEnable(1);
    EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(RenderState(D3DRS_LIGHTING), 1u);
    EXPECT_EQ(D3d9LogCountOf("LightEnable"), 0u);
    // An ambient light goes into the sum alone and never takes up an index.
    EXPECT_EQ(_vpD3D9LightGetIndex(sky), -1);

    VpWorldAddLight(&world, sun);
    EXPECT_TRUE(_vpD3D9LightsSetGlobalLights(vpLIGHTLIGHTWORLD));
    _vpD3D9LightsEnable(1);
    const D3DLIGHT9 d = DeviceLight(_vpD3D9LightGetIndex(sun));
    const VnMatrix *m = VnFrameGetWorldMatrix(VpLightGetFrame(sun));
    EXPECT_EQ(d.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(d.Diffuse.g, 0.75f);
    EXPECT_EQ(d.Direction.x, m->at.x);
    EXPECT_EQ(d.Direction.y, m->at.y);
    EXPECT_EQ(d.Direction.z, m->at.z);
    // A directional light has no place or reach, so these fields must all be zero in its record.
    EXPECT_EQ(d.Position.x + d.Range + d.Attenuation0, 0.0f);
    EXPECT_TRUE(Enabled(_vpD3D9LightGetIndex(sun)));

    // No global light for the mask: ambient black, nothing counted.
    for (VpLight *l : {sky, fill, sun, atomicsOnly})
        VpLightSetFlags(l, 0);
    EXPECT_FALSE(_vpD3D9LightsSetGlobalLights(vpLIGHTLIGHTWORLD));
    // The ambient state is already black here, with no call to _vpD3D9LightsEnable in between.
    EXPECT_EQ(RenderState(D3DRS_AMBIENT), 0u);
}
} // namespace
