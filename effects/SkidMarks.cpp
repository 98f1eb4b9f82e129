/*
 * Lays strips of quads on the ground behind skidding wheels and fades them out. Update first runs
 * StepWheel on the registered wheels, which turns distance travelled into segments, then ages the
 * segments and drops the expired ones; Render writes four vertices for each one left. A wheel
 * carries its anchor and the far edge and colour of its last segment from step to step, so that
 * the next segment joins on without a gap. Segments are drawn without looking at their wheel, so
 * marks stay when ForgetOwner removes it.
 */
#include "effects/SkidMarks.h"

#include <cmath>
#include <new>

#include "effects/EffectCompanion.h"
#include "effects/EffectLines.h"
#include "effects/EffectOwner.h"
#include "effects/EffectVectors.h"
#include "framework/Scene.h"
#include "framework/base/Log.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/baframe.h"

using namespace effectvec;

SkidMarks *TheSkidMarks = nullptr;

namespace
{
constexpr VnV3d kWorldUp = {0.0f, 1.0f, 0.0f};
// How far below the wheel centre the strip lies, and how far a mark's
// point looks for the ground (half of it counts).
constexpr float kBelowCentre = 0.3f;
constexpr float kGroundProbe = 0.5f;
// Raises the marks slightly so that they do not lie in the same plane as the ground.
constexpr float kLift = 0.01f;
constexpr float kCameraRange = 50.0f;
// A wheel that moved farther than this in one step was placed anew: its
// strip ends rather than bridging the gap.
constexpr float kLongestStep = 8.0f;

} // namespace

SkidMarks::SkidMarks(SCENE *s) : Particle(s, "skidmark") {}

SkidMarks::~SkidMarks()
{
    // Wheel records and segments belong to this object; the frames and the int pointers inside a
    // wheel are borrowed and are not freed here.
    FreeSegments();
    for (int32_t i = 0; i < wheels.count; ++i)
        delete wheels.data[i];
    wheels.RemoveAll();
}

void SkidMarks::FreeSegments()
{
    for (int32_t i = 0; i < segments.count; ++i)
        delete segments.data[i];
    segments.RemoveAll();
    drawCount = 0;
}

// Only the marks go. The wheels keep their anchors and far edges, so a skid in progress carries on
// from where it was.
int32_t SkidMarks::Clear()
{
    FreeSegments();
    return 1;
}

// The wheel keeps the three int pointers and StepWheel reads through them at each update, so they
// and the frame must stay valid until ForgetOwner removes the wheel. Only a missing wheel frame is
// refused; without a skidding or material pointer the wheel is accepted but leaves no marks.
int32_t SkidMarks::AddWheel(VnFrame *wheelFrame, VnFrame *ownerFrame, int32_t *skidding,
                            int32_t *surface, int32_t *material)
{
    if (!wheelFrame)
        return 0;
    SkidWheel *w = new (std::nothrow) SkidWheel();
    if (!w)
        return 0;
    w->frame = wheelFrame;
    w->ownerFrame = ownerFrame;
    w->skidding = skidding;
    w->surface = surface;
    w->material = material;
    w->current = *VnFrameGetWorldMatrix(wheelFrame);
    w->previous = w->current;
    if (wheels.Add(w) == 0)
    {
        delete w;
        return 0;
    }
    return 1;
}

void SkidMarks::SurfaceColour(int32_t surface, int32_t material, uint8_t out[4])
{
    switch (surface)
    {
    case 0:
    case 7:
        out[0] = out[1] = out[2] = 0;
        break;
    case 4:
        out[0] = 98;
        out[1] = 57;
        out[2] = 18;
        break;
    default:
        // The result arrives in the shared sampled array, so it is copied out before another call
        // can overwrite it.
        SampleBlack(material, 6);
        out[0] = sampled[0];
        out[1] = sampled[1];
        out[2] = sampled[2];
        break;
    }
    out[3] = Alpha;
}

bool SkidMarks::DropToGround(VnV3d *point) const
{
    VpWorld *world = World();
    if (!world)
        return false;
    const VnV3d below = {point->x, point->y - kGroundProbe, point->z};
    // The result is a fraction of the probe length, so a point at height 1.0 with a hit at 0.4
    // ends at 1.0 - 0.5 * 0.4 + 0.01 = 0.81.
    const float best = EffectLineNearest(world, *point, below, 1.0f);
    // Ground exactly 0.25 below still counts: a tyre of radius 0.55 at rest
    // on flat ground puts its mark's points there.
    if (!(best <= 0.5f))
        return false;
    point->y = point->y - kGroundProbe * best + kLift;
    return true;
}

bool SkidMarks::EdgePoints(const VnV3d &centre, const VnV3d &d, VnV3d out[2]) const
{
    VnV3d side;
    // The sideways direction is square to both the travel and world up. Straight vertical travel
    // has none, since the cross product is then zero, and no edge can be made.
    if (!Normalise(Cross(d, kWorldUp), &side))
        return false;
    side = Scale(side, HalfWidth);
    out[0] = Add(centre, side);
    out[1] = Sub(centre, side);
    if (!DropToGround(&out[0]) || !DropToGround(&out[1]))
        return false;
    // Each edge drops by itself, so at a kerb or ledge the two can land at different heights. A
    // pair stretched beyond MaxWidth is rejected rather than drawn as a steep strip.
    return Length(Sub(out[0], out[1])) <= MaxWidth;
}

// Takes ownership: the segment is either stored or deleted here, so the caller must not touch it
// afterwards. Index 0 is the oldest because new segments go on the end and Update keeps their
// order.
void SkidMarks::AddSegment(SkidSegment *segment)
{
    // Past the 16-bit index range the oldest mark makes room.
    if (segments.count >= kParticleMaxLive)
        delete segments.Extract(0);
    if (segments.Add(segment) == 0)
        delete segment;
}

// Returns the wheel's new Continuing value, which Update stores. 1 means farPoints and farColour
// hold a valid edge to join on to; 0 makes the next segment work out its near edge from the
// anchor.
int32_t SkidMarks::StepWheel(SkidWheel *w)
{
    w->previousSurface = w->currentSurface;
    w->previousMaterial = w->currentMaterial;
    if (w->surface)
        w->currentSurface = *w->surface;
    if (w->material)
        w->currentMaterial = *w->material;
    w->previous = w->current;
    w->current = *VnFrameGetWorldMatrix(w->frame);
    const VnV3d pos = w->current.pos;
    // Ends the strip and measures the next one from the present position. Segments already added
    // in this step stay.
    auto restart = [&]
    {
        w->anchor = pos;
        w->anchorSurface = w->currentSurface;
        w->anchorMaterial = w->currentMaterial;
        return 0;
    };
    if (!w->skidding || !*w->skidding || !w->material)
    {
        // Disarming makes the next skid start at a fresh anchor instead of joining up with the end
        // of this one.
        w->Armed = 0;
        return 0;
    }
    if (!w->Armed)
    {
        // A mark starts one step after the skid does, where the wheel was.
        w->Armed = 1;
        return restart();
    }
    VnFrame *camera = scene && scene->camera ? VnCameraGetFrame(scene->camera) : nullptr;
    if (!camera || Length(Sub(VnFrameGetWorldMatrix(camera)->pos, pos)) > kCameraRange)
        return restart();
    // Measured from where the strip last ended, so that strips come out
    // alike at any frame rate: segments of MinStep while the wheel has gone
    // that far, waiting (and still continuing) while it has not.
    const VnV3d m = Sub(w->anchor, pos);
    const float distance = Length(m);
    if (!std::isfinite(distance) || distance > kLongestStep)
        return restart();
    // The anchor stays put, so short steps add up until they reach MinStep, and an open strip
    // stays open meanwhile.
    if (distance < MinStep)
        return w->Continuing;
    // Points from the wheel back to the anchor, which is why the loop below subtracts it to move
    // towards the wheel.
    const VnV3d d = Scale(m, 1.0f / distance);
    const VnV3d down = Scale(kWorldUp, -kBelowCentre);
    VnV3d nearPoints[2];
    uint8_t nearColour[4];
    if (w->Continuing)
    {
        // Reusing the last far edge and colour exactly, rather than probing the ground again,
        // leaves no crack or colour jump at the joint.
        nearPoints[0] = w->farPoints[0];
        nearPoints[1] = w->farPoints[1];
        for (int k = 0; k < 4; ++k)
            nearColour[k] = w->farColour[k];
    }
    else
    {
        if (!EdgePoints(Add(w->anchor, down), d, nearPoints))
            return restart();
        SurfaceColour(w->anchorSurface, w->anchorMaterial, nearColour);
    }
    uint8_t farColour[4];
    SurfaceColour(w->currentSurface, w->currentMaterial, farColour);
    // Rounds down: a distance of 2.5 times MinStep lays two segments and leaves half a MinStep for
    // later steps.
    const int32_t steps = int32_t(distance / MinStep);
    for (int32_t s = 1; s <= steps; ++s)
    {
        const VnV3d end = Sub(w->anchor, Scale(d, MinStep * float(s)));
        VnV3d farPoints[2];
        if (!EdgePoints(Add(end, down), d, farPoints))
            return restart();
        SkidSegment *g = new (std::nothrow) SkidSegment();
        if (!g)
            return restart();
        for (int k = 0; k < 4; ++k)
        {
            g->nearColour[k] = nearColour[k];
            g->farColour[k] = farColour[k];
        }
        g->life = Life;
        // The corners run around the quad, near pair first and then the far pair in reverse.
        // Render relies on this when it gives corners 0 and 1 the near colour.
        g->corners[0] = nearPoints[0];
        g->corners[1] = nearPoints[1];
        g->corners[2] = farPoints[1];
        g->corners[3] = farPoints[0];
        AddSegment(g);
        nearPoints[0] = farPoints[0];
        nearPoints[1] = farPoints[1];
        // Only the first segment of a step can blend between two colours; later ones have the far
        // colour at both ends.
        for (int k = 0; k < 4; ++k)
            nearColour[k] = farColour[k];
    }
    // Advances by the length actually laid, not to the wheel, so the remainder counts towards the
    // next segment.
    w->anchor = Sub(w->anchor, Scale(d, MinStep * float(steps)));
    w->anchorSurface = w->currentSurface;
    w->anchorMaterial = w->currentMaterial;
    w->farPoints[0] = nearPoints[0];
    w->farPoints[1] = nearPoints[1];
    for (int k = 0; k < 4; ++k)
        w->farColour[k] = farColour[k];
    return 1;
}

int32_t SkidMarks::Update(float dt)
{
    // Wheels step before the ageing below, so a new segment already loses dt in the update that
    // made it.
    for (int32_t i = wheels.count - 1; i >= 0; --i)
        if (SkidWheel *w = wheels.data[i])
            w->Continuing = StepWheel(w);
    int32_t kept = 0;
    for (int32_t i = 0; i < segments.count; ++i)
    {
        SkidSegment *g = segments.data[i];
        g->life -= dt;
        if (g->life <= 0.0f)
        {
            delete g;
            continue;
        }
        // Only alpha is rewritten, from the life left and not from its last value, so rounding
        // does not build up; a life of 2.5 gives half of Alpha.
        if (g->life < FadeTime)
            g->nearColour[3] = g->farColour[3] = uint8_t(float(Alpha) * g->life * 0.2f);
        // Survivors slide down over the deleted entries in order, and setting the count afterwards
        // drops the stale pointers at the tail.
        segments.data[kept++] = g;
    }
    segments.count = kept;
    drawCount = kept;
    GrowBuffers();
    return 1;
}

int32_t SkidMarks::Render()
{
    // Limits the draw to what the buffers hold; beyond that the newest segments, at the end of the
    // list, are left out.
    const int32_t n = segments.count < capacity ? segments.count : capacity;
    if (n <= 0 || !vertices || !indices)
        return 1;
    VnIm3DVertex *v = vertices;
    for (int32_t i = 0; i < n; ++i, v += 4)
    {
        const SkidSegment *g = segments.data[i];
        const VnUInt32 nearRgba =
            ParticleColour(g->nearColour[3], g->nearColour[0], g->nearColour[1], g->nearColour[2]);
        const VnUInt32 farRgba =
            ParticleColour(g->farColour[3], g->farColour[0], g->farColour[1], g->farColour[2]);
        for (int k = 0; k < 4; ++k)
        {
            v[k].objVertex = g->corners[k];
            v[k].color = k < 2 ? nearRgba : farRgba;
        }
    }
    return DrawBuffers(4 * n, 6 * n);
}

// Must run before the owner's frames are freed, because StepWheel reads the wheel's frame at each
// update. The key may be the owner frame itself or anything FrameBelongsTo accepts for the wheel
// frame.
void SkidMarks::ForgetOwner(const void *key)
{
    if (!key)
        return;
    // Going backwards means a removal does not shift entries still to be visited.
    for (int32_t i = wheels.count - 1; i >= 0; --i)
    {
        SkidWheel *w = wheels.data[i];
        if (w && (static_cast<const void *>(w->ownerFrame) == key || FrameBelongsTo(w->frame, key)))
        {
            wheels.RemoveAt(i);
            delete w;
        }
    }
}

void *SkidMarksCreate(SCENE *scene)
{
    return MakeCompanion(TheSkidMarks, scene);
}

void SkidMarksUpdate(void *object, SCENE *, float dt)
{
    if (object)
        static_cast<SkidMarks *>(object)->Update(dt);
}

void SkidMarksRender(void *object)
{
    if (object)
        static_cast<SkidMarks *>(object)->Render();
}

void SkidMarksDestroy(void *object)
{
    FreeCompanion(TheSkidMarks, object);
}

int32_t SkidMarksAddWheel(VnFrame *wheelFrame, VnFrame *ownerFrame, int32_t *skidding,
                          int32_t *surface, int32_t *material)
{
    // With no skid mark object the wheel is not registered and the caller gets 0.
    return TheSkidMarks
               ? TheSkidMarks->AddWheel(wheelFrame, ownerFrame, skidding, surface, material)
               : 0;
}
