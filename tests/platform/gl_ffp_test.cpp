// Pixel tests of the generated fixed-function pipeline: fog at a known depth,
// lit quads against the lighting formula, texture stages and transforms.
#include <cmath>

#include "gl_test_support.h"

using namespace gltest;

namespace
{

// The members follow the order that kFvfLit prescribes: position, normal, diffuse colour, 28 bytes
// in all. A change here needs the matching change in the flags.
struct LitVertex
{
    float x, y, z;
    float nx, ny, nz;
    D3DCOLOR color;
};
constexpr DWORD kFvfLit = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

D3DMATRIX identity()
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// A 90-degree perspective (the platform's left-handed form), near 1, far 100.
D3DMATRIX perspective()
{
    D3DMATRIX m = {};
    const float zn = 1.0f, zf = 100.0f;
    // With both scales at 1 and w equal to z, a point is on the screen edge when |x| or |y| equals
    // its depth.
    m._11 = m._22 = 1.0f;
    // Depth 1 maps to 100/99 - 100/99 = 0. Depth 100 maps to (10000 - 100)/99 = 100, which the
    // division by w = 100 turns into 1.
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

DWORD asDword(float f)
{
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// The helpers use the device without checking it, so a test calls them only after GL_OPEN_OR_SKIP.
class GlFfp : public GlDeviceTest
{
  protected:
    // World and view are the identity, so vertex positions and normals are already in camera space
    // and the expected values can be worked out from them directly.
    void sceneState()
    {
        const D3DMATRIX id = identity(), proj = perspective();
        device->SetTransform(D3DTS_WORLD, &id);
        device->SetTransform(D3DTS_VIEW, &id);
        device->SetTransform(D3DTS_PROJECTION, &proj);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // The tests clear only the colour target and redraw at the same depth, so a depth test
        // could reject the later quads.
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        // Stage 0 hands the diffuse colour through without a texture, so the pixel shows just what
        // lighting and fog made of it.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetFVF(kFvfLit);
    }

    // A quad filling the screen at view depth z, facing the camera.
    HRESULT drawQuad(float z, D3DCOLOR color)
    {
        // Corners at x and y = +-z project to +-1, so the quad fills the screen at whatever depth
        // is given. The normal (0, 0, -1) points back at the eye in the origin.
        const LitVertex v[4] = {{-z, z, z, 0, 0, -1, color},
                                {z, z, z, 0, 0, -1, color},
                                {-z, -z, z, 0, 0, -1, color},
                                {z, -z, z, 0, 0, -1, color}};
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex));
    }

    uint32_t centre()
    {
        const std::vector<uint32_t> px = backBufferPixels();
        return px[(kH / 2) * kW + kW / 2];
    }
};

// The fog factor is the share of the quad's own colour that remains. A white quad in black fog
// therefore shows 255 * factor in each channel; a factor of 0.7 gives 178.5.
TEST_F(GlFfp, FogAtAKnownDepth)
{
    GL_OPEN_OR_SKIP();
    sceneState();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    // Linear fog uses start and end, (end - 5) / (end - start): 2 and 12 give 7/10. The
    // exponential modes use density alone: 0.1 * 5 = 0.5 gives exp(-0.5), and squared for EXP2
    // exp(-0.25). The row starting at 6 gives 7/6 before the clamp to 1.
    struct Case
    {
        DWORD table, vertex;
        float start, end, density;
        float factor; // at depth 5
    } cases[] = {
        {D3DFOG_NONE, D3DFOG_LINEAR, 0.0f, 10.0f, 0.0f, 0.5f},
        {D3DFOG_NONE, D3DFOG_EXP, 0.0f, 0.0f, 0.1f, std::exp(-0.5f)},
        {D3DFOG_NONE, D3DFOG_EXP2, 0.0f, 0.0f, 0.1f, std::exp(-0.25f)},
        {D3DFOG_LINEAR, D3DFOG_NONE, 2.0f, 12.0f, 0.0f, 0.7f},
        {D3DFOG_EXP, D3DFOG_NONE, 0.0f, 0.0f, 0.2f, std::exp(-1.0f)},
        {D3DFOG_EXP2, D3DFOG_NONE, 0.0f, 0.0f, 0.1f, std::exp(-0.25f)},
        {D3DFOG_LINEAR, D3DFOG_NONE, 6.0f, 12.0f, 0.0f, 1.0f}, // nearer than the start: clamped
        // Both modes set: the table mode decides, the vertex mode is ignored.
        {D3DFOG_LINEAR, D3DFOG_EXP, 0.0f, 10.0f, 0.1f, 0.5f},
        {D3DFOG_EXP, D3DFOG_LINEAR, 0.0f, 10.0f, 0.2f, std::exp(-1.0f)},
    };
    // In the rows that set both modes the two answers differ, so taking the wrong one fails:
    // linear table fog gives 0.5 where the vertex mode would give exp(-0.5) = 0.61, and
    // exponential table fog gives 0.37 where the vertex mode would give 0.5.
    for (const Case &c : cases)
    {
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.table);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertex);
        device->SetRenderState(D3DRS_FOGSTART, asDword(c.start));
        device->SetRenderState(D3DRS_FOGEND, asDword(c.end));
        device->SetRenderState(D3DRS_FOGDENSITY, asDword(c.density));
        // Blue is a colour the fogged white quad cannot produce: if the quad did not arrive, red
        // would read 0 and the check below would fail.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        ASSERT_EQ(D3D_OK, drawQuad(5.0f, 0xFFFFFFFF));
        const uint32_t p = centre();
        EXPECT_NEAR(255.0f * c.factor, channel(p, 16), 1.5)
            << "table mode " << c.table << ", vertex mode " << c.vertex;
        EXPECT_NEAR(255.0f * c.factor, channel(p, 0), 1.5);
    }
}

// Lighting is computed at the vertices and interpolated. The light sits on the view axis, so the
// four corners get equal colours and the centre pixel shows the value of one corner.
TEST_F(GlFfp, LitQuadFollowsTheLightingFormula)
{
    GL_OPEN_OR_SKIP();
    sceneState();
    device->SetRenderState(D3DRS_LIGHTING, 1);
    device->SetRenderState(D3DRS_COLORVERTEX, 0); // on by default: the material decides here
    // Emissive and specular stay zero and add nothing. The three diffuse values differ, so
    // exchanged channels would show.
    D3DMATERIAL9 m = {};
    m.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    m.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    device->SetMaterial(&m);
    // The corners lie at (+-5, +-5, 5), at distance sqrt(75) = 8.66 from a light in the origin,
    // which gives 5 / 8.66 = 0.577. Lighting each pixel by itself would give 1 at the centre
    // instead.
    const float corner = 5.0f / std::sqrt(75.0f); // N.L and the spot cosine at every vertex

    // diffuseScale is light colour * N.L * attenuation * spot factor. Attenuation is 1 / (a0 + a2
    // * 75), so a2 = 1/75 gives 1 and a0 = 2 gives one half. A range of 8 ends short of the 8.66
    // to the corners. For the spot, (0.577 - 0.259) / (0.866 - 0.259) = 0.52, between the cosines
    // of half of phi and half of theta.
    struct Case
    {
        const char *what;
        D3DLIGHTTYPE type;
        float range, a0, a2, theta, phi;
        DWORD ambient;
        float diffuseScale; // times the material diffuse
    } cases[] = {
        {"directional", D3DLIGHT_DIRECTIONAL, 0, 1, 0, 0, 0, 0x00000000, 0.8f},
        {"directional with ambient", D3DLIGHT_DIRECTIONAL, 0, 1, 0, 0, 0, 0x00404040, 0.8f},
        {"point", D3DLIGHT_POINT, 100, 0, 1.0f / 75.0f, 0, 0, 0x00000000, 0.8f * corner},
        {"point, half strength", D3DLIGHT_POINT, 100, 2, 0, 0, 0, 0x00000000, 0.4f * corner},
        {"point out of range", D3DLIGHT_POINT, 8, 1, 0, 0, 0, 0x00000000, 0.0f},
        {"spot", D3DLIGHT_SPOT, 100, 1, 0, 1.0471976f, 2.6179939f, 0x00000000,
         0.8f * corner * (corner - std::cos(1.3089969f)) /
             (std::cos(0.5235988f) - std::cos(1.3089969f))},
    };
    for (const Case &c : cases)
    {
        D3DLIGHT9 l = {};
        l.Type = c.type;
        l.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
        // The light shines into the scene, against the quad's normal, so N.L is 1 for the
        // directional cases and the spot's axis hits the centre of the quad.
        l.Direction = {0, 0, 1};
        l.Position = {0, 0, 0};
        l.Range = c.range;
        l.Attenuation0 = c.a0;
        l.Attenuation2 = c.a2;
        l.Theta = c.theta;
        l.Phi = c.phi;
        // An exponent of 1 keeps the spot's ramp between the two cones linear, as the expected
        // value assumes.
        l.Falloff = 1.0f;
        device->SetLight(0, &l);
        device->LightEnable(0, 1);
        // The ambient term comes from this state alone, because the light's own ambient colour
        // stays zero.
        device->SetRenderState(D3DRS_AMBIENT, c.ambient);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(D3D_OK, drawQuad(5.0f, 0xFFFFFFFF));
        const uint32_t p = centre();
        // The ambient values in the table are grey, so one byte stands for all three channels.
        // 0x40 gives 0.251; red is then 0.5 * 0.251 + 0.8 = 0.93, or about 236.
        const float ga = (float)(c.ambient & 0xFF) / 255.0f;
        const float want[3] = {0.5f * ga + 1.0f * c.diffuseScale, 0.5f * ga + 0.5f * c.diffuseScale,
                               0.5f * ga + 0.25f * c.diffuseScale};
        EXPECT_NEAR(255 * std::min(want[0], 1.0f), channel(p, 16), 1.5) << c.what;
        EXPECT_NEAR(255 * std::min(want[1], 1.0f), channel(p, 8), 1.5) << c.what;
        EXPECT_NEAR(255 * std::min(want[2], 1.0f), channel(p, 0), 1.5) << c.what;
    }

    // The vertex colour as the diffuse material.
    D3DLIGHT9 l = {};
    // A white light at full strength with no ambient multiplies the diffuse colour by 1, so the
    // vertex colour must come back exactly and no tolerance is needed.
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    l.Direction = {0, 0, 1};
    device->SetLight(0, &l);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    device->SetRenderState(D3DRS_COLORVERTEX, 1);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawQuad(5.0f, 0xFF20A060);
    EXPECT_EQ(0x20A060u, rgb(centre()));
}

// The stage cascade with TFACTOR and a second stage, and a texture matrix
// that scrolls a 2D coordinate (entering as u, v, 1, 0).
TEST_F(GlFfp, TextureStagesAndTransforms)
{
    GL_OPEN_OR_SKIP();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetFVF(kFvfScreen);
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(D3D_OK,
              device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    ((uint32_t *)lr.pBits)[0] = 0xFF800000;
    ((uint32_t *)lr.pBits)[1] = 0xFF008000;
    t->UnlockRect(0);
    device->SetTexture(0, t);
    // Point sampling keeps the two texels from blending into each other, which the exact
    // comparisons below rely on.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
    // Stage 0: texture * 2 (MODULATE2X with a white diffuse); stage 1: + TFACTOR.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Pixel centres lie on whole coordinates, so this rectangle covers pixels 0 and 1 of the first
    // row, one for each texel.
    drawRect(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFF);
    std::vector<uint32_t> px = backBufferPixels();
    // Red 0x80 doubled saturates at 0xFF, and the blue factor is added to it. The second pixel
    // does the same with green; its red is masked out of the comparison.
    EXPECT_EQ(0xFF00FFu, rgb(px[0]));
    EXPECT_EQ(0x0000FFu | (0xFF << 8), rgb(px[1]) & 0x00FFFF);

    // u + 0.5 through the texture matrix swaps the two texels.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Stage 0 alone now shows the bare texel, so the expected colours are the stored 0x80 values
    // without doubling.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3DMATRIX m = identity();
    m._31 = 0.5f; // the third row adds to u because the coordinate enters with 1 there
    device->SetTransform(D3DTS_TEXTURE0, &m);
    // The matrix takes effect only through this flag, which also says that two coordinates come
    // out of it.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // The pixels start at u = 0.25 and 0.75. The first moves to 0.75, the second texel; the other
    // moves to 1.25 and must wrap to 0.25 to find the first.
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawRect(-0.5f, -0.5f, 1.5f, 0.5f, 0xFFFFFFFF);
    px = backBufferPixels();
    EXPECT_EQ(0x008000u, rgb(px[0]));
    EXPECT_EQ(0x800000u, rgb(px[1]));
    device->SetTexture(0, nullptr);
    t->Release();
}

// Generated coordinates: the camera-space normal or reflection vector (x, y, z, 1)
// goes through a texture matrix that folds it into u = 0.5 + 0.40625 x +
// 0.28125 y + 0.15625 z, so each unit axis lands on the centre of its own texel
// of a 16x1 texture whose texel i holds red 16 i.
TEST_F(GlFfp, GeneratedTextureCoordinatesFollowTheCameraSpaceVectors)
{
    GL_OPEN_OR_SKIP();
    sceneState();
    device->SetRenderState(D3DRS_LIGHTING, 0);
    // Replaces the format set by sceneState: these vertices carry no colour, and the struct in the
    // loop matches that with six floats.
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(D3D_OK,
              device->CreateTexture(16, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
    D3DLOCKED_RECT lr;
    ASSERT_EQ(D3D_OK, t->LockRect(0, &lr, nullptr, 0));
    // Sixteen steps of 16 end at 240 and fit the red byte, so red / 16 names the texel that was
    // sampled.
    for (uint32_t i = 0; i < 16; ++i)
        ((uint32_t *)lr.pBits)[i] = 0xFF000000u | (16u * i) << 16;
    t->UnlockRect(0);
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    D3DMATRIX fold = {};
    fold._11 = 0.40625f;
    fold._21 = 0.28125f;
    fold._31 = 0.15625f;
    // The generated vector enters with a fourth component of 1, so this row adds the constants. v
    // has no other term and stays at 0.5, the middle of the single row.
    fold._41 = fold._42 = 0.5f;
    device->SetTransform(D3DTS_TEXTURE0, &fold);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);

    D3DMATRIX roll = {}; // 90 degrees about the view axis: x becomes y
    roll._12 = 1.0f;
    roll._21 = -1.0f;
    roll._33 = roll._44 = 1.0f;
    // The normal (h, 0, -h) is tilted by 45 degrees and turns the direction back to the viewer,
    // (0, 0, -1), into (1, 0, 0). The reflection therefore lands where the x axis does.
    const float h = std::sqrt(0.5f);
    // The texel is the whole part of 16 u. A vector of (0, 0, -1) gives u = 0.34375, so 5.5 and
    // texel 5; the x axis gives 14.5. Rolled by the view, x becomes y and gives 12.5. The local
    // viewer's 0.41 gives 6.56, texel 6, which tells it apart from the fixed viewer's 5.
    struct Case
    {
        const char *what;
        DWORD texGen;
        bool localViewer, rolled;
        float nx, ny, nz;
        int texel;
    } cases[] = {
        {"normal facing the camera", D3DTSS_TCI_CAMERASPACENORMAL, false, false, 0, 0, -1, 5},
        {"normal along x", D3DTSS_TCI_CAMERASPACENORMAL, false, false, 1, 0, 0, 14},
        {"normal through the view", D3DTSS_TCI_CAMERASPACENORMAL, false, true, 1, 0, 0, 12},
        {"reflection straight back", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, false, false, 0, 0,
         -1, 5},
        {"reflection off a tilted quad", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, false, false, h,
         0, -h, 14},
        // The local viewer looks along the vertex directions: the centre interpolates the
        // corners' reflections (0, 0, -1/sqrt(3)), u = 0.41.
        {"reflection, local viewer", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, true, false, 0, 0, -1,
         6},
    };
    const D3DMATRIX id = identity();
    for (const Case &c : cases)
    {
        // A quarter turn maps the square's corners onto each other, so the quad still fills the
        // screen and only the normals change.
        device->SetTransform(D3DTS_VIEW, c.rolled ? &roll : &id);
        device->SetRenderState(D3DRS_LOCALVIEWER, c.localViewer ? 1 : 0);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.texGen);
        struct
        {
            float x, y, z, nx, ny, nz;
        } v[4] = {{-5, 5, 5, c.nx, c.ny, c.nz},
                  {5, 5, 5, c.nx, c.ny, c.nz},
                  {-5, -5, 5, c.nx, c.ny, c.nz},
                  {5, -5, 5, c.nx, c.ny, c.nz}};
        // No texel holds any blue, so a background left uncovered cannot pass for a result.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        ASSERT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]));
        EXPECT_EQ((uint32_t)(16 * c.texel) << 16, rgb(centre())) << c.what;
    }
    device->SetTexture(0, nullptr);
    t->Release();
}

} // namespace
