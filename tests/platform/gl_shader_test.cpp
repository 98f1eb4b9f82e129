// Programmable shaders on the GL backend: pixels read back against the CPU
// reference interpreter and against the formulas of the engine's shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9shader.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/gl_test_support.h"
#include "platform/shader_reference.h"
#include "platform/shader_texts.h"

using gltest::channel;
using shaderref::Vec;
using shaderref::vec;

namespace
{

// Four float4 inputs: position (clip space), then texture coordinates 0..2.
struct Vertex4
{
    // Four tightly packed float4 fields, 64 bytes in all; their offsets 0, 16, 32 and 48 are
    // repeated by hand in the declaration built in start(), so a change to the layout has to be
    // made in both places.
    float p[4], a[4], b[4], c[4];
};

// A screen-space vertex with both colours.
struct ColorVertex
{
    // The field order is fixed by the FVF below: transformed position, diffuse, specular, then one
    // texture coordinate pair. The struct is handed to the device as raw bytes with its own size
    // as the stride.
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
// Must describe ColorVertex field for field, since drawColorQuad passes that struct under this
// code.
constexpr DWORD kFvfColors = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// Assembles shader text into a token vector. A failure is recorded with the assembler's message
// and the source, and the result is then empty unless code was returned anyway; it uses EXPECT
// because gtest's ASSERT macros cannot return from a function with a value. Callers that go on to
// use the tokens check for an empty vector themselves.
std::vector<DWORD> assembleOrFail(const std::string &text)
{
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 0,
                                          &code, &errors);
    std::vector<DWORD> tokens;
    EXPECT_EQ(hr, D3D_OK) << (errors ? (const char *)errors->GetBufferPointer() : "") << "\n"
                          << text;
    if (code)
    {
        const DWORD *t = (const DWORD *)code->GetBufferPointer();
        // The buffer size is in bytes and a token has four, hence the division. The tokens are
        // copied out before the buffer is released, so the vector does not depend on it.
        tokens.assign(t, t + code->GetBufferSize() / 4);
        code->Release();
    }
    if (errors)
        errors->Release();
    return tokens;
}

// Parses the same tokens the device receives into the form the reference interpreter runs, so both
// sides work from one assembled program.
D3d9ShaderProgram programOf(const std::vector<DWORD> &tokens)
{
    D3d9ShaderProgram p;
    std::string error;
    EXPECT_TRUE(D3d9ParseShader(tokens.data(), tokens.size(), &p, &error)) << error;
    return p;
}

// Maps a colour value to the byte a render target would hold: clamped to [0, 1], then rounded to
// nearest, so 0.5 becomes 127.5 and then 128. Infinities clamp to 0 or 255.
int toByte(float x)
{
    // NaN has to be caught before the clamp: comparisons with it are false, so min and max would
    // pass it through to lround, whose result for NaN is unspecified. The -1 tells expectPixel to
    // leave the channel out.
    if (std::isnan(x))
        return -1;
    x = std::min(std::max(x, 0.0f), 1.0f);
    return (int)std::lround(x * 255.0f);
}

// ARGB of a colour in [0, 1] (-1 for a NaN channel).
void expectPixel(uint32_t pixel, const Vec &c, int tolerance, const std::string &what)
{
    // Bit positions within an ARGB pixel, listed in the r, g, b, a order of Vec's components.
    const int shifts[4] = {16, 8, 0, 24}; // r, g, b, a
    for (int i = 0; i < 4; ++i)
    {
        const int want = toByte(c[i]);
        if (want < 0)
            continue;
        EXPECT_NEAR(channel(pixel, shifts[i]), want, tolerance)
            << what << " channel " << "rgba"[i] << " value " << c[i];
    }
}

// Unpacks ARGB into r, g, b, a order, dividing by 255 so that toByte gives the same bytes back:
// 0x80402010 becomes 64, 32, 16 and 128 over 255.
Vec colorOf(D3DCOLOR c)
{
    return vec(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
               (c >> 24) / 255.0f);
}

// Source of all random choices in these tests. The draws come from one generator, so adding or
// removing a call anywhere shifts every later choice made with the same object.
struct Random
{
    // The output of mt19937 is fixed by the standard, while that of the library distributions is
    // not; taking plain remainders below keeps the number sequence for a seed the same on each
    // platform.
    std::mt19937 rng;
    explicit Random(unsigned seed) : rng(seed) {}
    int pick(int n) { return (int)(rng() % (unsigned)n); }
    float range(float lo, float hi)
    {
        // Picks one of 100000 evenly spaced values starting at lo; the largest fraction is
        // 0.99999, just short of hi.
        return lo + (hi - lo) * (float)(rng() % 100000) / 100000.0f;
    }
    bool chance(int percent) { return pick(100) < percent; }

    std::string mask()
    {
        // Bits run from 1 to 15, so the mask has at least one letter, and the loop adds them in
        // xyzw order as a write mask requires: 5 gives "xz".
        const int bits = 1 + pick(15);
        std::string m;
        for (int i = 0; i < 4; ++i)
            if (bits & (1 << i))
                m += "xyzw"[i];
        return m;
    }
    std::string swizzle()
    {
        // An empty string means the whole register unchanged. Otherwise one to four letters follow
        // the dot, repeats allowed, with a single replicated component made the most frequent
        // length.
        if (chance(40))
            return "";
        const int n = chance(50) ? 1 : 1 + pick(4);
        std::string s = ".";
        for (int i = 0; i < n; ++i)
            s += "xyzw"[pick(4)];
        return s;
    }
};

// Fixture that draws into an 8 x 8 texture and reads it back. A test calls start() first, creates
// its shaders through the helpers, which keep the references, and draws with drawQuad4 or
// drawColorQuad; TearDown unbinds and releases everything.
class QvGlShader : public gltest::GlDeviceTest
{
  protected:
    // Null until start() has filled them. TearDown releases whichever are set, so a skipped test
    // leaves nothing to clean up.
    IDirect3DTexture9 *target = nullptr;
    IDirect3DSurface9 *level = nullptr, *back = nullptr;
    IDirect3DVertexDeclaration9 *decl4 = nullptr;
    // Holds one reference for each object the helpers create, so tests can use the returned
    // pointers until TearDown without releasing them.
    std::vector<IUnknown *> owned;

    void TearDown() override
    {
        // The device is null when it could not be opened, and the test was skipped. Otherwise
        // shaders, declaration and render target are unbound first, so that the device is no
        // longer using the objects released below.
        if (device)
        {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
            if (back)
                device->SetRenderTarget(0, back);
        }
        // Creation order is kept, and each entry was pushed once, so each gets exactly one
        // Release.
        for (IUnknown *o : owned)
            o->Release();
        for (IUnknown *o : {(IUnknown *)decl4, (IUnknown *)level, (IUnknown *)back,
                            (IUnknown *)target})
            if (o)
                o->Release();
        // Last, because the code above still needs the device that the base class manages.
        GlDeviceTest::TearDown();
    }

    // Opens the device and prepares the render target and the four-input declaration. False makes
    // the calling test skip; a failed declaration also records a failure, since that is an error
    // and not a missing device.
    bool start()
    {
        if (!open())
            return false;
        renderIntoTexture(&target, &level, &back);
        // Mirrors Vertex4: 16 bytes per element, with texture coordinate sets 0, 1 and 2 in a, b
        // and c. The programs pick them up with dcl_texcoord0 to dcl_texcoord2.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
            {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1},
            {0, 48, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 2},
            D3DDECL_END()};
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &decl4), D3D_OK);
        return decl4 != nullptr;
    }

    // Creates a declaration that the fixture owns. Null comes back after a recorded failure, so a
    // caller that depends on it asserts on the pointer.
    IDirect3DVertexDeclaration9 *declaration(const D3DVERTEXELEMENT9 *elements)
    {
        IDirect3DVertexDeclaration9 *d = nullptr;
        EXPECT_EQ(device->CreateVertexDeclaration(elements, &d), D3D_OK);
        if (d)
            owned.push_back(d);
        return d;
    }

    // The fixture keeps the reference, so a test may bind the result directly and never release
    // it. On failure it returns null, which would bind no vertex shader, but the test has already
    // been marked as failed.
    IDirect3DVertexShader9 *vertexShader(const std::vector<DWORD> &tokens)
    {
        IDirect3DVertexShader9 *s = nullptr;
        EXPECT_EQ(device->CreateVertexShader(tokens.data(), &s), D3D_OK);
        if (s)
            owned.push_back(s);
        return s;
    }

    // Same ownership and failure behaviour as vertexShader().
    IDirect3DPixelShader9 *pixelShader(const std::vector<DWORD> &tokens)
    {
        IDirect3DPixelShader9 *s = nullptr;
        EXPECT_EQ(device->CreatePixelShader(tokens.data(), &s), D3D_OK);
        if (s)
            owned.push_back(s);
        return s;
    }

    // A 1 x 1 texture of one colour on a stage.
    void solidTexture(DWORD stage, D3DCOLOR color)
    {
        // The ASSERT needs a void function and leaves only this helper: the caller carries on with
        // the stage's previous texture, and the test is marked as failed.
        IDirect3DTexture9 *t = nullptr;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT lr;
        t->LockRect(0, &lr, nullptr, 0);
        *(DWORD *)lr.pBits = color;
        t->UnlockRect(0);
        device->SetTexture(stage, t);
        // Kept until TearDown even when a later call binds another texture to the stage, as the
        // random pixel test does for each program.
        owned.push_back(t);
    }

    // Clip-space position of the centre of pixel (x, y) of the 8 x 8 target.
    static void pixelPosition(int x, int y, float out[4])
    {
        // There is no half-pixel term because Direct3D 9 puts pixel centres at whole screen
        // coordinates. Pixel (0, 0) is at clip (-1, 1) and pixel (4, 4) at (0, 0); y is flipped as
        // clip space points up.
        out[0] = 2.0f * (float)x / 8.0f - 1.0f;
        out[1] = 1.0f - 2.0f * (float)y / 8.0f;
        out[2] = 0.5f;
        out[3] = 1.0f;
    }

    // A quad over the whole target with every vertex input the same.
    HRESULT drawQuad4(const float a[4], const float b[4], const float c[4])
    {
        // With equal inputs at all four corners the interpolated outputs are constant, so any
        // covered pixel shows the result. Each argument must point to four floats, as 16 bytes are
        // copied from it.
        Vertex4 v[4];
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i)
        {
            const float p[4] = {corners[i][0], corners[i][1], 0.5f, 1.0f};
            memcpy(v[i].p, p, sizeof p);
            memcpy(v[i].a, a, 16);
            memcpy(v[i].b, b, 16);
            memcpy(v[i].c, c, 16);
        }
        // Set on each draw because the vertex format is shared device state: a declaration and an
        // FVF replace one another, and drawColorQuad sets an FVF.
        device->SetVertexDeclaration(decl4);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex4));
    }

    void checkVertexProgram(const std::string &text, const float (*c)[4], Random &r);

    HRESULT drawColorQuad(D3DCOLOR diffuse, D3DCOLOR specular)
    {
        // Pre-transformed corners at 0 and 8 span the whole target. This path needs no vertex
        // shader, so the pixel shader receives exactly the two colours given here.
        const ColorVertex v[4] = {{0, 0, 0.5f, 1, diffuse, specular, 0, 0},
                                  {8, 0, 0.5f, 1, diffuse, specular, 1, 0},
                                  {0, 8, 0.5f, 1, diffuse, specular, 0, 1},
                                  {8, 8, 0.5f, 1, diffuse, specular, 1, 1}};
        device->SetFVF(kFvfColors);
        return device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex));
    }
};

// ---- Random programs -------------------------------------------------------------------
std::string randomVertexSource(Random &r, bool version2)
{
    // Out of ten: four temporaries, three inputs v1 to v3, two plain constants c0 to c15, and one
    // relative constant read. Only version 2 programs load a0.y, so version 1 stays with a0.x.
    const int kind = r.pick(10);
    std::string reg;
    if (kind < 4)
        reg = "r" + std::to_string(r.pick(6));
    else if (kind < 7)
        reg = "v" + std::to_string(1 + r.pick(3));
    else if (kind < 9)
        reg = "c" + std::to_string(r.pick(16));
    else if (version2 && r.chance(50))
        reg = "c[a0.y + " + std::to_string(r.pick(16)) + "]";
    else
        reg = "c[a0.x + " + std::to_string(r.pick(16)) + "]";
    return (r.chance(30) ? "-" : "") + reg + r.swizzle();
}

// Builds a valid program of fixed opening, 4 to 12 random instructions and fixed ending. The
// inputs and the constants c40 and c41 it relies on are supplied by checkVertexProgram and
// randomConstants, so the three have to be changed together.
std::string randomVertexProgram(Random &r, bool version2)
{
    std::string s = version2 ? "vs_2_0\n" : "vs_1_1\n";
    s += "dcl_position0 v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\ndcl_texcoord2 v3\n"
         "mov oPos, v0\n";
    // The address comes from v1.z and v1.w, which checkVertexProgram fills from a range wider than
    // the register file, so relative reads also run past both ends.
    s += version2 ? "mova a0.xy, v1.zw\n" : "mov a0.x, v1.z\n";
    // Gives r0 to r3 varied contents before the random instructions start to read them.
    s += "mov r0, v1\nmov r1, v2\nmov r2, v3\nmov r3, c0\n";
    struct Op
    {
        const char *name;
        uint16_t code;
    };
    static const Op ops[] = {
        {"mov", D3DSIO_MOV},   {"add", D3DSIO_ADD},   {"sub", D3DSIO_SUB},   {"mad", D3DSIO_MAD},
        {"mul", D3DSIO_MUL},   {"rcp", D3DSIO_RCP},   {"rsq", D3DSIO_RSQ},   {"dp3", D3DSIO_DP3},
        {"dp4", D3DSIO_DP4},   {"min", D3DSIO_MIN},   {"max", D3DSIO_MAX},   {"slt", D3DSIO_SLT},
        {"sge", D3DSIO_SGE},   {"frc", D3DSIO_FRC},   {"expp", D3DSIO_EXPP}, {"m4x4", D3DSIO_M4x4},
        {"m4x3", D3DSIO_M4x3}, {"m3x3", D3DSIO_M3x3}};
    const int count = 4 + r.pick(9);
    for (int i = 0; i < count; ++i)
    {
        const Op &pick = ops[r.pick((int)(sizeof ops / sizeof ops[0]))];
        const std::string op = pick.name;
        int sources;
        bool writes;
        // The number of source operands comes from the shader parser's own opcode table rather
        // than from a second list here that could drift from it.
        D3d9ShaderOpcodeShape(pick.code, &sources, &writes);
        // The matrix opcodes are consecutive, so a range test finds them. They have restrictions
        // on mask and operands that the other instructions do not, handled in the two places
        // below.
        const bool macro = pick.code >= D3DSIO_M4x4 && pick.code <= D3DSIO_M3x3;
        std::string line = op + " r" + std::to_string(r.pick(6));
        // A matrix instruction writes one component per row, so the mask has to fit the row count:
        // all four for m4x4, xyz for m4x3 and m3x3. Other instructions get a random mask six times
        // in ten.
        if (macro)
            line += op == "m4x4" ? "" : ".xyz";
        else if (r.chance(60))
            line += "." + r.mask();
        for (int k = 0; k < sources; ++k)
        {
            // The second operand names the first row, and the following rows come from the next
            // registers, so it takes no sign or swizzle. Starting at r2 at most keeps four rows
            // within r2 to r5; starting at c11 at most ends at c14.
            if (macro && k == 1)
                line += r.chance(50) ? ", c" + std::to_string(r.pick(12))
                                     : ", r" + std::to_string(r.pick(3));
            else
                line += ", " + randomVertexSource(r, version2);
        }
        s += line + "\n";
    }
    // Scales the chosen register into the visible range: with 0.1 in c40 and 0.5 in c41, values
    // from -5 to 5 map to 0 to 1 without clamping, so negative results can be told apart too.
    s += "mad oD0, r" + std::to_string(r.pick(6)) + ", c40, c41\n";
    return s;
}

// Picks a temporary, texture, colour or constant register, with an alpha replicate one time in
// four. Each of the four modifiers comes up one time in ten and the plain register in the
// remaining six.
std::string randomPixelSource(Random &r)
{
    static const char *const regs[] = {"r0", "r1", "t0", "t1", "v0", "v1", "c0",
                                       "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
    std::string reg = regs[r.pick(14)];
    const int mod = r.pick(10);
    std::string swz = r.chance(25) ? ".a" : "";
    if (mod == 0)
        return "-" + reg + swz;
    if (mod == 1)
        return "1-" + reg + swz;
    if (mod == 2)
        return reg + "_bx2" + swz;
    if (mod == 3)
        return reg + "_bias" + swz;
    return reg + swz;
}

// Emits one to six arithmetic instructions after sampling both textures. A ps_1_1 program has no
// colour output register: what r0 holds at the end is the pixel.
std::string randomPixelProgram(Random &r)
{
    std::string s = "ps_1_1\ntex t0\ntex t1\n";
    static const char *const ops[] = {"mov", "add", "sub", "mul", "mad", "dp3"};
    static const int sources[] = {1, 2, 2, 2, 3, 2};
    const int count = 1 + r.pick(6);
    for (int i = 0; i < count; ++i)
    {
        const int op = r.pick(6);
        std::string dest = "r";
        dest += std::to_string(r.pick(2));
        // The second draw happens only when the first misses, so about 15 in 100 instructions
        // saturate and about 13 double their result.
        std::string suffix = r.chance(15) ? "_sat" : r.chance(15) ? "_x2" : "";
        // Pairs split one step into a colour half and an alpha half: the first instruction is
        // limited to .rgb, and the mov joined by "+" writes .a of the same register.
        const bool pair = r.chance(30);
        std::string line = std::string(ops[op]) + suffix + " " + dest + (pair ? ".rgb" : "");
        for (int k = 0; k < sources[op]; ++k)
            line += ", " + randomPixelSource(r);
        s += line + "\n";
        if (pair)
            s += "+mov " + dest + ".a, " + randomPixelSource(r) + "\n";
        else if (r.chance(10))
            s += "+nop\n"; // a co-issued nop writes nothing
    }
    return s;
}

} // namespace

TEST_F(QvGlShader, CapsReportTheTranslatedVersions)
{
    // Asks for a device only; the render target and declaration that start() builds are not needed
    // to read the caps.
    GL_OPEN_OR_SKIP();
    D3DCAPS9 caps;
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(2, 0));
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
    // The tests depend on this count: their constant arrays have 256 rows, and clamped relative
    // reads end at c255.
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
}

// Draws 64 points through a vs_1_1 / vs_2_0 program (inputs v0 position,
// v1..v3 from `fill`) and compares each pixel with the reference's oD0.
void QvGlShader::checkVertexProgram(const std::string &text, const float (*c)[4], Random &r)
{
    // An ASSERT that fails here leaves only this function, not the test that called it, so a
    // caller running many programs has to look at HasFailure() itself.
    const std::vector<DWORD> tokens = assembleOrFail(text);
    ASSERT_FALSE(tokens.empty());
    const D3d9ShaderProgram p = programOf(tokens);
    // Uploads the full array that the reference also reads, so a relative read that lands on any
    // register sees the same value on both sides.
    ASSERT_EQ(device->SetVertexShaderConstantF(0, &c[0][0], 256), D3D_OK);
    std::vector<Vertex4> vertices(64);
    for (int i = 0; i < 64; ++i)
    {
        Vertex4 &v = vertices[(size_t)i];
        // Each point sits on its own pixel, i % 8 across and i / 8 down, so one draw tests 64
        // different inputs and no interpolation blurs the results.
        pixelPosition(i % 8, i / 8, v.p);
        for (int k = 0; k < 4; ++k)
        {
            v.a[k] = k < 2 ? r.range(-2, 2) : r.range(-30, 290); // a0 from .z and .w
            v.b[k] = r.range(-2, 2);
            v.c[k] = r.range(-2, 2);
        }
    }
    device->SetVertexShader(vertexShader(tokens));
    device->SetVertexDeclaration(decl4);
    // Clears to zero so that a point that was not drawn shows as transparent black instead of a
    // value left by the previous program.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 64, vertices.data(), sizeof(Vertex4)),
              D3D_OK);
    const std::vector<uint32_t> px = readPixels(level);
    ASSERT_EQ(px.size(), 64u);
    for (int i = 0; i < 64; ++i)
    {
        const Vertex4 &v = vertices[(size_t)i];
        Vec in[16];
        // The index is the input register number: v0 is the position and v1 to v3 are a, b and c,
        // as the dcl lines of the program texts bind them.
        in[0] = vec(v.p[0], v.p[1], v.p[2], v.p[3]);
        in[1] = vec(v.a[0], v.a[1], v.a[2], v.a[3]);
        in[2] = vec(v.b[0], v.b[1], v.b[2], v.b[3]);
        in[3] = vec(v.c[0], v.c[1], v.c[2], v.c[3]);
        const shaderref::VertexOut out = shaderref::RunVertex(p, c, in);
        // Two steps of 255 are allowed for differences in GPU precision, and channels where the
        // reference yields NaN are not compared.
        expectPixel(px[(size_t)i], out.d0, 2, text + " vertex " + std::to_string(i));
    }
}

namespace
{

// Fills all 256 registers, so every clamped relative read finds a defined value.
void randomConstants(Random &r, float (*c)[4])
{
    for (int n = 0; n < 256; ++n)
        for (int i = 0; i < 4; ++i)
            c[n][i] = r.range(-2.0f, 2.0f);
    // Written after the random fill so that it wins. The programs end by reading these two
    // registers, and a value of 2, for instance, is then shown as 0.7.
    for (int i = 0; i < 4; ++i)
        c[40][i] = 0.1f, c[41][i] = 0.5f; // oD0 = 0.1 x + 0.5
}

} // namespace

TEST_F(QvGlShader, RandomVertexShadersMatchTheReference)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    // A fixed seed, so that a failing program comes up again on the next run.
    Random r(1234);
    float c[256][4];
    // Stops after the first failing program, which may already have reported many of its 64
    // pixels. Odd numbers use vs_2_0 and even ones vs_1_1, 18 of each.
    for (int program = 0; program < 36 && !HasFailure(); ++program)
    {
        randomConstants(r, c);
        checkVertexProgram(randomVertexProgram(r, program % 2 == 1), c, r);
    }
}

TEST_F(QvGlShader, VertexEdgeRulesMatchTheReference)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    Random r(7);
    float c[256][4];
    randomConstants(r, c);
    // Placed in c5 so that the bodies can reach each special case by component: zero in x, a
    // negative in y, a fraction in z and a negative with a fraction in w.
    const float special[4] = {0.0f, -0.25f, 0.5f, -3.7f};
    memcpy(c[5], special, sizeof special);
    const char *const head1 = "vs_1_1\ndcl_position0 v0\ndcl_texcoord0 v1\nmov oPos, v0\n";
    const char *const head2 = "vs_2_0\ndcl_position0 v0\ndcl_texcoord0 v1\nmov oPos, v0\n";
    // Infinity survives the scale and offset and clamps to 255, while minus infinity would give 0,
    // so the sign of rcp(0) is visible in the pixel.
    const char *const out = "mad oD0, r0, c40, c41\n";
    // Traced from c5: rsq of -0.25 is 1 / sqrt(0.25) = 2, shown as 0.7. The slt compares (0,
    // -0.25, 0.5, -3.7) with (-0.25, 0, -3.7, 0.5) and gives 0, 1, 0, 1. The frc of -3.7 is -3.7 +
    // 4 = 0.3, shown as 0.53.
    const char *const bodies[] = {
        "rcp r0, c5.x\n",                          // rcp(0) = +inf
        "rcp r0, -c5.x\n",                         // and of -0 too
        "rsq r0, c5.y\n",                          // of |x|
        "rsq r0.xz, c5.x\n",                       // rsq(0) = +inf, masked
        "expp r0, c5.z\n",                         // version-dependent expp
        "expp r0, c5.w\n",                         // of a negative value
        "slt r0, c5, c5.yxwz\nsge r0.w, c5.x, c5.x\n", // 0 / 1 results
        "dp3 r0.yw, c5, c6\n",                     // replicated into the mask
        "frc r0, c5.w\n",
        "m3x3 r0.xyz, c5, c6\n",                   // writes xyz only
    };
    // Each body runs under both versions, because instructions such as expp give different results
    // for the same operand.
    for (const char *body : bodies)
        for (const char *head : {head1, head2})
            checkVertexProgram(std::string(head) + body + out, c, r);
    // a0: version 1 floors, version 2 rounds to the nearest; reads clamp.
    checkVertexProgram(std::string(head1) + "mov a0.x, v1.z\nmov r0, c[a0.x + 2]\n" + out, c, r);
    // Reads through a0.y, so it also shows that mova fills the second component. An input of 2.6
    // rounds to 3 and reads c5; 280.4 gives 282, past the end, and reads c255.
    checkVertexProgram(std::string(head2) + "mova a0.xy, v1.zw\nmov r0, c[a0.y + 2]\n" + out,
                       c, r);
}

TEST_F(QvGlShader, RandomPixelShadersMatchTheReference)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    Random r(99);
    for (int program = 0; program < 40; ++program)
    {
        const std::string text = randomPixelProgram(r);
        const std::vector<DWORD> tokens = assembleOrFail(text);
        ASSERT_FALSE(tokens.empty());
        const D3d9ShaderProgram p = programOf(tokens);
        // Eight registers, matching the c0 to c7 that randomPixelSource can name.
        float c[8][4];
        for (auto &k : c)
            for (float &x : k)
                x = r.range(-1.5f, 1.5f); // beyond [-1, 1]: read clamped
        // Each value takes 32 random bits, so all four channels vary, alpha included.
        const D3DCOLOR t0 = r.rng(), t1 = r.rng(), diffuse = r.rng(), specular = r.rng();
        // With a single texel the sampled colour does not depend on coordinates or filtering,
        // which lets the reference take the colours directly.
        solidTexture(0, t0);
        solidTexture(1, t1);
        ASSERT_EQ(device->SetPixelShaderConstantF(0, &c[0][0], 8), D3D_OK);
        device->SetPixelShader(pixelShader(tokens));
        ASSERT_EQ(drawColorQuad(diffuse, specular), D3D_OK);
        const std::vector<uint32_t> px = readPixels(level);
        // The generated programs sample t0 and t1 only; the last two entries just fill the array
        // the reference expects.
        const Vec samples[4] = {colorOf(t0), colorOf(t1), vec(0, 0, 0, 1), vec(0, 0, 0, 1)};
        const Vec want = shaderref::RunPixel(p, c, colorOf(diffuse), colorOf(specular), samples);
        // Index 27 is row 3, column 3 of the 8 x 8 target. The quad is one flat colour, so a
        // single pixel away from the edges is enough.
        expectPixel(px[27], want, 2, text);
        if (HasFailure())
            return;
    }
}

namespace
{

// The bump pass of the alpha-weighted shaders: colours weighted by their
// texture alphas, the alphas themselves kept.
Vec alphaKeptBump(const Vec *t, const Vec &v0)
{
    // Models r0 after the first mad of the two programs that use co-issued alpha movs. Alpha skips
    // the weighting and becomes (t1.a + t0.a) * v0.a: with the inputs of the test below, (0.753 +
    // 0.502) * 0.878 is about 1.10, so the min() takes effect.
    Vec base;
    for (int i = 0; i < 4; ++i)
    {
        const float a0 = i < 3 ? t[0][i] * (1 - t[0][3]) : t[0][3];
        const float a1 = i < 3 ? t[1][i] * t[1][3] : t[1][3];
        base[i] = std::min(1.0f, a1 * v0[i] + a0 * v0[i]);
    }
    return base;
}

} // namespace

TEST_F(QvGlShader, EnginePixelShadersMatchTheirFormulas)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    // A plain function pointer is enough because the lambdas capture nothing; whatever they need
    // comes in as arguments.
    typedef Vec (*Formula)(const Vec *t, const Vec &v0, const Vec &c0);
    struct Case
    {
        const char *text;
        Formula formula;
    };
    // Each formula with the per-instruction clamps that matter for the inputs
    // below (values stay in [0, 1] except where min() says).
    const Case cases[] = {
        {"tex t0\ntex t1\nmul r0, t0, 1-t0.a\nmul r0, r0, v0\nmul r1, t1, t1.a\n"
         "mad r0, r1, v0, r0",
         [](const Vec *t, const Vec &v0, const Vec &) -> Vec
         {
             // Alpha goes through the same multiplications as the colours, since no instruction
             // has a mask. For i = 3 the weights therefore give t1.a squared and t0.a * (1 -
             // t0.a).
             Vec r;
             for (int i = 0; i < 4; ++i)
                 r[i] = std::min(1.0f, t[1][i] * t[1][3] * v0[i] + t[0][i] * (1 - t[0][3]) * v0[i]);
             return r;
         }},
        {"tex t0\ntex t1\nmul r0, t0, v0\nmul r1, t1, t1.a\nmad r0.rgb, r1, c0, r0",
         [](const Vec *t, const Vec &v0, const Vec &c0) -> Vec
         {
             // The mad is masked to .rgb, so alpha keeps what the first mul left there, t0.a *
             // v0.a.
             Vec r;
             for (int i = 0; i < 4; ++i)
                 r[i] = i < 3 ? std::min(1.0f, t[1][i] * t[1][3] * c0[i] + t[0][i] * v0[i])
                              : t[0][3] * v0[3];
             return r;
         }},
        {"tex t0\nmul r0, t0, t0.a\nmad r0.rgb, r0, c0, v0\n+mov r0.a, v0.a",
         [](const Vec *t, const Vec &v0, const Vec &c0) -> Vec
         {
             // The co-issued mov replaces alpha with the vertex alpha, which is why the loop
             // covers three channels only.
             Vec r;
             for (int i = 0; i < 3; ++i)
                 r[i] = std::min(1.0f, t[0][i] * t[0][3] * c0[i] + v0[i]);
             r[3] = v0[3];
             return r;
         }},
        {"tex t0\ntex t1\ntex t2\nmul r0, t0, 1-t0.a\nmul r0, r0, v0\nmul r1, t1, t1.a\n"
         "mad r0, r1, v0, r0\nmul r1, t2, t2.a\nmad r0, r1, c0, r0",
         [](const Vec *t, const Vec &v0, const Vec &c0) -> Vec
         {
             Vec r;
             for (int i = 0; i < 4; ++i)
             {
                 // This sum is clamped on its own, as the first mad writes it, before the third
                 // texture is added; a single clamp at the end would give a different result
                 // whenever it exceeds 1.
                 const float bump =
                     std::min(1.0f, t[1][i] * t[1][3] * v0[i] + t[0][i] * (1 - t[0][3]) * v0[i]);
                 r[i] = std::min(1.0f, t[2][i] * t[2][3] * c0[i] + bump);
             }
             return r;
         }},
        {"tex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r0, r0, v0\n"
         "mul r1.rgb, t1, t1.a\n+mov r1.a, t1.a\nmad r0, r1, v0, r0\nmul r1, t2, t2.a\n"
         "mul r1, r1, r0.a\nmad r0, r1, c0, r0",
         [](const Vec *t, const Vec &v0, const Vec &c0) -> Vec
         {
             // The third texture is weighted by its own alpha and also by r0.a, which at that
             // point is the alpha of the finished bump sum, base[3].
             const Vec base = alphaKeptBump(t, v0);
             Vec r;
             for (int i = 0; i < 4; ++i)
                 r[i] = std::min(1.0f, t[2][i] * t[2][3] * base[3] * c0[i] + base[i]);
             return r;
         }},
        {"tex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r0, r0, v0\n"
         "mul r1.rgb, t1, t1.a\n+mov r1.a, t1.a\nmad r0, r1, v0, r0\nmul r1, t2, r0.a\n"
         "mad r0, r1, c0, r0",
         [](const Vec *t, const Vec &v0, const Vec &c0) -> Vec
         {
             // Differs from the previous case in one factor: the third texture is scaled by r0.a
             // but not by its own alpha.
             const Vec base = alphaKeptBump(t, v0);
             Vec r;
             for (int i = 0; i < 4; ++i)
                 r[i] = std::min(1.0f, t[2][i] * base[3] * c0[i] + base[i]);
             return r;
         }},
    };
    // The three alphas differ (0x80, 0xC0, 0x60), so a formula that took the alpha of the wrong
    // stage would give another colour.
    const D3DCOLOR textures[3] = {0x80C04020u, 0xC0206090u, 0x60A0A0F0u};
    const D3DCOLOR diffuse = 0xE0B08050u;
    const float coefficient = 0.6f;
    for (int i = 0; i < 3; ++i)
        solidTexture((DWORD)i, textures[i]);
    const float c0[4] = {coefficient, coefficient, coefficient, coefficient};
    device->SetPixelShaderConstantF(0, c0, 1);
    const Vec t[3] = {colorOf(textures[0]), colorOf(textures[1]), colorOf(textures[2])};
    for (const Case &c : cases)
    {
        // The table texts leave out the version line, which is added here; messages show the text
        // without it.
        device->SetPixelShader(pixelShader(assembleOrFail(std::string("ps_1_1\n") + c.text)));
        ASSERT_EQ(drawColorQuad(diffuse, 0), D3D_OK);
        const std::vector<uint32_t> px = readPixels(level);
        // The 0.6 values repeat `coefficient`, which went into c0, and must change along with it.
        // Tolerance is one step, as these programs are short and their inputs fixed.
        expectPixel(px[27], c.formula(t, colorOf(diffuse), vec(0.6f, 0.6f, 0.6f, 0.6f)), 1,
                    c.text);
    }
}

TEST_F(QvGlShader, VertexShaderPositionsFollowThePixelRules)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    // A quad from screen (0, 0) to (4, 4) covers the 4 x 4 pixels at the top
    // left, as the same quad drawn pre-transformed does.
    device->SetVertexShader(vertexShader(assembleOrFail(
        "vs_1_1\ndcl_position0 v0\ndcl_texcoord0 v1\nmov oPos, v0\nmov oD0, v1\n")));
    device->SetVertexDeclaration(decl4);
    // Zero-filled, so the inputs that are not set below stay 0 and do not disturb the expected
    // colour.
    Vertex4 v[4] = {};
    const float corners[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
    for (int i = 0; i < 4; ++i)
    {
        // The target is 8 pixels wide and clip space spans 2, so 4 pixels are one clip unit:
        // screen 0 becomes -1 and screen 4 becomes 0.
        v[i].p[0] = corners[i][0] / 4.0f - 1.0f;
        v[i].p[1] = 1.0f - corners[i][1] / 4.0f;
        v[i].p[2] = 0.5f;
        v[i].p[3] = 1.0f;
        // Red and alpha at 1 produce 0xFFFF0000, the exact value compared below.
        v[i].a[0] = v[i].a[3] = 1.0f;
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex4)), D3D_OK);
    const std::vector<uint32_t> px = readPixels(level);
    // All 64 pixels are compared exactly, so a quad that gains or loses a row or column at an edge
    // fails, which a sample from the middle would not show.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px[(size_t)(y * 8 + x)], x < 4 && y < 4 ? 0xFFFF0000u : 0u)
                << x << ", " << y;
}

TEST_F(QvGlShader, InputsBindByUsageAndDecodeAsThePlatform)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    // Elements in another order than the registers; DEC3N and UDEC3 packed
    // 10:10:10:2 with their w fields 0 and 2 (the platform reads w = 1).
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_TEXCOORD, 3},
        {0, 4, D3DDECLTYPE_DEC3N, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 8, D3DDECLTYPE_UDEC3, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = declaration(elements);
    ASSERT_NE(decl, nullptr);
    struct Packed
    {
        // Laid out to match the element offsets 0, 4, 8 and 12; sizeof(Packed), 28 bytes, is the
        // stride of the draw.
        DWORD color, dec3n, udec3;
        float p[4];
    };
    // Masking to ten bits turns a negative value into its two's complement field: -300 is stored
    // as 724.
    auto pack = [](int x, int y, int z, int w)
    { return (DWORD)((x & 0x3FF) | (y & 0x3FF) << 10 | (z & 0x3FF) << 20 | (w & 3) << 30); };
    Packed v[4];
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        v[i].color = 0x80402010u;
        v[i].dec3n = pack(0, -300, 200, 0);
        v[i].udec3 = pack(5, 700, 1023, 2);
        v[i].p[0] = corners[i][0], v[i].p[1] = corners[i][1], v[i].p[2] = 0.5f, v[i].p[3] = 1;
    }
    // The DEC3N value d is shown as 100 d + offset, so that GL's other rule
    // ((2c + 1) / 1023) would move it by about 25 of 255.
    const float dec[4] = {0.0f, -300.0f / 511.0f, 200.0f / 511.0f, 1.0f};
    // The rows are c0 to c3: the factor 100 for DEC3N, its offset filled in below, the factors for
    // UDEC3, and an unused zero row.
    float k[4][4] = {{100, 100, 100, 100}, {}, {0.1f, 0.001f, 0.0005f, 0.5f}, {}};
    // The offset cancels 100 d, so a correct decode gives 0.5 in all channels. For w it is 0.5 -
    // 100, so reading the stored 0 instead of 1 would turn alpha to 0.
    for (int i = 0; i < 4; ++i)
        k[1][i] = 0.5f - 100.0f * dec[i];
    device->SetVertexShaderConstantF(0, &k[0][0], 4);
    struct Case
    {
        const char *body;
        Vec want;
    };
    // For UDEC3 the products are 5 * 0.1 = 0.5, 700 * 0.001 = 0.7, 1023 * 0.0005 = 0.5115 and 1 *
    // 0.5 = 0.5; reading the stored w of 2 would give 1. The last two cases expect the default (0,
    // 0, 0, 1) for an input without data.
    const Case cases[] = {
        {"mov oD0, v7", colorOf(0x80402010u)},             // bound by usage, not by order
        {"mad oD0, v3, c0, c1", vec(0.5f, 0.5f, 0.5f, 0.5f)}, // DEC3N c / 511, w = 1
        {"mul oD0, v5, c2", vec(0.5f, 0.7f, 0.5115f, 0.5f)},  // UDEC3 as integers, w = 1
        {"mov oD0, v4", vec(0, 0, 0, 1)},                  // declared, no element
        {"mov oD0, v9", vec(0, 0, 0, 1)},                  // never declared
    };
    device->SetVertexDeclaration(decl);
    for (const Case &c : cases)
    {
        // Register numbers are deliberately unrelated to element order, v7 for the first element
        // and v0 for the last, so that binding by position gives wrong colours.
        const std::string text =
            std::string("vs_1_1\ndcl_position0 v0\ndcl_texcoord3 v7\ndcl_normal0 v3\n"
                        "dcl_blendweight0 v5\ndcl_color0 v4\nmov oPos, v0\n") +
            c.body + "\n";
        device->SetVertexShader(vertexShader(assembleOrFail(text)));
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Packed)), D3D_OK);
        expectPixel(readPixels(level)[27], c.want, 1, c.body);
    }
}

TEST_F(QvGlShader, ConstantsAreDeviceStateAndRelativeReadsClamp)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    const std::string head = "vs_2_0\ndcl_position0 v0\ndcl_texcoord0 v1\nmov oPos, v0\n";
    IDirect3DVertexShader9 *direct = vertexShader(assembleOrFail(head + "mov oD0, c10\n"));
    IDirect3DVertexShader9 *relative =
        vertexShader(assembleOrFail(head + "mova a0.x, v1.x\nmov oD0, c[a0.x + 5]\n"));
    // Red, green and blue mark the three registers, so the pixel tells which one was read.
    const float c10[4] = {1, 0, 0, 1}, c255[4] = {0, 1, 0, 1}, c0[4] = {0, 0, 1, 1};
    // Set once, before either shader is bound, and not repeated in the loop: the values have to
    // belong to the device and not to a shader.
    device->SetVertexShaderConstantF(10, c10, 1);
    device->SetVertexShaderConstantF(255, c255, 1);
    device->SetVertexShaderConstantF(0, c0, 1);
    struct Case
    {
        IDirect3DVertexShader9 *shader;
        float a0;
        Vec want;
    };
    // The sums are 4.6 rounded to 5, plus 5, giving c10; 400 + 5 = 405, clamped to 255; and -40 +
    // 5 = -35, clamped to 0. Rounding down in the first one would read c9 instead.
    const Case cases[] = {
        {direct, 0, vec(1, 0, 0, 1)},
        {relative, 4.6f, vec(1, 0, 0, 1)},  // mova rounds: 5 + 5
        {relative, 400, vec(0, 1, 0, 1)},   // past c255: the last register
        {relative, -40, vec(0, 0, 1, 1)},   // before c0: the first
        {direct, 0, vec(1, 0, 0, 1)},       // constants kept across shader changes
    };
    for (const Case &c : cases)
    {
        device->SetVertexShader(c.shader);
        // The address value travels as v1.x, the first texture coordinate, and is the same at all
        // corners.
        const float a[4] = {c.a0, 0, 0, 0}, zero[4] = {};
        ASSERT_EQ(drawQuad4(a, zero, zero), D3D_OK);
        expectPixel(readPixels(level)[27], c.want, 1, "a0 " + std::to_string(c.a0));
    }
}

TEST_F(QvGlShader, FogComesFromTheShaderUnlessTableFogIsOn)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    device->SetVertexShader(vertexShader(assembleOrFail(
        "vs_1_1\ndcl_position0 v0\nmov oPos, v0\nmov oD0, c0\nmov oFog, c1.x\n")));
    // c0 is opaque blue, the shader's colour, and c1.x is the fog factor it writes to oFog.
    const float k[2][4] = {{0, 0, 1, 1}, {0.25f, 0, 0, 0}};
    device->SetVertexShaderConstantF(0, &k[0][0], 2);
    device->SetRenderState(D3DRS_FOGENABLE, 1);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000u);
    const float range[2] = {0.0f, 1.0f};
    DWORD bits[2];
    // SetRenderState takes a DWORD, and the fog limits are floats passed by their bit pattern, not
    // converted to integers.
    memcpy(bits, range, sizeof bits);
    device->SetRenderState(D3DRS_FOGSTART, bits[0]);
    device->SetRenderState(D3DRS_FOGEND, bits[1]);
    struct Case
    {
        DWORD tableMode;
        // The share of the shader's colour that remains; the rest is fog colour.
        float f; // the fog factor expected
    };
    // Linear table fog is (end - depth) / (end - start) = (1 - 0.5) / 1 = 0.5, using the depth
    // that drawQuad4 gives its vertices. It differs from the 0.25 in oFog, so the pixel shows
    // which source was used.
    const Case cases[] = {{D3DFOG_NONE, 0.25f}, {D3DFOG_LINEAR, 0.5f}}; // table: depth 0.5
    const float zero[4] = {};
    for (const Case &c : cases)
    {
        device->SetRenderState(D3DRS_FOGTABLEMODE, c.tableMode);
        ASSERT_EQ(drawQuad4(zero, zero, zero), D3D_OK);
        // Blue fades into red fog: a factor of 0.25 leaves (0.75, 0, 0.25). Alpha stays 1.
        expectPixel(readPixels(level)[27], vec(1 - c.f, 0, c.f, 1), 2,
                    "table mode " + std::to_string(c.tableMode));
    }
    device->SetRenderState(D3DRS_FOGENABLE, 0);
}

TEST_F(QvGlShader, GeneratedTextsTranslateAndDraw)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    // Every usage the texts declare, as floats.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 32, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        {0, 36, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 48, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, 52, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 60, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
        D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = declaration(elements);
    ASSERT_NE(decl, nullptr);
    // Three vertices of 72 bytes, the end of the last element (60 + 12). As they are identical the
    // triangle has no area, so the test checks that each text assembles, translates and is
    // accepted for drawing, not what it would show.
    std::vector<uint8_t> vertices(3 * 72, 0);
    for (const std::string &text : shadertexts::Generated())
    {
        device->SetVertexShader(vertexShader(assembleOrFail(text)));
        device->SetVertexDeclaration(decl);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), 72), D3D_OK)
            << text;
    }
}

TEST_F(QvGlShader, OutputsFeedTheFixedFunctionStages)
{
    if (!start())
        GTEST_SKIP() << "no OpenGL 3.3 device on this machine";
    // A 2 x 2 texture sampled by point at the coordinates the shader writes
    // into oT0; oD1 added as the specular colour when that is on.
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3D_OK);
    owned.push_back(t);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    const DWORD texels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    // Rows are copied one at a time because the pitch of a locked texture may be larger than the 8
    // bytes of two texels.
    for (int y = 0; y < 2; ++y)
        memcpy((uint8_t *)lr.pBits + y * lr.Pitch, texels + 2 * y, 8);
    t->UnlockRect(0);
    device->SetTexture(0, t);
    // Point sampling returns a texel unmixed, so the expected colours are the texel values
    // themselves.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // If this index were applied to the shader's outputs, stage 0 would read oT1, which is the
    // same constant c3 for all draws, and the four cases could not show four different texels.
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1); // stage 0 still reads oT0
    device->SetVertexShader(vertexShader(assembleOrFail(
        "vs_2_0\ndcl_position0 v0\ndcl_texcoord0 v1\ndcl_texcoord1 v2\nmov oPos, v0\n"
        "mov oD0, c0\nmov oT0.xy, v1\nmov oT1, c3\nmov oD1, v2\n")));
    // White in oD0 makes the modulate stage pass the texture colour through unchanged.
    const float white[4] = {1, 1, 1, 1};
    device->SetVertexShaderConstantF(0, white, 1);
    struct Case
    {
        float u, v;
        bool specular;
        Vec want;
    };
    // The coordinates 0.25 and 0.75 are texel centres. In the last case specular adds 16 to each
    // colour channel, so A0, B0, C0 becomes B0, C0, D0, with no channel overflowing into the next.
    const Case cases[] = {
        {0.25f, 0.25f, false, colorOf(texels[0])},
        {0.75f, 0.25f, false, colorOf(texels[1])},
        {0.25f, 0.75f, false, colorOf(texels[2])},
        {0.75f, 0.75f, true, colorOf(0xFFA0B0C0u + 0x00101010u)},
    };
    for (const Case &c : cases)
    {
        device->SetRenderState(D3DRS_SPECULARENABLE, c.specular ? 1 : 0);
        const float uv[4] = {c.u, c.v, 0, 1};
        // Sent for all cases, also those with specular off, so the first three show that oD1 is
        // ignored then.
        const float spec[4] = {16 / 255.0f, 16 / 255.0f, 16 / 255.0f, 0};
        const float zero[4] = {};
        ASSERT_EQ(drawQuad4(uv, spec, zero), D3D_OK);
        expectPixel(readPixels(level)[27], c.want, 1, "uv " + std::to_string(c.u));
    }
    device->SetRenderState(D3DRS_SPECULARENABLE, 0);
    device->SetTexture(0, nullptr);
}
