/*
 * Gives the wheel spray kinds one shared body steered by a SprayRow. Emit2 and Emit3 both lead to
 * Spray, which fills a record from the row, the wheel's matrix and random numbers; Update and
 * Render then read the same row.
 */
#include "effects/WheelSprayParticle.h"

#include "platform/win/winapi.h"
#include "vnsdk/src/baframe.h"

// The row is held by reference, so it must outlive this object.
WheelSprayParticle::WheelSprayParticle(SCENE *scene, const SprayRow &r) : Particle(scene, r.texture), row(r)
{
    SetConstants(r.constants);
}

int32_t WheelSprayParticle::Emit2(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex,
                                  int32_t materialIndex)
{
    // A row answers to one of the two emit calls; the other returns 0 without taking a record.
    return row.emitOperation == 2 ? Spray(wheelFrame, wheelMatrix, wheelIndex, materialIndex) : 0;
}

int32_t WheelSprayParticle::Emit3(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex)
{
    // This call carries no material, so -1 stands in for the index.
    return row.emitOperation == 3 ? Spray(wheelFrame, wheelMatrix, wheelIndex, -1) : 0;
}

int32_t WheelSprayParticle::Spray(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex,
                                  int32_t materialIndex)
{
    if (!wheelFrame)
        return 0;
    ParticleRecord *p = NewRecord();
    if (!p)
        return 0;
    const VnMatrix *m = VnFrameGetWorldMatrix(wheelFrame);
    const VnV3d at = m->pos, right = m->right;
    const VnV3d was = wheelMatrix ? wheelMatrix->pos : at;
    p->position = at;
    p->basis = row.spins ? uint8_t(WinRand() % 7) : 3;
    if (row.colour == 1)
        SampleWorldColour(materialIndex); // a material without a picture keeps the last colour
    else if (row.colour == 2)
        SampleBlack(materialIndex, 1);
    // Sampling writes to the shared sampled colour, so it has to run before this copy; row colour
    // 0 skips it and uses the row's own rgb.
    const uint8_t *c = row.colour ? sampled : row.rgb;
    p->red = c[0];
    p->green = c[1];
    p->blue = c[2];
    p->size = row.drawnSize > 0.0f ? row.drawnSize : sizeBirth;
    p->life = p->lifeAtBirth = RandomLife();
    const VnV3d v = RandomVelocity();
    // Sideways: the wheel's side or its place along the vehicle; a wheel
    // past the fourth has no side.
    const float side = wheelIndex >= 0 && wheelIndex < 4 ? float(wheelSide[wheelIndex]) : 0.0f;
    // The index push grows from wheel to wheel: 0.5 gives 0 for wheel 0 and 1.5 for wheel 3.
    const float push = row.sidePush * side + row.indexPush * float(wheelIndex);
    const float k = row.motion;
    p->velocity = {v.x + k * (at.x - was.x) + push * right.x, v.y + k * (at.y - was.y) + push * right.y,
                   v.z + k * (at.z - was.z) + push * right.z};
    if (row.jitter > 0.0f)
    {
        // The random part runs from 0 to 0.792, so a jitter of 0.4 gives shifts from -0.4 to
        // 0.392.
        p->position.x += (float(WinRand() % 100) * 0.008f - row.jitter) * right.x;
        p->position.y += (float(WinRand() % 100) * 0.008f - row.jitter) * right.y;
        p->position.z += (float(WinRand() % 100) * 0.008f - row.jitter) * right.z;
    }
    // Set after the jitter, which also moves y; the other order would lift splashes off the
    // surface.
    if (row.waterLevel)
        p->position.y = kWaterSurfaceHeight;
    else
        p->position.y -= 0.45f;
    p->alpha = alphaBirth;
    return 1;
}

int32_t WheelSprayParticle::Update(float dt)
{
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        // The first part scales with the step time, while the second is taken whole at each update
        // and so depends on the update rate.
        p->velocity.y -= row.fallPerSecond * dt + row.fallPerUpdate;
        Move(p, dt);
        if (!row.sizeCapped)
            return;
        // A step may overshoot the cap, for example from 0.29 to 0.31; the next one sets the size
        // back to 0.3.
        if (p->size <= 0.3f)
            p->size *= 1.0f + growth * dt;
        else
            p->size = 0.3f;
    });
    return 1;
}

int32_t WheelSprayParticle::Render()
{
    const int32_t basis = row.spins ? -1 : 3;
    return RenderBillboards(basis, [](const ParticleRecord *p) { return ParticleColour(p->alpha, p->red, p->green, p->blue); });
}
