/*
 * Turns gun hits into a wreck and the wreck into one delayed blast. UpdateWreck takes a vehicle
 * through one frame, and its WreckWords carry the damage, the timer and the latches to the next;
 * within a call the hits come first, then the running countdown, then the arming of a new one.
 * LastExplodingFrame is shared between objects, so a destructor has to call ForgetExplodingFrame
 * before its frame goes.
 */
#include "objects/vehicles/Wreck.h"

#include <cmath>

#include "framework/Hooks.h"
#include "framework/Object.h"
#include "framework/Scene.h"
#include "framework/Soundsystem.h"
#include "objects/CurrentModeView.h"
#include "objects/vehicles/VehicleEffects.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/world/baclump.h"

VnFrame *LastExplodingFrame = nullptr;
float SharedBlastTimer = -1.0f;

namespace
{
// The kinds of particle a wreck and its blast emit.
constexpr int32_t kWreckSmoke = 31;
constexpr int32_t kBlastKind = 23;
constexpr float kBlastShake = 2.0f;

void PlayExplosion(const OBJECT *owner)
{
    CurrentModeView *view = CurrentView();
    Sound *boom = view ? view->ExplosionSound() : nullptr;
    if (boom && g_soundSystem)
        g_soundSystem->Play(boom, owner);
}

VnFrame *FrameOf(const OBJECT *o) { return o->clump ? VpClumpGetFrame(o->clump) : o->frame; }
} // namespace

void CountWreck(int32_t rewardHits, int32_t hits)
{
    FlowProfile *profile = HookCurrentProfile();
    if (!profile)
        return;
    CurrentModeView *view = CurrentView();
    if (rewardHits > 0 && profile->NewspaperChoice() == 1)
    {
        Sound *jewel = view ? view->JewelSound() : nullptr;
        if (jewel && g_soundSystem)
            g_soundSystem->Restart(jewel, profile);
    }
    profile->AddRewardHits(rewardHits);
    profile->AddHits(hits);
    // Tested after the add, so the tenth reward raises the flag; the check on rewardHits keeps a
    // call that only adds hits from raising it again while the count rests on 10.
    if (rewardHits > 0 && profile->RewardHits() % 10 == 0 && view)
        view->SetWreckFlag();
}

// A blast 40 units away waits (40 - 10) * 0.0333, about 1 second; within 10 units the delay is 0
// and the next frame sets it off.
float BlastDelay(float distance)
{
    const float beyond = distance - 10.0f;
    return (beyond > 0.0f ? beyond : 0.0f) * kBlastDelayPerUnit;
}

void UpdateWreck(OBJECT *o, WreckWords *w, const WreckRule &rule, float dt, VpClump *first, VpClump *second)
{
    if (o->target.Hit)
    {
        w->gunDamage += rule.perHit;
        w->wasShot = 1;
        // At 150 a hit, the third brings 450 and wrecks; exactly 400 does not. isWreck keeps later
        // hits from counting the wreck again.
        if (w->gunDamage > kWreckGunLimit && !w->isWreck)
        {
            if (rule.counts)
                CountWreck(1, 1);
            o->OnHit(100.0f, nullptr);
            PlayExplosion(o);
            EffectParticleEmit10(first, second, kWreckSmoke, nullptr);
            // The push the three numbers were drawn for is not given; they
            // are still drawn, so the sequence after a wreck stays the same.
            for (int k = 0; k < 3; ++k)
                (void)(WinRand() % 800);
            w->isWreck = 1;
        }
        if (w->isWreck)
            o->wrecked = 1;
        o->target.Hit = 0;
    }

    if (w->blastTimer >= 0.0f)
    {
        w->blastTimer -= dt;
        // Below zero is also the idle state, so the blast fires once.
        if (w->blastTimer < 0.0f)
        {
            if (o->scene)
                o->scene->cameraShakeTime = kBlastShake;
            if (VnFrame *f = FrameOf(o))
            {
                const VnV3d &p = VnFrameGetWorldMatrix(f)->pos;
                const float at[3] = {p.x, p.y, p.z};
                EffectParticleEmit13(at, kBlastKind);
            }
            PlayExplosion(o);
        }
    }

    // Arming after the countdown keeps a new timer from losing this frame's dt. blastArmed is not
    // cleared here, so a wreck gets one blast.
    if (w->isWreck && !w->blastArmed)
    {
        w->blastArmed = 1;
        LastExplodingFrame = FrameOf(o);
        float distance = 0.0f;
        VnFrame *camera = o->scene && o->scene->camera ? VnCameraGetFrame(o->scene->camera) : nullptr;
        if (camera && LastExplodingFrame)
        {
            const VnV3d &a = VnFrameGetWorldMatrix(camera)->pos, &b = VnFrameGetWorldMatrix(LastExplodingFrame)->pos;
            distance = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
        }
        w->blastTimer = BlastDelay(std::isfinite(distance) ? distance : 0.0f);
        EffectParticleEmit10(first, second, kWreckSmoke, nullptr);
    }
}

void ForgetExplodingFrame(const VpClump *first, const VpClump *second)
{
    for (const VpClump *c : {first, second})
        if (c && LastExplodingFrame && VpClumpGetFrame(c) == LastExplodingFrame)
            LastExplodingFrame = nullptr;
}
