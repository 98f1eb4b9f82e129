// A fixed collision box with its model shown (road blocks, the barriers
// round the headquarters), loaded from a folder the mode chooses: a box
// collision model in the scene's space without a body, for the whole level.
#pragma once

#include <cstdint>

#include "framework/Object.h"
#include "framework/base/PtrArray.h"

class BLOCKER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectBlocker;
    // The position in the class array, -1 when it could not be stored.
    int32_t index = -1;

    explicit BLOCKER(SCENE *scene);
    ~BLOCKER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Create(const char *path) override;

    static PtrArray<BLOCKER *> &Store();

  private:
    // The collision model's transform, 16-byte aligned.
    MeMatrix4 *transform = nullptr;
};

// Every "<folder>*.dff" (the class array emptied first). 1.
int32_t CreateBlockers(SCENE *scene, const char *folder);
