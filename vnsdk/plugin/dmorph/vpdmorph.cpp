// The delta-morph plug-in: attach, the atomic's weights and animation state,
// playing the frames, and blending the weights into the geometry.
#include "vnsdk/plugin/dmorph/vpdmorph.h"

#include <cmath>
#include <cstring>

#include "vnsdk/plugin/vpcount.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/plcore/baerr.h"

namespace
{
// Gives each atomic a set of target weights, optionally driven by an animation, and blends them
// into its geometry when it is drawn. Setting an animation prepares the weights and the play
// state, adding time moves each target through its frames and updates its weight, and the render
// callback applies the change before calling the callback it replaced. Vertices are changed in
// place, so the geometry remembers the weights it already carries and only the difference is
// added. Atomics that share a geometry can therefore hold different weights.
constexpr VnUInt32 kHint = 0x30122;

VnInt32 atomicOffset = -1;
VpCountingModule module;

VpDMorphAtomic *A(const void *a)
{
    return reinterpret_cast<VpDMorphAtomic *>(const_cast<VnUInt8 *>(static_cast<const VnUInt8 *>(a)) + atomicOffset);
}

template <typename T>
T *Zeroed(size_t count)
{
    // A count of 0 still allocates one byte, so null always means failure, even for a geometry
    // without targets.
    const size_t bytes = count * sizeof(T);
    auto *p = static_cast<T *>(vnMalloc(bytes ? bytes : 1, kHint));
    if (!p)
    {
        _vnErrorRecord(static_cast<VnInt32>(vpIDDMORPHPLUGIN), _vnerror(vnERRORMEMORY, static_cast<VnInt32>(bytes)));
        return nullptr;
    }
    std::memset(p, 0, bytes ? bytes : 1);
    return p;
}

void FreeState(VpDMorphState *state)
{
    if (state)
        vnFree(state);
}

// The state and its per-target arrays in one block.
VpDMorphState *NewState(VnUInt32 count)
{
    // The frame pointers are laid out before the times because pointers need the stricter
    // alignment. One free releases everything.
    const size_t bytes = sizeof(VpDMorphState) + count * (sizeof(VpDMorphFrame *) + sizeof(VnReal));
    auto *raw = Zeroed<VnUInt8>(bytes);
    if (!raw)
        return nullptr;
    auto *state = reinterpret_cast<VpDMorphState *>(raw);
    state->numTargets = count;
    state->currentFrames = reinterpret_cast<VpDMorphFrame **>(raw + sizeof(VpDMorphState));
    state->frameTimes = reinterpret_cast<VnReal *>(state->currentFrames + count);
    return state;
}

void *AtomicConstruct(void *a, VnInt32, VnInt32)
{
    *A(a) = {nullptr, 0, nullptr, nullptr};
    return a;
}
// Frees the weights and the play state but not the animation the state points to, which remains
// the caller's.
void *AtomicDestruct(void *a, VnInt32, VnInt32)
{
    VpDMorphAtomic *d = A(a);
    vnFree(d->weights);
    FreeState(d->state);
    *d = {nullptr, 0, nullptr, nullptr};
    return a;
}
void *AtomicCopy(void *dst, const void *src, VnInt32, VnInt32)
{
    const auto *from = static_cast<const VpAtomic *>(src);
    const auto *to = static_cast<const VpAtomic *>(dst);
    if (VpDMorphGeometryGetNumDMorphTargets(VpAtomicGetGeometry(from)) == 0)
        return dst;
    const VpDMorphAtomic *s = A(from);
    VpDMorphAtomic *d = A(dst);
    const auto count = static_cast<VnUInt32>(VpDMorphGeometryGetNumDMorphTargets(VpAtomicGetGeometry(to)));
    // The new array is allocated before the old one is freed, so a memory failure leaves the
    // destination's own weights in place. The play state is not copied: the copy takes over the
    // weights but not the animation.
    VnReal *weights = Zeroed<VnReal>(count);
    if (!weights)
        return dst;
    // Only as many as both have: the two geometries may differ.
    for (VnUInt32 i = 0; s->weights && i < count && i < s->numWeights; ++i)
        weights[i] = s->weights[i];
    vnFree(d->weights);
    d->weights = weights;
    d->numWeights = count;
    d->savedRender = s->savedRender;
    return dst;
}

VnBool AtomicAlways(void *object, VnInt32, VnInt32)
{
    auto *atomic = static_cast<VpAtomic *>(object);
    // Hooks the render callback only if it is not hooked already. Saving it a second time would
    // store this plug-in's own function as the one to call afterwards, and the original would be
    // lost.
    if (VpDMorphGeometryGetNumDMorphTargets(VpAtomicGetGeometry(atomic)) > 0 &&
        atomic->renderCallBack != _vpDMorphAtomicRender)
    {
        A(atomic)->savedRender = atomic->renderCallBack;
        atomic->renderCallBack = _vpDMorphAtomicRender;
    }
    return 1;
}
VnInt32 AtomicRights(void *, VnInt32, VnInt32, VnUInt32) { return 1; }

// Adds d x delta to each masked vertex's value (one per vertex in `values`).
template <typename Each>
void ForMasked(const VpDMorphTarget &t, Each each)
{
    // Here vertex counts all vertices passed, while k counts only masked ones, because the deltas
    // are stored without gaps. Mask bytes 0x03, 0x82 skip vertices 0 to 2 and then call with (3,
    // 0) and (4, 1).
    VnUInt32 vertex = 0, k = 0;
    for (VnUInt32 i = 0; i < t.maskLength; ++i)
    {
        const VnUInt32 run = t.mask[i] & 0x7F;
        if (t.mask[i] & 0x80)
            for (VnUInt32 j = 0; j < run; ++j)
                each(vertex + j, k++);
        vertex += run;
    }
}

// c x weight truncated toward zero, kept to its low 8 bits (the colour
// arithmetic wraps at 256); weights of no finite value add nothing.
int Scaled(VnUInt8 c, VnReal weight)
{
    const VnReal x = static_cast<VnReal>(c) * weight;
    return std::isfinite(x) ? static_cast<int>(std::fmod(std::trunc(x), 256.0f)) : 0;
}

VnUInt8 Blend(VnUInt8 colour, VnUInt8 c, VnReal from, VnReal to)
{
    // Takes out the old contribution and adds the new one, each truncated separately, so that
    // rounding does not build up over many changes. With colour 250, c 20 and a weight going from
    // 0 to 0.5, the result is 260, which wraps to 4; going back to 0 gives 4 - 10 = -6, which
    // wraps to 250 again.
    return static_cast<VnUInt8>(colour - Scaled(c, from) + Scaled(c, to));
}

void Apply(VpGeometry *g, VpDMorphTarget &t, VnReal applied, VnReal weight)
{
    // Positions, normals and texture coordinates are linear in the weight, so the difference is
    // enough: going from 0.25 to 1 adds 0.75 of each delta. Colours need both weights because of
    // their truncation.
    const VnReal d = weight - applied;
    // The lock and unlock bracket the edits with the target's own flags, which name the geometry
    // data it changes.
    VpGeometryLock(g, static_cast<VnUInt16>(t.lockFlags));
    VpMorphTarget &m = g->morphTarget[0];
    ForMasked(t, [&](VnUInt32 v, VnUInt32 k) {
        if (t.positions && m.verts)
            VnV3dIncrementScaled(&m.verts[v], &t.positions[k], d);
        if (t.normals && m.normals)
            VnV3dIncrementScaled(&m.normals[v], &t.normals[k], d);
        if (t.colors && g->preLitLum)
        {
            VnRGBA &p = g->preLitLum[v];
            const VnRGBA &c = t.colors[k];
            p = {Blend(p.red, c.red, applied, weight), Blend(p.green, c.green, applied, weight),
                 Blend(p.blue, c.blue, applied, weight), Blend(p.alpha, c.alpha, applied, weight)};
        }
        if (t.texCoords && g->numTexCoordSets > 0 && g->texCoords[0])
        {
            g->texCoords[0][v].u += d * t.texCoords[k].u;
            g->texCoords[0][v].v += d * t.texCoords[k].v;
        }
    });
    VpGeometryUnlock(g);
}

// Moves a target's time on through its frames. The walk is bounded: after
// as many steps as the target has frames it is inside a loop, whose length
// the time is reduced by (a loop of zero-length frames stops where it is).
void Advance(const VpDMorphAnimationTarget &target, VpDMorphFrame *&frame, VnReal &t)
{
    VnUInt32 steps = 0;
    // The comparison is strict, so a time equal to the duration stays on the frame and shows its
    // end weight. A frame with next -1 ends the walk with a null frame.
    while (frame && t > frame->duration)
    {
        t -= frame->duration;
        frame = frame->next < 0 ? nullptr : target.frames + frame->next;
        if (++steps < target.numFrames || !frame)
            continue;
        // Adds up one full round of the loop. With two looping frames of length 1 and a time of
        // 5.5, two steps leave 3.5 on the first frame; 3.5 modulo 2 is 1.5, and one more step ends
        // on the second frame at 0.5.
        VnReal loop = 0;
        const VpDMorphFrame *f = frame;
        do
        {
            loop += f->duration;
            f = target.frames + f->next;
        } while (f != frame);
        if (!(loop > 0))
        {
            t = 0;
            return;
        }
        t = std::fmod(t, loop);
        steps = 0;
    }
}
} // namespace

VnBool VpDMorphPluginAttach()
{
    // The geometry extension comes before the atomic's, whose callbacks ask geometries for their
    // target counts. The atomic offset must be set before any atomic's data is used.
    if (!_vpCountingModuleRegister<&module>(vpIDDMORPHPLUGIN) || !_vpDMorphGeometryRegister())
        return 0;
    atomicOffset = VpAtomicRegisterPlugin(sizeof(VpDMorphAtomic), vpIDDMORPHPLUGIN, AtomicConstruct, AtomicDestruct,
                                          AtomicCopy);
    return atomicOffset >= 0 && VpAtomicSetStreamAlwaysCallBack(vpIDDMORPHPLUGIN, AtomicAlways) >= 0 &&
           VpAtomicSetStreamRightsCallBack(vpIDDMORPHPLUGIN, AtomicRights) >= 0;
}

VpDMorphAtomic *VpDMorphAtomicGetData(const VpAtomic *atomic) { return A(atomic); }

VpAtomic *VpDMorphAtomicSetAnimation(VpAtomic *atomic, VpDMorphAnimation *animation)
{
    VpDMorphAtomic *d = A(atomic);
    if (!animation)
    {
        // Detaching clears the frame pointers, which point into the animation, but leaves the
        // weights, so the atomic keeps its present shape.
        if (d->state)
        {
            for (VnUInt32 i = 0; i < d->state->numTargets; ++i)
                d->state->currentFrames[i] = nullptr;
            d->state->animation = nullptr;
        }
        return atomic;
    }
    const auto count = static_cast<VnUInt32>(VpDMorphGeometryGetNumDMorphTargets(VpAtomicGetGeometry(atomic)));
    // Arrays sized for another target count are dropped, as after a change of geometry; matching
    // ones are used again.
    if (d->state && d->state->numTargets != count)
    {
        FreeState(d->state);
        d->state = nullptr;
    }
    if (d->weights && d->numWeights != count)
    {
        vnFree(d->weights);
        d->weights = nullptr;
    }
    if (!d->state && !(d->state = NewState(count)))
        return nullptr;
    if (!d->weights)
    {
        if (!(d->weights = Zeroed<VnReal>(count)))
            return nullptr;
        d->numWeights = count;
    }
    VpDMorphState *s = d->state;
    // The animation is borrowed, not owned: the frame pointers set below refer to its arrays, so
    // it must outlive its use here or be detached first.
    s->animation = animation;
    s->totalTime = 0;
    for (VnUInt32 i = 0; i < count; ++i)
    {
        // Targets the animation lacks, or that have no frames, get a null frame and weight 0, so
        // adding time leaves them alone.
        const bool has = i < animation->numTargets && animation->targets[i].numFrames > 0;
        s->currentFrames[i] = has ? animation->targets[i].frames : nullptr;
        s->frameTimes[i] = 0;
        d->weights[i] = has ? animation->targets[i].frames[0].startWeight : 0;
    }
    return atomic;
}

VpAtomic *VpDMorphAtomicAddTime(VpAtomic *atomic, VnReal seconds)
{
    VpDMorphAtomic *d = A(atomic);
    VpDMorphState *s = d->state;
    if (!s || !s->animation || !d->weights)
        return atomic;
    s->totalTime += seconds;
    for (VnUInt32 i = 0; i < s->numTargets && i < d->numWeights; ++i)
    {
        VpDMorphFrame *&frame = s->currentFrames[i];
        if (!frame || i >= s->animation->numTargets)
            continue;
        VnReal &t = s->frameTimes[i];
        t += seconds;
        Advance(s->animation->targets[i], frame, t);
        // Linear interpolation within the frame. From 0 to 1 over 2 seconds the reciprocal is 0.5,
        // so a time of 0.5 gives 0.25. A zero-length frame has reciprocal 0 and gives its start
        // weight.
        if (frame)
            d->weights[i] = frame->startWeight + (frame->endWeight - frame->startWeight) * frame->recipDuration * t;
    }
    return atomic;
}

VpAtomic *_vpDMorphAtomicRender(VpAtomic *atomic)
{
    VpDMorphAtomic *d = A(atomic);
    VpGeometry *g = VpAtomicGetGeometry(atomic);
    VpDMorphGeometry *block = g ? VpDMorphGeometryGetData(g) : nullptr;
    // Weights made for another geometry's targets are not applied.
    if (block && d->weights && d->numWeights == block->numTargets)
        for (VnUInt32 i = 0; i < block->numTargets; ++i)
            if (d->weights[i] != block->appliedWeights[i])
            {
                Apply(g, block->targets[i], block->appliedWeights[i], d->weights[i]);
                // Recorded straight after blending, since the next difference is taken from this
                // value, whichever atomic is drawn next.
                block->appliedWeights[i] = d->weights[i];
            }
    // The second test prevents endless recursion if the saved callback is this function itself.
    if (d->savedRender && d->savedRender != _vpDMorphAtomicRender)
        d->savedRender(atomic);
    return atomic;
}
