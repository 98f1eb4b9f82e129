// The particle system: 45 kinds of short-lived camera-facing quads (tyre
// smoke, exhaust, wheel spray, sparks, debris, flames, rain, decals), all
// created with a scene that shows effects, stepped once per frame and drawn
// in the effects pass. Every kind derives from Particle; its index in the
// kind list is its creation order, and the program-wide entry points
// (ParticleEmit0 .. ParticleEmit18, ParticleEmitSplash) address the kinds by
// that index, clamped to the list.
#pragma once

#include <cstdint>

#include "framework/base/PtrArray.h"
#include "vnsdk/src/pipe/p2/baim3d.h"
#include "vnsdk/src/plcore/bacolor.h"

class SCENE;
struct VnFrame;
struct VnMatrix;
struct VnRaster;
struct VnTexture;
struct VnFreeList;
struct VpClump;
struct VpAtomic;
struct VpWorld;

// The kinds, in creation order.
constexpr int32_t kParticleKindCount = 45;
// A kind draws its live particles as one indexed list of 16-bit indices,
// four vertices each: past this many the indices would wrap.
constexpr int32_t kParticleMaxLive = 16383;

// The three program-wide tuning factors particle constants are made with.
constexpr float kParticleAlphaFactor = 0.5f;
constexpr float kParticleTimeFactor = 1.0f;
constexpr float kParticleSpeedFactor = 1.0f;

// The shared emission period of the continuous emitters (seconds).
constexpr float kParticleEmissionPeriod = 0.1f;

// One live particle; each kind uses a subset of the fields.
struct ParticleRecord
{
    uint8_t basis;                      // 0..6, into BillboardBases
    uint8_t red, green, blue, grey, alpha;
    VnV3d position;                     // world
    VnV3d origin;                       // the other end of a streak
    uint8_t greyBirth, greyDeath;
    VnV3d velocity;                     // world units per second
    VnV3d offset;                       // from the source frame, for riders
    VnV3d previous;                     // where a streak's drop was a step ago
    float size;                         // half the quad's edge (its width)
    float halfHeight;                   // of a quad that is not square
    float life;                         // seconds left
    float lifeAtBirth;
    VnIm3DVertex vertices[4];           // own shape and texture coordinates
    VnFrame *frame;                     // the source frame a rider follows
    uint8_t ownRed, ownGreen, ownBlue;  // colour given at birth
    uint8_t atlasColumn;                // 0..2 for three-picture textures
    // A wreck's: the clump it chars and restores, a further clump darkened
    // for good, the owner's word (0: the wreck is over) and whether its
    // burst is still to come.
    VpClump *clump;
    VpClump *secondClump;
    const int32_t *ownerFlag;
    int32_t burstPending;
};

// The camera's right and up axes turned about its at-axis; basis 3 does not
// spin, the others turn at (i - 3) x 60 degrees a second.
struct BillboardBasis
{
    VnV3d right;
    VnV3d up;
};
extern BillboardBasis BillboardBases[7];
extern float BillboardAngles[7];

// The constants most kinds set from their table.
struct ParticleConstants
{
    uint8_t alphaBirth, alphaDeath;
    float sizeBirth, growth, shortestLife, longestLife;
    VnV3d velocityMin, velocityMax;
};

class Particle
{
  public:
    // Reads the texture from the particles folder (null name: none).
    Particle(SCENE *scene, const char *textureName);
    virtual ~Particle();
    Particle(const Particle &) = delete;
    Particle &operator=(const Particle &) = delete;

    // The emit operations; a kind answers the ones it emits by (1), the
    // others emit nothing (0).
    virtual int32_t Emit0(const VnV3d *normal, const VnV3d *point, const VnRGBA *colour, float size);
    virtual int32_t Emit1(VnFrame *frame, int32_t zero, const VnV3d *direction, float amount);
    virtual int32_t Emit2(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex,
                          int32_t materialIndex);
    virtual int32_t Emit3(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex);
    virtual int32_t Emit4(VnFrame *wheelFrame, const VnMatrix *wheelMatrix);
    virtual int32_t Emit6(const VnV3d *direction, const VnV3d *position, float scale);
    // The wood kinds' burst (no entry point reaches it).
    virtual int32_t Emit7(const VnMatrix *matrix, const VnV3d *position, float speed);
    virtual int32_t Emit10(VpClump *clump, VpClump *secondClump, int32_t *ownerFlag);
    virtual int32_t Emit11(VpClump *clump);
    virtual int32_t Emit12(const VnV3d *position, float strength);
    virtual int32_t Emit13(const VnV3d *position);
    virtual int32_t Emit14(const VnMatrix *matrix);
    virtual int32_t Emit15(VnFrame *frame, float value);
    virtual int32_t Emit17(VnRaster *raster);
    virtual int32_t Emit18(VnFrame *frame);

    // The per-frame step: the common life of a particle (life, alpha,
    // position, size), then the buffers grown to the draw count.
    virtual int32_t Update(float dt);
    // Draws nothing; billboard kinds draw with RenderBillboards.
    virtual int32_t Render();
    // Frees every live particle.
    virtual int32_t Clear();

    // ---- Operations the kinds build on ----
    // A record from the kind's free list, appended to the live list; null
    // (and nothing kept) past the live cap or when no record can be had.
    ParticleRecord *NewRecord();
    void FreeRecord(ParticleRecord *record);
    // The common walk: every live particle from the last to the first, life
    // lowered by dt; `step` (when given) runs on each survivor with t = life /
    // longest life; the dead are freed and the list closed up in one pass,
    // order kept. Sets the draw count and grows the buffers.
    template <typename F> void StepRecords(float dt, F step);
    // Rebuilds the buffers when the draw count has outgrown them.
    void GrowBuffers();
    // The build a kind's buffers are made with (quads by default).
    virtual int32_t BuildBuffers();
    // The buffer builds: capacity quads or triangles, or the present live
    // particles' own shapes.
    int32_t BuildQuadBuffers(float u, float v);
    int32_t BuildAtlasQuadBuffers();
    int32_t BuildShardBuffers();
    // The live particles' own shapes: the buffers are made again only when
    // they have not room for them, else refilled where they are.
    int32_t BuildRecordTriangleBuffers();
    int32_t BuildRecordQuadBuffers();
    void FreeBuffers();
    void SetConstants(const ParticleConstants &constants);
    // Four vertices per particle around its position with the basis's axes
    // (each particle's own basis when `basis` is negative) and `colour` (the
    // particle's 0xAARRGGBB), then one indexed draw.
    template <typename C> int32_t RenderBillboards(int32_t basis, C colour);
    // The first draw-count particles, four vertices each set by
    // `fill(particle, vertices)`, then one indexed draw.
    template <typename F> int32_t RenderQuads(F fill);
    // The same with triangles (3 corners) or quads (4).
    template <typename F> int32_t RenderShapes(int32_t corners, F fill);
    // The textured indexed draw of the first draw-count particles' vertices.
    int32_t DrawBuffers(int32_t vertexCount, int32_t indexCount);
    // The spinning grey billboards of the debris kinds: each particle's
    // own basis and size, grey 127 with its alpha.
    int32_t RenderSpinningGrey(uint8_t grey = 127);
    // The step of the falling pieces (splinters, scrap): opaque until their
    // last 0.4 s, 0.25 down each update, moved.
    int32_t UpdateFallingPieces(float dt);
    // The corners of a billboard of half-edge s around c with the basis's
    // axes, in the order +R+U, +R-U, -R-U, -R+U.
    static void BillboardCorners(const BillboardBasis &b, float s, const VnV3d &c, VnV3d out[4]);
    // A burst's end: every live particle is drawn, the buffers grown now.
    void EndBurst();

    const float *GroundPoint(const VnV3d *point);
    VnV3d *SweepLine(VnV3d *out, const VnV3d *from, const VnV3d *direction);
    bool IsInFrontOfCamera(const VnV3d *point) const;
    // The camera's world matrix (null without a camera).
    const VnMatrix *CameraMatrix() const;
    // The nearest world surface on the line: 1 with its normal (and the
    // point when asked), 0 without.
    int32_t LineHit(const VnV3d *from, const VnV3d *to, VnV3d *normal, VnV3d *point = nullptr);
    int32_t SampleWorldColour(int32_t materialIndex);
    int32_t SampleBlack(int32_t materialIndex, int32_t samples);
    int32_t SampleBodyColour(VpClump *clump);
    static VpAtomic *FindAtomicByName(VpClump *clump, const char *name);
    // A screen-space quad through the 2D interface, white, its texture
    // corners from uvBase to uvBase + 1.
    static int32_t DrawQuad(float x0, float y0, float x1, float y1, float z, float rhw, float uvBase);

    // A uniform draw in [low, high] in steps of 1 %.
    static float RandomStep(float low, float high);
    // Each axis (r mod 100) x step - less, with its own draw.
    static VnV3d RandomSteps(VnV3d step, float less);
    // Each axis uniformly in the kind's velocity box.
    VnV3d RandomVelocity() const;
    // A life between the shortest and the longest.
    float RandomLife() const;
    // trunc((birth - death) x t) + death.
    static int32_t Fade(int32_t birth, int32_t death, float t);
    // position += velocity x dt.
    static void Move(ParticleRecord *p, float dt)
    {
        p->position.x += p->velocity.x * dt;
        p->position.y += p->velocity.y * dt;
        p->position.z += p->velocity.z * dt;
    }
    // 255 until the last 0.4 s of a life, then down to 0.
    static uint8_t HoldThenFade(float life);
    // trunc(x) held to 0..127: a burst's count (a non-number gives 0).
    static int32_t BurstCount(float x);
    // A unit vector (`fallback` for one of no length or not a number).
    static VnV3d Unit(VnV3d v, VnV3d fallback);

    // Riders of `frame` stay where they are and ride no more.
    virtual void ForgetFrame(const VnFrame *frame);
    // Records bound to an owner that goes away (the key as in
    // EffectsForgetOwner) end; the base holds none.
    virtual void ForgetOwner(const void *) {}

    SCENE *scene;
    int32_t kindIndex = -1; // its place in the kind list
    VnTexture *texture = nullptr;
    VnRaster *raster = nullptr;
    VnIm3DVertex *vertices = nullptr;
    VnUInt16 *indices = nullptr;
    // How many vertices and indices the buffers hold room for.
    int32_t heldVertices = 0, heldIndices = 0;
    int32_t drawCount = 0;
    int32_t capacity = 0;
    uint8_t alphaBirth = 255, alphaDeath = 0;
    uint8_t perEmission = 1;
    float sizeBirth = 0.5f, growth = 0.0f, longestLife = 1.0f, shortestLife = 1.0f;
    float speedInherit = 0.0f;
    float fadeTime = 0.0f;
    VnV3d velocityMax = {0, 0, 0}, velocityMin = {0, 0, 0};
    uint16_t colourBirth[3] = {255, 255, 255}, colourDeath[3] = {255, 255, 255};
    uint16_t greyBirth = 255, greyDeath = 255;
    uint8_t baseColour[3] = {255, 255, 255};
    PtrArray<ParticleRecord *> live{6};
    VnMatrix *lastMatrix = nullptr; // scratch of the last emission
    VnFrame *lastFrame = nullptr;
    uint8_t sampled[3] = {0, 0, 0};
    int8_t wheelSide[4] = {-1, 1, -1, 1};
    float groundPoint[3] = {0, 0, 0};
    int32_t hit = 0;

  protected:
    VpWorld *World() const;
    // Vertex and index arrays of these sizes, logged when they cannot be had.
    bool AllocateBuffers(int32_t vertexCount, int32_t indexCount);
    // Triangles (3) or quads (4) of the live particles' stored vertices.
    int32_t BuildRecordBuffers(int32_t corners);

  private:
    VnFreeList *records = nullptr;
    int32_t capLogged = 0; // the live cap has been logged for this kind
};

// ---- The kind list and the life cycle ----
extern PtrArray<Particle *> ParticleKinds;
// Set to 1 by ParticleSetup: coronas that always shine watch it.
extern int32_t ParticleAlwaysOn;
// The shared emission countdown (seconds); starts at 0.075 with the program.
extern float ParticleEmissionTimer;
// Whether this frame's step ran the countdown out: the continuous emitters
// and the vehicles' wheels emit only then.
int32_t ParticleEmissionTick();

// The scene's other effect objects that live with the particles (dynamic
// lights, sun rings, skid marks, coronas), each made by its own files: a
// slot left empty is skipped.
struct ParticleCompanion
{
    void *(*create)(SCENE *scene);
    void (*update)(void *object, SCENE *scene, float dt);
    void (*render)(void *object);
    void (*destroy)(void *object);
    void *object;
};
enum ParticleCompanionSlot
{
    kCompanionLights,
    kCompanionSunRings,
    kCompanionSkidMarks,
    kCompanionCoronas,
    kCompanionCount
};
extern ParticleCompanion ParticleCompanions[kCompanionCount];

// Makes one kind by index (null when it cannot be had); tests make a kind list
// of their own with it.
Particle *ParticleCreateKind(int32_t index, SCENE *scene);

int32_t ParticleSetup(SCENE *scene);
int32_t ParticleUpdateAll(SCENE *scene, float dt);
int32_t RenderEffects();
int32_t ParticleDestroyAll();

// The kind an entry point reaches with this index (null with no kinds).
Particle *ParticleKindAt(int32_t index);

// ---- Entry points (each returns 1) ----
int32_t ParticleEmit0(const VnV3d *normal, const VnV3d *point, const VnRGBA *colour, float size, int32_t kind);
int32_t ParticleEmit1(VnFrame *frame, int32_t zero, const VnV3d *direction, float amount, int32_t kind);
int32_t ParticleEmit2(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t kind, int32_t wheelIndex,
                      int32_t materialIndex);
int32_t ParticleEmit3(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t kind, int32_t wheelIndex);
int32_t ParticleEmit4(VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t kind);
int32_t ParticleEmit6(const VnV3d *direction, const VnV3d *position, int32_t kind, float scale);
int32_t ParticleEmit10(VpClump *clump, VpClump *secondClump, int32_t kind, int32_t *ownerFlag);
int32_t ParticleEmit11(VpClump *clump, int32_t kind);
int32_t ParticleEmit12(const VnV3d *position, int32_t kind, float strength);
int32_t ParticleEmit13(const VnV3d *position, int32_t kind);
int32_t ParticleEmit14(const VnMatrix *matrix, int32_t kind);
int32_t ParticleEmit15(VnFrame *frame, int32_t kind, float value);
int32_t ParticleEmit17(VnRaster *raster, int32_t kind);
int32_t ParticleEmit18(VnFrame *frame, int32_t kind);
// The water splash: kind 6's Emit3 (the first argument is not read).
int32_t ParticleEmitSplash(int32_t ignored, VnFrame *wheelFrame, const VnMatrix *wheelMatrix, int32_t wheelIndex);

// ---- Templates ----
template <typename F> void Particle::StepRecords(float dt, F step)
{
    drawCount = 0;
    ParticleRecord **data = live.data;
    const int32_t n = live.count;
    for (int32_t i = n - 1; i >= 0; --i)
    {
        ParticleRecord *p = data[i];
        p->life -= dt;
        if (p->life <= 0.0f)
            continue;
        ++drawCount;
        const float t = longestLife > 0.0f ? p->life / longestLife : 0.0f;
        step(p, t);
    }
    // Close up over the dead in one pass, keeping the order.
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        ParticleRecord *p = data[i];
        if (p->life <= 0.0f)
            FreeRecord(p);
        else
            data[kept++] = p;
    }
    live.count = kept;
    GrowBuffers();
}

template <typename F> int32_t Particle::RenderShapes(int32_t corners, F fill)
{
    if (!vertices || !indices || drawCount <= 0)
        return 1;
    const int32_t n = drawCount < live.count ? drawCount : live.count;
    for (int32_t i = 0; i < n; ++i)
        fill(live.data[i], vertices + corners * i);
    return DrawBuffers(corners * n, corners == 3 ? 3 * n : 6 * n);
}

template <typename F> int32_t Particle::RenderQuads(F fill) { return RenderShapes(4, fill); }

template <typename C> int32_t Particle::RenderBillboards(int32_t basis, C colour)
{
    return RenderQuads([&](const ParticleRecord *p, VnIm3DVertex *v) {
        VnV3d corners[4];
        BillboardCorners(BillboardBases[basis >= 0 ? basis : p->basis % 7], p->size, p->position, corners);
        const VnUInt32 rgba = colour(p);
        for (int k = 0; k < 4; ++k)
            v[k].objVertex = corners[k];
        v[0].color = v[1].color = v[2].color = v[3].color = rgba;
    });
}

// 0xAARRGGBB.
inline VnUInt32 ParticleColour(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue)
{
    return (alpha & 0xFF) << 24 | (red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF);
}
