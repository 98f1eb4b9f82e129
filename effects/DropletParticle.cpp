/*
 * Scatters drops over a patch in front of the camera and carries them along with it. Emit1 stores
 * only an offset; Update adds it to a point ahead of the camera each step, so drops keep their
 * place as the view moves.
 */
#include "effects/DropletParticle.h"

#include "framework/Scene.h"
#include "platform/win/winapi.h"

DropletParticle::DropletParticle(SCENE *scene) : Particle(scene, "droplet")
{
    SetConstants({128, 64, 0.07f, 0.1f, 4.0f, 4.0f, {0, 0, 0}, {0, 0, 0}});
}

int32_t DropletParticle::Emit1(VnFrame *, int32_t, const VnV3d *, float)
{
    if (!scene || scene->cameraMode != 3)
    {
        Clear();
        return 0;
    }
    // Values 0 to 25 pass, so 26 calls in 100 go on to make a drop.
    if (WinRand() % 100 >= 26)
        return 0;
    ParticleRecord *p = NewRecord();
    if (!p)
        return 0;
    // Spans -1.25 to 1.225 across; the height below spans -0.5 to -0.005, under the centre.
    p->offset.x = float(WinRand() % 100) * 0.025f - 1.25f;
    p->offset.y = float(WinRand() % 100) * 0.005f - 0.5f;
    p->offset.z = 0.0f;
    p->size = sizeBirth;
    p->life = p->lifeAtBirth = longestLife;
    p->alpha = alphaBirth;
    return 1;
}

int32_t DropletParticle::Update(float dt)
{
    const VnMatrix *m = CameraMatrix();
    const VnV3d eye = m ? VnV3d{m->pos.x + 1.8f * m->at.x, m->pos.y + 1.8f * m->at.y, m->pos.z + 1.8f * m->at.z}
                        : VnV3d{0, 0, 0};
    StepRecords(dt, [&](ParticleRecord *p, float t) {
        p->alpha = uint8_t(Fade(alphaBirth, alphaDeath, t));
        p->position = {eye.x + p->offset.x, eye.y + p->offset.y, eye.z + p->offset.z};
        p->size *= 1.0f + growth * dt;
    });
    return 1;
}

int32_t DropletParticle::Render()
{
    return RenderBillboards(3, [](const ParticleRecord *p) { return ParticleColour(p->alpha, 192, 192, 192); });
}
