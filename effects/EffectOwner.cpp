#include "effects/EffectOwner.h"

#include "framework/Object.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace
{
// The root frame of the key's model when the key is a live object or the
// clump of one; null otherwise. The key itself is only compared, never read.
const VnFrame *ModelFrameOf(const void *key)
{
    PtrArray<OBJECT *> &all = AllObjects();
    for (int32_t i = 0; i < all.count; ++i)
    {
        const OBJECT *o = all.data[i];
        if (!o || !o->clump)
            continue;
        if (static_cast<const void *>(o) == key || static_cast<const void *>(o->clump) == key)
            return VpClumpGetFrame(o->clump);
    }
    return nullptr;
}
} // namespace

bool FrameBelongsTo(const VnFrame *frame, const void *key)
{
    if (!frame || !key)
        return false;
    const VnFrame *model = ModelFrameOf(key);
    for (const VnFrame *f = frame; f; f = VnFrameGetParent(f))
        if (static_cast<const void *>(f) == key || (model && f == model))
            return true;
    return false;
}

const void *ObjectOfFrame(const VnFrame *frame)
{
    PtrArray<OBJECT *> &all = AllObjects();
    for (int32_t i = 0; frame && i < all.count; ++i)
    {
        const OBJECT *o = all.data[i];
        if (o && o->clump && VpClumpGetFrame(o->clump) == frame)
            return o;
    }
    return nullptr;
}
