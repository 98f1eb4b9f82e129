// Helpers of the generated-shader tests: descriptors, texts assembled and
// read back, and a world of one sector with lights tied to it by hand.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9shader.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/shader_reference.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/src/baframe.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"

namespace shadertest
{
using shaderref::Vec;
using shaderref::vec;
using Desc = VpD3D9VertexShaderDescriptor;

constexpr Desc kNormals = vpD3D9VSNORMALS;
// What a register field of the layout holds when the shader has no such constant.
constexpr int kNone = vpD3D9VSUNUSED;
// Four bits per kind, from bit 0: directional, point, spot. Lights(1, 5, 2) is 0x251. Nothing is
// masked, so a count above 15 would spill into the next field.
inline Desc Lights(int d, int p, int s) { return Desc(d | p << 4 | s << 8); }
inline Desc Tex(int t) { return Desc(t) << 12; }
// Starts at bit 17, as bit 16 lies between it and the texture count. Values above four fit in the
// field and are used to provoke a refusal.
inline Desc Weights(int w) { return Desc(w) << 17; }
inline Desc Fog(int f) { return Desc(f) << 24; }
// The topmost field, so `d >> 26` reads it back without a mask.
inline Desc Effect(int x) { return Desc(x) << 26; }

// A generated text with its register layout. When `made` is false the text is empty and `r` is not
// to be relied on.
struct Text
{
    bool made;
    std::string text;
    VpD3D9VertexShaderRegisters r;
};

inline Text Generate(Desc d, int level, int maxConstants = 256)
{
    VpD3D9VertexShaderText t = {};
    Text out;
    out.made = _vpD3D9GenerateVertexShaderText(d, level, maxConstants, &t, &out.r);
    // Copied by length before the generator's buffer is freed below; the free runs on both
    // outcomes.
    if (out.made)
        out.text.assign(t.data, t.length);
    _vpD3D9VertexShaderTextFree(&t);
    return out;
}

// The tokens of `text`, parsed; empty with the reason when it does not assemble.
inline bool Program(const std::string &text, D3d9ShaderProgram *program, std::string *error)
{
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 4, &code, &errors);
    // Both the result and the buffer are checked, since the parser reads the buffer next. A failed
    // assembly leaves the assembler's message in `error`, a failed parse the parser's.
    bool ok = SUCCEEDED(hr) && code;
    if (!ok && errors)
        *error = (const char *)errors->GetBufferPointer();
    // The parser counts in 32-bit tokens, the buffer in bytes, hence the division by 4.
    if (ok)
        ok = D3d9ParseShader((const DWORD *)code->GetBufferPointer(), code->GetBufferSize() / 4, program, error);
    if (code)
        code->Release();
    if (errors)
        errors->Release();
    return ok;
}

// A descriptor such as the pipelines build, drawn at random; effects get
// the texture sets they read.
inline Desc RandomDescriptor(std::mt19937 &rng)
{
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    // Two times in three a kind gets a small count, otherwise anything up to 15. Common mixes come
    // up often and the large ones still appear.
    Desc d = Lights(pick(3) ? pick(3) : pick(16), pick(3) ? pick(3) : pick(16), pick(3) ? pick(2) : pick(16));
    d |= Tex(pick(9)) | Weights(pick(5)) | Fog(pick(4)) | Effect(pick(14));
    // Each bit is set half of the time. Normals get a second chance of two in three, so they are
    // present in 5 out of 6 descriptors; without them several effects are refused.
    for (Desc bit : {vpD3D9VSMORPH, vpD3D9VSPRELIT, vpD3D9VSNORMALS, vpD3D9VSNORMALIZE, vpD3D9VSMATERIALCOLOR})
        if (pick(2) || (bit == vpD3D9VSNORMALS && pick(3)))
            d |= bit;
    const int effect = (int)(d >> 26);
    // The count is OR-ed in only while its field is zero, because OR-ing onto an existing count
    // would mix the two. Effects 4 and 7 get two sets, the others one.
    if (effect >= 1 && effect <= 11 && ((d >> 12) & 15) == 0)
        d |= Tex(effect == 4 || effect == 7 ? 2 : 1);
    return d;
}

// A world of one sector with hand-made ties, current while the scene lives.
struct Scene
{
    // World and sector are plain zeroed structs, not made by the library, so the constructor must
    // initialise the lists that lights are linked to.
    VpWorld world = {};
    VpWorldSector sector = {};
    // Held by pointer because list neighbours point into the ties: they must not move when the
    // vector grows.
    std::vector<std::unique_ptr<VpSectorTie>> ties;
    std::vector<VpLight *> lights;
    std::vector<VnFrame *> frames;

    Scene()
    {
        vnLinkListInitialize(&world.directionalLightList);
        vnLinkListInitialize(&sector.lightsInWorldSector);
        world.flags = vpGEOMETRYLIGHT | vpGEOMETRYNORMALS;
        vnInstance->curWorld = &world;
    }
    ~Scene()
    {
        // Ties come off their lists before the lights go, and the frames go last, after the lights
        // attached to them. Both links can be deleted unchecked, because the one that is on no
        // list points to itself.
        for (auto &t : ties)
        {
            vnLLLinkDelete(&t->lWorldSector);
            vnLLLinkDelete(&t->lObject);
        }
        for (VpLight *l : lights)
        {
            // Lights tied to the sector were not put on the world's list.
            if (vnLLLinkAttached(&l->inWorld))
                vnLLLinkDelete(&l->inWorld);
            VpLightDestroy(l);
        }
        for (VnFrame *f : frames)
            VnFrameDestroy(f);
        vnInstance->curWorld = nullptr;
    }
    VnFrame *Frame(const VnMatrix &m)
    {
        VnFrame *f = VnFrameCreate();
        f->modelling = m;
        // The modelling matrix was written directly, so the frame has to be marked as changed and
        // then synchronised before its world matrix is valid.
        VnFrameUpdateObjects(f);
        _vnFrameSyncDirty();
        frames.push_back(f);
        return f;
    }
    // A light at `pos` shining along `at`.
    VpLight *Light(VnUInt8 type, VnV3d pos, VnV3d at, VnRGBAReal colour, VnReal radius = 1)
    {
        VpLight *l = VpLightCreate(type);
        VnV3dNormalize(&at, &at);
        // The helper axis must not be nearly parallel to `at`, or the cross product would vanish.
        // Within about 26 degrees of the y axis, x is used instead. For at = (0, 0, 1) the result
        // is right = (1, 0, 0) and up = (0, 1, 0).
        VnV3d up = std::fabs(at.y) < 0.9f ? VnV3d{0, 1, 0} : VnV3d{1, 0, 0}, right;
        VnV3dCrossProduct(&right, &up, &at);
        VnV3dNormalize(&right, &right);
        VnV3dCrossProduct(&up, &at, &right);
        VpLightSetFrame(l, Frame({right, 0, up, 0, at, 0, pos, 0}));
        VpLightSetColor(l, &colour);
        VpLightSetRadius(l, radius);
        lights.push_back(l);
        // Types from 0x80 up are reached through a tie to the sector, lower ones through the
        // world's directional list.
        if (type >= 0x80)
        {
            auto t = std::make_unique<VpSectorTie>();
            t->object = l;
            t->worldSector = &sector;
            vnLinkListAddLLLink(&sector.lightsInWorldSector, &t->lWorldSector);
            vnLLLinkInitialize(&t->lObject);
            // No object list holds this link; pointing it at itself lets the destructor unlink it
            // like any other.
            t->lObject.next = t->lObject.prev = &t->lObject;
            ties.push_back(std::move(t));
        }
        else
            vnLinkListAddLLLink(&world.directionalLightList, &l->inWorld);
        return l;
    }
    // `n` directional lights that light atomics, each a little turned.
    void DirectionalLightsForAtomics(int n)
    {
        for (int i = 0; i < n; ++i)
            VpLightSetFlags(Light(vpLIGHTDIRECTIONAL, {0, 0, 0}, {0.1f * i, -1, 0.2f}, {0.2f, 0.2f, 0.2f, 1}),
                            vpLIGHTLIGHTATOMICS);
    }
    // The mirror image of a light's tie: it goes on the atomic's list of sectors, and the sector
    // side is the link that points to itself.
    void Tie(VpAtomic *a)
    {
        auto t = std::make_unique<VpSectorTie>();
        t->object = a;
        t->worldSector = &sector;
        vnLinkListAddLLLink(&a->llWorldSectorsInAtomic, &t->lObject);
        t->lWorldSector.next = t->lWorldSector.prev = &t->lWorldSector;
        ties.push_back(std::move(t));
    }
};

// An atomic on its own frame with a geometry of `flags` and a unit sphere.
struct Atomic
{
    VpAtomic *atomic = VpAtomicCreate();
    VnFrame *frame = VnFrameCreate();
    VpGeometry *geometry;

    Atomic(VnUInt32 flags, const VnMatrix &world)
    {
        geometry = VpGeometryCreate(3, 1, flags);
        VpAtomicSetGeometry(atomic, geometry, 0);
        VpAtomicSetFrame(atomic, frame);
        frame->modelling = world;
        VnFrameUpdateObjects(frame);
        _vnFrameSyncDirty();
        atomic->boundingSphere = {{0, 0, 0}, 1};
        // Clearing the flag keeps the sphere set by hand from being recomputed. The world-space
        // bound is then marked dirty, so it is worked out again from this sphere and the frame.
        atomic->interpolator.flags &= ~vpINTERPOLATORDIRTYSPHERE;
        atomic->object.object.privateFlags |= vpATOMICPRIVATEWORLDBOUNDDIRTY;
    }
    ~Atomic()
    {
        // The scene owns the hand-made ties: take them off the atomic first.
        VnLinkList *ties = &atomic->llWorldSectorsInAtomic;
        // `next` is read before the link is turned on itself. The ties stay allocated, and the
        // emptied list gives VpAtomicDestroy nothing to take down.
        for (VnLLLink *l = ties->link.next, *next; l != &ties->link; l = next)
        {
            next = l->next;
            l->next = l->prev = l;
        }
        vnLinkListInitialize(ties);
        VpAtomicDestroy(atomic);
        VpGeometryDestroy(geometry);
        VnFrameDestroy(frame);
    }
    const VnMatrix *World() { return VnFrameGetWorldMatrix(frame); }
};

// The fog that the shader constants read: a current camera with its far clip
// and fog distance, and the density in the render-state cache.
struct FogScene
{
    VnCamera *camera = VnCameraCreate();

    FogScene(VnReal farClip, VnReal fogDistance, VnReal density)
    {
        VnCameraSetFarClipPlane(camera, farClip);
        // The distance at which linear fog begins; together with the far clip it gives the slope
        // and offset of the fog constant.
        camera->fogPlane = fogDistance;
        vnInstance->curCamera = camera;
        VnUInt32 bits;
        // Render states are 32-bit words, so a float is passed as its bit pattern: 0.25 becomes
        // 0x3E800000.
        std::memcpy(&bits, &density, 4);
        VnD3D9SetRenderState(D3DRS_FOGDENSITY, bits);
    }
    ~FogScene()
    {
        // Cleared first, so that no current camera points to freed memory.
        vnInstance->curCamera = nullptr;
        VnCameraDestroy(camera);
    }
};

inline VnMatrix Identity()
{
    VnMatrix m;
    VnMatrixSetIdentity(&m);
    return m;
}
} // namespace shadertest
