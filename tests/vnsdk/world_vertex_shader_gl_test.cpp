// Generated vertex shaders on the OpenGL backend (headless llvmpipe): every
// text translates and draws, and a point light drawn by a shader with the
// engine's constants matches its formula worked out on the CPU.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/d3d9/d3d9backend.h"
#include "tests/vnsdk/raster_test_engine.h"
#include "platform/win/window.h"
#include "tests/vnsdk/world_test_engine.h"
#include "tests/vnsdk/world_vertex_shader_support.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"

namespace
{
using namespace shadertest;

// The world engine on the OpenGL backend with the shader cache open, drawing
// into a 32 x 32 render target.
class VertexShaderGl : public worldtest::WorldEngine
{
protected:
    // The side of the square target. Half of it, 16, turns pixels into clip space in the tests,
    // and the pixels read back are indexed as y * kSize + x.
    static constexpr UINT kSize = 32;

    void SetUp() override
    {
        // The order matters: the window comes first, and the factory is set before the base SetUp
        // so that the device the engine starts with is the OpenGL one. The shader cache opens
        // after that, once there is a device.
        window = rastertest::OpenTestWindow("QvShaderGlTest");
        ASSERT_NE(window, nullptr);
        D3d9SetBackendFactory(D3d9GlBackendCreate);
        WorldEngine::SetUp();
        _vpD3D9VertexShaderCacheOpen();
        device = _vnD3D9Device;
        ASSERT_TRUE(target.Bind(device, kSize));
        // Lighting, culling, depth test, fog and blending are off so that a drawn pixel holds just
        // what the vertex shader put out, whatever the winding or depth of the primitive.
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetTexture(0, nullptr);
        // Stage 0 passes its second argument, the diffuse colour, for both colour and alpha. The
        // pixel is therefore the shader's oD0, with no texture in the way.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion stopped SetUp, so the device may still
        // be null here.
        if (device)
        {
            // Unbound before the cache closes, because a test may leave a shader owned by the
            // cache as the current one.
            device->SetVertexShader(nullptr);
            device->SetVertexDeclaration(nullptr);
        }
        // The target and the cache go while the engine still runs. The factory returns to null
        // after the engine is down, and the window the backend drew to closes last.
        target.Release();
        _vpD3D9VertexShaderCacheClose();
        WorldEngine::TearDown();
        D3d9SetBackendFactory(nullptr);
        rastertest::CloseTestWindow(window, "QvShaderGlTest");
    }

    // Rows run from the top, one 0xAARRGGBB value per pixel: the clip matrices below map y = 0 to
    // +1, the top edge, and the tests look for that point in row 0.
    std::vector<uint32_t> Pixels() const { return target.Pixels(); }

    // The shader of `text` made on the GL device, or null.
    IDirect3DVertexShader9 *Create(const std::string &text)
    {
        ID3DXBuffer *code = nullptr;
        IDirect3DVertexShader9 *shader = nullptr;
        // A failure to assemble or to create leaves `shader` null, which callers assert on. On
        // success the caller owns the reference and must release it.
        if (SUCCEEDED(D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 4, &code, nullptr)))
            device->CreateVertexShader((const DWORD *)code->GetBufferPointer(), &shader);
        if (code)
            code->Release();
        return shader;
    }

    IDirect3DDevice9 *device = nullptr;
    rastertest::RenderTarget target;
};

// Every input usage the texts declare, as floats.
struct FullVertex
{
    // The members are all 4-byte aligned, so the struct has no padding: 38 words of 4 bytes, 152
    // in all. The declaration takes its offsets from here with offsetof, so members may move, but
    // a changed type needs a changed element too.
    float position[4], weights[4];
    uint8_t indices[4];
    float normal[3];
    uint32_t colour;
    float tex[8][2];
    float tangent[3], position1[3], normal1[3];
};

TEST_F(VertexShaderGl, EveryTextTranslatesAndDraws)
{
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    // One declaration serves all the shaders. It offers more usages than a given text declares,
    // and the second position and normal are told from the first by usage index 1.
    std::vector<D3DVERTEXELEMENT9> elements = {
        {0, offsetof(FullVertex, position), D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
        {0, offsetof(FullVertex, weights), D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, offsetof(FullVertex, indices), D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        {0, offsetof(FullVertex, normal), D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, offsetof(FullVertex, colour), D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, offsetof(FullVertex, tangent), D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
        {0, offsetof(FullVertex, position1), D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 1},
        {0, offsetof(FullVertex, normal1), D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 1},
    };
    // Each set is two floats, so set i lies 8 * i bytes into `tex`; set 3, for example, starts 24
    // bytes in. The usage index is the set number.
    for (BYTE i = 0; i < 8; ++i)
        elements.push_back({0, (WORD)(offsetof(FullVertex, tex) + 8 * i), D3DDECLTYPE_FLOAT2, 0,
                            D3DDECLUSAGE_TEXCOORD, i});
    elements.push_back(D3DDECL_END());
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements.data(), &declaration), D3D_OK);
    // All zero, since what counts here is that the shader translates and the draw call succeeds;
    // no pixel is looked at.
    FullVertex vertices[3] = {};
    // The longest texts and each path, then a few drawn at random (each
    // program costs a GL compile, so the recording-device sweep does the bulk).
    const Desc everything = kNormals | vpD3D9VSNORMALIZE | vpD3D9VSPRELIT | vpD3D9VSMATERIALCOLOR | vpD3D9VSMORPH;
    // The first entry asks for 15 lights of each kind, 133 registers before any bone, so it cannot
    // be made within the 96 registers of level 10 and is passed over there.
    std::vector<Desc> ds = {everything | Lights(15, 15, 15) | Weights(4) | Fog(3) | Tex(1) | Effect(11),
                            everything | Lights(0, 1, 0) | Weights(1) | Tex(2) | Effect(9),
                            kNormals | Lights(1, 0, 0) | Weights(2) | Tex(1) | Effect(8),
                            kNormals | Lights(0, 0, 1) | Tex(1) | Effect(9) | vpD3D9VSPRELIT,
                            kNormals | Lights(2, 5, 2) | Weights(3) | Fog(1) | Tex(1) | Effect(10),
                            Lights(3, 3, 3) | Tex(8) | Fog(2) | Effect(5)};
    std::mt19937 rng(25);
    // Six descriptors are given by hand, so ten more are drawn. The fixed seed makes a failing run
    // repeatable.
    while (ds.size() < 16)
        ds.push_back(RandomDescriptor(rng));
    int drawn = 0;
    for (const Desc d : ds)
    {
        for (int shaderLevel : {10, 20, 25})
        {
            const Text t = Generate(d, shaderLevel, shaderLevel == 10 ? 96 : 256);
            // A refusal is a valid answer, for instance when the registers run out, and the count
            // after the loop guards against too many of them.
            if (!t.made)
                continue;
            IDirect3DVertexShader9 *shader = Create(t.text);
            ASSERT_NE(shader, nullptr) << t.text;
            device->SetVertexShader(shader);
            device->SetVertexDeclaration(declaration);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(FullVertex)), D3D_OK)
                << t.text;
            device->SetVertexShader(nullptr);
            shader->Release();
            ++drawn;
        }
    }
    // 16 descriptors at three levels make 48 tries. Without this bound a generator that refused
    // nearly everything would still pass.
    EXPECT_GT(drawn, 30);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
}

// Points at pixel centres, each lit by the shader: ambient + max(0, N.(L - P) / d)
// x max(0, 1 - d / r) x colour, within 2/255 of the CPU's value.
TEST_F(VertexShaderGl, PointLightMatchesItsFormula)
{
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    // The cache generates for the level it found on the device, so this pins the shader version
    // that the comparison below runs on.
    ASSERT_EQ(_vpD3D9VertexShaderGetLevel(), 20);
    Scene scene;
    // Ambient plus full light is at most (1.0, 0.75, 0.7), so no channel saturates and hides an
    // error.
    const VnRGBAReal ambient = {0.1f, 0.05f, 0.2f, 1}, colour = {0.9f, 0.7f, 0.5f, 1};
    const VnV3d light = {14, 10, -6};
    const VnReal radius = 16;
    scene.Light(vpLIGHTAMBIENT, {0, 0, 0}, {0, 0, 1}, ambient);
    scene.Light(vpLIGHTPOINT, light, {0, 0, 1}, colour, radius);
    // The atomic's sphere covers the grid of points.
    Atomic a(vpGEOMETRYLIGHT | vpGEOMETRYNORMALS, Identity());
    // The farthest point, at a corner of the grid with z near 6, is about 22 from the centre,
    // inside the 24. With the unit sphere that the constructor sets, the light would be 18.2 away
    // with a radius of 16, out of reach, and would be left out of the constants.
    a.atomic->boundingSphere = {{16, 16, 0}, 24};
    scene.Tie(a.atomic);
    // Set before the light constants are collected, because lights are brought into object space
    // through this matrix.
    _vpD3D9VertexShaderSetWorldMatrix(a.World());

    // Indexed by register number: the light block begins at c4, hence &c[4][0] in the calls below.
    static float c[4 + vpD3D9VSMAXLAYOUTREGISTERS][4];
    std::memset(c, 0, sizeof c);
    Desc d = kNormals;
    // `d` goes in and out: the call adds the light counts it found to the flags passed in. The
    // ambient light has no count, as it always has its place in c4.
    _vpD3D9VertexShaderGetLightConstants(a.atomic, 1, &c[4][0], &d);
    ASSERT_EQ(d, kNormals | Lights(0, 1, 0));
    VpD3D9VertexShaderRegisters r;
    // The cache owns this shader, so the test does not release it; TearDown unbinds it before the
    // cache closes.
    IDirect3DVertexShader9 *shader = _vpD3D9GetVertexShader(&d, &r);
    ASSERT_NE(shader, nullptr);
    // Object x, y in pixels to clip space, so that point (x, y) covers pixel (x, y).
    const float half = kSize / 2.0f;
    // Each row is one register, dotted with (x, y, z, 1). Column 4 gives 4 / 16 - 1 = -0.75, which
    // is the centre of pixel 4 under the Direct3D 9 rule. Depth is fixed at 0.5, so a point's z
    // affects its lighting but not its place.
    const float clip[4][4] = {{1 / half, 0, 0, -1}, {0, -1 / half, 0, 1}, {0, 0, 0, 0.5f}, {0, 0, 0, 1}};
    ASSERT_EQ(device->SetVertexShaderConstantF(0, &clip[0][0], 4), D3D_OK);
    // The two factors scale the ambient and the light colours; 1 and 1 leave them as the scene has
    // them.
    _vpD3D9VertexShaderUploadLights(&c[4][0], &d, 1, 1);

    struct Vertex
    {
        float p[3], n[3];
    };
    std::vector<Vertex> points;
    std::mt19937 rng(4);
    // 11 x 11 points, three pixels apart, so that no point can overwrite its neighbour.
    for (int y = 1; y < (int)kSize; y += 3)
        for (int x = 1; x < (int)kSize; x += 3)
        {
            // Before normalising, z is -1 and x and y stay within half a unit, so the normals look
            // broadly towards the light at z = -6. Braced initialisers are evaluated left to
            // right, so the draws from `rng` keep their order.
            VnV3d n = {(float)(rng() % 100) / 100 - 0.5f, (float)(rng() % 100) / 100 - 0.5f, -1};
            VnV3dNormalize(&n, &n);
            points.push_back({{(float)x, (float)y, (float)(rng() % 60) / 10}, {n.x, n.y, n.z}});
        }
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // Black is below the ambient colour in each channel, so a point that misses its pixel fails
    // the comparison.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(shader);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, (UINT)points.size(), points.data(), sizeof(Vertex)), D3D_OK);
    const std::vector<uint32_t> pixels = Pixels();
    ASSERT_EQ(pixels.size(), (size_t)(kSize * kSize));

    int lit = 0;
    for (const Vertex &v : points)
    {
        const VnV3d toLight = {light.x - v.p[0], light.y - v.p[1], light.z - v.p[2]};
        const VnReal dist = std::sqrt(VnV3dDotProduct(&toLight, &toLight));
        const VnV3d n = {v.n[0], v.n[1], v.n[2]};
        // The points have z of 0 or more and the light is at -6, so dist is at least 6 and the
        // division is sound. For a point at (13, 10, 0) facing straight along -z, dist is 6.08 and
        // k = 0.986 * 0.62 = 0.61.
        const VnReal k = std::max(0.0f, VnV3dDotProduct(&n, &toLight) / dist) * std::max(0.0f, 1 - dist / radius);
        lit += k > 0.1f;
        const VnReal want[3] = {ambient.red + k * colour.red, ambient.green + k * colour.green,
                                ambient.blue + k * colour.blue};
        // The coordinates were made from whole numbers, so the casts lose nothing.
        const uint32_t p = pixels[(size_t)v.p[1] * kSize + (size_t)v.p[0]];
        const int got[3] = {(int)(p >> 16 & 0xFF), (int)(p >> 8 & 0xFF), (int)(p & 0xFF)};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], std::lround(std::min(want[i], 1.0f) * 255), 2)
                << "point (" << v.p[0] << ", " << v.p[1] << ", " << v.p[2] << ") channel " << i;
    }
    // Makes sure that the point light itself was compared on enough of the 121 points, since those
    // beyond its radius show the ambient colour alone.
    EXPECT_GT(lit, 20);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
}

// Shader fog on GL at vs_1_1 and vs_2_0: black points fogged towards white
// show 1 - f, f being the fixed-function fog of their depth.
TEST_F(VertexShaderGl, ShaderFogMatchesTheFixedFunctionFog)
{
    if (VnEngineGetState() != vnENGINESTARTED)
        GTEST_SKIP() << "no OpenGL device here";
    const VnReal density = 0.25f;
    // Far clip 10 and fog distance 2. The object has to outlive the loop, as the fog constants are
    // worked out from the current camera there.
    const FogScene fog(10, 2, density);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    // Table fog is off so that the factor comes from the vertex shader's oFog and not from the
    // pixel's depth.
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFFu);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);

    // clip = (x, y, z / 2, z): the fog depth is z, and (x, y) = (ndc x, ndc y) z
    // puts the point on its pixel.
    static float c[256][4];
    std::memset(c, 0, sizeof c);
    // c3 = (0, 0, 1, 0) makes w equal to z, the depth that the fog is computed from.
    c[0][0] = 1, c[1][1] = 1, c[2][2] = 0.5f, c[3][2] = 1;
    c[4][3] = 1; // black, opaque
    struct Point
    {
        float p[3];
    };
    std::vector<Point> points;
    const float half = kSize / 2.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float x = 1.0f + 2 * i, y = 5, z = 2.0f + 0.5f * i;
        // Multiplied by z to cancel the division by w. For i = 4, x = 9 and z = 4: (9 / 16 - 1) *
        // 4 = -1.75, and dividing by w = 4 gives -0.4375 again, column 9.
        points.push_back({{(x / half - 1) * z, (1 - y / half) * z, z}});
    }
    for (int type = 1; type <= 3; ++type)
        for (int shaderLevel : {10, 20})
        {
            SCOPED_TRACE(::testing::Message() << "fog " << type << " level " << shaderLevel);
            const Desc d = Fog(type);
            const Text t = Generate(d, shaderLevel);
            ASSERT_TRUE(t.made);
            // The generator chose the register, so the constant goes to t.r.fog. It changes with
            // the fog type, which is why the upload is inside the loop.
            ASSERT_TRUE(_vpD3D9VertexShaderFogConstant(&d, c[t.r.fog]));
            IDirect3DVertexShader9 *shader = Create(t.text);
            ASSERT_NE(shader, nullptr);
            // Eight registers are enough: the matrix in c0 to c3, the colour in c4 and the fog
            // constant right behind it at c5.
            device->SetVertexShaderConstantF(0, &c[0][0], 8);
            device->SetVertexShader(shader);
            // The clear colour has no green, and green is what is read back, so any green in a
            // pixel comes from the fog.
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000080u, 1, 0);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, (UINT)points.size(), points.data(), sizeof(Point)),
                      D3D_OK);
            const std::vector<uint32_t> pixels = Pixels();
            ASSERT_EQ(pixels.size(), (size_t)(kSize * kSize));
            for (int i = 0; i < 16; ++i)
            {
                const float z = 2.0f + 0.5f * i;
                // The depths run from 2 to 9.5, which keeps the linear factor between 1 and 0.0625
                // without clamping. At depth 4 it is (10 - 4) / 8 = 0.75, and both exponentials
                // give e^-1 = 0.37 because density * z is 1.
                const float f = type == 1 ? (10 - z) / 8 : type == 2 ? std::exp(-density * z)
                                                                    : std::exp(-(density * z) * (density * z));
                const uint32_t p = pixels[5 * kSize + (size_t)(1 + 2 * i)];
                // Blending black towards white by 1 - f leaves 1 - f in the channel: 64 for the
                // linear fog at depth 4.
                EXPECT_NEAR((int)(p >> 8 & 0xFF), std::lround((1 - f) * 255), 2) << "depth " << z;
            }
            device->SetVertexShader(nullptr);
            shader->Release();
        }
    device->SetRenderState(D3DRS_FOGENABLE, 0);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();
}
} // namespace
