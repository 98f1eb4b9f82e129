// The one object of a scene through which the corona and smoker files are
// scanned for their effects: it is in no update list and stays shown, so
// the coronas and emitters it hands out keep running, and it keeps the
// files' clumps (out of the world, hidden) because attached sources follow
// their frames. When the scene goes, the effects forget it and its clumps
// before they are freed.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "framework/base/PtrArray.h"

class EFFECTHOLDER : public OBJECT
{
  public:
    explicit EFFECTHOLDER(SCENE *scene);
    ~EFFECTHOLDER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    // The scene's holder, made the first time it is asked for.
    static EFFECTHOLDER *Of(SCENE *scene);
    // The scene's holder or null.
    static EFFECTHOLDER *Current();
    // Runs the effect scan over the clump under the name, then keeps it out
    // of the world and hidden. 1, or 0 (the clump destroyed) when it cannot
    // be kept.
    int32_t Scan(VpClump *model, const char *effectName);
    int32_t KeptCount() const { return kept.count; }

  private:
    PtrArray<VpClump *> kept;
};
