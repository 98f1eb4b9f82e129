// Animation chunks (0x1B) of .anm files in the standard keyframe scheme. An
// animation read is played as the game plays one: forward, across its end,
// backward past its start, to set times, on an interpolator of as many
// nodes as it has keyframe pairs (at most 64); then written back.
#include <cmath>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/tool/anim/vtanim.h"

namespace
{
// The toolkit comes first, and the plug-in is tried only if that worked. The interpolators and
// seeds below use the plug-in's keyframe types, so both are needed.
void BeforeOpen()
{
    if (!VtAnimInitialize() || !VpHAnimPluginAttach())
        qvfuzz::Fail("the animation toolkit or the hierarchy plug-in did not attach");
}

// Moves one interpolator through the animation and applies every node after each step. The
// matrices are discarded: what counts is that the keyframes are read.
void Play(VtAnimAnimation *anim)
{
    // Integer division: the walk seed's 9 keyframes give 4 nodes, the still pose's 2 give 1. The
    // cap of 64 bounds the size however many keyframes the input holds.
    const VnInt32 nodes = anim->numFrames / 2 < 64 ? anim->numFrames / 2 : 64;
    if (nodes < 1)
        return;
    VtAnimInterpolator *interp = VtAnimInterpolatorCreate(nodes, sizeof(VpHAnimInterpFrame));
    if (!interp)
        return;
    if (VtAnimInterpolatorSetCurrentAnim(interp, anim))
    {
        const float d = anim->duration;
        // With d = 1 the first three add up to 1.26, past the end; then 2.5 back, past the start;
        // then 3 forward.
        const float steps[] = {0.01f, d * 0.5f, d * 0.75f, -d * 2.5f, d * 3.0f, 0.0f};
        for (float s : steps)
        {
            // The backward call takes a positive amount, hence the sign change. For d = 0 the
            // fourth step is -0.0, which is not below zero and so goes forward.
            if (s < 0)
                VtAnimInterpolatorSubAnimTime(interp, -s);
            else
                VtAnimInterpolatorAddAnimTime(interp, s);
            VnMatrix m;
            for (VnInt32 i = 0; i < nodes; ++i)
                interp->apply(&m, VtAnimInterpolatorGetInterpFrame(interp, i));
        }
        VtAnimInterpolatorSetCurrentTime(interp, d * 0.25f);
    }
    // Also reached when the animation could not be set. It comes before Run destroys the animation
    // that the interpolator refers to.
    VtAnimInterpolatorDestroy(interp);
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VnUInt32 length = 0;
    VtAnimAnimation *anim = VnStreamFindChunk(stream, vtCHUNKANIMANIMATION, &length, nullptr)
                                ? VtAnimAnimationStreamRead(stream, length)
                                : nullptr;
    // Closed before the null check, so the stream is released whether or not an animation was
    // read.
    VnStreamClose(stream, nullptr);
    if (!anim)
        return false;
    Play(anim);
    // An empty result means that writing failed, so input counts as accepted only if it was both
    // read and written back.
    const bool written =
        !qvfuzz::WrittenBytes([&](VnStream *out)
                              { return VtAnimAnimationStreamWrite(anim, out) != nullptr; })
             .empty();
    VtAnimAnimationDestroy(anim);
    return written;
}

// A walk of three nodes (three, four and two keyframes, rotations and
// offsets) and a still pose of one node (duration 0).
void MakeSeeds(qvfuzz::Seeds &out)
{
    struct Key
    {
        float time, angle, x;
    };
    const std::vector<std::vector<Key>> walk = {
        {{0, 0, 0}, {0.5f, 30, 1}, {1, 0, 2}},
        {{0, 10, 0}, {0.25f, -20, 0}, {0.75f, 40, 1}, {1, 10, 0}},
        {{0, 0, 5}, {1, 90, 5}}};
    const std::vector<std::vector<Key>> still = {{{0, 0, 0}, {0, 0, 0}}};
    for (const auto *nodes : {&walk, &still})
    {
        // Playing order: first keyframes, second keyframes, then by the
        // time of each predecessor.
        struct Item
        {
            size_t node, k;
        };
        std::vector<Item> order;
        for (size_t k = 0; k < 2; ++k)
            for (size_t n = 0; n < nodes->size(); ++n)
                order.push_back({n, k});
        std::vector<Item> rest;
        for (size_t n = 0; n < nodes->size(); ++n)
            for (size_t k = 2; k < (*nodes)[n].size(); ++k)
                rest.push_back({n, k});
        // Insertion sort; the strict comparison keeps equal times in node order. For the walk, the
        // predecessors' times 0.5, 0.25, 0.75 become 0.25, 0.5, 0.75, so the second node's third
        // keyframe comes first.
        for (size_t i = 1; i < rest.size(); ++i)
            for (size_t j = i; j > 0 && (*nodes)[rest[j].node][rest[j].k - 1].time <
                                            (*nodes)[rest[j - 1].node][rest[j - 1].k - 1].time;
                 --j)
                std::swap(rest[j], rest[j - 1]);
        order.insert(order.end(), rest.begin(), rest.end());
        VtAnimAnimation *anim =
            VtAnimAnimationCreate(vpHANIMSTDKEYFRAMETYPEID, static_cast<VnInt32>(order.size()), 0,
                                  nodes == &walk ? 1.0f : 0.0f);
        if (!anim)
            continue;
        auto *frames = static_cast<VpHAnimStdKeyFrame *>(anim->keyFrames);
        // Holds each node's latest keyframe. It starts null, so a node's first keyframe has no
        // predecessor.
        std::vector<VpHAnimStdKeyFrame *> last(nodes->size(), nullptr);
        for (size_t i = 0; i < order.size(); ++i)
        {
            const Key &k = (*nodes)[order[i].node][order[i].k];
            // Half the angle in radians, as a quaternion needs: 90 degrees gives about 0.785, so
            // the y and w parts are both about 0.707.
            const float h = k.angle * 3.14159265f / 360.0f;
            frames[i] = {
                last[order[i].node], k.time, {0, std::sin(h), 0, std::cos(h)}, {k.x, 0, 0}};
            // The address stays good as a link because the keyframe array is already at its full
            // size and does not move.
            last[order[i].node] = &frames[i];
        }
        out.push_back(
            {nodes == &walk ? "walk" : "still",
             qvfuzz::WrittenBytes([&](VnStream *s)
                                  { return VtAnimAnimationStreamWrite(anim, s) != nullptr; })});
        VtAnimAnimationDestroy(anim);
    }
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"animations", true, BeforeOpen, nullptr, Run, MakeSeeds};
