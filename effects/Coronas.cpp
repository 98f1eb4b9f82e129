/*
 * Keeps the glows of level lamps and vehicle lights, decides which of them the camera can see and
 * draws those as additive screen squares. Creation sorts a corona into the object list or one of
 * eight groups, and these lists own it. UpdateCoronas must run before Render, since it stores the
 * camera matrix and sets the Visible, Fade and Intensity that Draw relies on. Switches are
 * pointers into records held elsewhere, so a vehicle's coronas have to be removed before its lamp
 * record or atomics go away.
 */
#include "effects/Coronas.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "effects/DynamicLights.h"
#include "effects/EffectCompanion.h"
#include "effects/EffectDrawStates.h"
#include "effects/EffectLines.h"
#include "effects/EffectOwner.h"
#include "effects/EffectVectors.h"
#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "framework/OverlayQuad.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "objects/vehicles/VehicleEffects.h"
#include "platform/win/winapi.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/plugin/collis/vpcollis.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/batextur.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/bageomet.h"

using namespace effectvec;

// The free functions at the end forward to this object and return 0 while it is null.
Coronas *TheCoronas = nullptr;

namespace
{
// A corona without a switch counts as switched on.
bool On(const int32_t *word) { return !word || *word != 0; }

std::string Lower(const char *text)
{
    // Null text becomes an empty string, so the word searches that follow simply find nothing.
    std::string s = text ? text : "";
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Has(const std::string &s, const char *word) { return s.find(word) != std::string::npos; }

VnV3d FramePosition(VnFrame *f) { return VnFrameGetWorldMatrix(f)->pos; }

// The line of a test from the camera toward a corona, its corona end pulled
// back by `shorten`.
VnV3d Shortened(const VnV3d &from, const VnV3d &to, float shorten)
{
    const VnV3d d = Sub(to, from);
    const float n = Length(d);
    // A line no longer than the cut shrinks to its start point. Otherwise a distance of 10 with a
    // cut of 0.6 keeps 0.94 of the line.
    if (!(n > shorten))
        return from;
    return Add(from, Scale(d, (n - shorten) / n));
}

// The world test's line pulls back this far at the corona's end.
constexpr float kLineShorten = 0.6f;

// Carries one visibility test through the walk over the world's atomics. Hidden stays false if the
// corona's own atomic is reached first; done turns away calls that still arrive after the answer
// is known.
struct AtomicLine
{
    const VpAtomic *own;
    VnV3d from, to; // world
    bool hidden;
    bool done;
};

// One triangle is proof enough, so the walk over the atomic's triangles is ended at once.
VpIntersection *FirstTriangle(VpIntersection *, VpCollisionTriangle *, VnReal, void *data)
{
    *static_cast<bool *>(data) = true;
    return nullptr;
}

VpIntersection *TestAtomic(VpIntersection *is, VpWorldSector *, VpAtomic *atomic, VnReal, void *data)
{
    AtomicLine *line = static_cast<AtomicLine *>(data);
    if (line->done)
        return nullptr;
    // Its own atomic is compared, never read: reaching it ends the test.
    if (atomic == line->own)
    {
        line->done = true;
        return nullptr;
    }
    if (!VpAtomicGetGeometry(atomic))
        return is;
    // The line in the world; the atomic's triangles are met in its space.
    VpIntersection own = {};
    // The world walk only proposes atomics near the line; this second test against the triangles
    // decides whether one really blocks it.
    own.type = vpINTERSECTLINE;
    own.shape.line.start = line->from;
    own.shape.line.end = line->to;
    bool hit = false;
    VpAtomicForAllIntersections(atomic, &own, FirstTriangle, &hit);
    if (hit)
    {
        line->hidden = true;
        line->done = true;
        return nullptr;
    }
    return is;
}

struct ColourWord
{
    const char *word;
    uint8_t colour[4];
};
// Searched from the top and the first word contained in the name wins, so the order matters: a
// name with both "yellow" and "lamp" is a yellow corona and gets none of the lamp treatment.
const ColourWord kWorldColours[] = {
    {"red", {255, 15, 15, 255}},    {"orange", {255, 159, 15, 255}}, {"yellow", {255, 255, 0, 255}},
    {"green", {15, 255, 15, 255}},  {"blue", {15, 15, 255, 255}},    {"indego", {191, 15, 255, 255}},
    {"violet", {255, 15, 255, 255}}, {"lamp", {255, 255, 0, 255}}};

// The group a grouped world corona goes to by its colour and group word;
// -1 for "not a traffic head" (6 or 7 then decided by "invis").
int32_t TrafficGroup(const std::string &colour, const std::string &group)
{
    if (colour == "red")
        return Has(group, "reda") ? 0 : Has(group, "redb") ? 1 : -1;
    if (colour == "yellow")
        return Has(group, "yellowa") ? 2 : Has(group, "yellowb") ? 3 : -1;
    if (colour == "green")
        return Has(group, "greena") ? 4 : Has(group, "greenb") ? 5 : -1;
    return -1;
}
} // namespace

Coronas::Coronas(SCENE *s) : scene(s)
{
    texture = VnTextureRead("corona", "coronam");
    if (!texture || !VnTextureGetRaster(texture))
        Log("Error in loading corona texture");
    else
    {
        // Takes one more reference when a current dictionary may be the only holder, so that the
        // destructor's VnTextureDestroy brings the count back to 1 instead of 0.
        if (texture->refCount == 1 && VnTexDictionaryGetCurrent())
            VnTextureAddRef(texture);
        raster = VnTextureGetRaster(texture);
    }
}

Coronas::~Coronas()
{
    FreeAll();
    if (texture)
        VnTextureDestroy(texture);
    texture = nullptr;
    raster = nullptr;
}

// Deletes the coronas only. Particle sources made alongside them live in lists of their own and
// are not touched.
void Coronas::FreeAll()
{
    for (int32_t i = 0; i < ObjectCoronas.count; ++i)
        delete ObjectCoronas.data[i];
    ObjectCoronas.RemoveAll();
    for (PtrArray<Corona *> &g : Groups)
    {
        for (int32_t i = 0; i < g.count; ++i)
            delete g.data[i];
        g.RemoveAll();
    }
    GroupCount = 0;
}

// Returns 1 on every path, failures included, so the result does not tell a caller whether a
// corona was made.
int32_t Coronas::CreateWorldCoronas(VpAtomic *atomic, const int32_t *switch2, const char *nameText,
                                    const char *groupText, const void *owner)
{
    VnFrame *frame = atomic ? VpAtomicGetFrame(atomic) : nullptr;
    if (!frame)
    {
        Log("CreateWorldCoronas: an atomic without a frame");
        return 1;
    }
    const std::string name = Lower(nameText), group = Lower(groupText);
    const bool hasGroup = groupText != nullptr;
    Corona *c = new (std::nothrow) Corona();
    if (!c)
        return 1;
    const ColourWord *found = nullptr;
    for (const ColourWord &w : kWorldColours)
        if (Has(name, w.word))
        {
            found = &w;
            break;
        }
    if (found)
        std::memcpy(c->Colour, found->colour, 4);
    else
    {
        const uint8_t white[4] = {255, 255, 255, 0};
        std::memcpy(c->Colour, white, 4);
    }
    const std::string colour = found ? found->word : "";
    // Which list: a group 0..7, or -1 for the object list.
    int32_t slot = -1;
    if (colour == "lamp")
    {
        // Lamps go to group 6 even without a group word, and are the only world coronas given a
        // size, brightness and jitter here.
        c->Size = 2.0f;
        c->Brightness = 0.5f;
        c->Jitter = 0.5f;
        slot = 6;
    }
    else if (colour == "violet")
        slot = hasGroup ? 6 : -1;
    else if (hasGroup)
    {
        const int32_t traffic = TrafficGroup(colour, group);
        // A red corona with "reda" goes to group 0, but a blue one with "reda" is no traffic head
        // and goes to group 6. Group 7 is the one whose coronas skip the world test in
        // UpdateGroups.
        slot = traffic >= 0 ? traffic : Has(group, "invis") ? 7 : 6;
        if (traffic >= 0)
            c->Switch = &LampFlags[traffic];
        if (colour == "yellow")
            Log("Creating yellow:%s", group.c_str());
    }
    else if (colour == "red")
        Log("Creating red corona");
    else if (colour == "yellow")
    {
        c->Switch = &ParticleAlwaysOn;
        Log("Creating yellow");
    }
    // Halves all four bytes, so that several glows close together do not add up too brightly: red
    // 255, 15, 15, 255 becomes 127, 7, 7, 127.
    if (Has(group, "cluster"))
        for (uint8_t &b : c->Colour)
            b = uint8_t(b / 2);
    // Every corona of the level takes its place once: its model may be gone
    // before the corona.
    c->Fixed = 1;
    c->Facing = 0;
    c->Position = FramePosition(frame);
    c->RangeX = c->Position.x;
    c->RangeZ = c->Position.z;
    // Kept for comparison only; with Fixed set, neither the update nor the line test reads through
    // it.
    c->Atomic = atomic;
    c->Key = frame;
    c->Owner = owner;
    PtrArray<Corona *> &list = slot < 0 ? ObjectCoronas : Groups[slot];
    // Until the list has accepted it the corona belongs to this method, so a failed add must
    // delete it.
    if (list.Add(c) == 0)
    {
        delete c;
        return 1;
    }
    if (slot < 0)
        c->Switch2 = switch2;
    // Counted records that this corona raised GroupCount, which lets ForgetOwner lower it for
    // exactly these. An ungrouped green corona counts too, although it sits in the object list.
    if (slot >= 0 || colour == "green")
    {
        c->Counted = 1;
        ++GroupCount;
    }
    // CycleGroups writes only groups 0 to 5, so 6 and 7 stay on once their first corona has
    // arrived.
    if (slot >= 6)
        GroupOn[slot] = 1;
    if (colour == "lamp")
    {
        ParticleSource *s = new (std::nothrow) ParticleSource();
        if (s)
        {
            s->type = 36;
            s->position = c->Position;
            s->rangeX = c->Position.x;
            s->rangeZ = c->Position.z;
            s->matrix = *VnFrameGetWorldMatrix(frame);
            // The source follows the corona's visibility through a pointer into it, so the corona
            // must live for as long as the source is read.
            s->alive = &c->Visible;
            s->owner = owner;
            ParticleSourceAppend(FixedSources, s);
        }
    }
    return 1;
}

int32_t Coronas::CoronaCreate(VpClump *clump, LampRecord *lamps)
{
    Log("CoronaCreate");
    if (!clump || !lamps)
        return 1;
    // The clump's atomics in list order; the first (the body) is never
    // examined.
    std::vector<VpAtomic *> atomics;
    VpClumpForAllAtomics(
        clump,
        [](VpAtomic *a, void *data) -> VpAtomic * {
            static_cast<std::vector<VpAtomic *> *>(data)->push_back(a);
            return a;
        },
        &atomics);
    const bool night = scene && scene->night != 0;
    // Starts at 1 to pass over the body.
    for (size_t k = 1; k < atomics.size(); ++k)
    {
        VpAtomic *atomic = atomics[k];
        VpGeometry *g = VpAtomicGetGeometry(atomic);
        const VpUserDataArray *array =
            g && VpUserDataGetArrayCount(vpUSERDATAGEOMETRY, g) > 0 ? VpUserDataGetArray(vpUSERDATAGEOMETRY, g, 0)
                                                                   : nullptr;
        // This and the next two checks end the whole search rather than skip one atomic, so lamps
        // listed after an atomic without proper user data get no corona. A missing frame, by
        // contrast, skips only that atomic.
        if (!array)
        {
            Log("No User Data Array");
            break;
        }
        // The name is the first of exactly three strings in the geometry's first array.
        if (array->format != vpUSERDATASTRING || VpUserDataArrayGetNumElements(array) != 3)
        {
            Log("No String Data");
            break;
        }
        const char *text = VpUserDataArrayGetString(array, 0);
        if (!text)
        {
            Log("Null Atomic name");
            break;
        }
        VnFrame *frame = VpAtomicGetFrame(atomic);
        if (!frame)
        {
            Log("CoronaAtomicSearch No Frame");
            continue;
        }
        const std::string name = Lower(text);
        if (Has(name, "corona"))
        {
            struct LightWord
            {
                const char *word;
                uint8_t facing;
                int32_t *lampSwitch;
                uint8_t colour[4];
                bool nightOnly;
            };
            // The first word found wins here as well: a name with both "red" and "brake" becomes
            // the red beacon. The facing values are read by FacingIntensity: 255 for lamps seen
            // from behind, 1 for lamps seen from the front and 0 for all round.
            const LightWord words[] = {
                {"reverse", 255, &lamps->reverse, {127, 127, 127, 0}, false},
                {"head", 1, &lamps->headlights, {255, 255, 255, 255}, true},
                {"red", 0, &lamps->redBeacon, {255, 15, 15, 255}, false},
                {"brake", 255, &lamps->brake, {255, 31, 31, 255}, false},
                {"fog", 1, &lamps->fogLight, {191, 191, 15, 255}, true},
                {"blue", 0, &lamps->blueBeacon, {15, 15, 255, 255}, false}};
            const LightWord *w = nullptr;
            for (const LightWord &candidate : words)
                if (Has(name, candidate.word))
                {
                    w = &candidate;
                    break;
                }
            if (!w)
            {
                Log("Invalid corona atomic : %s", name.c_str());
                continue;
            }
            // Night is looked at only now, so head and fog lamps of a vehicle set up by day are
            // not added when night falls later.
            if (w->nightOnly && !night)
                continue;
            Corona *c = new (std::nothrow) Corona();
            if (!c)
                continue;
            c->Fixed = 0;
            c->Facing = w->facing;
            c->Switch = w->lampSwitch;
            // UpdateObjects needs both switches on: the lamp's own and the one shared by the whole
            // vehicle.
            c->Switch2 = lamps->shown;
            std::memcpy(c->Colour, w->colour, 4);
            c->Atomic = atomic;
            c->Key = frame;
            c->Vehicle = clump;
            c->Position = FramePosition(frame);
            if (ObjectCoronas.Add(c) == 0)
            {
                delete c;
                continue;
            }
            const bool red = !std::strcmp(w->word, "red"), blue = !std::strcmp(w->word, "blue");
            if (red || blue)
            {
                Log(red ? "Adding Atomic %s (red) to corona list" : "Adding Atomic %s (blue) to corona list",
                    name.c_str());
                const VnRGBAReal colour = red ? VnRGBAReal{1, 0, 0, 1} : VnRGBAReal{0, 0, 1, 1};
                // The dynamic light gets the same frame and beacon switch as the corona, so glow
                // and light go on and off together.
                if (TheDynamicLights)
                    TheDynamicLights->AddLight(frame, &colour, red ? &lamps->redBeacon : &lamps->blueBeacon, 0);
            }
        }
        else if (Has(name, "exhaust") && !Has(name, "turbo"))
        {
            ParticleSource *s = new (std::nothrow) ParticleSource();
            if (!s)
                continue;
            s->type = 39;
            s->frame = frame;
            s->value = kSourceNoValue;
            s->amount = lamps->engineRPM;
            // Both switches point into the lamp record, which therefore has to outlive the source.
            s->switchA = &lamps->idle;
            s->switchB = &lamps->boostActive;
            s->kindA = 40;
            s->kindB = 47;
            // Compared only, by the vehicle's forgetting.
            s->owner = clump;
            ParticleSourceAppend(AttachedSources, s);
        }
    }
    return 1;
}

void Coronas::CycleGroups(float T, float period, int32_t on[8])
{
    // T counts down, so the phases run from the first branch to the last. With a period of 20,
    // groups 0 and 5 are on from 20 to 13, 0 and 3 until 10, 1 and 4 until 3, and 1 and 2 to the
    // end: one side is red while the other goes from green through yellow.
    const float H = 0.5f * period;
    for (int i = 0; i < 6; ++i)
        on[i] = 0;
    if (T > H + 3.0f)
        on[0] = on[5] = 1;
    else if (T > H)
        on[0] = on[3] = 1;
    else if (T > 3.0f)
        on[1] = on[4] = 1;
    else
        on[1] = on[2] = 1;
}

// Here f is the dot product of the lamp's and the camera's at axes: near 1 the camera looks at the
// vehicle's back, near -1 at its front.
float Coronas::FacingIntensity(uint8_t facing, float f)
{
    // Rises evenly from 0 at 0.25 to 1 at 1.
    if (facing == 255)
        return f > 0.25f ? (f - 0.25f) * 1.3333334f : 0.0f;
    // Reaches about 0.67 at -1. Between -0.25 and -0.33 the result is slightly negative, which
    // UpdateObjects turns into 0.
    if (facing == 1)
        return f < -0.25f ? -(f + 0.33333334f) : 0.0f;
    return 1.0f;
}

bool Coronas::WorldTest(const VnV3d &to, bool shorten) const
{
    const VnV3d from = CameraMatrix.pos;
    // True means that nothing stands in the way. The shortened end keeps a surface the lamp is
    // mounted on from hiding it.
    return !EffectLineHits(scene ? scene->world : nullptr, from, shorten ? Shortened(from, to, kLineShorten) : to);
}

bool Coronas::AtomicTest(const Corona *c, const VnV3d &to) const
{
    // Without a world there is nothing to hide the corona, so it counts as seen.
    VpWorld *world = scene ? scene->world : nullptr;
    if (!world)
        return true;
    AtomicLine line = {c->Atomic, CameraMatrix.pos, Shortened(CameraMatrix.pos, to, kLineShorten), false, false};
    VpIntersection is = {};
    is.type = vpINTERSECTLINE;
    is.shape.line.start = line.from;
    is.shape.line.end = line.to;
    VpWorldForAllAtomicIntersections(world, &is, TestAtomic, &line);
    return !line.hidden;
}

void Coronas::UpdateGroups(float dt)
{
    // Restarts before the time can reach zero; whatever dt overshoots is dropped.
    if (CycleTime <= dt)
        CycleTime = CyclePeriod;
    else
        CycleTime -= dt;
    // Has to come first, because the loop below skips groups that are off. Their coronas keep an
    // old Visible, which is why Render checks GroupOn again.
    CycleGroups(CycleTime, CyclePeriod, GroupOn);
    // The window in the ground plane: a quarter of the range ahead.
    VnV3d ahead = {CameraMatrix.at.x, 0.0f, CameraMatrix.at.z};
    // A camera looking straight up or down has no direction on the ground, and the window is then
    // centred on the camera itself.
    if (!Normalise(ahead, &ahead))
        ahead = {0, 0, 0};
    const float cx = CameraMatrix.pos.x + ahead.x * 0.25f * WorldRange;
    const float cz = CameraMatrix.pos.z + ahead.z * 0.25f * WorldRange;
    // With a range of 100 the centre lies 25 ahead and the half side is 75.375, so looking along
    // an axis the window runs from about 50 behind to 100 ahead.
    const float half = (WorldRange + 0.5f) * 0.75f;
    for (int32_t g = 0; g < 8; ++g)
    {
        if (!GroupOn[g])
            continue;
        for (int32_t i = 0; i < Groups[g].count; ++i)
        {
            Corona *c = Groups[g].data[i];
            c->Visible = 0;
            c->InRange = c->RangeX > cx - half && c->RangeX < cx + half && c->RangeZ > cz - half &&
                                 c->RangeZ < cz + half
                             ? 1
                             : 0;
            if (!c->InRange)
                continue;
            const float dx = c->Position.x - CameraMatrix.pos.x, dz = c->Position.z - CameraMatrix.pos.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            // Divides by the full range, so the fade does not end at zero: with 20 and 100 it is
            // 0.6 at a distance of 60, still about 0.2 just below 100, and 0 from there on.
            c->Fade = d < NearFull ? 1.0f : d < WorldRange ? 1.0f - (d - NearFull) / WorldRange : 0.0f;
            const VnV3d toCorona = Sub(c->Position, CameraMatrix.pos);
            // Faded coronas and those behind the camera drop out before any line is tested.
            if (!(c->Fade > 0.0f) || Dot(toCorona, CameraMatrix.at) <= 0.0f)
                continue;
            c->Intensity = 1.0f;
            if (g < 7 && !WorldTest(c->Position, true))
                continue;
            c->Visible = AtomicTest(c, c->Position) ? 1 : 0;
        }
    }
}

void Coronas::UpdateObjects()
{
    for (int32_t i = 0; i < ObjectCoronas.count; ++i)
    {
        Corona *c = ObjectCoronas.data[i];
        // Cleared first, so each early continue below leaves the corona hidden.
        c->Visible = 0;
        if (!On(c->Switch) || !On(c->Switch2))
            continue;
        // Only coronas that move read their atomic; a fixed one keeps the position it was created
        // with.
        VnFrame *frame = c->Fixed ? nullptr : VpAtomicGetFrame(c->Atomic);
        if (frame)
            c->Position = FramePosition(frame);
        const float d = Length(Sub(c->Position, CameraMatrix.pos));
        c->Fade = d < NearFull ? 1.0f : d < ObjectRange ? 1.0f - d * ObjectFalloff : 0.0f;
        // The falloff can take the fade below zero before the range ends, and this catches that
        // case too.
        if (!(c->Fade > 0.0f))
            continue;
        const float f = frame ? Dot(VnFrameGetWorldMatrix(frame)->at, CameraMatrix.at) : 0.0f;
        c->Intensity = c->Facing == 0 ? 1.0f : FacingIntensity(c->Facing, f);
        if (!(c->Intensity > 0.0f))
        {
            c->Intensity = 0.0f;
            continue;
        }
        c->Visible = WorldTest(c->Position, true) && AtomicTest(c, c->Position) ? 1 : 0;
    }
}

int32_t Coronas::UpdateCoronas(float dt)
{
    // Without a camera the coronas keep the state of the last update.
    VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    if (!camera)
        return 1;
    // The range, line and drawing code all work from this copy, so it must be taken before either
    // update below.
    CameraMatrix = *VnFrameGetWorldMatrix(camera);
    VnMatrixInvert(&ViewMatrix, &CameraMatrix);
    // Tick is 1 for a single update about once a second and 0 in all others.
    if (TickTimer > 0.0f)
    {
        TickTimer -= dt;
        Tick = 0;
    }
    else
    {
        TickTimer = 1.0f;
        Tick = 1;
    }
    // With no counted corona the traffic cycle stands still as well.
    if (GroupCount != 0)
        UpdateGroups(dt);
    UpdateObjects();
    return 1;
}

void Coronas::Draw(Corona *c)
{
    const VnCamera *cam = scene ? scene->camera : nullptr;
    if (!cam)
        return;
    // Camera space as the engine's view gives it: x / z and y / z run 0..1
    // across the view window, screen x against the camera's right.
    const VnV3d d = Sub(c->Position, CameraMatrix.pos);
    const float z = Dot(d, CameraMatrix.at);
    // Leaving out everything up to the near plane also keeps the divisions by z below away from
    // zero.
    if (!(cam->nearPlane < z && z < cam->farPlane))
        return;
    const VnV2d window = cam->viewWindow;
    const float rx = window.x != 0.0f ? -0.5f / window.x : 0.0f, ry = window.y != 0.0f ? -0.5f / window.y : 0.0f;
    // A corona straight ahead gives x = 0.5 * z, which lands in the middle of the screen.
    const float x = rx * Dot(d, CameraMatrix.right) + 0.5f * z;
    const float y = ry * Dot(d, CameraMatrix.up) + 0.5f * z;
    const OverlayArea area = OverlayAreaOf(cam);
    float sx = area.width * x / z, sy = area.height * y / z;
    if (c->Jitter != 0.0f)
    {
        // Moves the glow only to the right and down: a jitter of 0.5 gives 0 to 4.95 units, drawn
        // anew each time.
        sx += float(WinRand() % 100) * c->Jitter * 0.01f * 10.0f;
        sy += float(WinRand() % 100) * c->Jitter * 0.01f * 10.0f;
    }
    // The size on screen does not depend on z but on the fade alone, and never drops below 40
    // percent of the full size.
    const float s = c->Size * SizeScale * std::max(c->Fade, 0.4f);
    float x0 = sx - 0.5f * s, x1 = sx + 0.5f * s, y0 = sy - 0.5f * s, y1 = sy + 0.5f * s;
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    // Must come before the clipping, which divides by s.
    if (s <= 0.0f)
        return;
    // Cuts the square to the screen along one axis, the texture with it.
    const auto clip = [s](float &lo, float &hi, float &t0, float &t1, float limit)
    {
        // A square of 40 that starts at -10 begins at 0 with a texture coordinate of 0.25, so the
        // picture is cut instead of squeezed.
        if (lo < 0.0f)
        {
            t0 = -lo / s;
            lo = 0.0f;
        }
        if (hi > limit)
        {
            t1 = 1.0f - (hi - limit) / s;
            hi = limit;
        }
    };
    clip(x0, x1, u0, u1, area.width);
    clip(y0, y1, v0, v1, area.height);
    // Nothing is left after clipping when the square lies wholly off the screen.
    if (x1 <= x0 || y1 <= y0)
        return;
    const float k = std::max(c->Fade, 0.2f) * c->Intensity;
    // Clamped before the conversion, as a brightness above 1 could push a channel past 255.
    auto channel = [&](uint8_t byte) { return uint32_t(std::clamp(float(byte) * c->Brightness * k, 0.0f, 255.0f)); };
    DrawOverlayQuad(x0, y0, x1, y1, u0, v0, u1, v1,
                    ParticleColour(255, channel(c->Colour[0]), channel(c->Colour[1]), channel(c->Colour[2])),
                    1.0f / z);
    ++drawnLast;
}

int32_t Coronas::Render()
{
    drawnLast = 0;
    if (ObjectCoronas.count == 0)
        return 1;
    // Both factors are one, so colours add to the picture: black texels leave it unchanged and a
    // faded corona is just a darker one.
    const EffectDrawStates additive(kBlendOne, kBlendOne, false);
    VnRenderStateSet(vnRSTEXTURERASTER, raster);
    for (int32_t i = 0; i < ObjectCoronas.count; ++i)
        if (ObjectCoronas.data[i]->Visible)
            Draw(ObjectCoronas.data[i]);
    if (GroupCount != 0)
        for (int32_t g = 0; g < 8; ++g)
            if (GroupOn[g])
                for (int32_t i = 0; i < Groups[g].count; ++i)
                    if (Groups[g].data[i]->Visible)
                        Draw(Groups[g].data[i]);
    return 1;
}

// Looks through the object list only, closing the gaps in place so the remaining order holds.
// Returns 1 if at least one corona went, otherwise 0.
int32_t Coronas::RemoveCoronas(const VnFrame *key, int32_t)
{
    if (!key)
        return 0;
    int32_t removed = 0, kept = 0;
    for (int32_t i = 0; i < ObjectCoronas.count; ++i)
    {
        Corona *c = ObjectCoronas.data[i];
        if (c->Key == key)
        {
            delete c;
            ++removed;
        }
        else
            ObjectCoronas.data[kept++] = c;
    }
    ObjectCoronas.count = kept;
    return removed ? 1 : 0;
}

void Coronas::ForgetOwner(const void *key)
{
    if (!key)
        return;
    // A level corona goes with its object; a vehicle's with the vehicle's
    // frames.
    auto doomed = [key](const Corona *c) {
        // When an owner is set it alone decides; the clump, atomic and frame comparisons serve
        // coronas without one.
        if (c->Owner)
            return c->Owner == key;
        return c->Vehicle == key || static_cast<const void *>(c->Atomic) == key || FrameBelongsTo(c->Key, key);
    };
    auto sweep = [&](PtrArray<Corona *> &list) {
        int32_t kept = 0;
        for (int32_t i = 0; i < list.count; ++i)
        {
            Corona *c = list.data[i];
            if (!doomed(c))
            {
                list.data[kept++] = c;
                continue;
            }
            // Undoes the increment made at creation, so the group update stops once the last
            // counted corona is gone.
            if (c->Counted)
                GroupCount = std::max(0, GroupCount - 1);
            delete c;
        }
        list.count = kept;
    };
    sweep(ObjectCoronas);
    for (PtrArray<Corona *> &g : Groups)
        sweep(g);
    // The exhaust sources of a vehicle's lamp atomics follow its frames.
    int32_t kept = 0;
    for (int32_t i = 0; i < AttachedSources.count; ++i)
    {
        ParticleSource *s = AttachedSources.data[i];
        if (s->type == 39 && s->owner && (s->owner == key || FrameBelongsTo(s->frame, key)))
        {
            // Every particle kind has to let go of the frame while the source can still name it,
            // hence before the delete.
            for (int32_t k = 0; k < ParticleKinds.count; ++k)
                if (Particle *kind = ParticleKinds.data[k])
                    kind->ForgetFrame(s->frame);
            delete s;
        }
        else
            AttachedSources.data[kept++] = s;
    }
    AttachedSources.count = kept;
}

void *CoronasCreate(SCENE *scene) { return MakeCompanion(TheCoronas, scene); }

void CoronasRender(void *object)
{
    if (object)
        static_cast<Coronas *>(object)->Render();
}

void CoronasDestroy(void *object) { FreeCompanion(TheCoronas, object); }

int32_t CreateWorldCoronas(VpAtomic *atomic, const int32_t *switch2, const char *name, const char *group,
                           const void *owner)
{
    return TheCoronas ? TheCoronas->CreateWorldCoronas(atomic, switch2, name, group, owner) : 0;
}

int32_t CoronaCreate(VpClump *clump, LampRecord *lamps)
{
    return TheCoronas ? TheCoronas->CoronaCreate(clump, lamps) : 0;
}

int32_t UpdateCoronas(float dt) { return TheCoronas ? TheCoronas->UpdateCoronas(dt) : 0; }

int32_t RemoveCoronas(VnFrame *key) { return TheCoronas ? TheCoronas->RemoveCoronas(key, 0) : 0; }

const char *CoronaGroupWord(VpAtomic *atomic, const char *entry)
{
    // A null atomic, entry or frame leaves the count at 0 and the result null, which
    // CreateWorldCoronas takes as having no group.
    VnFrame *f = atomic && entry ? VpAtomicGetFrame(atomic) : nullptr;
    const VnInt32 n = f ? VnFrameGetUserDataArrayCount(f) : 0;
    for (VnInt32 i = 0; i < n; ++i)
    {
        const VpUserDataArray *a = VnFrameGetUserDataArray(f, i);
        // An entry needs two strings: the first is matched without regard to case, the second is
        // the word returned. The first matching array wins.
        if (!a || a->format != vpUSERDATASTRING || VpUserDataArrayGetNumElements(a) < 2)
            continue;
        const char *first = VpUserDataArrayGetString(a, 0);
        if (first && !strcasecmp(first, entry))
            return VpUserDataArrayGetString(a, 1);
    }
    return nullptr;
}
