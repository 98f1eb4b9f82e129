/*
 * Cuts a picture into flat pieces and keeps them fixed to the view while they age. Emit17 stores
 * the raster and has the kind's Cut make the records, each with an offset in the view plane.
 * Update takes life off, lets the kind's Age change alpha and offset, then turns the offset into a
 * world position on the current camera. Render runs that placement again and adds the corners
 * through a billboard basis. The pieces of a kind share its one raster pointer.
 */
#include "effects/StampShatterParticle.h"

#include <initializer_list>

#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "platform/win/winapi.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/src/baraster.h"

namespace
{
// The pieces hang this far beyond the near clip plane.
constexpr float kBeyondNearClip = 0.02f;

void SetCorner(VnIm3DVertex &v, float x, float y, float u, float tv)
{
    v.objVertex = {x, y, 0.0f};
    v.u = u;
    v.v = tv;
}
} // namespace

ViewPlaneParticle::ViewPlaneParticle(SCENE *scene, float size, int32_t n)
    : Particle(scene, nullptr), pixelSize(size), corners(n)
{
}

int32_t ViewPlaneParticle::Emit17(VnRaster *stamp)
{
    if (!stamp)
    {
        Log("Stamp shatter: no stamp picture, nothing to break");
        return 0;
    }
    for (float &a : BillboardAngles)
        a = 0.0f;
    raster = stamp;
    // The products are half extents: 256 pixels at 0.0007 give W = 0.1792, a picture 0.3584 units
    // across.
    Cut(float(VnRasterGetWidth(stamp)) * pixelSize, float(VnRasterGetHeight(stamp)) * pixelSize);
    return 1;
}

int32_t ViewPlaneParticle::Update(float dt)
{
    // The centre of the picture on this frame's camera.
    VnFrame *frame = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    const VnMatrix *m = frame ? VnFrameGetWorldMatrix(frame) : nullptr;
    VnV3d c = {0, 0, 0}, right = {1, 0, 0}, up = {0, 1, 0};
    if (m)
    {
        // The lift raises the picture's origin by 100 times pixelSize, 0.07 units for kind 15 and
        // 0.1 for kind 14.
        const float ahead = scene->camera->nearPlane + kBeyondNearClip, lift = 100.0f * pixelSize;
        c = {m->pos.x + ahead * m->at.x + lift * m->up.x, m->pos.y + ahead * m->at.y + lift * m->up.y,
             m->pos.z + ahead * m->at.z + lift * m->up.z};
        right = m->right;
        up = m->up;
    }
    // Runs backwards so that RemoveAt cannot make the loop skip a piece.
    for (int32_t i = live.count - 1; i >= 0; --i)
    {
        ParticleRecord *p = live.data[i];
        p->life -= dt;
        if (p->life <= 0.0f)
        {
            live.RemoveAt(i);
            FreeRecord(p);
            continue;
        }
        Age(p, dt);
        const VnV3d &o = p->offset;
        // Only offset.x and offset.y count here, so the piece centres stay in one plane and the z
        // motion from Age does not show.
        p->position = {c.x + o.x * right.x + o.y * up.x, c.y + o.x * right.y + o.y * up.y,
                       c.z + o.x * right.z + o.y * up.z};
    }
    if (live.count == 0)
    {
        FreeBuffers();
        drawCount = 0;
    }
    else
        drawCount = BuildRecordBuffers(corners) ? live.count : 0;
    return 1;
}

int32_t ViewPlaneParticle::Render()
{
    // The camera may have moved since the last step; a step of 0 places the pieces again without
    // using up life.
    Update(0.0f);
    const int32_t n = corners;
    return RenderShapes(n, [n](const ParticleRecord *p, VnIm3DVertex *v) {
        const BillboardBasis &b = BillboardBases[p->basis % 7];
        const VnUInt32 colour = ParticleColour(p->alpha, 255, 255, 255);
        for (int32_t k = 0; k < n; ++k)
        {
            const VnV3d &l = p->vertices[k].objVertex;
            v[k].objVertex = {p->position.x + l.x * b.right.x + l.y * b.up.x,
                              p->position.y + l.x * b.right.y + l.y * b.up.y,
                              p->position.z + l.x * b.right.z + l.y * b.up.z};
            v[k].color = colour;
        }
    });
}

void ViewPlaneParticle::Forget(const VnRaster *stamp)
{
    // One raster is kept per kind, so a match drops every live piece, and the null set afterwards
    // makes a repeated call do nothing.
    if (!stamp || stamp != raster)
        return;
    Clear();
    FreeBuffers();
    raster = nullptr;
}

// ---- Kind 15 ----

StampShatterParticle::StampShatterParticle(SCENE *scene) : ViewPlaneParticle(scene, 0.0007f, 4)
{
    SetConstants({255, 0, 0.0f, 0.0f, 2.5f, 3.0f, {-0.25f, -1.5f, -0.25f}, {0.25f, 0.0f, 0.25f}});
    fadeTime = 0.6f;
    for (int32_t r = 0; r < kStrips; ++r)
        for (int32_t c = 0; c < kRows; ++c)
        {
            VnIm3DVertex *v = templates[r * kRows + c].vertices;
            // Strip 0 takes u from 0.9375 to 1 and strip 15 from 0 to 0.0625; row 0 takes v from 0
            // to 0.5.
            const float u0 = 1.0f - float(r + 1) / kStrips, u1 = 1.0f - float(r) / kStrips;
            const float v0 = float(c) / kRows, v1 = float(c + 1) / kRows;
            // The shape is set at emission; the corners' order is the
            // billboards' (+R+U, +R-U, -R-U, -R+U).
            SetCorner(v[0], 1, 1, u0, v0);
            SetCorner(v[1], 1, -1, u0, v1);
            SetCorner(v[2], -1, -1, u1, v1);
            SetCorner(v[3], -1, 1, u1, v0);
        }
}

void StampShatterParticle::Cut(float W, float H)
{
    // w and h are half a tile: strip centres stand 2w apart starting at -W, and the row centres
    // lie at 0 and -H.
    const float w = W / kStrips, h = H / kRows;
    for (int32_t r = 0; r < kStrips; ++r)
        for (int32_t c = 0; c < kRows; ++c)
        {
            ParticleRecord *p = NewRecord();
            // With no record to be had the cut stops short; the pieces made so far live on and
            // Emit17 still returns 1.
            if (!p)
                return;
            *p = templates[r * kRows + c];
            // Set after the template copy, which replaces the whole record. The random part, 0 to
            // 0.495 s, is the time the tile hangs still, as Age moves it only once life is down to
            // shortestLife.
            p->life = p->lifeAtBirth = shortestLife + float(WinRand() % 100) * 0.005f;
            p->basis = uint8_t(WinRand() % 3 + 2);
            p->size = w;
            p->halfHeight = h;
            for (VnIm3DVertex &v : p->vertices)
                v.objVertex = {v.objVertex.x * w, v.objVertex.y * h, 0.0f};
            p->offset = {2.0f * float(r) * w - W, -float(c) * H, 0.0f};
            p->velocity = RandomVelocity();
            p->alpha = 255;
        }
}

void StampShatterParticle::Age(ParticleRecord *p, float dt)
{
    // Still until the shortest life is left, then drifting and falling.
    if (p->life > shortestLife)
    {
        p->alpha = 255;
        return;
    }
    // Alpha steps from 255 to 92 at fadeTime, then falls evenly to 0: with 0.6 s, a life of 0.3
    // gives about 46.
    p->alpha = p->life > fadeTime ? 255 : uint8_t(int32_t(92.0f * p->life / fadeTime));
    p->velocity.y -= 0.5f * dt;
    p->offset.x += p->velocity.x * dt;
    p->offset.y += p->velocity.y * dt;
    p->offset.z += p->velocity.z * dt;
}

// ---- Kind 14 ----

StampBurstParticle::StampBurstParticle(SCENE *scene) : ViewPlaneParticle(scene, 0.001f, 3)
{
    SetConstants({255, 0, 0.0f, 0.0f, 1.0f, 1.99f, {-2.5f, 1.0f, -2.5f}, {2.5f, 2.0f, 2.5f}});
}

void StampBurstParticle::Cut(float W, float H)
{
    const float cw = 2.0f * W / kCellsAcross, ch = 2.0f * H / kCellsDown;
    // Where a point of the picture (x along the camera's right axis, y
    // along its up axis) takes its texture: u runs against the right axis,
    // as the strips of kind 15 do.
    auto uOf = [&](float x) { return 1.0f - (x + W) / (2.0f * W); };
    auto vOf = [&](float y) { return (H - y) / (2.0f * H); };
    for (int32_t j = 0; j < kCellsDown; ++j)
        for (int32_t i = 0; i < kCellsAcross; ++i)
        {
            const float x0 = -W + float(i) * cw, x1 = x0 + cw, y0 = H - float(j) * ch, y1 = y0 - ch;
            const float halves[2][3][2] = {{{x0, y0}, {x1, y0}, {x1, y1}}, {{x0, y0}, {x1, y1}, {x0, y1}}};
            for (const auto &tri : halves)
            {
                ParticleRecord *p = NewRecord();
                if (!p)
                    return;
                // The centroid becomes the piece's offset and the corners are kept relative to it,
                // so the piece turns about its own middle. The texture is still looked up at the
                // uncentred point, so neighbours match along shared edges.
                const float cx = (tri[0][0] + tri[1][0] + tri[2][0]) / 3.0f;
                const float cy = (tri[0][1] + tri[1][1] + tri[2][1]) / 3.0f;
                for (int k = 0; k < 3; ++k)
                    SetCorner(p->vertices[k], tri[k][0] - cx, tri[k][1] - cy, uOf(tri[k][0]), vOf(tri[k][1]));
                p->offset = {cx, cy, 0.0f};
                p->life = p->lifeAtBirth = shortestLife + float(WinRand() % 100) * 0.01f;
                p->basis = uint8_t(WinRand() % 3 + 2);
                p->velocity = RandomVelocity();
                p->alpha = 255;
            }
        }
}

void StampBurstParticle::Age(ParticleRecord *p, float dt)
{
    p->alpha = HoldThenFade(p->life);
    p->velocity.y -= 0.25f;
    p->offset.x += p->velocity.x * dt;
    p->offset.y += p->velocity.y * dt;
    p->offset.z += p->velocity.z * dt;
}

void StampShatterForget(const VnRaster *stamp)
{
    // The count test covers a shorter table, and the cast gives null for an empty slot or another
    // class.
    for (int32_t index : {14, 15})
        if (ParticleKinds.count > index)
            if (auto *k = dynamic_cast<ViewPlaneParticle *>(ParticleKinds.data[index]))
                k->Forget(stamp);
}
