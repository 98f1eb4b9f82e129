// Whether an effect hanging on a frame belongs to an owner that goes away.
// The owner's key is the object itself, its clump or one of its frames; the
// frame belongs to it when the frame or one of its parents is the key, or is
// the frame of the key's clump.
#pragma once

struct VnFrame;

bool FrameBelongsTo(const VnFrame *frame, const void *key);

// The live object whose model's root frame is `frame` (null when none).
const void *ObjectOfFrame(const VnFrame *frame);
