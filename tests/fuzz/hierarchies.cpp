// Node hierarchies (extension 0x11E) on the frames of frame lists. The
// hierarchies read are bound to their frames and updated with the flags the
// game sets (local and world matrices written into the frames), the frames
// synchronised, written back and destroyed.
#include <vector>

#include "tests/fuzz/frame_list_support.h"
#include "vnsdk/plugin/hanim/vphanim.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
void BeforeOpen()
{
    if (!VtAnimInitialize() || !VpHAnimPluginAttach())
        qvfuzz::Fail("the animation toolkit or the hierarchy plug-in did not attach");
}

bool Run(const uint8_t *data, size_t size)
{
    return qvfuzz::RunFrameList(data, size, [](VnFrame *frame) {
        if (VpHAnimHierarchy *h = VpHAnimFrameGetHierarchy(frame))
        {
            VpHAnimHierarchyAttach(h);
            h->flags |= vpHANIMHIERARCHYUPDATEMODELLINGMATRICES | vpHANIMHIERARCHYUPDATELTMS;
            VpHAnimHierarchyUpdateMatrices(h);
        }
    });
}

// A skeleton of five frames (root, a chain of two, two leaves) with its
// hierarchy on the root, and a frame with a node id only.
void MakeSeeds(qvfuzz::Seeds &out)
{
    VnFrame *f[5];
    for (VnFrame *&x : f)
        x = VnFrameCreate();
    VnFrameAddChild(f[0], f[3]);
    VnFrameAddChild(f[0], f[1]);
    VnFrameAddChild(f[1], f[2]);
    VnFrameAddChild(f[3], f[4]);
    for (VnInt32 i = 0; i < 5; ++i)
        VpHAnimFrameSetID(f[i], 20 + i);
    VnFrameGetMatrix(f[2])->pos = {0, 1, 0};
    const VnInt32 flags[5] = {0, vpHANIMPUSHPARENTMATRIX, vpHANIMPOPPARENTMATRIX, 0,
                              vpHANIMPOPPARENTMATRIX};
    const VnInt32 ids[5] = {20, 21, 22, 23, 24};
    VpHAnimHierarchy *h = VpHAnimHierarchyCreate(5, flags, ids, vpHANIMHIERARCHYUPDATELTMS,
                                                 sizeof(VpHAnimInterpFrame));
    if (h)
        VpHAnimFrameSetHierarchy(f[0], h);
    VnFrame *lone = VnFrameCreate();
    VpHAnimFrameSetID(lone, 3);
    for (VnFrame *root : {f[0], lone})
    {
        VnFrameList list = {nullptr, 0};
        if (!_vnFrameListInitialize(&list, root))
            continue;
        out.push_back(
            {root == lone ? "node-id" : "skeleton",
             qvfuzz::WrittenBytes([&](VnStream *s)
                                  { return _vnFrameListStreamWrite(&list, s) != nullptr; })});
        _vnFrameListDeinitialize(&list);
    }
    VnFrameDestroyHierarchy(f[0]);
    VnFrameDestroy(lone);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"hierarchies", true, BeforeOpen, nullptr, Run, MakeSeeds};
