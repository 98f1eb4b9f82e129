// Objects attached to frames (atomics, lights, cameras).
#include "vnsdk/src/baframe.h"

// Moves an object between the object lists of frames: setting a frame unlinks the old entry first,
// since the one link node cannot sit in two lists, and a null frame only detaches.
void _vnObjectHasFrameSetFrame(void *object, VnFrame *frame)
{
    VnObjectHasFrame *o = static_cast<VnObjectHasFrame *>(object);
    if (o->object.parent && vnLLLinkAttached(&o->lFrame))
        vnLLLinkDelete(&o->lFrame);
    o->object.parent = frame;
    if (!frame)
        return;
    vnLinkListAddLLLink(&frame->objectList, &o->lFrame);
    VnFrameUpdateObjects(frame);
}

void _vnObjectHasFrameReleaseFrame(void *object)
{
    VnObjectHasFrame *o = static_cast<VnObjectHasFrame *>(object);
    if (o->object.parent && vnLLLinkAttached(&o->lFrame))
        vnLLLinkDelete(&o->lFrame);
}
