// The run shared by the fuzz targets that read frame lists (frames, their
// hierarchies, their user data): read the list, let the target look at each
// frame, bring the frames up to date, write the list back, destroy it.
#pragma once

#include "tests/fuzz/fuzz_support.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"

namespace qvfuzz
{
// True when the list was read and written back.
template <typename Fn> bool RunFrameList(const uint8_t *data, size_t size, Fn visit)
{
    VnStream *stream = OpenMemoryRead(data, size);
    if (!stream)
        return false;
    VnFrameList list = {nullptr, 0};
    const bool read =
        VnStreamFindChunk(stream, vnCHUNKFRAMELIST, nullptr, nullptr) && _vnFrameListStreamRead(stream, &list);
    VnStreamClose(stream, nullptr);
    if (!read)
        return false;
    for (VnInt32 i = 0; i < list.count; ++i)
        visit(list.frames[i]);
    _vnFrameSyncDirty();
    const bool written =
        !WrittenBytes([&](VnStream *out) { return _vnFrameListStreamWrite(&list, out) != nullptr; }).empty();
    // A record's parent is an earlier record: from the last back, a root's
    // hierarchy holds only records already passed.
    for (VnInt32 i = list.count - 1; i >= 0; --i)
        if (!VnFrameGetParent(list.frames[i]))
            VnFrameDestroyHierarchy(list.frames[i]);
    _vnFrameListDeinitialize(&list);
    return written;
}
} // namespace qvfuzz
