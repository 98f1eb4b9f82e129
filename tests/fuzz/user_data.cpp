// User-data arrays (named integers, reals and strings) in the extension
// chunks of frames, read with the frame lists that carry them. Every array
// read is walked element by element (names and strings must be terminated
// within the element counts the reader kept), the frames written back and
// destroyed, the arrays going with them.
#include <cstring>

#include "tests/fuzz/frame_list_support.h"
#include "vnsdk/plugin/userdata/vpuserdata.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/plcore/babinary.h"

namespace
{
void BeforeOpen()
{
    if (!VpUserDataPluginAttach())
        qvfuzz::Fail("the user-data plug-in did not attach");
}

void WalkArrays(const VnFrame *frame)
{
    const VnInt32 count = VnFrameGetUserDataArrayCount(frame);
    int seen = 0;
    for (VnInt32 n = 0; VpUserDataArray *array = VnFrameGetUserDataArray(frame, n); ++n)
    {
        if (array->format == vpUSERDATANA)
            continue;
        ++seen;
        volatile size_t bytes = array->name ? std::strlen(array->name) : 0;
        const VnInt32 elements = VpUserDataArrayGetNumElements(array);
        for (VnInt32 e = 0; e < elements; ++e)
            if (array->format == vpUSERDATASTRING)
            {
                const char *s = VpUserDataArrayGetString(array, e);
                bytes = bytes + (s ? std::strlen(s) : 0);
            }
            else
                bytes = bytes + static_cast<size_t>(VpUserDataArrayGetInt(array, e)) +
                        static_cast<size_t>(VpUserDataArrayGetReal(array, e) != 0.0f);
        (void)bytes;
    }
    if (seen != count)
        qvfuzz::Fail("a frame's array count and its arrays of a format differ");
}

bool Run(const uint8_t *data, size_t size) { return qvfuzz::RunFrameList(data, size, WalkArrays); }

// A root and a child carrying arrays of each format (a string element left
// null, an unnamed array), and a lone frame with one empty array.
void MakeSeeds(qvfuzz::Seeds &out)
{
    VnFrame *root = VnFrameCreate();
    VnFrame *child = VnFrameCreate();
    VnFrame *lone = VnFrameCreate();
    if (root && child && lone)
    {
        VnFrameAddChild(root, child);
        const VnInt32 ints = VpUserDataAddArray(vpUSERDATAFRAME, root, "lanes", vpUSERDATAINT, 3);
        if (VpUserDataArray *a = VnFrameGetUserDataArray(root, ints))
            for (VnInt32 e = 0; e < 3; ++e)
                VpUserDataArraySetInt(a, e, 10 * e - 5);
        const VnInt32 reals = VpUserDataAddArray(vpUSERDATAFRAME, child, nullptr, vpUSERDATAREAL, 2);
        if (VpUserDataArray *a = VnFrameGetUserDataArray(child, reals))
            VpUserDataArraySetReal(a, 1, 2.5f);
        const VnInt32 strings = VpUserDataAddArray(vpUSERDATAFRAME, child, "signs", vpUSERDATASTRING, 3);
        if (VpUserDataArray *a = VnFrameGetUserDataArray(child, strings))
        {
            VpUserDataArraySetString(a, 0, "STOP");
            VpUserDataArraySetString(a, 2, "Exit 12");
        }
        VpUserDataAddArray(vpUSERDATAFRAME, lone, "none", vpUSERDATAINT, 0);
        for (VnFrame *top : {root, lone})
        {
            VnFrameList list = {nullptr, 0};
            if (!_vnFrameListInitialize(&list, top))
                continue;
            out.push_back({top == root ? "tree" : "lone-empty-array", qvfuzz::WrittenBytes([&](VnStream *s) {
                               return _vnFrameListStreamWrite(&list, s) != nullptr;
                           })});
            _vnFrameListDeinitialize(&list);
        }
    }
    if (root)
        VnFrameDestroyHierarchy(root);
    else if (child)
        VnFrameDestroy(child);
    if (lone)
        VnFrameDestroy(lone);
}
} // namespace

const qvfuzz::Target qvfuzz::kTarget = {"user_data", true, BeforeOpen, nullptr, Run, MakeSeeds};
