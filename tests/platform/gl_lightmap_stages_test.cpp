// The texture-stage set-ups the lightmap pipelines draw with, pixel-tested on
// the GL backend: base texture (set 0) times lightmap (set 1) on one, two or
// three stages, and the second pass that multiplies the frame; and what
// ValidateDevice answers for supported and unsupported set-ups.
#include <algorithm>
#include <vector>

#include "gl_test_support.h"

using namespace gltest;

namespace
{
// The vertices are already in screen space, so no transforms apply. Each has two sets of 2D
// coordinates, in the member order of TwoSetVertex.
constexpr DWORD kFvfTwoSets = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;

struct TwoSetVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u0, v0, u1, v1;
};

// Channels run from 0 to 1, so the expected colours can be computed with the same arithmetic as
// the texture stages.
struct Rgb
{
    float r, g, b;
};

Rgb Of(D3DCOLOR c)
{
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f};
}
Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
// Saturates as D3DTOP_ADD does. For kLight + kDiffuse, green is 255 + 32 and stops at 1, while red
// is 128 + 64 = 192 and stays below it.
Rgb Add(Rgb a, Rgb b)
{
    return {std::min(1.0f, a.r + b.r), std::min(1.0f, a.g + b.g), std::min(1.0f, a.b + b.b)};
}

constexpr D3DCOLOR kBase = 0xFFC86432, kLight = 0xFF80FF40, kDiffuse = 0xFF402080,
                   kFactor = 0xFFFF80C0;

// Sets the operations and arguments only. The stage's texture and its coordinate index are the
// caller's business, and keep what they had.
void Stage(IDirect3DDevice9 *d, DWORD s, DWORD op, DWORD a1, DWORD a2, DWORD aop, DWORD aa1, DWORD aa2)
{
    d->SetTextureStageState(s, D3DTSS_COLOROP, op);
    d->SetTextureStageState(s, D3DTSS_COLORARG1, a1);
    d->SetTextureStageState(s, D3DTSS_COLORARG2, a2);
    d->SetTextureStageState(s, D3DTSS_ALPHAOP, aop);
    d->SetTextureStageState(s, D3DTSS_ALPHAARG1, aa1);
    d->SetTextureStageState(s, D3DTSS_ALPHAARG2, aa2);
}

void Off(IDirect3DDevice9 *d, DWORD s)
{
    d->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// A test opens the device, calls Prepare once, and then starts each set-up with Reset, so that
// nothing carries over from the one before.
class GlLightMapStages : public GlDeviceTest
{
  protected:
    // A 1 x 1 texture gives the same colour at every coordinate, so the expected pixel follows
    // from the stage arithmetic alone. The caller owns the returned reference.
    IDirect3DTexture9 *Solid(D3DCOLOR c)
    {
        IDirect3DTexture9 *t = nullptr;
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(D3D_OK, device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        *(uint32_t *)lr.pBits = c;
        t->UnlockRect(0);
        return t;
    }

    // The textures made here belong to the fixture. A second call in one test would overwrite the
    // pointers without releasing the first pair.
    void Prepare()
    {
        base = Solid(kBase);
        light = Solid(kLight);
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
        device->SetFVF(kFvfTwoSets);
    }

    void TearDown() override
    {
        // Both are null when the test was skipped before Prepare. They are released ahead of the
        // base class's own clean-up.
        if (base)
            base->Release();
        if (light)
            light->Release();
        GlDeviceTest::TearDown();
    }

    // Resets stage and render states, not the device. It covers stages 0 to 2 only; a test that
    // uses a higher stage has to switch that off itself.
    void Reset()
    {
        for (DWORD s = 0; s < 3; ++s)
        {
            Off(device, s);
            device->SetTexture(s, nullptr);
            // Each stage goes back to the coordinate set of its own number, undoing LightOn and
            // the explicit choice in the three-stage set-up.
            device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
        }
        // Undoes Multiply. The blend factors may stay as they are, since they have no effect while
        // blending is off.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    }

    // The base texture on stage 0, times the factor when modulating.
    void BaseOnStageZero(bool modulate)
    {
        device->SetTexture(0, base);
        // With the factor, colour and alpha are both multiplied. Without it, SELECTARG1 ignores
        // the second argument, so D3DTA_CURRENT only fills the place.
        if (modulate)
            Stage(device, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_TEXTURE,
                  D3DTA_TFACTOR);
        else
            Stage(device, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                  D3DTA_CURRENT);
    }

    // The lightmap on a stage, read with coordinate set 1.
    void LightOn(DWORD s)
    {
        device->SetTexture(s, light);
        device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 1);
    }

    void Quad()
    {
        // The half-pixel shift lines the quad up with the pixel grid, whose centres are whole
        // coordinates, so it covers exactly kW x kH pixels.
        const TwoSetVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, kDiffuse, 0, 0, 0, 0},
                                   {kW - 0.5f, -0.5f, 0.5f, 1, kDiffuse, 1, 0, 1, 0},
                                   {-0.5f, kH - 0.5f, 0.5f, 1, kDiffuse, 0, 1, 0, 1},
                                   {kW - 0.5f, kH - 0.5f, 0.5f, 1, kDiffuse, 1, 1, 1, 1}};
        ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TwoSetVertex)));
    }

    // The second pass: the frame multiplied by what it draws.
    void Multiply()
    {
        device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        // The result is source * 0 + frame * source, so the frame must still hold the first pass:
        // there is no Clear between the two.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
    }

    DWORD Passes(HRESULT *hr)
    {
        // Starts at 0, the count expected from a refused set-up.
        DWORD passes = 0;
        *hr = device->ValidateDevice(&passes);
        return passes;
    }

    // The tolerance leaves room for the two-pass paths, whose first result is rounded in the frame
    // before it is multiplied again.
    void Expect(Rgb want, const char *what)
    {
        const uint32_t p = backBufferPixels()[(kH / 2) * kW + kW / 2];
        EXPECT_NEAR(want.r * 255, channel(p, 16), 2.5) << what;
        EXPECT_NEAR(want.g * 255, channel(p, 8), 2.5) << what;
        EXPECT_NEAR(want.b * 255, channel(p, 0), 2.5) << what;
    }

    IDirect3DTexture9 *base = nullptr, *light = nullptr;
};

// Runs four ways of combining the textures, each without and with the factor. The two-stage and
// the unlit two-pass paths have to reach the same colour, as do the three-stage and the lit
// two-pass ones.
TEST_F(GlLightMapStages, EveryPathDrawsBaseTimesLightMap)
{
    GL_OPEN_OR_SKIP();
    Prepare();
    const Rgb b = Of(kBase), l = Of(kLight), d = Of(kDiffuse), f = Of(kFactor);
    for (bool modulate : {false, true})
    {
        const char *mod = modulate ? " with modulation" : "";
        // With the factor, the base (200, 100, 50) becomes about (200, 50, 38).
        const Rgb bf = modulate ? b * f : b;
        std::string what;

        // Two stages: texture (x factor), then x lightmap.
        Reset();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        BaseOnStageZero(modulate);
        LightOn(1);
        // Only the colour is multiplied by the lightmap; the alpha of stage 0 passes through.
        Stage(device, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
              D3DTA_CURRENT);
        HRESULT hr;
        // One pass means that the device can draw the set-up as it stands.
        EXPECT_EQ(Passes(&hr), 1u);
        EXPECT_EQ(hr, D3D_OK);
        Quad();
        Expect(bf * l, (what = std::string("two-stage pass") + mod).c_str());

        // Three stages: (lightmap + diffuse) x texture (x factor).
        Reset();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        LightOn(0);
        // The sum comes first and is clamped before the texture multiplies it, as Add does in the
        // expected value. Red gives 192/255 * 200 = 151.
        Stage(device, 0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
        device->SetTexture(1, base);
        // The base texture sits on stage 1 here, where Reset left coordinate set 1 selected.
        device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        Stage(device, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
              D3DTA_CURRENT);
        // Without the factor, stage 2 stays as Reset left it, disabled, and the cascade ends after
        // stage 1.
        if (modulate)
            Stage(device, 2, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR,
                  D3DTA_CURRENT);
        EXPECT_EQ(Passes(&hr), 1u);
        EXPECT_EQ(hr, D3D_OK);
        Quad();
        Expect(Add(l, d) * bf, (what = std::string("single-pass three-stage blend") + mod).c_str());

        // Two passes: the texture (x factor), then the frame x lightmap.
        Reset();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        BaseOnStageZero(modulate);
        Quad();
        Expect(bf, (what = std::string("two-pass, first pass") + mod).c_str());
        // Replaces the base texture on stage 0. Reset is not called here, because only the texture
        // and the stage set-up change between the passes.
        LightOn(0);
        Stage(device, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
              D3DTA_CURRENT);
        Multiply();
        Quad();
        Expect(bf * l, (what = std::string("two-pass, second pass") + mod).c_str());

        // Lit two passes: texture (x factor), then the frame x (lightmap + diffuse).
        Reset();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetTexture(0, base);
        Stage(device, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
              D3DTA_DIFFUSE);
        if (modulate)
            Stage(device, 1, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TFACTOR,
                  D3DTA_CURRENT);
        Quad();
        Expect(bf, (what = std::string("lit two-pass, first pass") + mod).c_str());
        // With modulation the first pass left the factor on stage 1. Left on, it would multiply
        // the frame a second time.
        Off(device, 1);
        LightOn(0);
        Stage(device, 0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
        Multiply();
        Quad();
        Expect(bf * Add(l, d), (what = std::string("lit two-pass, second pass") + mod).c_str());
    }
    // Also unbinds both textures before TearDown releases them.
    Reset();
}

TEST_F(GlLightMapStages, ValidateDeviceRefusesWhatTheStagesCannotDraw)
{
    GL_OPEN_OR_SKIP();
    Prepare();
    // The first row is the accepted set-up. Each other row changes one of its four values, so the
    // expected error says which one was refused.
    struct Case
    {
        DWORD colourOp, colourArg, alphaOp, alphaArg;
        HRESULT want;
    } cases[] = {
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3D_OK},
        {D3DTOP_BUMPENVMAP, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DERR_UNSUPPORTEDCOLOROPERATION},
        {D3DTOP_MODULATE, D3DTA_CONSTANT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DERR_UNSUPPORTEDCOLORARG},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_PREMODULATE, D3DTA_TEXTURE, D3DERR_UNSUPPORTEDALPHAOPERATION},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CONSTANT, D3DERR_UNSUPPORTEDALPHAARG},
    };
    for (const Case &c : cases)
    {
        Reset();
        device->SetTexture(0, base);
        Stage(device, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
              D3DTA_CURRENT);
        // The case on stage 1; what follows the first disabled stage is not looked at.
        Stage(device, 1, c.colourOp, c.colourArg, D3DTA_CURRENT, c.alphaOp, c.alphaArg, D3DTA_CURRENT);
        // Stage 2 is off after Reset, so this unsupported stage must not affect the answer;
        // otherwise the first row would be refused as well.
        Stage(device, 3, D3DTOP_BUMPENVMAP, D3DTA_CONSTANT, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE,
              D3DTA_CURRENT);
        HRESULT hr;
        const DWORD passes = Passes(&hr);
        EXPECT_EQ(hr, c.want) << c.colourOp << " " << c.colourArg << " " << c.alphaOp << " " << c.alphaArg;
        EXPECT_EQ(passes, c.want == D3D_OK ? 1u : 0u);
    }
    // Reset does not reach stage 3, so it is switched off here.
    Off(device, 3);
    Reset();
}
} // namespace
