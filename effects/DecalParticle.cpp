/*
 * Keeps a list of flat patches stuck to the surfaces of the level. Lay finds the four corners with
 * collision lines and adds a record, Update ages the records and sizes the buffers, and Render
 * writes one quad for each. The list owns its records, so Clear and expiry in Update delete them.
 */
#include "effects/DecalParticle.h"

#include <new>

#include "framework/base/Log.h"

DecalParticle::DecalParticle(SCENE *scene, float life, bool black)
    : Particle(scene, "decal"), decalLife(life), drawnBlack(black)
{
    alphaBirth = 255;
    fadeTime = 5.0f;
}

DecalParticle::~DecalParticle()
{
    Clear();
    decals.RemoveAll();
}

int32_t DecalParticle::Clear()
{
    for (int32_t i = 0; i < decals.count; ++i)
        delete decals.data[i];
    decals.count = 0;
    return Particle::Clear();
}

DecalRecord *DecalParticle::Lay(const VnV3d &c, const VnV3d &d, const VnV3d &a, const VnV3d &b, float liftB)
{
    if (decals.count >= kParticleMaxLive)
    {
        // Logged once per object, so a full list does not flood the log.
        if (!capLogged)
            Log("Particle kind %i: %i decals laid, further decals dropped", int(kindIndex), int(kParticleMaxLive));
        capLogged = 1;
        return nullptr;
    }
    DecalRecord *r = new (std::nothrow) DecalRecord{};
    if (!r)
        return nullptr;
    struct Probe
    {
        VnV3d *corner;
        float sa, sb;
    } probes[4] = {{&r->aPlus, 1, 0}, {&r->aMinus, -1, 0}, {&r->bPlus, 0, 1}, {&r->bMinus, 0, -1}};
    for (const Probe &q : probes)
    {
        // With sa 1 and sb 0 the line starts at c + a, with sb -1 at c - b; all four run along d.
        const VnV3d from = {c.x + q.sa * a.x + q.sb * b.x, c.y + q.sa * a.y + q.sb * b.y,
                            c.z + q.sa * a.z + q.sb * b.z};
        SweepLine(q.corner, &from, &d);
        if (!hit)
        {
            delete r;
            return nullptr;
        }
    }
    r->bPlus.y += liftB;
    r->alpha = alphaBirth;
    r->life = decalLife;
    if (decals.Add(r) < 0)
    {
        delete r;
        return nullptr;
    }
    return r;
}

void DecalParticle::FollowCount(bool logged)
{
    if (drawCount <= capacity)
        return;
    if (logged)
        LogGrowth(capacity, drawCount);
    // Capacity only grows here, so the buffers keep the size of the largest count seen.
    capacity = drawCount;
    FreeBuffers();
    BuildQuadBuffers(1.0f, 1.0f);
}

int32_t DecalParticle::Update(float dt)
{
    drawCount = 0;
    // Walking backwards lets RemoveAt drop an entry without the loop skipping one.
    for (int32_t i = decals.count - 1; i >= 0; --i)
    {
        DecalRecord *r = decals.data[i];
        r->life -= dt;
        if (r->life <= 0.0f)
        {
            delete r;
            decals.RemoveAt(i);
            continue;
        }
        ++drawCount;
        // The factor 0.2 is one over the 5 s fade: 2.5 s left gives 127, and at 5 s the value
        // meets full alpha without a jump.
        if (r->life < fadeTime)
            r->alpha = uint8_t(int32_t(255.0f * r->life * 0.2f));
    }
    FollowCount(true);
    return 1;
}

int32_t DecalParticle::Render()
{
    if (decals.count == 0 || !vertices || !indices)
        return 1;
    // A decal laid since the last Update may not have buffer room yet, so the count is held to
    // capacity.
    const int32_t n = decals.count < capacity ? decals.count : capacity;
    VnIm3DVertex *v = vertices;
    for (int32_t i = 0; i < n; ++i, v += 4)
    {
        const DecalRecord *r = decals.data[i];
        // The corners go round the patch, not across it, to match the quad indices.
        v[0].objVertex = r->aPlus;
        v[1].objVertex = r->bMinus;
        v[2].objVertex = r->aMinus;
        v[3].objVertex = r->bPlus;
        const VnUInt32 c = drawnBlack ? ParticleColour(r->alpha, 0, 0, 0) : ParticleColour(r->alpha, r->red, r->green, r->blue);
        v[0].color = v[1].color = v[2].color = v[3].color = c;
    }
    return DrawBuffers(4 * n, 6 * n);
}
