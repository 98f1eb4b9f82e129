// A CPU reference interpreter of shader token programs (d3d9shader.h), for
// checking the GL translation: the platform's rules written out as plain
// arithmetic, one instruction at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/d3d9/d3d9shader.h"

namespace shaderref
{

// Executes a decoded shader program one instruction at a time on four-float registers held in a
// Machine. The run loop has compute read the operands through source and reg, then has write
// scale, clamp and store the result through destination. Registers keep their contents between
// instructions, so RunVertex and RunPixel build a new Machine for each execution and fill its
// inputs before starting it. Register numbers index the arrays directly, except that relatively
// addressed constants are clamped, so a program must stay within the array sizes.
struct Vec
{
    float v[4] = {0, 0, 0, 0};
    float &operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

inline Vec vec(float x, float y, float z, float w)
{
    Vec r;
    r[0] = x, r[1] = y, r[2] = z, r[3] = w;
    return r;
}

struct VertexOut
{
    // Outputs the shader does not write, and components its write masks leave out, keep these
    // defaults. Fog alone starts at all ones.
    Vec pos = vec(0, 0, 0, 1), d0 = vec(0, 0, 0, 1), d1 = vec(0, 0, 0, 1), fog = vec(1, 1, 1, 1);
    Vec t[8];
    VertexOut()
    {
        for (Vec &x : t)
            x = vec(0, 0, 0, 1);
    }
};

class Machine
{
  public:
    // A reference, like the constant pointer below, so both must outlive the Machine.
    const D3d9ShaderProgram &p;
    Vec r[32];
    Vec in[16];
    const float (*c)[4];
    int constants;
    int a0[4] = {0, 0, 0, 0};
    VertexOut out;
    Vec t[4]; // pixel shaders: texture registers
    Vec samples[4];

    Machine(const D3d9ShaderProgram &program, const float (*constantsIn)[4], int count)
        : p(program), c(constantsIn), constants(count)
    {
        for (Vec &x : in)
            x = vec(0, 0, 0, 1);
    }

    // The row offset lets matrix instructions walk consecutive registers: m4x4 with c[0] as its
    // second source reads c[0] to c[3].
    Vec reg(const D3d9ShaderSource &s, int row) const
    {
        int n = s.number + row;
        switch (s.type)
        {
        case D3DSPR_TEMP:
            return r[n];
        case D3DSPR_INPUT:
            return in[n];
        case D3DSPR_CONST:
        {
            // The row is already in n, so each matrix row is clamped separately. With 256
            // constants, a0.x = 300 and c[a0.x + 5] give 305, which reads c[255].
            if (s.relative)
                n = std::min(std::max(a0[s.relativeComponent] + n, 0), constants - 1);
            Vec k = vec(c[n][0], c[n][1], c[n][2], c[n][3]);
            // Pixel shader constants are limited to -1..1 when read, so a stored 2.5 acts as 1.
            // Vertex shaders see the full value.
            if (p.pixel)
                for (int i = 0; i < 4; ++i)
                    k[i] = std::min(std::max(k[i], -1.0f), 1.0f);
            return k;
        }
        default:
            return t[n];
        }
    }

    Vec source(const D3d9ShaderSource &s, int row = 0) const
    {
        // The swizzle picks from an untouched copy and the modifier comes after it, so the
        // modifier works on the components already selected.
        const Vec raw = reg(s, row);
        Vec x;
        for (int i = 0; i < 4; ++i)
            x[i] = raw[s.component(i)];
        for (int i = 0; i < 4; ++i)
        {
            const float v = x[i];
            switch (s.modifier)
            {
            case D3DSPSM_NEG:
                x[i] = -v;
                break;
            case D3DSPSM_BIAS:
                x[i] = v - 0.5f;
                break;
            case D3DSPSM_BIASNEG:
                x[i] = 0.5f - v;
                break;
            case D3DSPSM_SIGN:
                // Expands 0..1 to -1..1: 0.75 becomes 0.5 and 0.25 becomes -0.5.
                x[i] = 2 * v - 1;
                break;
            case D3DSPSM_SIGNNEG:
                x[i] = 1 - 2 * v;
                break;
            case D3DSPSM_COMP:
                x[i] = 1 - v;
                break;
            case D3DSPSM_X2:
                x[i] = 2 * v;
                break;
            case D3DSPSM_X2NEG:
                x[i] = -2 * v;
                break;
            default:
                break;
            }
        }
        return x;
    }

    static float dot(const Vec &a, const Vec &b, int n)
    {
        float s = 0;
        for (int i = 0; i < n; ++i)
            s += a[i] * b[i];
        return s;
    }

    static Vec all(float x) { return vec(x, x, x, x); }

    // Returns the result without storing it, which lets run evaluate a coissued pair before either
    // half writes. Operands the instruction lacks read as zero. The mask is narrowed only for
    // matrix instructions. The parameter in hides the input registers of the same name here.
    Vec compute(const D3d9ShaderInstruction &in, uint8_t *mask) const
    {
        const float inf = std::numeric_limits<float>::infinity();
        Vec a = in.sourceCount > 0 ? source(in.source[0]) : Vec();
        Vec b = in.sourceCount > 1 ? source(in.source[1]) : Vec();
        Vec d = in.sourceCount > 2 ? source(in.source[2]) : Vec();
        Vec x;
        // Rows is the number of result components, width the number of components in each dot
        // product: m4x3 makes three four-component products.
        int rows = 0, width = 4;
        switch (in.opcode)
        {
        case D3DSIO_M4x4:
            rows = 4;
            break;
        case D3DSIO_M4x3:
            rows = 3;
            break;
        case D3DSIO_M3x4:
            rows = 4, width = 3;
            break;
        case D3DSIO_M3x3:
            rows = 3, width = 3;
            break;
        case D3DSIO_M3x2:
            rows = 2, width = 3;
            break;
        default:
            break;
        }
        // A matrix result has one component per row, and the mask drops the others: three rows
        // give (1 << 3) - 1 = 7, so w keeps its old value.
        if (rows)
        {
            *mask &= (uint8_t)((1 << rows) - 1);
            for (int i = 0; i < rows; ++i)
                x[i] = dot(a, source(in.source[1], i), width);
            return x;
        }
        // Handles the component-wise opcodes. Others leave x at zero, and the second switch
        // replaces it for the dot products and scalar functions.
        for (int i = 0; i < 4; ++i)
        {
            switch (in.opcode)
            {
            case D3DSIO_MOV:
            case D3DSIO_MOVA:
                x[i] = a[i];
                break;
            case D3DSIO_ADD:
                x[i] = a[i] + b[i];
                break;
            case D3DSIO_SUB:
                x[i] = a[i] - b[i];
                break;
            case D3DSIO_MUL:
                x[i] = a[i] * b[i];
                break;
            case D3DSIO_MAD:
                x[i] = a[i] * b[i] + d[i];
                break;
            case D3DSIO_MIN:
                x[i] = std::min(a[i], b[i]);
                break;
            case D3DSIO_MAX:
                x[i] = std::max(a[i], b[i]);
                break;
            case D3DSIO_SLT:
                x[i] = a[i] < b[i] ? 1.0f : 0.0f;
                break;
            case D3DSIO_SGE:
                x[i] = a[i] >= b[i] ? 1.0f : 0.0f;
                break;
            case D3DSIO_FRC:
                x[i] = a[i] - std::floor(a[i]);
                break;
            default:
                break;
            }
        }
        // Scalar functions read w after the swizzle. A source written r1.y is replicated to yyyy,
        // so w then holds y.
        const float s = a[3];
        switch (in.opcode)
        {
        case D3DSIO_DP3:
            return all(dot(a, b, 3));
        case D3DSIO_DP4:
            return all(dot(a, b, 4));
        case D3DSIO_RCP:
            // The explicit test gives positive infinity for negative zero too, where a plain
            // division would give negative infinity.
            return all(s == 0 ? inf : 1.0f / s);
        case D3DSIO_RSQ:
            // The sign is ignored: -4 gives 0.5.
            return all(s == 0 ? inf : 1.0f / std::sqrt(std::fabs(s)));
        case D3DSIO_EXPP:
            if (p.major >= 2)
                return all(std::exp2(s));
            // Before version 2 the result has separate parts: s = 2.5 gives x = 4, y = 0.5, z
            // about 5.657 and w = 1.
            return vec(std::exp2(std::floor(s)), s - std::floor(s), std::exp2(s), 1.0f);
        default:
            return x;
        }
    }

    // Returns null for register types not listed here, and write then stores nothing.
    Vec *destination(const D3d9ShaderDest &d)
    {
        switch (d.type)
        {
        case D3DSPR_TEMP:
            return &r[d.number];
        case D3DSPR_RASTOUT:
            return d.number == D3DSRO_POSITION ? &out.pos : &out.fog;
        case D3DSPR_ATTROUT:
            return d.number == 0 ? &out.d0 : &out.d1;
        case D3DSPR_TEXCRDOUT:
            return &out.t[d.number];
        default:
            return nullptr;
        }
    }

    void write(const D3d9ShaderInstruction &in, Vec x, uint8_t mask)
    {
        const float scale = in.dest.shift == 1 ? 2.0f : in.dest.shift == 2 ? 4.0f
                                                     : in.dest.shift == -1 ? 0.5f
                                                                           : 1.0f;
        for (int i = 0; i < 4; ++i)
        {
            // Scaling must precede the clamps: 0.4 with a shift of 2 becomes 1.6 and saturates to
            // 1, whereas clamping first would let 1.6 through.
            x[i] *= scale;
            if (in.dest.modifier & D3DSPDM_SATURATE)
                x[i] = std::min(std::max(x[i], 0.0f), 1.0f);
            else if (p.pixel)
                x[i] = std::min(std::max(x[i], -1.0f), 1.0f);
        }
        // Address registers hold integers: mov rounds 2.7 down to 2, while mova rounds to nearest
        // and gives 3.
        if (!p.pixel && in.dest.type == D3DSPR_ADDR)
        {
            for (int i = 0; i < 4; ++i)
                if (mask & (1 << i))
                    a0[i] = (int)std::floor(x[i] + (in.opcode == D3DSIO_MOVA ? 0.5f : 0.0f));
            return;
        }
        Vec *target = destination(in.dest);
        for (int i = 0; i < 4; ++i)
            if (target && (mask & (1 << i)))
                (*target)[i] = x[i];
    }

    void run()
    {
        const auto &code = p.code;
        for (size_t i = 0; i < code.size();)
        {
            const D3d9ShaderInstruction &in = code[i];
            if (in.opcode == D3DSIO_TEX)
            {
                // Copies the whole sample, bypassing write, so no mask, shift or clamp applies.
                t[in.dest.number] = samples[in.dest.number];
                ++i;
                continue;
            }
            // A coissued instruction runs together with the one before it. Both are computed from
            // the old registers before either is written, so the second cannot see the first's
            // result.
            const size_t n = i + 1 < code.size() && code[i + 1].coissue ? 2 : 1;
            Vec values[2];
            uint8_t masks[2];
            for (size_t k = 0; k < n; ++k)
            {
                masks[k] = code[i + k].dest.mask;
                values[k] = compute(code[i + k], &masks[k]);
            }
            for (size_t k = 0; k < n; ++k)
                if (code[i + k].opcode != D3DSIO_NOP)
                    write(code[i + k], values[k], masks[k]);
            i += n;
        }
    }
};

// Runs a vertex shader on inputs given by register (undeclared ones read (0, 0, 0, 1)).
inline VertexOut RunVertex(const D3d9ShaderProgram &p, const float (*c)[4], const Vec *inputs)
{
    // The count bounds relative addressing, so c must provide 256 rows.
    Machine m(p, c, 256);
    // Inputs are indexed by register number, not by declaration order, so the array must reach the
    // highest declared register.
    for (const D3d9ShaderDeclaration &d : p.declarations)
        m.in[d.number] = inputs[d.number];
    m.run();
    return m.out;
}

// Runs a ps_1_x shader: v0, v1 the colours, samples what tex t0..t3 read.
inline Vec RunPixel(const D3d9ShaderProgram &p, const float (*c)[4], const Vec &v0,
                    const Vec &v1, const Vec *samples)
{
    Machine m(p, c, 8);
    m.in[0] = v0;
    m.in[1] = v1;
    for (int i = 0; i < 4; ++i)
        m.samples[i] = samples[i];
    m.run();
    // Pixel shaders of version 1 leave their final colour in r0.
    return m.r[0];
}

} // namespace shaderref
