#include "tools/qvviewer/ViewerEffects.h"

#include <cmath>

#include "effects/Particle.h"
#include "effects/ParticleSource.h"
#include "effects/SkidMarks.h"
#include "effects/Sun.h"
#include "effects/SunRings.h"
#include "framework/base/Log.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"

namespace viewer
{
bool RigEffects::Attach(VpClump *tractor)
{
    VpAtomic *stack = Particle::FindAtomicByName(tractor, "Exhaust");
    VnFrame *pipe = stack ? VpAtomicGetFrame(stack) : nullptr;
    wheelCount = 0;
    for (const char *name : {"TireLB", "TireRB", "TireLC", "TireRC"})
        if (VpAtomic *a = Particle::FindAtomicByName(tractor, name))
            if (VnFrame *f = VpAtomicGetFrame(a))
            {
                wheels[wheelCount] = f;
                saved[wheelCount] = *VnFrameGetWorldMatrix(f);
                ++wheelCount;
                SkidMarksAddWheel(f, f, &skidFlag, &surface, &material);
            }
    if (!pipe)
    {
        Log("Viewer: the tractor has no exhaust stack");
        return false;
    }
    ParticleSource *s = new ParticleSource();
    s->type = 39;
    s->frame = pipe;
    s->amount = &engineSpeed;
    s->owner = tractor;
    Log("Viewer: exhaust on the stack, %i rear wheels", wheelCount);
    return ParticleSourceAppend(AttachedSources, s) != 0;
}

void RigEffects::Detach()
{
    for (int i = 0; i < wheelCount; ++i)
        if (TheSkidMarks)
            TheSkidMarks->ForgetOwner(wheels[i]);
    wheelCount = 0;
}

int RigEffects::SkidMarkSegments() const { return TheSkidMarks ? TheSkidMarks->segments.count : 0; }

bool RigEffects::ToggleLensFlare(const VnMatrix &camera, bool *on, float *degreesOff, float sun[2])
{
    if (!TheSunRings || !TheSun || (!LensFlareOn && !flareTurnedOff))
        return false;
    flareTurnedOff = LensFlareOn != 0;
    LensFlareOn = flareTurnedOff ? 0 : 1;
    *on = LensFlareOn != 0;
    const VnV3d &s = TheSun->SunDir, &a = camera.at;
    const float dot = (s.x * a.x + s.y * a.y + s.z * a.z) /
                      std::sqrt((s.x * s.x + s.y * s.y + s.z * s.z) * (a.x * a.x + a.y * a.y + a.z * a.z));
    sun[0] = TheSunRings->sunX;
    sun[1] = TheSunRings->sunY;
    *degreesOff = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot))) * 57.29578f;
    return true;
}

int RigEffects::TyreSmoke() const
{
    const Particle *smoke = ParticleKindAt(0);
    return smoke ? smoke->live.count : 0;
}

void RigEffects::Update(float dt)
{
    time += dt;
    // Idle and revving in turn, once every eight seconds.
    engineSpeed = 40.0f + 35.0f * std::sin(time * 0.785f);
    const bool tick = ParticleEmissionTick() != 0;
    for (int i = 0; i < wheelCount; ++i)
    {
        if (skidding && tick)
            ParticleEmit4(wheels[i], &saved[i], 0);
        saved[i] = *VnFrameGetWorldMatrix(wheels[i]);
    }
}
} // namespace viewer
