// The shader assembler and the device's checks of token streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9shader.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/d3d9record.h"
#include "platform/shader_texts.h"

namespace
{

// Turns shader text into token streams through D3DXAssembleShader and checks the words, sizes and
// error lines that come back, then feeds streams to D3d9ParseShader and to a device's
// CreateVertexShader. The assemble helper copies the call's result into an Assembled, which starts
// as a failure and outlives the released buffers. The malformed-stream test gets its device from a
// fixture; the caps test makes its own IDirect3D9 and the rest work without one. The recorder's
// configuration is shared between tests, so both the fixture and the caps test reset it.
struct Assembled
{
    HRESULT hr = E_FAIL;
    std::vector<DWORD> tokens;
    std::string errors;
};

// Returns the outcome by value, with tokens and error text copied out before the buffers are
// released, so callers own no COM objects. A refused text normally leaves tokens empty.
Assembled assemble(const std::string &text)
{
    Assembled a;
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    // The length passed leaves out the terminating zero, so the assembler has to work from the
    // count.
    a.hr = D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 4, &code,
                              &errors);
    if (code)
    {
        const DWORD *t = (const DWORD *)code->GetBufferPointer();
        // GetBufferSize counts bytes and a token is four of them, so a 48-byte buffer gives 12
        // tokens.
        a.tokens.assign(t, t + code->GetBufferSize() / 4);
        code->Release();
    }
    if (errors)
    {
        a.errors = (const char *)errors->GetBufferPointer();
        errors->Release();
    }
    return a;
}

} // namespace

TEST(QvShaderAsm, DescriptorZeroGivesTheExpectedTokens)
{
    const Assembled a =
        assemble("vs_1_1\ndcl_position0 v0\nm4x4 oPos.xyzw, v0, c[0]\nmov oD0, c[4]\n");
    ASSERT_EQ(a.hr, D3D_OK) << a.errors;
    const std::vector<DWORD> expected = {
        0xFFFE0101u,                                        // vs_1_1
        0x0000001Fu, 0x80000000u, 0x900F0000u,              // dcl_position0 v0
        0x00000014u, 0xC00F0000u, 0x90E40000u, 0xA0E40000u, // m4x4 oPos, v0, c0
        0x00000001u, 0xD00F0000u, 0xA0E40004u,              // mov oD0, c4
        0x0000FFFFu};
    EXPECT_EQ(a.tokens, expected);
}

TEST(QvShaderAsm, EncodesModifiersRelativeAddressingAndLengths)
{
    // Version 2: lengths in the instruction tokens and an address token after a
    // relative source; negation, a 2-letter swizzle padded with its last letter.
    const Assembled a = assemble("vs_2_0\nmova a0.y, v2.x\nmad r1.xz, -v1.xy, c[a0.y + 1 + 5], r2\n");
    ASSERT_EQ(a.hr, D3D_OK) << a.errors;
    // The top byte of a version 2 instruction token counts the tokens after it. For mad that is 5:
    // destination, first source, the relative constant, its address token and the last source. The
    // two offsets 1 + 5 fold into register number 6, and 2000h marks it as relative. In 91540001h
    // the digit 1 is the negation and 54h is the swizzle xyyy; 55h in the address token picks
    // a0.y.
    const std::vector<DWORD> expected = {
        0xFFFE0200u,
        0x0200002Eu, 0xB0020000u, 0x90000002u,               // mova a0.y, v2.xxxx
        0x05000004u, 0x80050001u, 0x91540001u,               // mad r1.xz, -v1.xyyy
        0xA0E42006u, 0xB0550000u, 0x80E40002u, 0x0000FFFFu}; // c[a0.y + 6], r2
    EXPECT_EQ(a.tokens, expected);
    // Version 1 reads a0.x without an address token.
    const Assembled b = assemble("vs_1_1\nmov a0.x, v2.x\nmov r0, c[a0.x + 3]\n");
    ASSERT_EQ(b.hr, D3D_OK) << b.errors;
    // Token 6 follows the version, three tokens for the first mov, then the second mov and its
    // destination. It holds register 3 with the relative bit set, and the end token comes straight
    // after it, which makes 8 in total.
    EXPECT_EQ(b.tokens[6], 0xA0E42003u);
    EXPECT_EQ(b.tokens.size(), 8u);
}

// Runs the generated texts through the assembler and then the parser, so a change to one that the
// other does not follow shows up here.
TEST(QvShaderAsm, GeneratedTextsAssembleAndValidate)
{
    for (const std::string &text : shadertexts::Generated())
    {
        const Assembled a = assemble(text);
        ASSERT_EQ(a.hr, D3D_OK) << a.errors << "\n" << text;
        // back() on an empty vector is undefined, so this has to stop the test first.
        ASSERT_FALSE(a.tokens.empty());
        EXPECT_EQ(a.tokens.back(), 0x0000FFFFu);
        D3d9ShaderProgram p;
        std::string error;
        ASSERT_TRUE(D3d9ParseShader(a.tokens.data(), a.tokens.size(), &p, &error)) << error;
        // The parser must consume the stream up to and including its end token, not stop early at
        // a word that merely looks like one.
        EXPECT_EQ(p.tokenCount, a.tokens.size());
    }
}

TEST(QvShaderAsm, TheSixPixelShadersHaveTheirSizes)
{
    // The sizes are in bytes and take in the version and end tokens. The second text, for example,
    // is 1 + 2 + 2 + 4 + 4 + 5 + 1 = 19 tokens, or 76 bytes: tex takes two tokens, mul four and
    // mad five.
    struct Case
    {
        const char *text;
        size_t bytes;
    };
    const Case cases[] = {
        {"tex t0\ntex t1\nmul r0, t0, 1-t0.a\nmul r0, r0, v0\nmul r1, t1, t1.a\n"
         "mad r0, r1, v0, r0",
         92},
        {"tex t0\ntex t1\nmul r0, t0, v0\nmul r1, t1, t1.a\nmad r0.rgb, r1, c0, r0", 76},
        {"tex t0\nmul r0, t0, t0.a\nmad r0.rgb, r0, c0, v0\n+mov r0.a, v0.a", 64},
        {"tex t0\ntex t1\ntex t2\nmul r0, t0, 1-t0.a\nmul r0, r0, v0\nmul r1, t1, t1.a\n"
         "mad r0, r1, v0, r0\nmul r1, t2, t2.a\nmad r0, r1, c0, r0",
         136},
        {"tex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r0, r0, v0\n"
         "mul r1.rgb, t1, t1.a\n+mov r1.a, t1.a\nmad r0, r1, v0, r0\nmul r1, t2, t2.a\n"
         "mul r1, r1, r0.a\nmad r0, r1, c0, r0",
         176},
        {"tex t0\ntex t1\ntex t2\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, t0.a\nmul r0, r0, v0\n"
         "mul r1.rgb, t1, t1.a\n+mov r1.a, t1.a\nmad r0, r1, v0, r0\nmul r1, t2, r0.a\n"
         "mad r0, r1, c0, r0",
         160},
    };
    for (const Case &c : cases)
    {
        const Assembled a = assemble(std::string("ps_1_1\n") + c.text);
        ASSERT_EQ(a.hr, D3D_OK) << a.errors << "\n" << c.text;
        EXPECT_EQ(a.tokens.size() * 4, c.bytes) << c.text;
        EXPECT_EQ(a.tokens[0], 0xFFFF0101u);
    }
    // The co-issue bit and the complement modifier of "1-t0.a".
    const Assembled env = assemble("ps_1_1\ntex t0\nmul r0.rgb, t0, 1-t0.a\n+mov r0.a, v0.a\n");
    ASSERT_EQ(env.hr, D3D_OK) << env.errors;
    EXPECT_EQ(env.tokens[6], 0xB6FF0000u); // t0.a complemented
    // The mask keeps the opcode and the co-issue bit, so the check reads as mov, opcode 1, joined
    // to the instruction before it.
    EXPECT_EQ(env.tokens[7] & 0x4000FFFFu, 0x40000001u);
}

TEST(QvShaderAsm, BadTextIsRefusedWithItsLine)
{
    struct Case
    {
        const char *text;
        const char *line;
    };
    // Most entries hold a single fault, so the reported line can come from nothing else. Some sit
    // just past a limit: m4x4 from c[254] would read c254 to c257, and the last pair fails because
    // both halves write the full mask of r0.
    const Case cases[] = {
        {"", "line 1"},                                         // no version
        {"vs_3_0\nmov oPos, v0", "line 1"},                     // unsupported version
        {"vs_1_1\nfoo r0, v0", "line 2"},                       // unknown opcode
        {"vs_1_1\nmov r0", "line 2"},                           // operand count
        {"vs_1_1\nmov r0, q1", "line 2"},                       // unknown register
        {"vs_1_1\nmov r0.xzy, v0", "line 2"},                   // mask out of order
        {"vs_1_1\nmov r0, v0.xq", "line 2"},                    // bad swizzle
        {"vs_1_1\nmov r0, c[300]", "line 2"},                   // constant out of range
        {"vs_1_1\nmov r12, v0", "line 2"},                      // temporary out of range
        {"vs_1_1\nmova a0.x, v0.x", "line 2"},                  // mova needs version 2
        {"vs_1_1\nmov r0, c[a0.y + 1]", "line 2"},              // version 1 reads a0.x
        {"vs_2_0\nmov r0, c[a0.x + a0.y]", "line 2"},           // two address terms
        {"vs_1_1\nmov oD2, v0", "line 2"},                      // no such output
        {"vs_1_1\ndcl_position0 v0\ndcl_normal0 v0", "line 3"}, // declared twice
        {"vs_1_1\ndcl_bogus v0", "line 2"},                     // unknown usage
        {"vs_1_1\ntex t0", "line 2"},                           // pixel-shader register
        {"vs_1_1\nm4x4 oPos, v0, c[254]", "line 2"},            // rows past c255
        {"ps_1_1\nmov r0, v0\ntex t0", "line 3"},               // tex after arithmetic
        {"ps_1_1\nmov r2, v0", "line 2"},                       // r0, r1 only
        {"ps_1_1\n+mov r0.a, v0", "line 2"},                    // co-issue with nothing
        {"ps_1_1\nmov r0, v0\n+mov r0, v0", "line 3"},          // co-issue overlap
    };
    for (const Case &c : cases)
    {
        const Assembled a = assemble(c.text);
        EXPECT_EQ(a.hr, D3DXERR_INVALIDDATA) << c.text;
        EXPECT_TRUE(a.tokens.empty()) << c.text;
        // Searches for the line number alone, which leaves the wording of the messages free to
        // change.
        EXPECT_NE(a.errors.find(c.line), std::string::npos) << c.text << " -> " << a.errors;
    }
    // Null text must be refused too, without a code buffer and with a null error pointer accepted.
    ID3DXBuffer *code = nullptr;
    EXPECT_EQ(D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &code, nullptr),
              D3DXERR_INVALIDDATA);
    EXPECT_EQ(code, nullptr);
}

namespace
{

class QvShaderTokens : public ::testing::Test
{
  protected:
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *device = nullptr;

    // Resets the recorder's configuration before creating anything, so caps set by an earlier test
    // do not reach this device.
    void SetUp() override
    {
        D3d9RecordResetConfig();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 64;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
    }
    // GoogleTest runs this even when an assertion in SetUp fails, so either pointer may still be
    // null. The device goes before the object that created it.
    void TearDown() override
    {
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
    }
};

} // namespace

TEST_F(QvShaderTokens, CreateRefusesMalformedStreams)
{
    const DWORD mov = 0x00000001u, r0 = 0x800F0000u, v0 = 0x90E40000u;
    struct Case
    {
        const char *what;
        std::vector<DWORD> tokens;
        // CreateVertexShader receives no length and has to find the end token itself. Streams
        // marked false would send it past the vector, so they go to D3d9ParseShader alone, which
        // is given the count.
        bool ends; // has its end token where a reader finds it
    };
    // Each stream is a small departure from a valid mov r0, v0 or a bare header. The version 2
    // entry claims 3 following tokens where mov has 2, and the comment entry claims 9 words with
    // one left.
    const Case cases[] = {
        {"unknown opcode", {0xFFFE0101u, 0x00000099u, r0, v0, 0x0000FFFFu}, true},
        {"no end token", {0xFFFE0101u, mov, r0, v0}, false},
        {"version 3", {0xFFFE0300u, 0x0000FFFFu}, true},
        {"source where a destination goes", {0xFFFE0101u, mov, 0x0000FFFFu}, true},
        {"temporary r12", {0xFFFE0101u, mov, 0x800F000Cu, v0, 0x0000FFFFu}, true},
        {"relative temporary", {0xFFFE0101u, mov, r0, 0x80E42000u, 0x0000FFFFu}, true},
        {"empty write mask", {0xFFFE0101u, mov, 0x80000000u, v0, 0x0000FFFFu}, true},
        {"version 2 length wrong", {0xFFFE0200u, 0x03000001u, r0, v0, 0x0000FFFFu}, true},
        {"comment past the end", {0xFFFE0101u, 0x0009FFFEu, 0x0000FFFFu}, false},
    };
    for (const Case &c : cases)
    {
        D3d9ShaderProgram p;
        std::string error;
        EXPECT_FALSE(D3d9ParseShader(c.tokens.data(), c.tokens.size(), &p, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        if (!c.ends)
            continue;
        IDirect3DVertexShader9 *shader = nullptr;
        EXPECT_EQ(device->CreateVertexShader(c.tokens.data(), &shader), D3DERR_INVALIDCALL)
            << c.what;
        EXPECT_EQ(shader, nullptr) << c.what;
    }
    // An assembled shader is created, and gives its tokens back.
    const Assembled a = assemble(shadertexts::Generated()[3]);
    ASSERT_EQ(a.hr, D3D_OK) << a.errors;
    IDirect3DVertexShader9 *shader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(a.tokens.data(), &shader), D3D_OK);
    UINT bytes = 0;
    // With a null destination GetFunction reports just the size, in bytes.
    ASSERT_EQ(shader->GetFunction(nullptr, &bytes), D3D_OK);
    EXPECT_EQ(bytes, a.tokens.size() * 4);
    shader->Release();
}

TEST(QvShaderCaps, RecordingCapsAreWhatTheTestSets)
{
    // What the engine's level choices read: shader versions and constants,
    // declaration types, hardware transform and lighting, stream offsets and
    // the active-light limit.
    D3d9RecordConfig config = D3d9RecordDefaultConfig();
    // A reference into config, so the edits below are part of what D3d9RecordConfigure receives.
    D3DCAPS9 &c = config.adapters[0].caps;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.MaxVertexShaderConst = 96;
    c.PixelShaderVersion = 0;
    c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_DEC3N;
    c.DevCaps &= ~D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c.DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
    c.MaxActiveLights = 2;
    D3d9RecordConfigure(config);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS9 got = {};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &got), D3D_OK);
    EXPECT_EQ(got.VertexShaderVersion, D3DVS_VERSION(1, 1));
    EXPECT_EQ(got.MaxVertexShaderConst, 96u);
    EXPECT_EQ(got.PixelShaderVersion, 0u);
    EXPECT_EQ(got.DeclTypes, D3DDTCAPS_UBYTE4 | D3DDTCAPS_DEC3N);
    // One bit was cleared and the others kept their defaults, so only that bit is compared.
    EXPECT_EQ(got.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0u);
    EXPECT_EQ(got.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET, 0u);
    EXPECT_EQ(got.MaxActiveLights, 2u);
    d3d->Release();
    D3d9RecordResetConfig();
}

TEST(QvShaderAsm, MutatedInputsAreReadWithinTheirBounds)
{
    // Truncated and bit-flipped token streams, and text with characters
    // swapped, in buffers of exactly their size: the reader and the assembler
    // answer without reading past them (ASan watches).
    std::vector<std::vector<DWORD>> streams;
    for (const std::string &text : shadertexts::Generated())
        streams.push_back(assemble(text).tokens);
    // A fixed seed makes the run repeatable. Both loops draw from the same sequence, so changing
    // the rounds of the first also changes the texts of the second.
    unsigned seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, and the callers take small
        // remainders, so the lowest eight are dropped.
        return seed >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round)
    {
        const std::vector<DWORD> &base = streams[(size_t)round % streams.size()];
        // The remainder by size + 1 covers lengths from zero to the full stream, so empty and
        // untruncated inputs both occur.
        std::vector<DWORD> t(base.begin(), base.begin() + (long)(next() % (base.size() + 1)));
        // The emptiness check also guards the remainder by t.size(), which would otherwise divide
        // by zero.
        for (int flips = 0; flips < 3 && !t.empty(); ++flips)
            t[next() % t.size()] ^= 1u << (next() % 32);
        std::unique_ptr<DWORD[]> exact(new DWORD[t.size() + 1]);
        std::copy(t.begin(), t.end(), exact.get());
        D3d9ShaderProgram p;
        std::string error;
        // Acceptance is no failure, since flips can cancel out or leave a valid stream. What is
        // required is that a refusal comes with a message.
        if (D3d9ParseShader(t.empty() ? nullptr : exact.get(), t.size(), &p, &error))
            ++accepted;
        else
            EXPECT_FALSE(error.empty());
    }
    // At least one damaged stream must be refused, or the parser is checking nothing.
    EXPECT_LT(accepted, 3000);
    const std::string source = shadertexts::Generated()[3];
    for (int round = 0; round < 300; ++round)
    {
        std::string text = source;
        // Up to four characters change, zero bytes included, while the length stays the same.
        for (int k = 0; k < 4; ++k)
            text[next() % text.size()] = (char)(next() % 128);
        // The copy has no terminating zero, so an assembler that looked for one would run off the
        // allocation.
        std::unique_ptr<char[]> exact(new char[text.size()]);
        memcpy(exact.get(), text.data(), text.size());
        ID3DXBuffer *code = nullptr, *errors = nullptr;
        const HRESULT hr = D3DXAssembleShader(exact.get(), (UINT)text.size(), nullptr, nullptr, 0,
                                              &code, &errors);
        // Success must deliver code and failure must deliver an error buffer, whatever the mutated
        // text holds.
        EXPECT_TRUE(hr == D3D_OK ? code != nullptr : errors != nullptr);
        if (code)
            code->Release();
        if (errors)
            errors->Release();
    }
}
