// The skin's split data: which bones each mesh uses, as runs of consecutive
// bones, and where each bone sits among the bones of its mesh group.
#include <cstring>

#include "vnsdk/plugin/skin2/vpskin.h"
#include "vnsdk/src/plcore/babinary.h"
#include "vnsdk/src/plcore/bamemory.h"

namespace
{
// Loads, checks, saves and frees one block of bytes holding three tables in a row: a byte per
// bone, a pair per mesh and a pair per run. The skin's table pointers point into that block, so
// they live and die with it. The skin's bone count must be set before reading, since it fixes
// where the tables start.
constexpr VnUInt32 kHint = 0x30116;

size_t BlockBytes(const VpSkin *skin)
{
    // 40 bones, 3 meshes and 5 runs take 40 + 2 * (3 + 5) = 56 bytes.
    return skin->numBones +
           2 * (static_cast<size_t>(skin->numMeshes) + static_cast<size_t>(skin->numRLE));
}

// Runs of meshes name runs that exist; runs name bones that exist.
bool RunsInside(const VpSkin *skin)
{
    for (VnInt32 m = 0; m < skin->numMeshes; ++m)
    {
        const VnUInt32 first = skin->meshBoneRLECount[2 * m],
                       count = skin->meshBoneRLECount[2 * m + 1];
        // Ending exactly at the count is allowed: first 3 and count 2 fit 5 runs. The values are
        // bytes, so the sum cannot overflow.
        if (first + count > static_cast<VnUInt32>(skin->numRLE))
            return false;
    }
    for (VnInt32 r = 0; r < skin->numRLE; ++r)
    {
        const VnUInt32 first = skin->meshBoneRLE[2 * r], count = skin->meshBoneRLE[2 * r + 1];
        if (first + count > skin->numBones)
            return false;
    }
    return true;
}
} // namespace

void _vpSkinSplitDestroy(VpSkin *skin)
{
    vnFree(skin->splitBlock);
    skin->splitBlock = nullptr;
    skin->meshBoneRLECount = nullptr;
    skin->meshBoneRLE = nullptr;
    skin->boneLimit = skin->numMeshes = skin->numRLE = 0;
}

VnBool _vpSkinSplitStreamRead(VpSkin *skin, VnStream *stream, VnUInt32 *left)
{
    VnInt32 head[3];
    if (*left < 12 || !VnStreamReadInt32(stream, head, 12))
    {
        _vpSkinSplitDestroy(skin);
        return 0;
    }
    *left -= 12;
    _vpSkinSplitDestroy(skin);
    if (head[1] < 0 || head[2] < 0 || head[1] > 0xFFFF || head[2] > 0xFFFF)
        return 0;
    skin->boneLimit = head[0];
    skin->numMeshes = head[1];
    skin->numRLE = head[2];
    // No meshes means no block follows the header, matching what the writer emits.
    if (skin->numMeshes == 0)
        return 1;
    const size_t bytes = BlockBytes(skin);
    // The size comes from the stream's counts, so it is held against the bytes left before
    // anything is allocated.
    if (bytes > *left)
    {
        _vpSkinSplitDestroy(skin);
        return 0;
    }
    skin->splitBlock = static_cast<VnUInt8 *>(vnMalloc(bytes ? bytes : 1, kHint));
    if (!skin->splitBlock ||
        VnStreamRead(stream, skin->splitBlock, static_cast<VnUInt32>(bytes)) != bytes)
    {
        _vpSkinSplitDestroy(skin);
        return 0;
    }
    *left -= static_cast<VnUInt32>(bytes);
    skin->meshBoneRLECount = skin->splitBlock + skin->numBones;
    skin->meshBoneRLE = skin->meshBoneRLECount + 2 * skin->numMeshes;
    // Checked once here, so later users can follow the runs without range tests.
    if (!RunsInside(skin))
    {
        _vpSkinSplitDestroy(skin);
        return 0;
    }
    return 1;
}

VnBool _vpSkinSplitStreamWrite(const VpSkin *skin, VnStream *stream)
{
    // Counts without a block behind them are written as none.
    const bool block = skin->numMeshes > 0 && skin->splitBlock;
    const VnInt32 head[3] = {skin->boneLimit, block ? skin->numMeshes : 0,
                             block ? skin->numRLE : 0};
    if (!VnStreamWriteInt32(stream, head, 12))
        return 0;
    return !block ||
           VnStreamWrite(stream, skin->splitBlock, static_cast<VnUInt32>(BlockBytes(skin)));
}

VnInt32 _vpSkinSplitStreamGetSize(const VpSkin *skin)
{
    // Uses the writer's own condition, so the announced size equals the bytes written.
    return 12 +
           (skin->numMeshes > 0 && skin->splitBlock ? static_cast<VnInt32>(BlockBytes(skin)) : 0);
}
