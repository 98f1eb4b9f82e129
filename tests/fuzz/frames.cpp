// Frame lists of clump streams: the records, their parents and each frame's
// extension chunk; the hierarchies read are synchronised (world matrices),
// written back and destroyed, as a clump does with them.
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
VnInt32 g_valueOffset = -1;

void BeforeOpen()
{
    g_valueOffset = qvfuzz::RegisterValuePlugin(VnFrameRegisterPlugin, VnFrameRegisterPluginStream);
}

// The roots own every other frame; all are found before any is destroyed.
void DestroyAll(VnFrameList *list)
{
    std::vector<VnFrame *> roots;
    for (VnInt32 i = 0; i < list->count; ++i)
        if (!VnFrameGetParent(list->frames[i]))
            roots.push_back(list->frames[i]);
    for (VnFrame *root : roots)
        VnFrameDestroyHierarchy(root);
    _vnFrameListDeinitialize(list);
}

bool Run(const uint8_t *data, size_t size)
{
    VnStream *stream = qvfuzz::OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VnFrameList list = {nullptr, 0};
    const bool read =
        VnStreamFindChunk(stream, vnCHUNKFRAMELIST, nullptr, nullptr) && _vnFrameListStreamRead(stream, &list);
    VnStreamClose(stream, nullptr);
    if (!read)
        return false;
    for (VnInt32 i = 0; i < list.count; ++i)
        VnFrameGetWorldMatrix(list.frames[i]);
    _vnFrameSyncDirty();
    const bool written =
        !qvfuzz::WrittenBytes([&](VnStream *out) { return _vnFrameListStreamWrite(&list, out) != nullptr; })
             .empty();
    DestroyAll(&list);
    return written;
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
