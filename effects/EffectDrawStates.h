// The device states the passes drawn over the finished scene (coronas, the
// lens flare, the shadows) set for their length and leave as the scene
// expects them: one place for the blend factors' numbers and for what each
// pass turns off and back on.
#pragma once

#include <cstdint>

// The device's blend factors.
enum EffectBlend : uintptr_t
{
    kBlendStanding = 0, // not set: the blend as it stands
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendInvSrcColour = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendInvDestColour = 10,
};

// For the scope's length: depth writes off (depth tests too unless asked
// for), vertex alpha on, bilinear filtering and the blend given. On leaving:
// the blend as it was, vertex alpha off, depth tests and writes on.
class EffectDrawStates
{
  public:
    EffectDrawStates(EffectBlend source, EffectBlend destination, bool depthTest);
    ~EffectDrawStates();
    EffectDrawStates(const EffectDrawStates &) = delete;
    EffectDrawStates &operator=(const EffectDrawStates &) = delete;

    // The blend as it was before the scope, already within it.
    void RestoreBlend() const;

  private:
    void *source = nullptr, *destination = nullptr;
};

// A render state's value as the engine takes it.
inline void *EffectState(uintptr_t v) { return reinterpret_cast<void *>(v); }
