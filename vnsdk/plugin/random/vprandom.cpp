// The random-number plug-in.
#include "vnsdk/plugin/random/vprandom.h"

#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Keeps a ring of 31 words in the engine instance and draws each number by adding one word into
// another. Open allocates, seeds and warms up the ring when the engine starts, VpRandomNext steps
// it, and Close frees it. The plug-in must be attached before the engine starts.
constexpr VnUInt32 kStateHint = 0x4010C;
constexpr VnUInt32 kSeed = 0x9A319039u;
constexpr VnInt32 kWarmUp = 310;

VnInt32 moduleOffset = -1;
bool moduleOpen = false;

VpRandomGlobals *Block(void *instance, VnInt32 offset)
{
    return reinterpret_cast<VpRandomGlobals *>(static_cast<VnUInt8 *>(instance) + offset);
}

VnUInt32 Next(VpRandomGlobals *g)
{
    *g->front += *g->rear;
    // The sum wraps at 32 bits and its lowest bit is dropped: 0xFFFFFFFF gives 0x7FFFFFFF.
    const VnUInt32 result = *g->front >> 1;
    if (++g->front == g->end)
        g->front = g->state;
    if (++g->rear == g->end)
        g->rear = g->state;
    return result;
}

void *Open(void *instance, VnInt32 offset, VnInt32)
{
    VpRandomGlobals *g = Block(instance, offset);
    g->state = static_cast<VnUInt32 *>(vnMalloc(vpRANDOMSTATEWORDS * sizeof(VnUInt32), kStateHint));
    if (!g->state)
    {
        _vnErrorRecord(vnIDCORE, _vnerror(vnERRORMEMORY, vpRANDOMSTATEWORDS * sizeof(VnUInt32)));
        return nullptr;
    }
    g->state[0] = kSeed;
    for (VnInt32 i = 1; i < vpRANDOMSTATEWORDS; ++i)
        g->state[i] = g->state[i - 1] * 1103515245u + 12345u;
    // Front stays three words ahead of rear around the ring, so the first step adds state[0] into
    // state[3].
    g->front = g->state + 3;
    g->rear = g->state;
    g->end = g->state + vpRANDOMSTATEWORDS;
    // 310 steps update each of the 31 words ten times, mixing the simple seeding sequence.
    for (VnInt32 i = 0; i < kWarmUp; ++i)
        Next(g);
    moduleOffset = offset;
    moduleOpen = true;
    return instance;
}

void *Close(void *instance, VnInt32 offset, VnInt32)
{
    VpRandomGlobals *g = Block(instance, offset);
    vnFree(g->state);
    *g = {nullptr, nullptr, nullptr, nullptr};
    moduleOpen = false;
    return instance;
}
} // namespace

VnBool VpRandomPluginAttach()
{
    return VnEngineRegisterPlugin(static_cast<VnInt32>(sizeof(VpRandomGlobals)), vpIDRANDOMPLUGIN, Open, Close) >= 0;
}

VpRandomGlobals *_vpRandomGetGlobals() { return moduleOpen ? Block(vnInstance, moduleOffset) : nullptr; }

VnUInt32 VpRandomNext()
{
    VpRandomGlobals *g = _vpRandomGetGlobals();
    // Returns 0 when the engine is not running, which is also a value the generator can produce.
    return g && g->state ? Next(g) : 0;
}
