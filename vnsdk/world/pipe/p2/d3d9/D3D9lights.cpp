// Engine lights as Direct3D 9 lights: stable indices, the per-object enable
// lists and the light records.
#include "vnsdk/world/pipe/p2/d3d9/D3D9lights.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/bamemory.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/vperror.h"

namespace
{
// Gives engine lights stable Direct3D indices and switches them on object by object. The set
// functions fill one of two shared records, pass it to the driver and note the index in newList;
// _vpD3D9LightsEnable then compares that list with previousList, disables what dropped out and
// enables the rest. Enabling therefore has to follow the set calls of the same object. Ambient
// lights take no index: their colours are summed into one driver colour instead. All of this state
// is file-wide, so one object's lights must be finished before the next object's begin.
constexpr VnUInt32 kListHint = 0x103050D;
constexpr VnInt32 kStackGrowth = 256;
constexpr VnInt32 kListGrowth = 8;
constexpr VnReal kPi = 3.1415927f;

struct IndexList
{
    VnInt32 *entries = nullptr;
    VnInt32 count = 0;
    VnInt32 capacity = 0;

    void Free()
    {
        if (entries)
            vnFree(entries);
        *this = {};
    }
    // Appends a value, growing the storage by a fixed step when it is full: with a growth of 8,
    // the ninth push takes the capacity from 8 to 16. If memory runs out, the error is recorded
    // and the entries, count and capacity stay as they were.
    bool Push(VnInt32 value, VnInt32 growth)
    {
        if (count == capacity)
        {
            const VnInt32 grown = capacity + growth;
            void *p = entries ? vnRealloc(entries, sizeof(VnInt32) * static_cast<size_t>(grown), kListHint)
                              : vnMalloc(sizeof(VnInt32) * static_cast<size_t>(grown), kListHint);
            if (!p)
            {
                _vpErrorRecord(_vnerror(vnERRORMEMORY, static_cast<VnInt32>(sizeof(VnInt32)) * grown));
                return false;
            }
            entries = static_cast<VnInt32 *>(p);
            std::memset(entries + capacity, 0, sizeof(VnInt32) * static_cast<size_t>(growth));
            capacity = grown;
        }
        entries[count++] = value;
        return true;
    }
};

VnInt32 lightOffset = -1;
VnInt32 nextIndex = 0;
// Indices given back by destroyed lights, used as a stack: the last one returned is the first one
// reused.
IndexList freeIndices;
IndexList newList;
IndexList previousList;
// Limit reported by the device; 0 means that no limit is applied when lights are enabled.
VnUInt32 maxLights = 0;
D3DLIGHT9 directionalTemplate;
D3DLIGHT9 localTemplate;
VnReal ambient[3] = {0, 0, 0};

VpD3D9LightData *Data(void *light, VnInt32 offset)
{
    return reinterpret_cast<VpD3D9LightData *>(static_cast<VnUInt8 *>(light) + offset);
}

// The index starts at -1, so a light takes a Direct3D index only when it is first set. The other
// three values are the constant, linear and quadratic attenuation.
void *Construct(void *light, VnInt32 offset, VnInt32)
{
    *Data(light, offset) = {-1, 1.0f, 0.0f, 5.0f};
    return light;
}

void *Destruct(void *light, VnInt32 offset, VnInt32)
{
    VpD3D9LightData *d = Data(light, offset);
    if (d->index < 0)
        return light;
    // With indices 0 to 2 handed out, nextIndex is 3: the first two destroyed lights push their
    // indices, and the third finds two on the stack, so no index is in use any more and the stack
    // can be dropped.
    if (freeIndices.count < nextIndex - 1)
        freeIndices.Push(d->index, kStackGrowth);
    else
    {
        // The last index in use: numbering starts again at 0.
        nextIndex = 0;
        freeIndices.Free();
    }
    d->index = -1;
    return light;
}

void *Copy(void *dst, const void *src, VnInt32 offset, VnInt32)
{
    // A copy is a light of its own: it takes an index when first set, so
    // that destroying either light returns only the index it holds.
    std::memcpy(Data(dst, offset), static_cast<const VnUInt8 *>(src) + offset, sizeof(VpD3D9LightData));
    Data(dst, offset)->index = -1;
    return dst;
}

void ResetAmbient()
{
    ambient[0] = ambient[1] = ambient[2] = 0;
    _vnD3D9SetAmbientLightColor(0, 0, 0);
}

// Adds to the running sum and sends the whole sum to the driver, so the driver's colour is current
// after each call. There is no clamping here; components may pass 1.
void AddAmbient(const VnRGBAReal *c)
{
    ambient[0] += c->red;
    ambient[1] += c->green;
    ambient[2] += c->blue;
    _vnD3D9SetAmbientLightColor(ambient[0], ambient[1], ambient[2]);
}

D3DLIGHT9 Template(D3DLIGHTTYPE type)
{
    D3DLIGHT9 l;
    std::memset(&l, 0, sizeof l);
    l.Type = type;
    l.Diffuse = {0, 0, 0, 1};
    l.Specular = {0, 0, 0, 1};
    l.Ambient = {0, 0, 0, 1};
    return l;
}

// The light's index, given on its first set.
VnInt32 IndexOf(VpLight *light)
{
    VpD3D9LightData *d = _vpD3D9LightGetData(light);
    if (!d)
        return -1;
    // Returned indices are used up before a new one is made, which keeps the numbers small. A
    // light that already has an index keeps it.
    if (d->index < 0)
        d->index = freeIndices.count > 0 ? freeIndices.entries[--freeIndices.count] : nextIndex++;
    return d->index;
}

const VnMatrix *WorldMatrixOf(VpLight *light)
{
    VnFrame *f = VpLightGetFrame(light);
    return f ? VnFrameGetWorldMatrix(f) : nullptr;
}

D3DVECTOR Vector(const VnV3d &v) { return {v.x, v.y, v.z}; }
} // namespace

VnBool _vpD3D9LightPluginAttach()
{
    lightOffset = VpLightRegisterPlugin(static_cast<VnInt32>(sizeof(VpD3D9LightData)), vpIDLIGHTMODULE, Construct,
                                        Destruct, Copy);
    return lightOffset >= 0;
}

VpD3D9LightData *_vpD3D9LightGetData(VpLight *light)
{
    return lightOffset >= 0 && light ? Data(light, lightOffset) : nullptr;
}

VnInt32 _vpD3D9LightGetIndex(const VpLight *light)
{
    const VpD3D9LightData *d = _vpD3D9LightGetData(const_cast<VpLight *>(light));
    return d ? d->index : -1;
}

void _vpD3D9LightsGetAmbient(VnReal rgb[3])
{
    for (int i = 0; i < 3; ++i)
        rgb[i] = ambient[i];
}

VnBool _vpD3D9LightsOpen()
{
    freeIndices.Free();
    newList.Free();
    previousList.Free();
    nextIndex = 0;
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    maxLights = caps ? caps->MaxActiveLights : 0;
    ResetAmbient();
    directionalTemplate = Template(D3DLIGHT_DIRECTIONAL);
    localTemplate = Template(D3DLIGHT_POINT);
    // Set once here; the local set function never writes Falloff, so it holds for both kinds of
    // spot light.
    localTemplate.Falloff = 1.0f;
    return 1;
}

void _vpD3D9LightsClose()
{
    freeIndices.Free();
    newList.Free();
    previousList.Free();
}

VnBool _vpD3D9LightSetDirectional(VpLight *light)
{
    const VnInt32 index = IndexOf(light);
    if (index < 0)
        return 0;
    const VnRGBAReal *c = VpLightGetColor(light);
    directionalTemplate.Diffuse = {c->red, c->green, c->blue, 1};
    const VnMatrix *m = WorldMatrixOf(light);
    // A light without a frame shines along +z.
    directionalTemplate.Direction = m ? Vector(m->at) : D3DVECTOR{0, 0, 1};
    VnD3D9SetLight(static_cast<VnUInt32>(index), &directionalTemplate);
    // Noted only after the record is set, so that _vpD3D9LightsEnable finds the index for the
    // coming object.
    newList.Push(index, kListGrowth);
    return 1;
}

VnBool _vpD3D9LightSetLocal(VpLight *light)
{
    const VnInt32 index = IndexOf(light);
    if (index < 0)
        return 0;
    const VpD3D9LightData *d = _vpD3D9LightGetData(light);
    const VnRGBAReal *c = VpLightGetColor(light);
    const VnMatrix *m = WorldMatrixOf(light);
    const VnReal radius = VpLightGetRadius(light);
    D3DLIGHT9 &l = localTemplate;
    l.Diffuse = {c->red, c->green, c->blue, 1};
    l.Position = m ? Vector(m->pos) : D3DVECTOR{0, 0, 0};
    l.Range = radius;
    // The attenuation below divides by the radius, so a light of radius 0 is left out. It has
    // already taken an index by now, but that index does not enter newList.
    if (radius == 0)
        return 0;
    l.Attenuation0 = d->constantAttenuation;
    // Scaling by the radius makes the fall-off depend on distance relative to it. With the
    // starting values 1, 0 and 5 and a radius of 10, the factors are 1, 0 and 0.05; at distance 10
    // Direct3D divides by 1 + 0.05 * 100 = 6, and the same 6 results at the edge of any other
    // radius.
    l.Attenuation1 = d->linearAttenuation / radius;
    l.Attenuation2 = d->quadraticAttenuation / (radius * radius);
    const D3DVECTOR at = m ? Vector(m->at) : D3DVECTOR{0, 0, 1};
    switch (VpLightGetType(light))
    {
    case vpLIGHTPOINT:
        // The record is shared by all local lights, so type, direction and cone are written in
        // every case to replace what the previous light left.
        l.Type = D3DLIGHT_POINT;
        l.Direction = {0, 0, 0};
        l.Theta = l.Phi = 0;
        break;
    case vpLIGHTSPOT:
    {
        // A hard-edged cone; Direct3D needs Theta below Phi once the cone
        // reaches a half turn.
        const VnReal a = 2 * VpLightGetConeAngle(light);
        l.Type = D3DLIGHT_SPOT;
        l.Direction = at;
        l.Phi = a;
        l.Theta = a >= kPi ? a - 0.001f : a;
        break;
    }
    case vpLIGHTSPOTSOFT:
        l.Type = D3DLIGHT_SPOT;
        l.Direction = at;
        // With an inner cone of zero the light fades all the way from the axis to the edge. Phi
        // spans the whole cone, hence twice the cone angle.
        l.Theta = 0;
        l.Phi = 2 * VpLightGetConeAngle(light);
        break;
    default: return 0;
    }
    VnD3D9SetLight(static_cast<VnUInt32>(index), &l);
    newList.Push(index, kListGrowth);
    return 1;
}

VnBool _vpD3D9LightsSetGlobalLights(VnUInt8 mask)
{
    ResetAmbient();
    VnBool any = 0;
    auto *world = static_cast<VpWorld *>(vnInstance->curWorld);
    if (world)
    {
        VnLLLink *head = &world->directionalLightList.link;
        for (VnLLLink *l = head->next; l != head;)
        {
            VpLight *light = vnLLLinkGetData<VpLight>(l, offsetof(VpLight, inWorld));
            // The next link is read before the light is used, so the walk does not depend on this
            // light's link afterwards.
            l = l->next;
            if (!(VpLightGetFlags(light) & mask))
                continue;
            if (VpLightGetType(light) == vpLIGHTDIRECTIONAL)
                _vpD3D9LightSetDirectional(light);
            else
                AddAmbient(VpLightGetColor(light));
            any = 1;
        }
    }
    // White lets the summed ambient colour through. It is also set when only directional lights
    // matched, in which case the sum is still black.
    VnD3D9SetRenderState(D3DRS_AMBIENT, any ? 0xFFFFFFFFu : 0u);
    return any;
}

void _vpD3D9LightsEnable(VnBool any)
{
    if (!any)
    {
        // previousList is kept: the lights stay enabled in Direct3D while lighting is off, and the
        // next lit object still has to know which ones to disable.
        VnD3D9SetRenderState(D3DRS_LIGHTING, 0);
        return;
    }
    VnInt32 counted = newList.count;
    if (maxLights != 0 && static_cast<VnUInt32>(counted) > maxLights)
        counted = static_cast<VnInt32>(maxLights);
    // If the last object used 0, 1 and 2 and this one uses 1 and 3, then 0 and 2 are disabled here
    // and 1 and 3 enabled below. Disabling comes first, so the number of active lights does not
    // pass the limit on the way.
    for (VnInt32 i = 0; i < previousList.count; ++i)
    {
        const VnInt32 index = previousList.entries[i];
        bool kept = false;
        for (VnInt32 j = 0; j < counted && !kept; ++j)
            kept = newList.entries[j] == index;
        if (!kept)
            VnD3D9EnableLight(static_cast<VnUInt32>(index), 0);
    }
    if (counted == 0)
        previousList.count = 0;
    else
    {
        for (VnInt32 j = 0; j < counted; ++j)
            VnD3D9EnableLight(static_cast<VnUInt32>(newList.entries[j]), 1);
        // Swapping reuses both allocations: the old previous list becomes the storage for the next
        // object's lights. The count is cut to the lights really enabled, because those past the
        // limit need no disabling later.
        std::swap(newList, previousList);
        previousList.count = counted;
    }
    newList.count = 0;
    VnD3D9SetRenderState(D3DRS_LIGHTING, 1);
}
