// Frame lists of clump streams: the records, their parents and each frame's
// extension chunk; the hierarchies read are synchronised (world matrices),
// written back and destroyed, as a clump does with them.
#include <vector>

#include "tests/fuzz/frame_list_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
VnInt32 g_valueOffset = -1;

void BeforeOpen()
{
    g_valueOffset = qvfuzz::RegisterValuePlugin(VnFrameRegisterPlugin, VnFrameRegisterPluginStream);
}

bool Run(const uint8_t *data, size_t size)
{
    return qvfuzz::RunFrameList(data, size, [](VnFrame *frame) { VnFrameGetWorldMatrix(frame); });
}

// A root with two children, one of which has a child, some frames with
// the plug-in's value; and a single frame with a scaled matrix.
void MakeSeeds(qvfuzz::Seeds &out)
{
    VnFrame *frames[4];
    for (VnFrame *&f : frames)
        f = VnFrameCreate();
    VnFrameAddChild(frames[0], frames[1]);
    VnFrameAddChild(frames[0], frames[2]);
    VnFrameAddChild(frames[2], frames[3]);
    VnFrameGetMatrix(frames[1])->pos = {1.0f, 2.0f, 3.0f};
    VnFrameGetMatrix(frames[3])->right = {2.0f, 0.0f, 0.0f};
    qvfuzz::SetPluginValue(frames[2], g_valueOffset, 5);
    qvfuzz::SetPluginValue(frames[3], g_valueOffset, -1);
    for (VnFrame *root : {frames[0], frames[3]})
    {
        if (root == frames[3])
            VnFrameRemoveChild(root);
        VnFrameList list = {nullptr, 0};
        if (!_vnFrameListInitialize(&list, root))
            continue;
        out.push_back({root == frames[0] ? "tree" : "single", qvfuzz::WrittenBytes(
                                                                  [&](VnStream *s) {
                                                                      return _vnFrameListStreamWrite(&list, s) !=
                                                                             nullptr;
                                                                  })});
        _vnFrameListDeinitialize(&list);
    }
    VnFrameDestroyHierarchy(frames[0]);
    VnFrameDestroyHierarchy(frames[3]);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"frames", true, BeforeOpen, nullptr, Run, MakeSeeds};
