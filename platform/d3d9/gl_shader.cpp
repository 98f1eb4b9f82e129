// Programmable shaders on the OpenGL backend: vertex-shader and ps_1_x token
// programs translated to GLSL 3.30, paired with the fixed-function generator
// for whichever half is not programmed.
//
// The platform's rules kept here:
// - constants c0..c255 are device state shared by every vertex shader: one
//   uniform block, uploaded when the device's copy changes;
// - a0 is an integer register: version 1 `mov a0` floors, `mova` rounds to
//   the nearest; a relative read outside c0..c255 reads the nearest end of
//   the array (c[a0.x + n] is clamped to 0..255);
// - temporaries start at 0; an output that is never written starts at
//   (0, 0, 0, 1), oFog at 1 (no fog); inputs are bound by their dcl usage, and
//   a declared input without a vertex element reads (0, 0, 0, 1), as does an
//   undeclared one;
// - scalar instructions (rcp, rsq, expp) read the last component of their
//   swizzled source, which is the replicated one of a replicate swizzle;
//   rcp(0) = +inf, rsq(x) = 1/sqrt(|x|) with rsq(0) = +inf;
// - expp gives (2^floor(x), fract(x), 2^x, 1) in version 1 and 2^x in every
//   component from version 2 on;
// - oD0/oD1 are saturated, oFog feeds the fog stage unless table fog is on,
//   oPos gets the half-pixel shift of the fixed-function path;
// - ps_1_x: every result, constant and texture value is clamped to [-1, 1]
//   (colours and textures are already in [0, 1]), co-issued pairs read
//   their sources before either writes, r0 is the colour, then fog and alpha
//   test as in the fixed-function path.
#include <SDL2/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/gl_internal.h"

namespace d3d9gl
{

// Parses each shader object into a record with its own id, and turns each combination of bound
// shaders, input conversions and fixed-function key into a linked GL program. For a draw,
// GlShaderProgramFor reduces the key, collects attribute bindings and looks the combination up,
// generating and linking GLSL on a miss. GlShaderSetUniforms then sends the constants and needs
// that program to be current. The cache hangs off the device and is made on first use. Destroying
// a shader drops its programs; destroying the device detaches the records that outlive it.
struct GlShaderRec
{
    uint64_t id = 0;
    D3d9ShaderProgram program;
    GlDevice *dev = nullptr;
};

namespace
{

// Everything that can change the generated GLSL. It is hashed and compared as raw bytes, padding
// included, so a key must be zeroed with memset before its fields are filled; otherwise equal
// states could miss each other in the map.
struct ProgramKey
{
    // Record ids, with 0 meaning that half comes from the fixed-function generator.
    uint64_t vs, ps;
    // Conversion code per input register, as set by vertexBindings. It is part of the key because
    // the same vertex shader drawn from a DEC3N and from a FLOAT3 element needs different GLSL.
    uint8_t inputFix[kMaxVertexInputs];
    FfpKey ffp;
};

// Folds the key in one byte at a time, xor first and multiply second, so the order of the bytes
// matters as well as their values.
struct ProgramKeyHash
{
    size_t operator()(const ProgramKey &k) const
    {
        const auto *p = reinterpret_cast<const uint8_t *>(&k);
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < sizeof k; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return (size_t)h;
    }
};

// Must look at the same bytes as ProgramKeyHash, so that keys found equal here also have equal
// hashes.
struct ProgramKeyEq
{
    bool operator()(const ProgramKey &a, const ProgramKey &b) const
    {
        return memcmp(&a, &b, sizeof a) == 0;
    }
};

// Starts at 1 because 0 in a ProgramKey stands for no shader. Ids are not reused, so a new shader
// allocated at a freed record's address cannot match programs built for the old one.
uint64_t nextShaderId = 1;

} // namespace

// Per-device shader state. It owns the GL programs and the constant buffer but not the records in
// `shaders`, which are freed when their shader objects are destroyed.
struct GlShaderCache
{
    std::unordered_map<ProgramKey, GlShaderProgram, ProgramKeyHash, ProgramKeyEq> programs;
    // Kept so that GlShaderDeviceDestroyed can clear the `dev` pointer of records still alive at
    // that point.
    std::vector<GlShaderRec *> shaders;
    GLuint constantBuffer = 0;
    // Copy of what the constant buffer holds, compared against the device state to skip unchanged
    // uploads. It means nothing until uploadedValid is set.
    float uploaded[D3D9_VS_CONSTANTS][4];
    bool uploadedValid = false;
    bool constantBufferBound = false; // bound to uniform block binding 0
};

void GlShaderCaps(D3DCAPS9 *c)
{
    c->VertexShaderVersion = D3DVS_VERSION(2, 0);
    c->MaxVertexShaderConst = D3D9_VS_CONSTANTS;
    c->PixelShaderVersion = D3DPS_VERSION(1, 1);
    c->PixelShader1xMaxValue = 1.0f;
    // The third value is the number of temporaries, 12; the zeros report no optional caps and no
    // dynamic or static flow control.
    c->VS20Caps = {0, 0, 12, 0};
}

namespace
{

// Creates the cache on first request. Code that runs during destruction reads dev->shaderCache
// directly instead, so that it does not bring a new cache to life.
GlShaderCache *cacheOf(GlDevice *dev)
{
    if (!dev->shaderCache)
        dev->shaderCache = new GlShaderCache;
    return dev->shaderCache;
}

// Gives null both for an unbound shader and for one that has no record; GlShaderProgramFor tells
// the two apart by checking the object pointer as well.
GlShaderRec *recOf(const IUnknown *shader)
{
    return shader ? static_cast<GlShaderRec *>(shader->backendData) : nullptr;
}

// One shader can be linked with many partners, input conversions and fixed-function keys, so the
// whole map is scanned. The GL context that owns the programs must be current.
void deleteProgramsOf(GlShaderCache *cache, uint64_t id)
{
    for (auto it = cache->programs.begin(); it != cache->programs.end();)
    {
        if (it->first.vs == id || it->first.ps == id)
        {
            // Failed links are stored with program 0 and have nothing to delete.
            if (it->second.ffp.program)
                glDeleteProgram(it->second.ffp.program);
            // erase returns the next valid iterator; advancing the erased one would be undefined.
            it = cache->programs.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

} // namespace

// Attaches a record to a new shader object through backendData. The object must really be a
// D3d9Shader, since the cast is unchecked.
void GlShaderObjectCreated(GlDevice *dev, IUnknown *object)
{
    auto *shader = static_cast<D3d9Shader *>(object);
    auto *rec = new GlShaderRec;
    std::string error;
    // The device validated the stream when it made the object.
    if (!D3d9ParseShader(shader->tokens.data(), shader->tokens.size(), &rec->program, &error))
        rec->program = D3d9ShaderProgram();
    rec->id = nextShaderId++;
    rec->dev = dev;
    // The list only tracks the record; ownership stays with the shader object until
    // GlShaderObjectDestroyed.
    cacheOf(dev)->shaders.push_back(rec);
    object->backendData = rec;
}

// Works in either order of destruction. While the device lives, the shader's programs and list
// entry go too; after GlShaderDeviceDestroyed `dev` is null and only the record is freed.
void GlShaderObjectDestroyed(IUnknown *object)
{
    GlShaderRec *rec = recOf(object);
    if (!rec)
        return;
    if (rec->dev && rec->dev->shaderCache)
    {
        // GL names belong to a context, so deleting while another one is current would hit that
        // context's programs instead. The device's context stays current afterwards.
        if (SDL_GL_GetCurrentContext() != rec->dev->context)
            SDL_GL_MakeCurrent(rec->dev->window, rec->dev->context);
        GlShaderCache *cache = rec->dev->shaderCache;
        deleteProgramsOf(cache, rec->id);
        auto &list = cache->shaders;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == rec)
            {
                list.erase(list.begin() + (ptrdiff_t)i);
                break;
            }
    }
    delete rec;
    object->backendData = nullptr;
}

// Deletes GL objects without switching context, so the caller must have the device's context
// current. A second call finds no cache and returns.
void GlShaderDeviceDestroyed(GlDevice *dev)
{
    GlShaderCache *cache = dev->shaderCache;
    if (!cache)
        return;
    for (auto &entry : cache->programs)
        if (entry.second.ffp.program)
            glDeleteProgram(entry.second.ffp.program);
    // Shader objects may still be released later. Clearing `dev` keeps GlShaderObjectDestroyed
    // from following a pointer to a device that is gone.
    for (GlShaderRec *rec : cache->shaders)
        rec->dev = nullptr;
    if (cache->constantBuffer)
        glDeleteBuffers(1, &cache->constantBuffer);
    delete cache;
    dev->shaderCache = nullptr;
}

// ---- GLSL -------------------------------------------------------------------------
namespace
{

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    // Results are cut at 511 characters, so this is meant for single declarations and operands;
    // long expressions are joined with std::string instead.
    char text[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

const char kLetters[] = "xyzw";

// Bit 0 is x and bit 3 is w, so mask 0xB gives "xyw". An empty mask gives an empty string, which
// instructionCode takes as nothing to write.
std::string maskText(uint8_t mask)
{
    std::string m;
    for (int i = 0; i < 4; ++i)
        if (mask & (1 << i))
            m += kLetters[i];
    return m;
}

// A register of a source, `row` registers further on (the rows of a macro).
std::string registerText(const D3d9ShaderProgram &p, const D3d9ShaderSource &s, int row)
{
    // Matrix macros name only their first row; m4x4 with c4 reads c4, c5, c6 and c7 through rows 0
    // to 3.
    const int n = s.number + row;
    switch (s.type)
    {
    case D3DSPR_TEMP:
        return format("r%d", n);
    case D3DSPR_INPUT:
        return format("v%d", n);
    case D3DSPR_CONST:
        if (p.pixel)
            return format("clamp(pc[%d], -1.0, 1.0)", n);
        // The row is added before clamping, so each row of a macro is limited by itself: with a0.x
        // = 253 and n = 0 to 3 the rows read c253, c254, c255 and c255.
        if (s.relative)
            return format("c[clamp(a0.%c + %d, 0, 255)]", kLetters[s.relativeComponent], n);
        // Limited here rather than in GLSL, where a constant index outside the declared array does
        // not compile. A macro starting at c254 reaches 257 in its fourth row and reads c255.
        return format("c[%d]", n < 256 ? n : 255);
    default: // TEXTURE of a pixel shader
        return format("t%d", n);
    }
}

// Applies the swizzle first and the modifier second. Modified operands come back in parentheses,
// so valueText can join them with operators without changing precedence: subtracting a negated r1
// gives "r0 - (-r1)".
std::string sourceText(const D3d9ShaderProgram &p, const D3d9ShaderSource &s, int row = 0)
{
    std::string e = registerText(p, s, row);
    if (s.swizzle != D3DSP_NOSWIZZLE)
    {
        e += '.';
        for (int i = 0; i < 4; ++i)
            e += kLetters[s.component(i)];
    }
    switch (s.modifier)
    {
    case D3DSPSM_NEG:
        return "(-" + e + ")";
    case D3DSPSM_BIAS:
        return "(" + e + " - 0.5)";
    case D3DSPSM_BIASNEG:
        return "(0.5 - " + e + ")";
    // Expands a [0, 1] value to [-1, 1]: 0.75 becomes 0.5 and 0.25 becomes -0.5. The BIAS forms
    // only shift, so 0.75 becomes 0.25.
    case D3DSPSM_SIGN:
        return "(2.0 * " + e + " - 1.0)";
    case D3DSPSM_SIGNNEG:
        return "(1.0 - 2.0 * " + e + ")";
    case D3DSPSM_COMP:
        return "(1.0 - " + e + ")";
    case D3DSPSM_X2:
        return "(2.0 * " + e + ")";
    case D3DSPSM_X2NEG:
        return "(-2.0 * " + e + ")";
    default:
        return e;
    }
}

std::string destText(const D3d9ShaderDest &d)
{
    switch (d.type)
    {
    case D3DSPR_TEMP:
        return format("r%d", d.number);
    case D3DSPR_ADDR: // a0 of a vertex shader, t of a pixel shader
        return d.number == 0 ? "a0" : format("t%d", d.number);
    case D3DSPR_RASTOUT:
        return d.number == D3DSRO_POSITION ? "oPos" : d.number == D3DSRO_FOG ? "oFog" : "oPts";
    case D3DSPR_ATTROUT:
        return format("oD%d", d.number);
    default:
        return format("oT%d", d.number);
    }
}

// Rows and the mask a macro writes.
bool macroShape(uint16_t op, int *rows, bool *four, uint8_t *mask)
{
    switch (op)
    {
    // The first digit picks the dot product and the second the number of rows: m4x3 is three
    // four-component products into xyz, m3x2 two three-component products into xy.
    case D3DSIO_M4x4:
        *rows = 4, *four = true, *mask = 0xF;
        return true;
    case D3DSIO_M4x3:
        *rows = 3, *four = true, *mask = 0x7;
        return true;
    case D3DSIO_M3x4:
        *rows = 4, *four = false, *mask = 0xF;
        return true;
    case D3DSIO_M3x3:
        *rows = 3, *four = false, *mask = 0x7;
        return true;
    case D3DSIO_M3x2:
        *rows = 2, *four = false, *mask = 0x3;
        return true;
    default:
        return false;
    }
}

// The value an arithmetic instruction computes, as a vec4 expression.
std::string valueText(const D3d9ShaderProgram &p, const D3d9ShaderInstruction &in,
                      uint8_t *mask)
{
    std::string a = in.sourceCount > 0 ? sourceText(p, in.source[0]) : "";
    std::string b = in.sourceCount > 1 ? sourceText(p, in.source[1]) : "";
    std::string c = in.sourceCount > 2 ? sourceText(p, in.source[2]) : "";
    int rows;
    bool four;
    uint8_t macroMask;
    // A macro becomes one vec4 of dot products, so every row reads the sources as they were before
    // the instruction, even when the destination is also the source vector. Rows the macro lacks
    // are filled with 0.0, and the narrowed mask keeps them from being written.
    if (macroShape(in.opcode, &rows, &four, &macroMask))
    {
        *mask &= macroMask;
        std::string e = "vec4(";
        for (int i = 0; i < 4; ++i)
        {
            if (i)
                e += ", ";
            if (i >= rows)
                e += "0.0";
            else if (four)
                e += "dot(" + a + ", " + sourceText(p, in.source[1], i) + ")";
            else
                e += "dot((" + a + ").xyz, (" + sourceText(p, in.source[1], i) + ").xyz)";
        }
        return e + ")";
    }
    switch (in.opcode)
    {
    case D3DSIO_MOV:
    case D3DSIO_MOVA:
        return a;
    case D3DSIO_ADD:
        return a + " + " + b;
    case D3DSIO_SUB:
        return a + " - " + b;
    case D3DSIO_MUL:
        return a + " * " + b;
    case D3DSIO_MAD:
        return a + " * " + b + " + " + c;
    case D3DSIO_DP3:
        // The scalar is spread to all four components so that any write mask can be applied to it;
        // the other single-result instructions do the same.
        return "vec4(dot((" + a + ").xyz, (" + b + ").xyz))";
    case D3DSIO_DP4:
        return "vec4(dot(" + a + ", " + b + "))";
    case D3DSIO_MIN:
        return "min(" + a + ", " + b + ")";
    case D3DSIO_MAX:
        return "max(" + a + ", " + b + ")";
    case D3DSIO_SLT:
        // lessThan gives a bvec4, and the vec4 constructor turns true into 1.0 and false into 0.0,
        // which is the result slt has to produce.
        return "vec4(lessThan(" + a + ", " + b + "))";
    case D3DSIO_SGE:
        return "vec4(greaterThanEqual(" + a + ", " + b + "))";
    case D3DSIO_FRC:
        return "fract(" + a + ")";
    case D3DSIO_RCP:
        // The swizzle is already part of `a`, so .w here picks the last swizzled component: a
        // source r1.x, held as xxxx, yields r1.x.
        return "vec4(qvRcp((" + a + ").w))";
    case D3DSIO_RSQ:
        return "vec4(qvRsq((" + a + ").w))";
    case D3DSIO_EXPP:
        return p.major >= 2 ? "vec4(exp2((" + a + ").w))" : "qvExpp1((" + a + ").w)";
    default:
        return "vec4(0.0)";
    }
}

// Infinity is built from its bit pattern because GLSL has no literal for it and leaves division by
// zero undefined. Both zeros compare equal to 0.0, so rcp(-0) is +inf too. For 2.5, qvExpp1 gives
// (4, 0.5, 5.657, 1).
const char kHelpers[] = "const float qvInf = uintBitsToFloat(0x7F800000u);\n"
                        "float qvRcp(float x) { return x == 0.0 ? qvInf : 1.0 / x; }\n"
                        "float qvRsq(float x) { float a = abs(x);"
                        " return a == 0.0 ? qvInf : 1.0 / sqrt(a); }\n"
                        "vec4 qvExpp1(float x) { float f = floor(x);"
                        " return vec4(exp2(f), x - f, exp2(x), 1.0); }\n";

// One instruction (or co-issued pair) into `o`: every value first, then the writes.
void instructionCode(std::string &o, const D3d9ShaderProgram &p,
                     const D3d9ShaderInstruction *group, int count)
{
    // The braces give each instruction its own scope, so the names qvV0 and qvV1 can be declared
    // again by the next one.
    o += "    {\n";
    uint8_t masks[2] = {};
    for (int i = 0; i < count; ++i)
    {
        const D3d9ShaderInstruction &in = group[i];
        if (in.opcode == D3DSIO_NOP)
            continue; // writes nothing (its mask stays empty)
        masks[i] = in.dest.mask;
        std::string value = valueText(p, in, &masks[i]);
        // The shift scales before the clamp below, and the order shows: 0.75 with a shift of 2
        // becomes 3.0 and then 1.0 when saturated, whereas clamping first would leave 3.0.
        if (in.dest.shift == 1)
            value = "(" + value + ") * 2.0";
        else if (in.dest.shift == 2)
            value = "(" + value + ") * 4.0";
        else if (in.dest.shift == -1)
            value = "(" + value + ") * 0.5";
        if (in.dest.modifier & D3DSPDM_SATURATE)
            value = "clamp(" + value + ", 0.0, 1.0)";
        else if (p.pixel)
            value = "clamp(" + value + ", -1.0, 1.0)";
        // floor is needed because ivec4() alone truncates towards zero: -1.5 must give -2 for mov,
        // not -1. mova adds 0.5 first, so 1.6 gives 2 and 2.5 gives 3.
        if (!p.pixel && in.dest.type == D3DSPR_ADDR)
            o += format("        ivec4 qvV%d = ivec4(floor(", i) + value +
                 (in.opcode == D3DSIO_MOVA ? " + 0.5));\n" : "));\n");
        else
            o += format("        vec4 qvV%d = ", i) + value + ";\n";
    }
    // Writes come after both values are computed, so a pair such as a colour write to r0.xyz and
    // an alpha instruction reading r0 still sees the old r0.
    for (int i = 0; i < count; ++i)
    {
        const std::string m = maskText(masks[i]);
        if (m.empty())
            continue;
        o += "        " + destText(group[i].dest) + "." + m + " = qvV" + std::to_string(i) + "." +
             m + ";\n";
    }
    o += "    }\n";
}

// Emits the body of main() in program order. Register locals and the qvTex samples must already be
// declared by the caller.
void codeOf(std::string &o, const D3d9ShaderProgram &p)
{
    const std::vector<D3d9ShaderInstruction> &code = p.code;
    for (size_t i = 0; i < code.size();)
    {
        const D3d9ShaderInstruction &in = code[i];
        if (in.opcode == D3DSIO_NOP)
        {
            ++i;
            continue;
        }
        // tex copies a sample fetched at the top of main(). The copy is made at the instruction's
        // place, so the t register holds zero until then.
        if (in.opcode == D3DSIO_TEX)
        {
            o += format("    t%d = qvTex%d;\n", in.dest.number, in.dest.number);
            ++i;
            continue;
        }
        // The co-issue flag sits on the second instruction of a pair, hence the look ahead; the
        // bound check covers the last instruction.
        const int count = i + 1 < code.size() && code[i + 1].coissue ? 2 : 1;
        instructionCode(o, p, &code[i], count);
        i += (size_t)count;
    }
}

// Both halves take the qualifier from the same key, since an output and the matching input must
// agree on flat for the program to link.
const char *interp(const FfpKey &k)
{
    return k.flat ? "flat " : "";
}

} // namespace

// Builds a vertex shader around the translated body. Registers are plain locals; the epilogue
// copies them to GL's outputs. The position shift is multiplied by w so that it survives the
// perspective divide: at a viewport width of 640 it is 0.984375/640, while a pixel spans 2/640, so
// it moves by about 0.492 of a pixel.
std::string GlVertexShaderSource(const D3d9ShaderProgram &p, const FfpKey &k,
                                 const uint8_t inputFix[kMaxVertexInputs])
{
    std::string o = "#version 330 core\n";
    o += "layout(std140) uniform VsConstants { vec4 c[256]; };\nuniform vec4 uViewport;\n";
    for (const D3d9ShaderDeclaration &d : p.declarations)
        o += format("layout(location = %d) in vec4 in%d;\n", d.number, d.number);
    o += format("%sout vec4 vDiffuse;\n%sout vec4 vSpecular;\nout float vFog;\n", interp(k),
                interp(k));
    // Only stages with a texture get a varying. The fragment half tests the same key, so names and
    // number agree on both sides.
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stages[i].textureKind)
            o += format("out vec4 vTex%d;\n", i);
    o += kHelpers;
    o += "void main()\n{\n";
    const D3d9ShaderLimits lim = D3d9ShaderLimitsOf(false, p.major);
    for (int i = 0; i < lim.temps; ++i)
        o += format("    vec4 r%d = vec4(0.0);\n", i);
    for (int i = 0; i < kMaxVertexInputs; ++i)
    {
        // Used only as a flag: non-null means the register is declared and an `in` variable exists
        // for it.
        const char *value = nullptr;
        for (const D3d9ShaderDeclaration &d : p.declarations)
            if (d.number == i)
                value = "";
        // The two fixes apply to inputs bound raw, as unnormalized integers. For DEC3N, 511
        // becomes 1.0, and -512, which would give -1.002, is raised to -1.0. Both fixes force w to
        // 1 in place of the element's own fourth field.
        if (!value)
            o += format("    vec4 v%d = vec4(0.0, 0.0, 0.0, 1.0);\n", i);
        else if (inputFix[i] == 1)
            o += format("    vec4 v%d = vec4(max(in%d.xyz / 511.0, -1.0), 1.0);\n", i, i);
        else if (inputFix[i] == 2)
            o += format("    vec4 v%d = vec4(in%d.xyz, 1.0);\n", i, i);
        else
            o += format("    vec4 v%d = in%d;\n", i, i);
    }
    o += "    ivec4 a0 = ivec4(0);\n"
         "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0);\n    vec4 oFog = vec4(1.0);\n"
         "    vec4 oPts = vec4(1.0);\n"
         "    vec4 oD0 = vec4(0.0, 0.0, 0.0, 1.0);\n    vec4 oD1 = vec4(0.0, 0.0, 0.0, 1.0);\n";
    for (int i = 0; i < 8; ++i)
        o += format("    vec4 oT%d = vec4(0.0, 0.0, 0.0, 1.0);\n", i);
    codeOf(o, p);
    // The same half-pixel shift as the fixed-function path (gl_ffp.cpp).
    o += "    gl_Position = oPos;\n"
         "    gl_Position.xy += vec2(0.984375 / uViewport.z, -0.984375 / uViewport.w) *"
         " gl_Position.w;\n"
         "    vDiffuse = clamp(oD0, 0.0, 1.0);\n    vSpecular = clamp(oD1, 0.0, 1.0);\n"
         "    vFog = oFog.x;\n";
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stages[i].textureKind)
            o += format("    vTex%d = oT%d;\n", i, i);
    o += "}\n";
    return o;
}

// Builds a fragment shader that samples its stages first, runs the translated body and passes r0
// on to the fixed-function fog and alpha code. The key must come from keyForPixelShader, which
// marks just the stages the shader samples.
std::string GlPixelShaderSource(const D3d9ShaderProgram &p, const FfpKey &k)
{
    std::string o = "#version 330 core\n";
    o += format("%sin vec4 vDiffuse;\n%sin vec4 vSpecular;\nin float vFog;\n", interp(k),
                interp(k));
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stages[i].textureKind)
            o += format("in vec4 vTex%d;\nuniform %s uTex%d;\n", i,
                        k.stages[i].textureKind == 2 ? "samplerCube" : "sampler2D", i);
    o += "uniform vec4 pc[8];\nuniform float uAlphaRef;\nuniform vec4 uFogColor;\n"
         "uniform vec4 uFog;\nout vec4 oColor;\n";
    o += "void main()\n{\n    vec4 v0 = vDiffuse;\n    vec4 v1 = vSpecular;\n";
    const D3d9ShaderLimits lim = D3d9ShaderLimitsOf(true, p.major);
    for (int i = 0; i < lim.temps; ++i)
        o += format("    vec4 r%d = vec4(0.0);\n", i);
    for (int i = 0; i < lim.textures; ++i)
    {
        o += format("    vec4 t%d = vec4(0.0);\n", i);
        const FfpStageKey &s = k.stages[i];
        // A stage the key leaves empty has no sampler or varying to refer to, so its sample is a
        // constant.
        if (i >= k.stageCount || !s.textureKind)
            o += format("    vec4 qvTex%d = vec4(0.0, 0.0, 0.0, 1.0);\n", i);
        else if (s.textureKind == 2)
            o += format("    vec4 qvTex%d = texture(uTex%d, vTex%d.xyz);\n", i, i, i);
        else if (s.projected && s.transformCount >= 2)
            o += format("    vec4 qvTex%d = texture(uTex%d, vTex%d.xy / vTex%d[%d]);\n", i, i, i,
                        i, s.transformCount - 1);
        else
            o += format("    vec4 qvTex%d = texture(uTex%d, vTex%d.xy);\n", i, i, i);
    }
    codeOf(o, p);
    // r0 may hold values down to -1, so it is brought into colour range before fog. The shared fog
    // and alpha text is spliced in here and relies on the variable name `cur`.
    o += "    vec4 cur = clamp(r0, 0.0, 1.0);\n";
    o += FfpFragmentFogAndAlpha(k);
    o += "    oColor = cur;\n}\n";
    return o;
}

// ---- Programs of a draw -------------------------------------------------------------
namespace
{

// The key of the fixed-function half that stays, with what the shader
// replaces cleared so that unrelated state does not make new programs.
void keyForVertexShader(const IDirect3DDevice9 *device, FfpKey *k)
{
    // Starts from zero and copies back only what still matters, so lighting or material state that
    // the vertex shader ignores cannot multiply programs.
    FfpKey v;
    memset(&v, 0, sizeof v);
    v.flat = k->flat;
    v.alphaTest = k->alphaTest;
    v.specularEnable = k->specularEnable;
    v.stageCount = k->stageCount;
    memcpy(v.stages, k->stages, sizeof v.stages);
    // The shader writes its oT registers directly, so the coordinate source and generation mode
    // have no effect. The texture kind, projection and transform count stay because the fragment
    // half reads them.
    for (FfpStageKey &s : v.stages)
        s.texCoordIndex = s.texGen = 0;
    const DWORD *rs = device->state.renderStates;
    if (rs[D3DRS_FOGENABLE])
    {
        // Without table fog the factor arrives ready-made in vFog, and the vertex fog mode is
        // replaced by one fixed value. With fog disabled the fields stay 0.
        v.fogMode = k->fogTable ? k->fogMode : D3DFOG_LINEAR; // the shader's oFog
        v.fogTable = k->fogTable;
        v.fogFromW = k->fogFromW;
    }
    *k = v;
}

// Rebuilds the stage list from the tex instructions instead of the fixed-function stage
// operations, which a pixel shader replaces. Coordinate settings are still taken from the stage
// states, as the vertex half may need them.
void keyForPixelShader(const IDirect3DDevice9 *device, const D3d9ShaderProgram &p, FfpKey *k)
{
    const D3d9DeviceState &st = device->state;
    bool sampled[4] = {};
    for (const D3d9ShaderInstruction &in : p.code)
        if (in.opcode == D3DSIO_TEX && in.dest.number < 4)
            sampled[in.dest.number] = true;
    memset(k->stages, 0, sizeof k->stages);
    k->stageCount = 0;
    k->specularEnable = 0;
    bool texGen = false;
    for (int i = 0; i < 4; ++i)
    {
        if (!sampled[i])
            continue;
        FfpStageKey &s = k->stages[i];
        FfpStageCoordinates(st.stageStates[i], &s);
        const IDirect3DBaseTexture9 *t = st.textures[i];
        // With no texture bound the stage counts as 2D, so the shader still gets a sampler and a
        // varying.
        s.textureKind = t && t->kind == D3d9Kind::CubeTexture ? 2 : 1;
        // Ends up one past the highest sampled stage: with t0 and t2 sampled it is 3, and stage 1
        // stays zeroed with no texture.
        k->stageCount = (uint8_t)(i + 1);
        texGen = texGen || s.texGen;
    }
    // Generated coordinates depend on these two states even when nothing else in the key asked for
    // them. Vertices that are already transformed skip this.
    if (texGen && !k->preTransformed)
    {
        k->normalizeNormals = st.renderStates[D3DRS_NORMALIZENORMALS] ? 1 : 0;
        k->localViewer = st.renderStates[D3DRS_LOCALVIEWER] ? 1 : 0;
    }
}

// Matches each declared input to a vertex element by usage and usage index; the first match wins.
// Appends to `bindings` and sets `fix` only for inputs it finds, so the caller must pass `fix`
// zeroed.
void vertexBindings(const D3d9ShaderProgram &p, const std::vector<GlVertexInput> &inputs,
                    uint8_t fix[kMaxVertexInputs], std::vector<GlAttribBinding> *bindings)
{
    for (const D3d9ShaderDeclaration &d : p.declarations)
    {
        const GlVertexInput *found = nullptr;
        for (const GlVertexInput &in : inputs)
            if (in.usage == d.usage && in.usageIndex == d.usageIndex)
            {
                found = &in;
                break;
            }
        if (!found)
        {
            // The current attribute value is what GL feeds the shader while no array is enabled at
            // that location.
            glVertexAttrib4f((GLuint)d.number, 0.0f, 0.0f, 0.0f, 1.0f);
            continue;
        }
        const bool raw = found->type == D3DDECLTYPE_DEC3N || found->type == D3DDECLTYPE_UDEC3;
        fix[d.number] = raw ? (found->type == D3DDECLTYPE_DEC3N ? 1 : 2) : 0;
        bindings->push_back({d.number, *found, raw});
    }
}

// Adds the shader-specific lookups to the generic link. On failure the program is 0 and the result
// is returned as it is.
GlShaderProgram link(const std::string &vs, const std::string &fs)
{
    GlShaderProgram sp;
    sp.ffp = FfpLink(vs, fs);
    const GLuint g = sp.ffp.program;
    if (!g)
        return sp;
    // Programs without the block report GL_INVALID_INDEX. The others are pointed at binding 0,
    // where GlShaderSetUniforms attaches the buffer.
    const GLuint block = glGetUniformBlockIndex(g, "VsConstants");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(g, block, 0);
    // Is -1 when the program has no active `pc`, and GlShaderSetUniforms then skips the upload.
    sp.psConstants = glGetUniformLocation(g, "pc");
    return sp;
}

} // namespace

// Picks or builds the program for the bound shaders. It rewrites `key` to the reduced form and
// appends to `bindings`, so the caller should go on with those values. Null means a bound shader
// has no record or the program did not link. The pointer leads into the cache and holds until a
// shader of that program or the device is destroyed.
const GlShaderProgram *GlShaderProgramFor(GlDevice *dev, const IDirect3DDevice9 *device,
                                          const std::vector<GlVertexInput> &inputs, FfpKey *key,
                                          std::vector<GlAttribBinding> *bindings)
{
    GlShaderCache *cache = cacheOf(dev);
    const GlShaderRec *vs = recOf(device->state.vertexShader);
    const GlShaderRec *ps = recOf(device->state.pixelShader);
    if ((device->state.vertexShader && !vs) || (device->state.pixelShader && !ps))
        return nullptr;
    ProgramKey pk;
    memset(&pk, 0, sizeof pk);
    // The pixel shader's reduction has to come first. It refills the stages and tests
    // preTransformed, while the vertex shader's reduction clears both the generation settings and
    // preTransformed; in reverse order they would creep back into the key.
    if (ps)
        keyForPixelShader(device, ps->program, key);
    if (vs)
    {
        keyForVertexShader(device, key);
        vertexBindings(vs->program, inputs, pk.inputFix, bindings);
    }
    pk.vs = vs ? vs->id : 0;
    pk.ps = ps ? ps->id : 0;
    // Taken after both reductions, so draws that differ only in ignored state share an entry.
    pk.ffp = *key;
    auto it = cache->programs.find(pk);
    if (it == cache->programs.end())
    {
        const std::string vsText =
            vs ? GlVertexShaderSource(vs->program, *key, pk.inputFix) : FfpVertexSource(*key);
        const std::string fsText =
            ps ? GlPixelShaderSource(ps->program, *key) : FfpFragmentSource(*key);
        it = cache->programs.emplace(pk, link(vsText, fsText)).first; // failures are kept too
    }
    return it->second.ffp.program ? &it->second : nullptr;
}

// Uploads the constants of whichever halves are programmed. The program must be in use, because
// glUniform4fv writes to the current one.
void GlShaderSetUniforms(GlDevice *dev, const IDirect3DDevice9 *device,
                         const GlShaderProgram &program)
{
    GlShaderCache *cache = cacheOf(dev);
    const D3d9DeviceState &st = device->state;
    if (st.vertexShader)
    {
        const size_t bytes = sizeof cache->uploaded;
        // Storage is allocated once, without data; clearing uploadedValid makes the next test fill
        // it whatever the old copy holds.
        if (!cache->constantBuffer)
        {
            glGenBuffers(1, &cache->constantBuffer);
            glBindBuffer(GL_UNIFORM_BUFFER, cache->constantBuffer);
            glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)bytes, nullptr, GL_DYNAMIC_DRAW);
            cache->uploadedValid = false;
        }
        // One buffer serves all vertex shaders, so switching programs costs no upload while the
        // constants stay the same. In std140 a vec4 array has a 16-byte stride, which matches the
        // float[4] rows and allows a direct copy.
        if (!cache->uploadedValid || memcmp(cache->uploaded, st.vsConstants, bytes) != 0)
        {
            glBindBuffer(GL_UNIFORM_BUFFER, cache->constantBuffer);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, (GLsizeiptr)bytes, st.vsConstants);
            memcpy(cache->uploaded, st.vsConstants, bytes);
            cache->uploadedValid = true;
        }
        // Nothing else uses binding 0, so it stays bound once set.
        if (!cache->constantBufferBound)
        {
            glBindBufferBase(GL_UNIFORM_BUFFER, 0, cache->constantBuffer);
            cache->constantBufferBound = true;
        }
    }
    // Pixel constants are ordinary uniforms, so what was last sent is tracked per program, not per
    // device. The count is 8 registers of 4 floats, 32 in all.
    if (st.pixelShader && program.psConstants >= 0 &&
        GlUniformChanged(program.psSent, &st.psConstants[0][0], 8 * 4))
        glUniform4fv(program.psConstants, 8, &st.psConstants[0][0]);
}

} // namespace d3d9gl
