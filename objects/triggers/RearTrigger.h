// The weigh-station scale: the level's "Objects\Rails\WieghGasTrigger1.dff"
// (atomic 0 the plate the wheels are tested against, atomic 1 the booth,
// never drawn). While switched on it reports OnTrigger(dt, 1, 0, 6) on
// every frame in which at least two wheels of the trailer hitched to the
// player's tractor stand on the plate and the rig is below 0.5 mph.
#pragma once

#include <cstdint>

#include "framework/Object.h"

class TRAILER;
class WHEEL;
struct VpAtomic;

constexpr int32_t kScaleId = 6;
constexpr float kScaleStillMph = 0.5f;

// The trailer's wheel slot i (0..3), null when it holds none: the trailers'
// code provides it; without it no trailer is weighed.
using TrailerWheelReader = WHEEL *(*)(TRAILER *trailer, int32_t slot);
void SetTrailerWheelReader(TrailerWheelReader reader);
// The slot through the reader; null without a reader or a trailer.
WHEEL *ReadTrailerWheel(TRAILER *trailer, int32_t slot);

class REARTRIGGER : public OBJECT
{
  public:
    static constexpr int32_t kTypeCode = kObjectRearTrigger;
    VpAtomic *hiddenAtomic = nullptr;
    // The one scale of the level, null when none was made or it has gone.
    static REARTRIGGER *Current;

    explicit REARTRIGGER(SCENE *scene);
    ~REARTRIGGER() override;
    TypeInfo *GetType() const override;
    static TypeInfo *GetStaticType();

    int32_t Create(const char *path) override;
    int32_t Update(float dt) override;
    void SetActive(int32_t on);
};

// "<level folder>Objects\Rails\WieghGasTrigger1.dff" as REARTRIGGER::Current.
// 1, or 0 when it could not be made (Current then null).
int32_t CreateRearTrigger(SCENE *scene, const char *levelFolder);
