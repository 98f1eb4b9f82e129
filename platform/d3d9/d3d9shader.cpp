// Reading and checking shader token streams (see d3d9shader.h).
#include "platform/d3d9/d3d9shader.h"

#include <cstdio>

// Turns a shader token stream into a D3d9ShaderProgram and refuses any stream that breaks the
// rules checked here. D3d9ParseShader settles the version first, because register limits and
// permitted opcodes depend on it, then loops over comments and instructions until the end token.
// One Reader is passed down to the helpers and holds the shared position, the error text and the
// program being filled. Each instruction is decoded in stream order, destination before sources,
// and joins the program only after its checks have passed.
D3d9ShaderLimits D3d9ShaderLimitsOf(bool pixel, uint8_t major)
{
    if (pixel)
        return {2, 2, 8, 4};
    return {(uint16_t)(major >= 2 ? 32 : 12), 16, 256, 0};
}

// For an unknown opcode `sources` is left unset, so callers may read it only after a true answer.
bool D3d9ShaderOpcodeShape(uint16_t opcode, int *sources, bool *writes)
{
    *writes = true;
    switch (opcode)
    {
    case D3DSIO_NOP:
        *sources = 0;
        *writes = false;
        return true;
    // tex counts no source here: its destination token is its only parameter.
    case D3DSIO_TEX:
        *sources = 0;
        return true;
    case D3DSIO_MOV:
    case D3DSIO_MOVA:
    case D3DSIO_RCP:
    case D3DSIO_RSQ:
    case D3DSIO_FRC:
    case D3DSIO_EXPP:
        *sources = 1;
        return true;
    case D3DSIO_ADD:
    case D3DSIO_SUB:
    case D3DSIO_MUL:
    case D3DSIO_DP3:
    case D3DSIO_DP4:
    case D3DSIO_MIN:
    case D3DSIO_MAX:
    case D3DSIO_SLT:
    case D3DSIO_SGE:
    // The matrix macros count as two sources although the second stands for several registers;
    // macroRowsFit checks that span.
    case D3DSIO_M4x4:
    case D3DSIO_M4x3:
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2:
        *sources = 2;
        return true;
    case D3DSIO_MAD:
        *sources = 3;
        return true;
    default:
        return false;
    }
}

namespace
{

// The cursor over the stream. It owns nothing, and D3d9ParseShader fills it by position, so the
// order of the fields matters.
struct Reader
{
    const DWORD *tokens;
    size_t count;
    // Index of the next unread token; take keeps it from passing `count`.
    size_t at = 0;
    std::string *error;
    D3d9ShaderProgram *program;
    size_t *where;
    size_t instructionStart = 0;

    // Returns false so that callers can return its result directly. The text carries the read
    // position, often one past the offending token, while `where` gets the start of the
    // instruction, or 0 before the first one.
    bool fail(const char *what)
    {
        char line[160];
        snprintf(line, sizeof line, "token %zu: %s", at, what);
        *error = line;
        if (where)
            *where = instructionStart;
        return false;
    }
    bool take(DWORD *t)
    {
        if (at >= count)
            return fail("the stream ends without its end token");
        *t = tokens[at++];
        return true;
    }
};

// Joins the two halves of the type: bits 28-30 become 0-2, and bits 11-12 move down to 3-4. A
// token 0x90000800 gives 1 | 8 = 9.
uint8_t typeOf(DWORD t)
{
    return (uint8_t)(((t >> 28) & 7) | ((t >> 8) & 0x18));
}

// Assumes D3d9ShaderOpcodeShape already knows the opcode, since the last line accepts whatever is
// left for a vertex shader.
bool opcodeAllowed(const D3d9ShaderProgram &p, uint16_t op)
{
    if (op == D3DSIO_NOP)
        return true;
    if (p.pixel)
        return op == D3DSIO_TEX || op == D3DSIO_MOV || op == D3DSIO_ADD || op == D3DSIO_SUB ||
               op == D3DSIO_MUL || op == D3DSIO_MAD || op == D3DSIO_DP3;
    if (op == D3DSIO_TEX)
        return false;
    if (op == D3DSIO_MOVA)
        return p.major >= 2;
    return true;
}

// Needs the opcode as well as the decoded destination, because tex, mov and mova each have their
// own rules about what they write.
bool checkDest(Reader &r, const D3d9ShaderInstruction &in)
{
    const D3d9ShaderProgram &p = *r.program;
    const D3d9ShaderLimits lim = D3d9ShaderLimitsOf(p.pixel, p.major);
    const D3d9ShaderDest &d = in.dest;
    if (!d.mask)
        return r.fail("empty write mask");
    if (d.modifier & ~D3DSPDM_SATURATE)
        return r.fail("unknown result modifier");
    if (!p.pixel && d.shift)
        return r.fail("result shift in a vertex shader");
    if (p.pixel)
    {
        if (in.opcode == D3DSIO_TEX)
            return d.type == D3DSPR_TEXTURE && d.number < lim.textures
                       ? true
                       : r.fail("tex writes a texture register");
        if (d.type != D3DSPR_TEMP || d.number >= lim.temps)
            return r.fail("a pixel shader writes r0 or r1 only");
        return true;
    }
    // Types ADDR and TEXTURE have the same value 3. Pixel shaders have returned above, so here 3
    // can only mean the address register.
    const bool toAddress = d.type == D3DSPR_ADDR;
    if (in.opcode == D3DSIO_MOVA && !toAddress)
        return r.fail("mova writes the address register");
    if (toAddress)
    {
        if (d.number != 0)
            return r.fail("a0 is the only address register");
        // So mov to a0 passes in version 1 and fails in version 2, and add to a0 fails in both.
        if (in.opcode != D3DSIO_MOVA && !(in.opcode == D3DSIO_MOV && p.major < 2))
            return r.fail("the address register is written by mova (mov before version 2)");
        if (p.major < 2 && d.mask != 1)
            return r.fail("version 1 writes a0.x only");
        return true;
    }
    switch (d.type)
    {
    case D3DSPR_TEMP:
        return d.number < lim.temps ? true : r.fail("temporary register out of range");
    case D3DSPR_RASTOUT:
        return d.number <= D3DSRO_POINT_SIZE ? true : r.fail("unknown rasteriser output");
    case D3DSPR_ATTROUT:
        return d.number < 2 ? true : r.fail("colour output out of range");
    case D3DSPR_TEXCRDOUT:
        return d.number < 8 ? true : r.fail("texture coordinate output out of range");
    default:
        return r.fail("register type cannot be written");
    }
}

// Consumes one token, or two for a relative source from version 2 on. The caller's length check
// relies on that count.
bool readSource(Reader &r, D3d9ShaderSource *s)
{
    const D3d9ShaderProgram &p = *r.program;
    const D3d9ShaderLimits lim = D3d9ShaderLimitsOf(p.pixel, p.major);
    DWORD t;
    if (!r.take(&t))
        return false;
    if (!(t & 0x80000000u))
        return r.fail("parameter token expected");
    s->type = typeOf(t);
    s->number = (uint16_t)(t & 0x7FF);
    s->swizzle = (uint8_t)((t >> 16) & 0xFF);
    s->modifier = (uint8_t)((t >> 24) & 0xF);
    s->relative = (t & D3DSHADER_ADDRMODE_RELATIVE) != 0;
    // Stays 0, meaning x, for version 1, which has no token to name another component.
    s->relativeComponent = 0;
    if (s->relative)
    {
        if (p.pixel || s->type != D3DSPR_CONST)
            return r.fail("relative addressing reads constants of a vertex shader only");
        if (p.major >= 2)
        {
            DWORD a;
            if (!r.take(&a))
                return false;
            if (!(a & 0x80000000u) || typeOf(a) != D3DSPR_ADDR || (a & 0x7FF) != 0)
                return r.fail("relative addressing names a0");
            // The swizzle is replicated, so its lowest two bits are enough: 0x55 gives 1, which is
            // y.
            s->relativeComponent = (uint8_t)((a >> 16) & 3);
        }
    }
    if (p.pixel)
    {
        if (s->modifier > D3DSPSM_X2NEG)
            return r.fail("unknown source modifier");
    }
    else if (s->modifier > D3DSPSM_NEG)
    {
        return r.fail("a vertex shader source is negated or plain");
    }
    // A limit of 0 refuses the whole register type, since no number is below it. For a relative
    // source this tests the base number only.
    uint16_t limit;
    switch (s->type)
    {
    case D3DSPR_TEMP:
        limit = lim.temps;
        break;
    case D3DSPR_INPUT:
        limit = lim.inputs;
        break;
    case D3DSPR_CONST:
        limit = lim.constants;
        break;
    case D3DSPR_TEXTURE: // pixel shaders only; ADDR is never a vertex-shader source here
        limit = p.pixel ? lim.textures : 0;
        break;
    default:
        limit = 0;
        break;
    }
    if (s->number >= limit)
        return r.fail("source register out of range or of a type that cannot be read");
    return true;
}

// Takes both tokens before judging them, so a good declaration always advances the reader by two.
bool readDeclaration(Reader &r)
{
    D3d9ShaderProgram &p = *r.program;
    DWORD usage, dest;
    if (!r.take(&usage) || !r.take(&dest))
        return false;
    if (p.pixel)
        return r.fail("a version 1 pixel shader declares nothing");
    if (!(usage & 0x80000000u) || !(dest & 0x80000000u))
        return r.fail("parameter token expected");
    if (typeOf(dest) != D3DSPR_INPUT || (dest & 0x7FF) >= 16)
        return r.fail("dcl names an input register v0..v15");
    D3d9ShaderDeclaration d;
    d.usage = (uint8_t)(usage & 0x1F);
    d.usageIndex = (uint8_t)((usage >> 16) & 0xF);
    d.number = (uint16_t)(dest & 0x7FF);
    if (d.usage > D3DDECLUSAGE_SAMPLE)
        return r.fail("unknown declaration usage");
    // Registers and usages must both be unique: neither two usages on v0 nor one usage and index
    // on both v0 and v1 is accepted. With numbers below 16 the list stays short enough for a plain
    // scan.
    for (const D3d9ShaderDeclaration &e : p.declarations)
    {
        if (e.number == d.number)
            return r.fail("an input register is declared twice");
        if (e.usage == d.usage && e.usageIndex == d.usageIndex)
            return r.fail("a usage is declared twice");
    }
    p.declarations.push_back(d);
    return true;
}

// The row count is the second digit of the name, so M3x4 reads 4 registers and M4x3 reads 3. 0
// means the opcode is no macro.
int macroRows(uint16_t op)
{
    switch (op)
    {
    case D3DSIO_M4x4:
    case D3DSIO_M3x4:
        return 4;
    case D3DSIO_M4x3:
    case D3DSIO_M3x3:
        return 3;
    case D3DSIO_M3x2:
        return 2;
    default:
        return 0;
    }
}

// A macro reads its second source and the registers after it; relative rows
// are clamped when they are read instead.
bool macroRowsFit(const D3d9ShaderProgram &p, const D3d9ShaderInstruction &in)
{
    const int rows = macroRows(in.opcode);
    const D3d9ShaderSource &s = in.source[1];
    if (!rows || s.relative)
        return true;
    const D3d9ShaderLimits lim = D3d9ShaderLimitsOf(p.pixel, p.major);
    // readSource has already refused other types, so the last branch can only be a constant.
    const int limit = s.type == D3DSPR_TEMP    ? lim.temps
                      : s.type == D3DSPR_INPUT ? lim.inputs
                                               : lim.constants;
    // With 256 constants, m4x4 may start at c252 (252 + 4 = 256) but not at c253.
    return s.number + rows <= limit;
}

bool readInstruction(Reader &r, DWORD token, bool *sawArithmetic)
{
    D3d9ShaderProgram &p = *r.program;
    D3d9ShaderInstruction in;
    in.opcode = (uint16_t)(token & 0xFFFF);
    in.coissue = (token & D3DSI_COISSUE) != 0;
    // The opcode token is already consumed, so `r.at - start` later counts just the parameter
    // tokens.
    const size_t start = r.at;
    const UINT length = (token >> 24) & 0xF;
    // Declarations branch off first because D3d9ShaderOpcodeShape does not know dcl. They go to
    // their own list and never into `code`.
    if (in.opcode == D3DSIO_DCL)
    {
        if (!readDeclaration(r))
            return false;
        if (p.major >= 2 && r.at - start != length)
            return r.fail("instruction length does not match");
        return true;
    }
    int sources;
    bool writes;
    if (!D3d9ShaderOpcodeShape(in.opcode, &sources, &writes) || !opcodeAllowed(p, in.opcode))
        return r.fail("unknown opcode or not allowed in this shader version");
    // The empty test must precede back(). Refusing a predecessor that is itself co-issued keeps
    // groups to two.
    if (in.coissue && (!p.pixel || p.code.empty() || p.code.back().coissue))
        return r.fail("co-issue pairs one pixel-shader instruction with the one before");
    // The flag lives in D3d9ParseShader and spans the whole program. A nop neither sets it nor is
    // stopped by it.
    if (p.pixel)
    {
        if (in.opcode == D3DSIO_TEX && *sawArithmetic)
            return r.fail("tex comes before the arithmetic instructions");
        if (in.opcode != D3DSIO_TEX && in.opcode != D3DSIO_NOP)
            *sawArithmetic = true;
    }
    if (writes)
    {
        DWORD t;
        if (!r.take(&t))
            return false;
        if (!(t & 0x80000000u) || (t & D3DSHADER_ADDRMODE_RELATIVE))
            return r.fail("plain destination token expected");
        in.dest.type = typeOf(t);
        in.dest.number = (uint16_t)(t & 0x7FF);
        in.dest.mask = (uint8_t)((t >> 16) & 0xF);
        in.dest.modifier = (uint8_t)((t >> 20) & 0xF);
        const int shift = (int)((t >> 24) & 0xF);
        // Sign-extends four bits: 15 becomes -1 (d2), while 8 becomes -8 and is refused below.
        in.dest.shift = (int8_t)(shift >= 8 ? shift - 16 : shift);
        if (in.dest.shift != 0 && in.dest.shift != 1 && in.dest.shift != 2 && in.dest.shift != -1)
            return r.fail("result shift is x2, x4 or d2");
        if (!checkDest(r, in))
            return false;
    }
    in.sourceCount = (uint8_t)sources;
    for (int i = 0; i < sources; ++i)
        if (!readSource(r, &in.source[i]))
            return false;
    // The current instruction is not stored yet, so back() is its partner. Masks 7 (xyz) and 8 (w)
    // can pair; 7 and 4 share z and cannot. A nop keeps the default mask 0xF, so nothing that
    // writes can pair with it.
    if (p.pixel && in.opcode != D3DSIO_TEX && in.opcode != D3DSIO_NOP && in.coissue)
    {
        const uint8_t previous = p.code.back().dest.mask;
        if (previous & in.dest.mask)
            return r.fail("co-issued instructions write different components");
    }
    // Has to follow the source loop, which fills the register number and type it looks at.
    if (!macroRowsFit(p, in))
        return r.fail("the rows of a matrix macro run past their register file");
    // Version 1 tokens carry no length to compare. In version 2 a plain add has length 3, and one
    // relative source makes it 4.
    if (p.major >= 2 && r.at - start != length)
        return r.fail("instruction length does not match");
    p.code.push_back(in);
    return true;
}

} // namespace

// Tokens after the end token are ignored, so `count` may be larger than the shader; `tokenCount`
// tells the real size. `error` must point to a string, while `where` may be null.
bool D3d9ParseShader(const DWORD *tokens, size_t count, D3d9ShaderProgram *out,
                     std::string *error, size_t *where)
{
    *out = D3d9ShaderProgram();
    Reader r{tokens, count, 0, error, out, where};
    if (!tokens)
        return r.fail("no tokens");
    DWORD version;
    if (!r.take(&version))
        return false;
    // For example 0xFFFE0200 splits into kind 0xFFFE, major 2 and minor 0, a vertex shader.
    const DWORD kind = version >> 16;
    out->pixel = kind == 0xFFFF;
    out->major = (uint8_t)((version >> 8) & 0xFF);
    out->minor = (uint8_t)(version & 0xFF);
    if (kind != 0xFFFE && kind != 0xFFFF)
        return r.fail("version token expected");
    const bool known = out->pixel ? out->major == 1 && out->minor <= 3
                                  : (out->major == 1 && out->minor == 1) ||
                                        (out->major == 2 && out->minor <= 1);
    if (!known)
        return r.fail("shader version not supported (vs_1_1, vs_2_0, vs_2_x, ps_1_0..ps_1_3)");
    bool sawArithmetic = false;
    for (;;)
    {
        DWORD t;
        // Set before the read, so that even a stream cut off here reports this position.
        r.instructionStart = r.at;
        if (!r.take(&t))
            return false;
        if (t == D3DSHADER_END)
            break;
        // Comments are handled before the bit 31 test, because their length fills bits 16-30 and
        // their contents must not be taken for instructions.
        if ((t & 0xFFFF) == D3DSIO_COMMENT)
        {
            const size_t length = (t >> 16) & 0x7FFF;
            // Subtracting cannot wrap, as `r.at` never exceeds `count` here.
            if (length > count - r.at)
                return r.fail("comment runs past the stream");
            r.at += length;
            continue;
        }
        // Parameter tokens have bit 31 set, so a surplus parameter after a version 1 instruction
        // is caught here.
        if (t & 0x80000000u)
            return r.fail("instruction token expected");
        if (!readInstruction(r, t, &sawArithmetic))
            return false;
    }
    out->tokenCount = (uint32_t)r.at;
    return true;
}
