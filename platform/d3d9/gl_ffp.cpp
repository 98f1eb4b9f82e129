// The fixed-function pipeline of the OpenGL backend: a compact key of the
// state a draw depends on, the GLSL generated for a key, and its uniforms.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/gl_internal.h"

namespace d3d9gl
{

// Hashes the raw bytes of the key with a running xor and multiply, so two keys that FfpKeyEq calls
// equal also hash alike. That relies on padding bytes being equal too, which FfpBuildKey arranges
// by clearing the whole struct before it fills in fields. Code that makes keys another way must do
// the same, or equal states will miss each other in a hashed container.
size_t FfpKeyHash::operator()(const FfpKey &k) const
{
    const auto *p = reinterpret_cast<const uint8_t *>(&k);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof k; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    // On a 32-bit target this keeps the low half of the 64-bit value. Lost bits can add collisions
    // but not wrong matches, since FfpKeyEq still compares the full key.
    return (size_t)h;
}

// Compares bytes, padding included, in step with FfpKeyHash. A pointer or a float added to the key
// would be compared by representation, so 0.0f and -0.0f would count as different.
bool FfpKeyEq::operator()(const FfpKey &a, const FfpKey &b) const
{
    return memcmp(&a, &b, sizeof a) == 0;
}

namespace
{

// Gives the number of components a vertex element supplies, which the vertex shader uses to fill
// in the missing ones. The result is never 0, so the key can use 0 for an absent element. Types
// not listed, D3DCOLOR among them, count as four.
uint8_t componentsOf(BYTE type)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
        return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2:
        return 2;
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
        return 3;
    default:
        return 4;
    }
}

bool isThreeArg(uint8_t op)
{
    return op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP;
}

// These two operations weight by the stage's own texture alpha, so they sample the texture even
// when neither argument names it.
bool blendsTextureAlpha(uint8_t op)
{
    return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM;
}

// Whether the colour (or alpha) operation of a stage reads argument `what`.
bool opUses(uint8_t op, const uint8_t args[3], int what)
{
    // An operation of 0 is a stage state that was not set, and is treated like DISABLE here and in
    // the other stage loops.
    if (op == D3DTOP_DISABLE || op == 0)
        return false;
    // The mask strips the complement and alpha-replicate flags, so a complemented texture argument
    // still counts as a read of the texture.
    auto uses = [&](uint8_t arg) { return (int)(arg & D3DTA_SELECTMASK) == what; };
    // The select operations read one argument: what the other one holds
    // (often the default TEXTURE) does not count.
    if (op == D3DTOP_SELECTARG1)
        return uses(args[1]);
    if (op == D3DTOP_SELECTARG2)
        return uses(args[2]);
    // Argument 0 counts for MULTIPLYADD and LERP alone. Its stored value may name the texture
    // under other operations, and counting it there would add a sampler that the generated code
    // has no use for.
    return uses(args[1]) || uses(args[2]) || (isThreeArg(op) && uses(args[0])) ||
           (what == D3DTA_TEXTURE && blendsTextureAlpha(op));
}

// Decides whether a bound texture needs a sampler. Colour and alpha are checked apart because
// either one alone can read the texture.
bool stageSamples(const FfpStageKey &s)
{
    return opUses(s.colorOp, s.colorArg, D3DTA_TEXTURE) ||
           opUses(s.alphaOp, s.alphaArg, D3DTA_TEXTURE);
}

} // namespace

// Splits the packed coordinate states into key fields. A TEXCOORDINDEX of 0x00020001 gives
// generation mode 2 (camera space position) and coordinate set 1. Transform flags of 0x103 give a
// count of 3 with projection on.
void FfpStageCoordinates(const DWORD *ss, FfpStageKey *s)
{
    const DWORD tci = ss[D3DTSS_TEXCOORDINDEX];
    s->texCoordIndex = (uint8_t)(tci & 7);
    s->texGen = (uint8_t)((tci >> 16) & 0xF);
    const DWORD ttf = ss[D3DTSS_TEXTURETRANSFORMFLAGS];
    // Counts above 4 are stored as 0, meaning no transform. The fragment generator indexes a vec4
    // with the count minus one, so the count has to stay within 4.
    s->transformCount = (uint8_t)((ttf & 0xFF) <= 4 ? (ttf & 0xFF) : 0);
    s->projected = (ttf & D3DTTFF_PROJECTED) ? 1 : 0;
}

namespace
{
// The operations the fragment generator builds exactly; the others it would
// draw as their first argument, so they are refused here.
bool GeneratedOp(DWORD op)
{
    // The range test also turns away 0, so callers that accept an unset operation check for it
    // first.
    return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP && op != D3DTOP_PREMODULATE &&
           op != D3DTOP_MODULATEINVALPHA_ADDCOLOR && op != D3DTOP_MODULATEINVCOLOR_ADDALPHA &&
           op != D3DTOP_BUMPENVMAP && op != D3DTOP_BUMPENVMAPLUMINANCE;
}

bool GeneratedArg(DWORD arg)
{
    // Accepts sources from DIFFUSE up to TEMP with the complement and alpha-replicate flags, and
    // refuses other bits. For example 0x22, the texture with its alpha replicated, passes, while
    // source 6 does not because argExpr has no case for it. Accepted values also fit the 8 bits
    // the key keeps.
    return (arg & D3DTA_SELECTMASK) <= D3DTA_TEMP &&
           (arg & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0;
}

// The arguments an operation reads: arg1 always, arg2 unless it selects arg1,
// arg0 for the three-argument operations.
bool ArgsGenerated(DWORD op, const DWORD *ss, DWORD arg0, DWORD arg1, DWORD arg2)
{
    if (op == D3DTOP_DISABLE)
        return true;
    if (op != D3DTOP_SELECTARG2 && !GeneratedArg(ss[arg1]))
        return false;
    if (op != D3DTOP_SELECTARG1 && !GeneratedArg(ss[arg2]))
        return false;
    return !(op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP) || GeneratedArg(ss[arg0]);
}
} // namespace

// Checks the same run of stages that FfpBuildKey would put in a key, and returns the first problem
// as the matching error code. Within a stage the order is colour operation, colour arguments,
// alpha operation, alpha arguments. The pass count is written on success alone, so a caller must
// not read it after a failure.
HRESULT FfpValidateStages(const IDirect3DDevice9 *device, DWORD *passes)
{
    const D3d9DeviceState &st = device->state;
    for (UINT i = 0; i < (UINT)kMaxFfpStages; ++i)
    {
        const DWORD *ss = st.stageStates[i];
        const DWORD colourOp = ss[D3DTSS_COLOROP], alphaOp = ss[D3DTSS_ALPHAOP];
        // The first disabled colour stage ends the cascade, whatever later stages hold.
        // FfpBuildKey stops on the same condition, and the two must stay in step or a draw could
        // use a stage that was not checked.
        if (colourOp == D3DTOP_DISABLE || colourOp == 0)
            break;
        if (!GeneratedOp(colourOp))
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        if (!ArgsGenerated(colourOp, ss, D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2))
            return D3DERR_UNSUPPORTEDCOLORARG;
        // An unset alpha operation is accepted because the fragment generator then carries the
        // current alpha through.
        if (alphaOp != 0 && !GeneratedOp(alphaOp))
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        if (alphaOp != 0 &&
            !ArgsGenerated(alphaOp, ss, D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2))
            return D3DERR_UNSUPPORTEDALPHAARG;
    }
    *passes = 1;
    return D3D_OK;
}

// Reduces the device state and the vertex layout to what changes the generated source. Values such
// as matrices, colours and the alpha reference stay out and travel as uniforms, so changing them
// does not call for a new program. State that has no effect on the draw is left at 0, which lets
// draws that differ in it alone share a key.
FfpKey FfpBuildKey(const IDirect3DDevice9 *device, const std::vector<GlVertexInput> &inputs)
{
    FfpKey k;
    // Clears padding as well as fields, since the key is hashed and compared as raw bytes.
    memset(&k, 0, sizeof k);
    const D3d9DeviceState &st = device->state;
    const DWORD *rs = st.renderStates;
    for (const GlVertexInput &in : inputs)
    {
        if (in.usage == D3DDECLUSAGE_POSITIONT && in.usageIndex == 0)
            k.preTransformed = 1;
        else if (in.usage == D3DDECLUSAGE_NORMAL && in.usageIndex == 0)
        {
            // Packed 10:10:10 normals get a flag because the shader has to scale them itself,
            // unlike float normals.
            k.hasNormal = 1;
            k.normalDec3n = in.type == D3DDECLTYPE_DEC3N ? 1 : 0;
        }
        else if (in.usage == D3DDECLUSAGE_COLOR && in.usageIndex == 0)
            k.hasColor0 = componentsOf(in.type); // non-zero when present
        else if (in.usage == D3DDECLUSAGE_COLOR && in.usageIndex == 1)
            k.hasColor1 = componentsOf(in.type);
        else if (in.usage == D3DDECLUSAGE_TEXCOORD && in.usageIndex < 8)
            k.texSetSize[in.usageIndex] = componentsOf(in.type);
    }
    // Vertices that arrive already transformed are not lit, whatever the lighting state says.
    k.lighting = !k.preTransformed && rs[D3DRS_LIGHTING] ? 1 : 0;
    if (k.lighting)
    {
        // Records the types of the enabled lights in slot order, packed without gaps. With slots 0
        // and 3 enabled, they become shader lights 0 and 1. FfpSetUniforms walks the slots the
        // same way to pair values with these entries, so a change to the order or the filter here
        // must be made there too.
        for (const D3d9LightSlot &slot : device->lights)
        {
            if (!slot.enabled || k.lightCount >= kMaxFfpLights)
                continue;
            const D3DLIGHTTYPE t = slot.light.Type;
            if (t != D3DLIGHT_POINT && t != D3DLIGHT_SPOT && t != D3DLIGHT_DIRECTIONAL)
                continue;
            k.lightType[k.lightCount++] = (uint8_t)t;
        }
        k.colorVertex = rs[D3DRS_COLORVERTEX] ? 1 : 0;
        // A material source falls back to the material when vertex colours are off or the vertex
        // has no such colour. Resolving it here means the shader generator need not check for a
        // missing attribute.
        auto source = [&](DWORD s) -> uint8_t
        {
            if (!k.colorVertex)
                return D3DMCS_MATERIAL;
            if (s == D3DMCS_COLOR1 && k.hasColor0)
                return D3DMCS_COLOR1;
            if (s == D3DMCS_COLOR2 && k.hasColor1)
                return D3DMCS_COLOR2;
            return D3DMCS_MATERIAL;
        };
        k.diffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
        k.ambientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
        k.emissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    }
    k.specularEnable = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    if (rs[D3DRS_FOGENABLE])
    {
        // Table fog, computed per pixel, is taken before vertex fog when both modes are set. The
        // vertex mode is then not looked at.
        const DWORD table = rs[D3DRS_FOGTABLEMODE], vertex = rs[D3DRS_FOGVERTEXMODE];
        if (table >= D3DFOG_EXP && table <= D3DFOG_LINEAR)
        {
            k.fogMode = (uint8_t)table;
            k.fogTable = 1;
            // Eye-depth fog wherever the projection leaves depth in w.
            const float p34 = st.transforms[D3DTS_PROJECTION]._34;
            k.fogFromW = k.preTransformed || std::fabs(p34 - 1.0f) < 1e-6f ? 1 : 0;
        }
        else if (k.preTransformed)
        {
            k.fogMode = 0xFF; // the fog factor comes with the vertex, in specular alpha
        }
        else if (vertex >= D3DFOG_EXP && vertex <= D3DFOG_LINEAR)
        {
            k.fogMode = (uint8_t)vertex;
            k.fogRange = rs[D3DRS_RANGEFOGENABLE] ? 1 : 0;
        }
    }
    k.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? 1 : 0;
    // Keeps values from NEVER to GREATEREQUAL, since ALWAYS lets each pixel through and needs no
    // code. A stored 0 means no alpha test.
    if (rs[D3DRS_ALPHATESTENABLE] && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS &&
        rs[D3DRS_ALPHAFUNC] >= D3DCMP_NEVER && rs[D3DRS_ALPHAFUNC] <= D3DCMP_ALWAYS)
        k.alphaTest = (uint8_t)rs[D3DRS_ALPHAFUNC];
    for (UINT i = 0; i < (UINT)kMaxFfpStages; ++i)
    {
        const DWORD *ss = st.stageStates[i];
        if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE || ss[D3DTSS_COLOROP] == 0)
            break;
        // Stages past the first disabled one are left zeroed, so leftover state in them does not
        // split otherwise equal keys.
        FfpStageKey &s = k.stages[i];
        s.colorOp = (uint8_t)ss[D3DTSS_COLOROP];
        s.colorArg[0] = (uint8_t)ss[D3DTSS_COLORARG0];
        s.colorArg[1] = (uint8_t)ss[D3DTSS_COLORARG1];
        s.colorArg[2] = (uint8_t)ss[D3DTSS_COLORARG2];
        s.alphaOp = (uint8_t)ss[D3DTSS_ALPHAOP];
        s.alphaArg[0] = (uint8_t)ss[D3DTSS_ALPHAARG0];
        s.alphaArg[1] = (uint8_t)ss[D3DTSS_ALPHAARG1];
        s.alphaArg[2] = (uint8_t)ss[D3DTSS_ALPHAARG2];
        s.resultTemp = ss[D3DTSS_RESULTARG] == D3DTA_TEMP ? 1 : 0;
        FfpStageCoordinates(ss, &s);
        // Stages beyond the sampler count have no texture slot to read and are handled as
        // untextured.
        const IDirect3DBaseTexture9 *t = i < D3D9_MAX_SAMPLERS ? st.textures[i] : nullptr;
        // A bound texture that neither operation reads leaves textureKind at 0, and the generators
        // then emit no sampler, coordinate or varying for it. Kind 2 is a cube map, which is
        // sampled by direction, and kind 1 uses two coordinates.
        if (t && stageSamples(s))
        {
            s.textureKind = t->kind == D3d9Kind::CubeTexture ? 2 : 1;
        }
        else if (!t)
        {
            // A stage without a texture passes the current value on, as on the
            // platform, where untextured drawing with the default stages shows
            // the vertex colour.
            if (opUses(s.colorOp, s.colorArg, D3DTA_TEXTURE))
            {
                s.colorOp = D3DTOP_SELECTARG1;
                s.colorArg[1] = D3DTA_CURRENT;
            }
            if (opUses(s.alphaOp, s.alphaArg, D3DTA_TEXTURE))
            {
                s.alphaOp = D3DTOP_SELECTARG1;
                s.alphaArg[1] = D3DTA_CURRENT;
            }
        }
        k.stageCount = (uint8_t)(i + 1);
    }
    // Generated coordinates use the normal and the viewer as lighting does,
    // whether lighting is on or not.
    bool texGen = false;
    for (int i = 0; i < k.stageCount; ++i)
        texGen = texGen || (k.stages[i].textureKind && k.stages[i].texGen);
    // These two flags are recorded just for draws whose shader can use the normal or the viewer,
    // to avoid needless key variants.
    if (k.lighting || (texGen && !k.preTransformed))
    {
        k.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] ? 1 : 0;
        k.localViewer = rs[D3DRS_LOCALVIEWER] ? 1 : 0;
    }
    return k;
}

// ---- GLSL ----------------------------------------------------------------------
namespace
{

// Collects shader text piece by piece. The generators append to one of these and return its
// string.
struct Src
{
    std::string s;
    void add(const char *text) { s += text; }
    template <typename... A> void addf(const char *fmt, A... args)
    {
        // Each formatted piece has to stay below 512 characters, because snprintf cuts longer text
        // without an error and the shader would then be broken. Long fixed text can go through
        // add, which has no limit.
        char line[512];
        snprintf(line, sizeof line, fmt, args...);
        s += line;
    }
};

// Both generators put this prefix on the diffuse and specular varyings, so that the vertex outputs
// and fragment inputs are declared alike. The fog and texture varyings do not take it and keep
// interpolating under flat shading.
const char *interp(const FfpKey &k)
{
    return k.flat ? "flat " : "";
}

// Declares a local holding one material colour, taken from a vertex colour or from the given
// uniform. The names diffuseIn and specularIn are locals that FfpVertexSource declares at the top
// of main.
void materialTerm(Src &o, const char *name, uint8_t source, const char *uniform)
{
    if (source == D3DMCS_COLOR1)
        o.addf("    vec4 %s = diffuseIn;\n", name);
    else if (source == D3DMCS_COLOR2)
        o.addf("    vec4 %s = specularIn;\n", name);
    else
        o.addf("    vec4 %s = %s;\n", name, uniform);
}

// Emits the lighting sum in eye space. It reads viewPos and normal and overwrites diffuseOut and
// specularOut, so it has to follow the code that sets the first two and precede the clamped writes
// to the varyings. Without a normal in the vertex, normal is zero and the diffuse sum adds
// nothing, which leaves the emissive and ambient terms.
void lightingCode(Src &o, const FfpKey &k)
{
    materialTerm(o, "mDiffuse", k.diffuseSource, "uMatDiffuse");
    materialTerm(o, "mAmbient", k.ambientSource, "uMatAmbient");
    materialTerm(o, "mEmissive", k.emissiveSource, "uMatEmissive");
    o.add("    vec3 ambientSum = uGlobalAmbient.rgb;\n    vec3 diffuseSum = vec3(0.0);\n");
    for (int i = 0; i < k.lightCount; ++i)
    {
        // Each light gets its own GLSL block, so the local names can repeat from light to light.
        o.add("    {\n        vec3 L; float att = 1.0; float spot = 1.0;\n");
        if (k.lightType[i] == D3DLIGHT_DIRECTIONAL)
        {
            // The uniform holds the direction in which the light travels, while L points from the
            // surface to the light, hence the sign.
            o.addf("        L = -uLightDir[%d].xyz;\n", i);
        }
        else
        {
            o.addf("        vec3 toLight = uLightPos[%d].xyz - viewPos;\n", i);
            o.add("        float dist = length(toLight);\n");
            // A vertex exactly at the light has no direction to it, so a fixed unit vector stands
            // in and avoids a division by zero.
            o.add("        L = dist > 0.0 ? toLight / dist : vec3(0.0, 0.0, 1.0);\n");
            o.addf("        vec4 a = uLightAtt[%d];\n", i);
            // The attenuation vector holds the constant, linear and quadratic factors and, in w,
            // the range. With factors 1, 0 and 0.25, a distance of 2 gives a divisor of 2 and an
            // attenuation of 0.5. Beyond the range the light gives nothing.
            o.add("        float den = a.x + a.y * dist + a.z * dist * dist;\n");
            o.add("        att = dist > a.w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n");
            if (k.lightType[i] == D3DLIGHT_SPOT)
            {
                o.addf("        vec4 sp = uLightSpot[%d];\n", i);
                o.addf("        float rho = dot(-L, uLightDir[%d].xyz);\n", i);
                // sp holds the cosines of the half inner and half outer cone angles and the
                // falloff. A larger cosine is nearer the axis, so rho above sp.x is full light and
                // rho at or below sp.y is none. Halfway between the two cosines, a falloff of 1
                // gives 0.5 and a falloff of 2 gives 0.25.
                o.add("        if (rho > sp.x) spot = 1.0;\n"
                      "        else if (rho <= sp.y) spot = 0.0;\n"
                      "        else spot = pow((rho - sp.y) / max(sp.x - sp.y, 1e-6), sp.z);\n");
            }
        }
        o.addf("        ambientSum += uLightAmbient[%d].rgb * att * spot;\n", i);
        o.addf("        diffuseSum += uLightDiffuse[%d].rgb * (att * spot * max(dot(normal, L), "
               "0.0));\n",
               i);
        o.add("    }\n");
    }
    // The output alpha comes from the diffuse material source alone; lights do not change it.
    o.add("    diffuseOut = vec4(clamp(mEmissive.rgb + mAmbient.rgb * ambientSum +"
          " mDiffuse.rgb * diffuseSum, 0.0, 1.0), clamp(mDiffuse.a, 0.0, 1.0));\n"
          "    specularOut = vec4(0.0);\n");
}

// Emits the declaration of fogF, where 1 means no fog and 0 means full fog. The caller clamps it.
// The depth argument is the name of a GLSL variable already in scope. uFog holds start, end,
// density and 1 / (end - start), in that order.
void fogFactor(Src &o, uint8_t mode, const char *depth)
{
    switch (mode)
    {
    case D3DFOG_LINEAR:
        // With start 10 and end 50, a depth of 20 gives (50 - 20) / 40 = 0.75. When start equals
        // end the scale is sent as 0, and the step form gives a hard edge instead: clear up to the
        // end distance, full fog past it.
        o.addf("    float fogF = uFog.w == 0.0 ? step(%s, uFog.y) : (uFog.y - %s) * uFog.w;\n",
               depth, depth);
        break;
    case D3DFOG_EXP:
        o.addf("    float fogF = exp(-uFog.z * %s);\n", depth);
        break;
    default:
        o.addf("    float fogF = exp(-(uFog.z * %s) * (uFog.z * %s));\n", depth, depth);
        break;
    }
}

// Emits the coordinate of one textured stage, either generated from the eye-space normal, position
// or reflection or read from a vertex set, then transforms it if asked. The generated modes read
// normal and viewPos, so this code comes after both are final.
void texCoordCode(Src &o, const FfpKey &k, int i)
{
    const FfpStageKey &s = k.stages[i];
    switch (s.texGen)
    {
    case D3DTSS_TCI_CAMERASPACENORMAL >> 16:
        o.addf("    vec4 tc%d = vec4(normal, 1.0);\n", i);
        break;
    case D3DTSS_TCI_CAMERASPACEPOSITION >> 16:
        o.addf("    vec4 tc%d = vec4(viewPos, 1.0);\n", i);
        break;
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16:
        // A local viewer reflects the direction from the eye to the vertex. Otherwise a constant
        // view direction along +z serves for all vertices, and the reflection depends on the
        // normal alone.
        if (k.localViewer)
            o.addf("    vec4 tc%d = vec4(reflect(length(viewPos) > 0.0 ? normalize(viewPos) :"
                   " vec3(0.0, 0.0, 1.0), normal), 1.0);\n",
                   i);
        else
            o.addf("    vec4 tc%d = vec4(reflect(vec3(0.0, 0.0, 1.0), normal), 1.0);\n", i);
        break;
    default:
    {
        const int set = s.texCoordIndex;
        // A set with fewer than four components gets a 1 straight after its last one. That lets
        // the next row of the texture matrix act as a translation: for a two-component set (u, v,
        // 1, 0), the third row shifts u and v.
        switch (k.texSetSize[set])
        {
        case 0:
            o.addf("    vec4 tc%d = vec4(0.0, 0.0, 1.0, 0.0);\n", i);
            break;
        case 1:
            o.addf("    vec4 tc%d = vec4(aTex%d.x, 1.0, 0.0, 0.0);\n", i, set);
            break;
        case 2:
            o.addf("    vec4 tc%d = vec4(aTex%d.xy, 1.0, 0.0);\n", i, set);
            break;
        case 3:
            o.addf("    vec4 tc%d = vec4(aTex%d.xyz, 1.0);\n", i, set);
            break;
        default:
            o.addf("    vec4 tc%d = aTex%d;\n", i, set);
            break;
        }
    }
    }
    if (s.transformCount)
        o.addf("    tc%d = uTexMat[%d] * tc%d;\n", i, i, i);
    o.addf("    vTex%d = tc%d;\n", i, i);
}

// A colour of three components has w = 1 on the platform; the packed 10:10:10
// types are bound with four, so their 2-bit w field must not show.
std::string colorInput(uint8_t components, const char *attribute, const char *absent)
{
    if (!components)
        return absent;
    if (components == 3)
        return std::string("vec4(") + attribute + ".xyz, 1.0)";
    return attribute;
}

// Tells whether the shader should compute an eye-space normal. It answers yes for any coordinate
// generation on a textured stage, including the position mode, which does not read the normal.
bool needsNormal(const FfpKey &k)
{
    if (k.lighting)
        return true;
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stages[i].textureKind && k.stages[i].texGen != 0)
            return true;
    return false;
}

} // namespace

// The platform samples pixel (x, y) at integer coordinates, GL at x + 0.5, so
// positions move by 63/128 of a pixel right and down (0.984375 / size in
// clip units). The 1/128 short of a half keeps centres that fall exactly on
// an edge on the side the platform's top-left rule puts them: GL breaks such
// ties the other way vertically once row 0 is the top.
std::string FfpVertexSource(const FfpKey &k)
{
    Src o;
    o.add("#version 330 core\n");
    o.addf("layout(location = %d) in vec4 aPos;\n", kAttribPosition);
    if (k.hasNormal)
        o.addf("layout(location = %d) in vec3 aNormal;\n", kAttribNormal);
    if (k.hasColor0)
        o.addf("layout(location = %d) in vec4 aColor0;\n", kAttribColor0);
    if (k.hasColor1)
        o.addf("layout(location = %d) in vec4 aColor1;\n", kAttribColor1);
    for (int i = 0; i < 8; ++i)
        if (k.texSetSize[i])
            o.addf("layout(location = %d) in vec4 aTex%d;\n", kAttribTex0 + i, i);
    o.add("uniform mat4 uWorldView;\nuniform mat4 uProj;\nuniform mat3 uNormalMat;\n"
          "uniform vec4 uViewport;\nuniform vec2 uDepthRange;\nuniform mat4 uTexMat[8];\n"
          "uniform vec4 uFog;\n");
    if (k.lighting)
    {
        o.add("uniform vec4 uMatDiffuse, uMatAmbient, uMatEmissive, uGlobalAmbient;\n");
        if (k.lightCount)
            o.addf("uniform vec4 uLightDiffuse[%d], uLightAmbient[%d], uLightPos[%d],"
                   " uLightDir[%d], uLightAtt[%d], uLightSpot[%d];\n",
                   k.lightCount, k.lightCount, k.lightCount, k.lightCount, k.lightCount,
                   k.lightCount);
    }
    o.addf("%sout vec4 vDiffuse;\n%sout vec4 vSpecular;\nout float vFog;\n", interp(k), interp(k));
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stages[i].textureKind)
            o.addf("out vec4 vTex%d;\n", i);
    o.add("void main()\n{\n");
    o.addf("    vec4 diffuseIn = %s;\n", colorInput(k.hasColor0, "aColor0", "vec4(1.0)").c_str());
    o.addf("    vec4 specularIn = %s;\n", colorInput(k.hasColor1, "aColor1", "vec4(0.0)").c_str());
    o.add("    vec4 diffuseOut = diffuseIn;\n    vec4 specularOut = specularIn;\n");
    // Both start at zero so that later code can read them even when the vertex is pre-transformed
    // or has no normal.
    o.add("    vec3 viewPos = vec3(0.0);\n    vec3 normal = vec3(0.0);\n");
    if (k.preTransformed)
    {
        // Pixel centres on integers (see kPixelShift); the platform writes z as
        // given, so undo the depth range that GL applies after us.
        o.add("    float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;\n"
              "    vec2 ndc = vec2((aPos.x + 0.4921875 - uViewport.x) / uViewport.z * 2.0 - 1.0,\n"
              "                    1.0 - (aPos.y + 0.4921875 - uViewport.y) / uViewport.w * 2.0);\n"
              "    float z = uDepthRange.y > uDepthRange.x ?"
              " (aPos.z - uDepthRange.x) / (uDepthRange.y - uDepthRange.x) : aPos.z;\n"
              "    gl_Position = vec4(ndc * w, z * w, w);\n");
    }
    else
    {
        o.add("    vec4 eye = uWorldView * vec4(aPos.xyz, 1.0);\n    viewPos = eye.xyz;\n");
        if (k.hasNormal && needsNormal(k))
        {
            // The packed normal arrives as signed integers up to 511, so it is divided by 511. The
            // lowest value, -512, would land just under -1, and the max brings it back.
            o.add(k.normalDec3n ? "    normal = uNormalMat * max(aNormal / 511.0, vec3(-1.0));\n"
                                : "    normal = uNormalMat * aNormal;\n");
            if (k.normalizeNormals)
                o.add("    normal = length(normal) > 0.0 ? normalize(normal) : normal;\n");
        }
        // The shift is scaled by w so that it is a fixed screen distance after the perspective
        // divide, whatever the depth of the vertex.
        o.add("    gl_Position = uProj * eye;\n"
              "    gl_Position.xy += vec2(0.984375 / uViewport.z, -0.984375 / uViewport.w) *"
              " gl_Position.w;\n");
    }
    if (k.lighting)
        lightingCode(o, k);
    o.add("    vDiffuse = clamp(diffuseOut, 0.0, 1.0);\n    vSpecular = clamp(specularOut, 0.0, "
          "1.0);\n");
    if (k.fogMode == 0xFF)
    {
        // Uses the incoming specular colour, not specularOut, because the alpha is the fog factor
        // supplied with the vertex.
        o.add("    vFog = specularIn.a;\n");
    }
    else if (k.fogMode && !k.fogTable)
    {
        // Range fog measures the true distance from the eye; otherwise the eye z is used, which is
        // cheaper but changes as the view turns.
        o.addf("    float fogDepth = %s;\n", k.fogRange ? "length(viewPos)" : "viewPos.z");
        fogFactor(o, k.fogMode, "fogDepth");
        o.add("    vFog = clamp(fogF, 0.0, 1.0);\n");
    }
    else
    {
        // Covers both no fog and table fog, where the fragment shader works out its own factor and
        // does not read this one.
        o.add("    vFog = 1.0;\n");
    }
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stages[i].textureKind)
            texCoordCode(o, k, i);
    o.add("}\n");
    return o.s;
}

namespace
{

// Turns a stage argument into GLSL: a scalar when alpha is set, otherwise a vec3. The complement
// is applied to the whole vec4 first, so 1 - x also reaches a replicated alpha. Every result is a
// single term or in parentheses, which lets opExpr join them with operators without adding its
// own.
std::string argExpr(const FfpKey &k, int stage, uint8_t arg, bool alpha)
{
    std::string base;
    switch (arg & D3DTA_SELECTMASK)
    {
    case D3DTA_DIFFUSE:
        base = "vDiffuse";
        break;
    case D3DTA_CURRENT:
        base = "cur";
        break;
    case D3DTA_TEXTURE:
        base =
            k.stages[stage].textureKind ? "t" + std::to_string(stage) : "vec4(0.0, 0.0, 0.0, 1.0)";
        break;
    case D3DTA_TFACTOR:
        base = "uTFactor";
        break;
    case D3DTA_SPECULAR:
        base = "vSpecular";
        break;
    case D3DTA_TEMP:
        base = "temp";
        break;
    default:
        base = "vec4(1.0)";
        break;
    }
    if (arg & D3DTA_COMPLEMENT)
        base = "(vec4(1.0) - " + base + ")";
    if (alpha)
        return base + ".a";
    // A replicated alpha still has to be a colour where the operation builds one.
    if (arg & D3DTA_ALPHAREPLICATE)
        return "vec3(" + base + ".a)";
    return base + ".rgb";
}

// Builds the expression for one operation, a vec3 for colour or a scalar for alpha. The result is
// not clamped here: FfpFragmentSource clamps after each stage, so MODULATE2X of 0.75 and 1.0 gives
// 1.5 and is stored as 1.0.
std::string opExpr(const FfpKey &k, int i, uint8_t op, const uint8_t args[3], bool alpha)
{
    const std::string a0 = argExpr(k, i, args[0], alpha), a1 = argExpr(k, i, args[1], alpha),
                      a2 = argExpr(k, i, args[2], alpha);
    const std::string tex = "t" + std::to_string(i);
    const std::string texA = k.stages[i].textureKind ? tex + ".a" : "1.0";
    const std::string v = alpha ? "" : "vec3";
    // A factor of 1 gives argument 1 and a factor of 0 gives argument 2. GLSL mix takes its
    // operands the other way round, hence the swapped order.
    auto blend = [&](const std::string &f) { return "mix(" + a2 + ", " + a1 + ", " + f + ")"; };
    switch (op)
    {
    case D3DTOP_SELECTARG1:
        return a1;
    case D3DTOP_SELECTARG2:
        return a2;
    case D3DTOP_MODULATE:
        return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
        return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X:
        return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD:
        return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X:
        return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT:
        return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
        return blend("vDiffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA:
        return blend(texA);
    case D3DTOP_BLENDFACTORALPHA:
        return blend("uTFactor.a");
    case D3DTOP_BLENDCURRENTALPHA:
        return blend("cur.a");
    case D3DTOP_BLENDTEXTUREALPHAPM:
        // Premultiplied form: argument 1 is taken as already scaled by its alpha, so just argument
        // 2 is weighted.
        return a1 + " + " + a2 + " * (1.0 - " + texA + ")";
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
        // The colour forms mix argument 1's colour with its own alpha, so that alpha is fetched by
        // a separate argExpr call. There is no counterpart for the alpha channel, which passes
        // argument 1 through.
        return alpha ? a1 : a1 + " + " + argExpr(k, i, args[1], true) + " * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA:
        return alpha ? a1 : a1 + " * " + a2 + " + " + argExpr(k, i, args[1], true);
    case D3DTOP_MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
        return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    case D3DTOP_DOTPRODUCT3:
    {
        // The dot product needs colour vectors even when the alpha channel is being built, so the
        // arguments are fetched again as colours. Values in 0 to 1 stand for -1 to 1, and the
        // factor 4 makes up for the two halved vectors: (0.5, 0.5, 1.0) with itself gives 4 * 0.25
        // = 1.
        const std::string c1 = argExpr(k, i, args[1], false), c2 = argExpr(k, i, args[2], false);
        const std::string d = "clamp(4.0 * dot(" + c1 + " - 0.5, " + c2 + " - 0.5), 0.0, 1.0)";
        return alpha ? d : v + "(" + d + ")";
    }
    default: // operations the engine does not use: the first argument
        return a1;
    }
}

// Has three kinds of result: an operator to compare with, null when no pixel can pass, and an
// empty string when no test is needed. Callers have to check for null before looking at the text.
const char *compareOp(uint8_t func)
{
    switch (func)
    {
    case D3DCMP_NEVER:
        return nullptr;
    case D3DCMP_LESS:
        return "<";
    case D3DCMP_EQUAL:
        return "==";
    case D3DCMP_LESSEQUAL:
        return "<=";
    case D3DCMP_GREATER:
        return ">";
    case D3DCMP_NOTEQUAL:
        return "!=";
    case D3DCMP_GREATEREQUAL:
        return ">=";
    default:
        return "";
    }
}

} // namespace

// Writes the fragment shader for a key. cur carries the running colour from stage to stage,
// starting as the vertex diffuse, and temp is the second register a stage can write. After the
// stages come specular, fog and the alpha test, in that order, and then the output.
std::string FfpFragmentSource(const FfpKey &k)
{
    Src o;
    o.add("#version 330 core\n");
    o.addf("%sin vec4 vDiffuse;\n%sin vec4 vSpecular;\nin float vFog;\n", interp(k), interp(k));
    for (int i = 0; i < k.stageCount; ++i)
    {
        if (!k.stages[i].textureKind)
            continue;
        o.addf("in vec4 vTex%d;\nuniform %s uTex%d;\n", i,
               k.stages[i].textureKind == 2 ? "samplerCube" : "sampler2D", i);
    }
    o.add("uniform vec4 uTFactor;\nuniform float uAlphaRef;\nuniform vec4 uFogColor;\n"
          "uniform vec4 uFog;\nout vec4 oColor;\n");
    o.add("void main()\n{\n    vec4 cur = vDiffuse;\n    vec4 temp = vec4(0.0);\n");
    for (int i = 0; i < k.stageCount; ++i)
    {
        const FfpStageKey &s = k.stages[i];
        if (s.textureKind == 2)
        {
            o.addf("    vec4 t%d = texture(uTex%d, vTex%d.xyz);\n", i, i, i);
        }
        else if (s.textureKind == 1)
        {
            // Projection divides by the last transformed component, so a count of 3 gives xy / z
            // and a count of 4 gives xy / w. With a count below 2 there is no separate divisor and
            // the plain lookup is used.
            if (s.projected && s.transformCount >= 2)
                o.addf("    vec4 t%d = texture(uTex%d, vTex%d.xy / vTex%d[%d]);\n", i, i, i, i,
                       s.transformCount - 1);
            else
                o.addf("    vec4 t%d = texture(uTex%d, vTex%d.xy);\n", i, i, i);
        }
        const std::string c = opExpr(k, i, s.colorOp, s.colorArg, false);
        const std::string a = s.alphaOp == D3DTOP_DISABLE || s.alphaOp == 0
                                  ? std::string("cur.a")
                                  : opExpr(k, i, s.alphaOp, s.alphaArg, true);
        // Colour and alpha go out in a single assignment, so the alpha expression still reads cur
        // as the previous stage left it. Splitting this into two statements would let one channel
        // see the other's new value.
        o.addf("    %s = clamp(vec4(%s, %s), 0.0, 1.0);\n", s.resultTemp ? "temp" : "cur",
               c.c_str(), a.c_str());
    }
    if (k.specularEnable)
        o.add("    cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n");
    o.add(FfpFragmentFogAndAlpha(k).c_str());
    o.add("    oColor = cur;\n}\n");
    return o.s;
}

// Returns the tail of the fragment shader as statements, not a full shader. The surrounding source
// must declare a vec4 named cur and, as the key requires, vFog, uFog, uFogColor and uAlphaRef. Fog
// changes just rgb, so the alpha test that follows still sees the unfogged alpha.
std::string FfpFragmentFogAndAlpha(const FfpKey &k)
{
    Src o;
    if (k.fogMode)
    {
        if (k.fogTable)
        {
            // gl_FragCoord.w holds 1 / w of the clip position, so its inverse gives back the eye
            // depth. fogFromW says when that w can be trusted as a depth; otherwise the window
            // depth is used.
            o.addf("    float fogDepth = %s;\n",
                   k.fogFromW ? "1.0 / gl_FragCoord.w" : "gl_FragCoord.z");
            fogFactor(o, k.fogMode, "fogDepth");
            o.add("    fogF = clamp(fogF, 0.0, 1.0);\n");
        }
        else
        {
            o.add("    float fogF = clamp(vFog, 0.0, 1.0);\n");
        }
        o.add("    cur.rgb = mix(uFogColor.rgb, cur.rgb, fogF);\n");
    }
    if (k.alphaTest)
    {
        const char *op = compareOp(k.alphaTest);
        if (!op)
            o.add("    discard;\n");
        else if (*op)
            o.addf("    if (!(floor(cur.a * 255.0 + 0.5) %s uAlphaRef)) discard;\n", op);
    }
    return o.s;
}

namespace
{

// Returns the shader object, which the caller then owns, or 0 after logging the driver's message
// and deleting the failed object.
GLuint compileShader(GLenum type, const std::string &text)
{
    const GLuint s = glCreateShader(type);
    const char *p = text.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char info[1024] = {0};
        glGetShaderInfoLog(s, sizeof info, nullptr, info);
        char line[1200];
        snprintf(line, sizeof line, "generated shader failed to compile: %s", info);
        GlLog(line);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

FfpProgram FfpCompile(const FfpKey &key)
{
    return FfpLink(FfpVertexSource(key), FfpFragmentSource(key));
}

// Builds a program from any pair of sources that use the uniform names below, and looks up their
// locations once so that draws need no name lookups. On failure the reason is logged and no
// program object is left behind. On success the new program is left current, which matters to code
// that tracks the bound program.
FfpProgram FfpLink(const std::string &vertexSource, const std::string &fragmentSource)
{
    FfpProgram p;
    const GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource);
    const GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    // Either shader may have compiled while the other failed, so each is released on its own.
    if (!vs || !fs)
    {
        if (vs)
            glDeleteShader(vs);
        if (fs)
            glDeleteShader(fs);
        return p;
    }
    p.program = glCreateProgram();
    glAttachShader(p.program, vs);
    glAttachShader(p.program, fs);
    glLinkProgram(p.program);
    // GL keeps an attached shader alive until its program goes, so deleting here just hands its
    // lifetime over to the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char info[1024] = {0};
        glGetProgramInfoLog(p.program, sizeof info, nullptr, info);
        char line[1200];
        snprintf(line, sizeof line, "generated program failed to link: %s", info);
        GlLog(line);
        glDeleteProgram(p.program);
        p.program = 0;
        return p;
    }
    const GLuint g = p.program;
    // A name the linked program does not use gives -1. The senders below skip negative locations,
    // so one list serves all key variants.
    p.uWorldView = glGetUniformLocation(g, "uWorldView");
    p.uProj = glGetUniformLocation(g, "uProj");
    p.uNormalMat = glGetUniformLocation(g, "uNormalMat");
    p.uViewport = glGetUniformLocation(g, "uViewport");
    p.uDepthRange = glGetUniformLocation(g, "uDepthRange");
    for (int i = 0; i < kMaxFfpStages; ++i)
    {
        char name[32];
        snprintf(name, sizeof name, "uTexMat[%d]", i);
        p.uTexMat[i] = glGetUniformLocation(g, name);
    }
    p.uMatDiffuse = glGetUniformLocation(g, "uMatDiffuse");
    p.uMatAmbient = glGetUniformLocation(g, "uMatAmbient");
    p.uMatEmissive = glGetUniformLocation(g, "uMatEmissive");
    p.uGlobalAmbient = glGetUniformLocation(g, "uGlobalAmbient");
    p.uLightDiffuse = glGetUniformLocation(g, "uLightDiffuse");
    p.uLightAmbient = glGetUniformLocation(g, "uLightAmbient");
    p.uLightPos = glGetUniformLocation(g, "uLightPos");
    p.uLightDir = glGetUniformLocation(g, "uLightDir");
    p.uLightAtt = glGetUniformLocation(g, "uLightAtt");
    p.uLightSpot = glGetUniformLocation(g, "uLightSpot");
    p.uFog = glGetUniformLocation(g, "uFog");
    p.uFogColor = glGetUniformLocation(g, "uFogColor");
    p.uTFactor = glGetUniformLocation(g, "uTFactor");
    p.uAlphaRef = glGetUniformLocation(g, "uAlphaRef");
    // glUniform1i acts on the current program, so it has to be bound first. Sampler uTexN is tied
    // to texture unit N here once, and the value stays with the program.
    glUseProgram(g);
    for (int i = 0; i < kMaxFfpStages; ++i)
    {
        char name[16];
        snprintf(name, sizeof name, "uTex%d", i);
        const GLint loc = glGetUniformLocation(g, name);
        if (loc >= 0)
            glUniform1i(loc, i);
    }
    return p;
}

// ---- Uniforms ------------------------------------------------------------------------
namespace
{

struct Mat
{
    float m[4][4];
};

// Multiplies in the platform's row-vector order: the result applies a first, then b.
Mat mul(const D3DMATRIX &a, const D3DMATRIX &b)
{
    Mat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

// Row vector (x, y, z, w) times a matrix, as the platform transforms.
void transformRow(const D3DMATRIX &m, const float in[4], float out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
}

// The inverse transpose of the upper 3x3, so that normals follow the surface.
void normalMatrix(const Mat &wv, float out[9])
{
    const float(*a)[4] = wv.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float c10 = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    const float c11 = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    const float c12 = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    const float c20 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    const float c21 = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    const float c22 = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // A flattened world matrix has no inverse. The zero factor then yields a zero matrix instead
    // of infinities, so normals become zero.
    const float inv = std::fabs(det) > 1e-20f ? 1.0f / det : 0.0f;
    // The cofactor matrix divided by the determinant is the inverse transpose.
    const float cof[9] = {c00, c01, c02, c10, c11, c12, c20, c21, c22};
    for (int i = 0; i < 9; ++i)
        out[i] = cof[i] * inv;
}

// Each upload below goes out only when its values differ from the ones this
// program last received: GL keeps uniforms per program, and most draws change
// one matrix at most.
void sendVec4(const FfpProgram &p, int slot, GLint loc, const float *v, int vectors)
{
    // The location is tested first, so the stored copy in the slot is not consulted for a uniform
    // this program lacks.
    if (loc >= 0 && GlUniformChanged(p.sent[slot], v, 4 * vectors))
        glUniform4fv(loc, vectors, v);
}

void sendFloats(const FfpProgram &p, int slot, GLint loc, const float *v, int n)
{
    if (loc < 0 || !GlUniformChanged(p.sent[slot], v, n))
        return;
    // The count picks the GL call: 1 and 2 are scalars and vec2, 9 is a mat3, and any other count
    // is sent as a mat4, so v must then hold 16 floats. GL_FALSE loads the platform's rows as GL
    // columns, which lets the shader write matrix * vector.
    if (n == 1)
        glUniform1f(loc, v[0]);
    else if (n == 2)
        glUniform2f(loc, v[0], v[1]);
    else if (n == 9)
        glUniformMatrix3fv(loc, 1, GL_FALSE, v);
    else
        glUniformMatrix4fv(loc, 1, GL_FALSE, v);
}

void colorValue(const FfpProgram &p, int slot, GLint loc, const D3DCOLORVALUE &c)
{
    const float v[4] = {c.r, c.g, c.b, c.a};
    sendVec4(p, slot, loc, v, 1);
}

} // namespace

// Sends the values a draw needs to the program. The program must be current, since glUniform calls
// act on the bound one, and the key must be the one it was built from, because light count, fog
// and transforms are read from it.
void FfpSetUniforms(const FfpProgram &p, const FfpKey &k, const IDirect3DDevice9 *device)
{
    const D3d9DeviceState &st = device->state;
    const DWORD *rs = st.renderStates;
    const D3DVIEWPORT9 &vp = st.viewport;
    // The shader divides by width and height, so an empty viewport is sent with a size of 1.
    const float viewport[4] = {(float)vp.X, (float)vp.Y, vp.Width ? (float)vp.Width : 1.0f,
                               vp.Height ? (float)vp.Height : 1.0f};
    sendVec4(p, kUniViewport, p.uViewport, viewport, 1);
    const float depthRange[2] = {vp.MinZ, vp.MaxZ};
    sendFloats(p, kUniDepthRange, p.uDepthRange, depthRange, 2);
    const D3DMATRIX &view = st.transforms[D3DTS_VIEW];
    if (!k.preTransformed)
    {
        // World and view are combined, but the projection stays separate, because lighting, fog
        // and generated coordinates need the eye-space position in between.
        const Mat wv = mul(st.transforms[D3DTS_WORLD], view);
        sendFloats(p, kUniWorldView, p.uWorldView, &wv.m[0][0], 16);
        sendFloats(p, kUniProj, p.uProj, &st.transforms[D3DTS_PROJECTION].m[0][0], 16);
        // The matrix inverse is skipped for programs in which the normal matrix is not an active
        // uniform.
        if (p.uNormalMat >= 0)
        {
            float n[9];
            normalMatrix(wv, n);
            sendFloats(p, kUniNormalMat, p.uNormalMat, n, 9);
        }
    }
    for (int i = 0; i < k.stageCount; ++i)
        if (k.stages[i].transformCount && p.uTexMat[i] >= 0)
            sendFloats(p, kUniTexMat0 + i, p.uTexMat[i], &st.transforms[D3DTS_TEXTURE0 + i].m[0][0], 16);
    if (k.lighting)
    {
        colorValue(p, kUniMatDiffuse, p.uMatDiffuse, st.material.Diffuse);
        colorValue(p, kUniMatAmbient, p.uMatAmbient, st.material.Ambient);
        colorValue(p, kUniMatEmissive, p.uMatEmissive, st.material.Emissive);
        float ambient[4];
        GlColorToFloat(rs[D3DRS_AMBIENT], ambient);
        sendVec4(p, kUniGlobalAmbient, p.uGlobalAmbient, ambient, 1);
        float diffuse[kMaxFfpLights][4], amb[kMaxFfpLights][4], pos[kMaxFfpLights][4],
            dir[kMaxFfpLights][4], att[kMaxFfpLights][4], spot[kMaxFfpLights][4];
        int n = 0;
        for (const D3d9LightSlot &slot : device->lights)
        {
            if (n >= k.lightCount)
                break;
            const D3DLIGHT9 &l = slot.light;
            // Pairs each slot with the next light type in the key. Disabled slots and types that
            // FfpBuildKey left out do not match and are passed over, so entry n here describes
            // shader light n.
            if (!slot.enabled || l.Type != k.lightType[n])
                continue;
            const D3DCOLORVALUE &d = l.Diffuse, &a = l.Ambient;
            const float dv[4] = {d.r, d.g, d.b, d.a}, av[4] = {a.r, a.g, a.b, a.a};
            memcpy(diffuse[n], dv, sizeof dv);
            memcpy(amb[n], av, sizeof av);
            // Positions use w = 1 so the view translation moves them, and directions use w = 0 so
            // it does not. Both end up in eye space, where the shader lights.
            const float p4[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
            transformRow(view, p4, pos[n]);
            const float d4[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
            transformRow(view, d4, dir[n]);
            const float len =
                std::sqrt(dir[n][0] * dir[n][0] + dir[n][1] * dir[n][1] + dir[n][2] * dir[n][2]);
            // The shader takes the direction as unit length for its dot products. A zero direction
            // is left at zero instead of being divided by zero.
            for (int c = 0; c < 3 && len > 0.0f; ++c)
                dir[n][c] /= len;
            att[n][0] = l.Attenuation0;
            att[n][1] = l.Attenuation1;
            att[n][2] = l.Attenuation2;
            att[n][3] = l.Range;
            // Theta and Phi are full cone angles, and the shader compares against the angle from
            // the axis, hence the halves. A Theta of 60 degrees gives cos 30, about 0.866.
            spot[n][0] = std::cos(l.Theta * 0.5f);
            spot[n][1] = std::cos(l.Phi * 0.5f);
            spot[n][2] = l.Falloff;
            spot[n][3] = 0.0f;
            ++n;
        }
        // Sends just the filled entries; the rest of the local arrays is uninitialised.
        if (n)
        {
            sendVec4(p, kUniLightDiffuse, p.uLightDiffuse, &diffuse[0][0], n);
            sendVec4(p, kUniLightAmbient, p.uLightAmbient, &amb[0][0], n);
            sendVec4(p, kUniLightPos, p.uLightPos, &pos[0][0], n);
            sendVec4(p, kUniLightDir, p.uLightDir, &dir[0][0], n);
            sendVec4(p, kUniLightAtt, p.uLightAtt, &att[0][0], n);
            sendVec4(p, kUniLightSpot, p.uLightSpot, &spot[0][0], n);
        }
    }
    if (k.fogMode)
    {
        float start, end, density;
        // Fog distances and density are floats stored bit for bit in DWORD render states. Copying
        // the bytes recovers them, whereas a cast would convert the integer value.
        memcpy(&start, &rs[D3DRS_FOGSTART], 4);
        memcpy(&end, &rs[D3DRS_FOGEND], 4);
        memcpy(&density, &rs[D3DRS_FOGDENSITY], 4);
        // A scale of 0 marks start equal to end, and fogFactor's linear code tests for it.
        const float scale = end != start ? 1.0f / (end - start) : 0.0f;
        const float fog[4] = {start, end, density, scale};
        sendVec4(p, kUniFog, p.uFog, fog, 1);
        float fogColor[4];
        GlColorToFloat(rs[D3DRS_FOGCOLOR], fogColor);
        sendVec4(p, kUniFogColor, p.uFogColor, fogColor, 1);
    }
    float factor[4];
    GlColorToFloat(rs[D3DRS_TEXTUREFACTOR], factor);
    sendVec4(p, kUniTFactor, p.uTFactor, factor, 1);
    // Stays in 0 to 255 instead of 0 to 1, to match the scaled and rounded alpha in the generated
    // test.
    const float alphaRef = (float)(rs[D3DRS_ALPHAREF] & 0xFF);
    sendFloats(p, kUniAlphaRef, p.uAlphaRef, &alphaRef, 1);
}

} // namespace d3d9gl
