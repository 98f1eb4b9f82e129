/*
 * Bursts wood pieces of two sizes from one point, each with a random velocity plus a push along
 * the matrix's at axis. Stepping and drawing come from the shared falling-piece and spinning-grey
 * routines.
 */
#include "effects/WoodSplinterParticle.h"

#include "platform/win/winapi.h"

WoodSplinterParticle::WoodSplinterParticle(SCENE *scene) : Particle(scene, "wood")
{
    SetConstants({255, 0, 0.2f, 0.0f, 2.0f, 2.0f, {-1.5f, 1.5f, -1.5f}, {1.5f, 3.0f, 1.5f}});
}

int32_t WoodSplinterParticle::Emit7(const VnMatrix *matrix, const VnV3d *position, float speed)
{
    if (!position)
        return 0;
    // Without a matrix the push is zero and only the random velocity remains.
    const VnV3d at = matrix ? matrix->at : VnV3d{0, 0, 0};
    const int32_t n = int32_t((float(WinRand() % 100) * 0.005f + 1.0f) * 10.0f);
    // The first n pieces are splinters and the other 2n chips, so when records run out it is the
    // chips that are lost first.
    for (int32_t i = 0; i < 3 * n; ++i)
    {
        ParticleRecord *p = NewRecord();
        if (!p)
            break;
        const bool splinter = i < n;
        p->position = *position;
        // The random part takes at most 99 * 0.2 * 0.006 = 0.1188 off a splinter.
        p->size = splinter ? sizeBirth - float(WinRand() % 100) * 0.2f * 0.006f : 0.04f;
        p->basis = uint8_t(WinRand() % 7);
        p->life = p->lifeAtBirth = longestLife;
        const float k = speed * (splinter ? 0.01f : 0.1f);
        const VnV3d v = RandomVelocity();
        p->velocity = {v.x + k * at.x, v.y + k * at.y, v.z + k * at.z};
        p->alpha = alphaBirth;
    }
    return 1;
}

int32_t WoodSplinterParticle::Update(float dt) { return UpdateFallingPieces(dt); }

int32_t WoodSplinterParticle::Render() { return RenderSpinningGrey(); }
