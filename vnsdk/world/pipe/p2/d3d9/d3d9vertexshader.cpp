/*
 * Turns a bit-packed descriptor of vertex features into Direct3D 9 vertex shader assembly,
 * assembles it, keeps the shaders in a sorted cache and fills the constant registers they read. A
 * draw first collects its lights, which writes the light counts into the descriptor. The lookup
 * then returns a shader and a map of register numbers, and the upload functions place material
 * colour, fog and effect constants by that map. Register order is a contract between the
 * allocator, the text writer, the light collector and the uploads, so a change to one must be made
 * in all of them. The cache must be opened first, because it holds the shader level and register
 * limit that generation and uploads use.
 */
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshader.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3dx9.h"
#include "vnsdk/driver/d3d9/d3d9device.h"
#include "vnsdk/driver/d3d9/d3d9raster.h"
#include "vnsdk/driver/d3d9/d3d9rendst.h"
#include "vnsdk/src/bacamera.h"
#include "vnsdk/src/badevice.h"
#include "vnsdk/world/baclump.h"
#include "vnsdk/world/balight.h"
#include "vnsdk/world/baworld.h"
#include "vnsdk/world/bawrldob.h"
#include "vnsdk/world/pipe/p2/d3d9/D3D9pipe.h"
#include "vnsdk/world/pipe/p2/d3d9/d3d9vertexshaderutils.h"

namespace
{
constexpr VnUInt32 kTextHint = vnMEMHINTFUNCTION;
constexpr size_t kFirstTextBytes = 4096;
constexpr char kLetters[] = "xyzw";
// The first n letters of "xyzw".
const char *Mask(VnInt32 n)
{
    static const char *const masks[5] = {"", "x", "xy", "xyz", "xyzw"};
    return masks[n < 0 ? 0 : n > 4 ? 4 : n];
}

// ---- The descriptor ---------------------------------------------------------------
struct Features
{
    // A weights value of 0 means no skinning, 1 a single bone with no weight read, and 2 to 4 a
    // blend. The three light counts are kept even when no normal is used, because their registers
    // are reserved either way.
    VnInt32 directional, point, spot, texSets, weights, fog, effect;
    bool morph, prelit, normalsPresent, normalize, materialColor;
    bool normals; // normals used
    bool tangent; // the per-pixel bump-map path
};

// Effect constant registers by effect number (none from 12 on).
VnInt32 EffectRegisters(VnInt32 effect)
{
    // Each entry must match both the registers the Writer reads from E() upward and what the
    // effect uploads write. Effect 11, for example, takes two bump rows, the eye position and
    // three reflection rows, which makes 6.
    static const VnUInt8 table[12] = {0, 2, 2, 4, 0, 0, 2, 2, 0, 2, 4, 6};
    return effect < 12 ? table[effect] : 0;
}

// Effects 8 and 9 count as readers here but are left out of EffectNeedsNormal: without normals
// they lose the tangent path and still get a shader, one that writes colour but no texture
// coordinates.
bool EffectReadsNormal(VnInt32 x) { return x == 1 || x == 2 || x == 3 || x == 8 || x == 9 || x == 10 || x == 11; }
// The effects whose texture lines read the normal register whatever else
// the descriptor says.
bool EffectNeedsNormal(VnInt32 x) { return x == 1 || x == 2 || x == 3 || x == 10 || x == 11; }

Features Decode(VpD3D9VertexShaderDescriptor d)
{
    Features f;
    f.directional = (VnInt32)VpD3D9VSField(d, vpD3D9VSDIRECTIONALSHIFT, 4);
    f.point = (VnInt32)VpD3D9VSField(d, vpD3D9VSPOINTSHIFT, 4);
    f.spot = (VnInt32)VpD3D9VSField(d, vpD3D9VSSPOTSHIFT, 4);
    f.texSets = (VnInt32)VpD3D9VSField(d, vpD3D9VSTEXCOORDSHIFT, 4);
    f.weights = (VnInt32)VpD3D9VSField(d, vpD3D9VSWEIGHTSHIFT, 3);
    f.fog = (VnInt32)VpD3D9VSField(d, vpD3D9VSFOGSHIFT, 2);
    f.effect = (VnInt32)VpD3D9VSField(d, vpD3D9VSEFFECTSHIFT, 6);
    f.morph = (d & vpD3D9VSMORPH) != 0;
    f.prelit = (d & vpD3D9VSPRELIT) != 0;
    f.normalsPresent = (d & vpD3D9VSNORMALS) != 0;
    f.normalize = (d & vpD3D9VSNORMALIZE) != 0;
    f.materialColor = (d & vpD3D9VSMATERIALCOLOR) != 0;
    // A normal that is present but read by neither a light nor an effect is treated as absent, so
    // it is not declared, morphed, skinned or renormalised. Later code tests normals, not
    // normalsPresent, before it touches v3.
    f.normals = f.normalsPresent && (f.directional || f.point || f.spot || EffectReadsNormal(f.effect));
    f.tangent = f.normals && (f.effect == 8 || f.effect == 9);
    return f;
}

// Lights are handled four at a time, one per vector component, so the count is rounded up: 4
// lights make 1 group and 5 make 2.
VnInt32 Groups(VnInt32 n) { return (n + 3) / 4; }
// A group is one register of inverse radii followed by position and colour for each light. Six
// points need 2 x 6 + 2 = 14 registers: a group of 9, then one of 5.
VnInt32 PointRegisters(VnInt32 n) { return n ? 2 * n + Groups(n) : 0; }
// A spot takes position, direction, cone terms and colour, plus the shared radius register of its
// group, so 5 spots need 4 x 5 + 2 = 22.
VnInt32 SpotRegisters(VnInt32 n) { return n ? 4 * n + Groups(n) : 0; }

// The leading 5 are the transform in c0 to c3 and the ambient colour in c4. Bone matrices are not
// counted. Two directional lights, one point light and fog give 5 + 4 + 3 + 1 = 13.
VnInt32 ConstantCount(const Features &f)
{
    return 5 + 2 * f.directional + PointRegisters(f.point) + SpotRegisters(f.spot) + (f.materialColor ? 1 : 0) +
           (f.fog ? 1 : 0) + EffectRegisters(f.effect) + (f.morph ? 1 : 0);
}

// Register layout; 0 when it does not fit the constant registers.
struct Layout
{
    VnInt32 pointBase, spotBase;
    VpD3D9VertexShaderRegisters r;
};

// Hands out registers upward from c5 in the order directional, point, spot, material colour, fog,
// morph. The light part of that order is the one in which the light constants are built and
// uploaded as a single block starting at c4.
bool Allocate(const Features &f, VnInt32 maxConstants, Layout *l)
{
    // Fills the map byte by byte with the unused mark, so a register that is not assigned below
    // can be recognised and its upload skipped.
    std::memset(&l->r, vpD3D9VSUNUSED, sizeof l->r);
    VnInt32 next = 5 + 2 * f.directional;
    l->pointBase = next;
    next += PointRegisters(f.point);
    l->spotBase = next;
    next += SpotRegisters(f.spot);
    if (f.materialColor)
        l->r.materialColor = (VnUInt8)next++;
    if (f.fog)
        l->r.fog = (VnUInt8)next++;
    if (f.morph)
        l->r.morph = (VnUInt8)next++;
    const VnInt32 k = EffectRegisters(f.effect);
    if (f.weights > 0)
    {
        // At least one bone matrix must fit between the bones' start and
        // the effect registers at the top.
        if (next + 3 + k > maxConstants)
            return false;
        // Bones get the whole range between the last fixed register and the effect registers,
        // which are pushed to the top for that reason. With 96 constants and effect 10, the effect
        // starts at 96 - 4 = 92 and bones may run up to c91.
        l->r.bones = (VnUInt8)next;
        if (k)
            l->r.effect = (VnUInt8)(maxConstants - k);
        return true;
    }
    if (k)
        l->r.effect = (VnUInt8)next;
    return next + k <= maxConstants;
}

// ---- Text -------------------------------------------------------------------------------
bool Reserve(VpD3D9VertexShaderText *t, size_t wanted)
{
    // Capacity starts at kFirstTextBytes and doubles until the request fits, cut off at the
    // maximum. When an allocation fails, the old block and its capacity stay in the text, so
    // freeing the text still releases it.
    if (wanted <= t->capacity)
        return true;
    if (wanted > vpD3D9VSMAXTEXTBYTES)
        return false;
    size_t capacity = t->capacity ? t->capacity : kFirstTextBytes;
    while (capacity < wanted)
        capacity *= 2;
    if (capacity > vpD3D9VSMAXTEXTBYTES)
        capacity = vpD3D9VSMAXTEXTBYTES;
    char *data = static_cast<char *>(t->data ? vnRealloc(t->data, capacity, kTextHint | vnMEMHINTREALLOC)
                                             : vnMalloc(capacity, kTextHint));
    if (!data)
        return false;
    t->data = data;
    t->capacity = capacity;
    return true;
}

// One line of the text, followed by a newline.
__attribute__((format(printf, 2, 3))) void Line(VpD3D9VertexShaderText *t, const char *format, ...)
{
    // Failure is sticky: after one failed line the later ones do nothing, which lets the Writer
    // emit without checks and the generator test the flag once at the end.
    if (t->failed)
        return;
    char line[160];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A line cut short by the 160-byte buffer counts as a failure, since half an instruction must
    // not reach the assembler. The 2 extra bytes are the newline and the terminating zero; length
    // counts the first but not the second.
    if (n < 0 || (size_t)n >= sizeof line || !Reserve(t, t->length + (size_t)n + 2))
    {
        t->failed = 1;
        return;
    }
    std::memcpy(t->data + t->length, line, (size_t)n);
    t->length += (size_t)n;
    t->data[t->length++] = '\n';
    t->data[t->length] = '\0';
}

// ---- The generator -----------------------------------------------------------------------
struct Writer
{
    VpD3D9VertexShaderText *t;
    const Features &f;
    const Layout &l;
    VnInt32 level;
    // These two name the registers that hold the current position and normal. Position and
    // Renormalize redirect them to r3 and r5, so the steps that read them have to be emitted
    // afterwards.
    const char *pr = "v0"; // position register
    const char *nr = "v3"; // normal register

    VnInt32 B() const { return l.r.bones; }
    VnInt32 E() const { return l.r.effect; }

    // Input registers must be declared before they are read, so the conditions here mirror those
    // of the code that reads them. With a single bone, for instance, v1 is left undeclared because
    // no weight is used.
    void Declarations()
    {
        Line(t, "dcl_position0 v0");
        if (f.weights >= 2)
            Line(t, "dcl_blendweight0 v1");
        if (f.weights >= 1)
            Line(t, "dcl_blendindices0 v2");
        if (f.prelit)
            Line(t, "dcl_color0 v4");
        if (f.normals)
            Line(t, "dcl_normal0 v3");
        if (f.tangent)
            Line(t, "dcl_tangent0 v13");
        switch (f.effect)
        {
        case 1: case 2: case 3: case 5: case 6: case 10: case 11:
            if (f.texSets >= 1)
                Line(t, "dcl_texcoord0 v5");
            break;
        // These effects read only the second coordinate set, which therefore keeps its own
        // register v6 and usage index 1 instead of moving down to v5.
        case 4: case 7:
            if (f.texSets >= 2)
                Line(t, "dcl_texcoord1 v6");
            break;
        default:
            for (VnInt32 u = 0; u < f.texSets; ++u)
                Line(t, "dcl_texcoord%d v%d", u, u + 5);
            break;
        }
        if (f.morph)
        {
            Line(t, "dcl_position1 v14");
            if (f.normals)
                Line(t, "dcl_normal1 v15");
        }
    }

    // Emits morphing, then skinning, then the projection by c0 to c3. A vertex with neither morph
    // nor bones is projected straight from v0, and pr and nr keep naming the input registers.
    void Position()
    {
        if (!f.morph && f.weights == 0)
        {
            Line(t, "m4x4 oPos.xyzw, v0, c[0]");
            return;
        }
        const char *ps = "v0", *ns = "v3"; // what the bone code reads
        const VnInt32 m = l.r.morph;
        if (f.morph && f.weights == 0)
        {
            Line(t, "mul r3, v0, c[%d].x", m);
            Line(t, "mad r3, v14, c[%d].y, r3", m);
            if (f.normals)
            {
                Line(t, "mul r5, v3, c[%d].x", m);
                Line(t, "mad r5, v15, c[%d].y, r5", m);
            }
        }
        else if (f.morph)
        {
            // With bones to follow, the morphed position and normal go to r2 and r4, leaving r3
            // and r5 free for the skinned results. The constant's x weighs the base shape and its
            // y the morph target.
            Line(t, "mul r2, v0, c[%d].x", m);
            Line(t, "mad r2, v14, c[%d].y, r2", m);
            ps = "r2";
            if (f.normals)
            {
                Line(t, "mul r4, v3, c[%d].x", m);
                Line(t, "mad r4, v15, c[%d].y, r4", m);
                ns = "r4";
            }
        }
        if (f.weights == 1)
        {
            Line(t, level == 10 ? "mov a0.x, v2.x" : "mova a0.x, v2.x");
            // The index is added to the bone base as it stands, and m4x3 reads three registers
            // from there. The values in v2 must therefore already be register offsets, three per
            // bone, not plain bone numbers.
            Line(t, "m4x3 r3.xyz, %s, c[a0.x + %d]", ps, B());
            if (f.normals)
                Line(t, "m3x3 r5.xyz, %s, c[a0.x + %d]", ns, B());
        }
        else if (f.weights >= 2)
            Weights(ps, ns);
        pr = "r3";
        if (f.normals)
            nr = "r5";
        // The three-row transforms write only xyz, so w is restored from the input before the
        // projection and the fog distance read all four components.
        Line(t, "mov r3.w, v0.w");
        Line(t, "m4x4 oPos.xyzw, r3, c[0]");
    }

    void Weights(const char *ps, const char *ns)
    {
        if (level != 10)
            Line(t, "mova a0.%s, v2", Mask(f.weights));
        for (VnInt32 i = 0; i < f.weights; ++i)
        {
            const char c = kLetters[i];
            // The address component: a0.x reloaded per weight at level 10,
            // the weight's own component after one mova above it.
            const char a = level == 10 ? 'x' : c;
            if (level == 10)
                Line(t, "mov a0.x, v2.%c", c);
            // With normals, the three matrix rows are blended once into r8 to r10 and then applied
            // to both position and normal. Without them, each bone transforms the position and the
            // results are blended, which needs no matrix in temporaries.
            if (f.normals)
            {
                const char *regs[3] = {"r8", "r9", "r10"};
                for (VnInt32 row = 0; row < 3; ++row)
                {
                    if (i == 0)
                        Line(t, "mul %s, v1.%c, c[a0.%c + %d]", regs[row], c, a, B() + row);
                    else
                        Line(t, "mad %s, v1.%c, c[a0.%c + %d], %s", regs[row], c, a, B() + row, regs[row]);
                }
            }
            else
            {
                Line(t, "m4x3 r5.xyz, %s, c[a0.%c + %d]", ps, a, B());
                if (i == 0)
                    Line(t, "mul r3.xyz, v1.%c, r5.xyz", c);
                else
                    Line(t, "mad r3.xyz, v1.%c, r5.xyz, r3.xyz", c);
            }
        }
        if (f.normals)
        {
            Line(t, "m4x3 r3.xyz, %s, r8", ps);
            Line(t, "m3x3 r5.xyz, %s, r8", ns);
        }
    }

    void Fog()
    {
        if (!f.fog)
            return;
        const VnInt32 fr = l.r.fog;
        // The dot product with the fourth row repeats the w of oPos, which serves as the fog
        // distance. It is computed again because output registers cannot be read.
        Line(t, "dp4 r0.w, %s, c[3]", pr);
        if (f.fog == vpD3D9VSFOGLINEAR)
        {
            Line(t, "mad oFog, r0.w, c[%d].x, c[%d].y", fr, fr);
            return;
        }
        Line(t, "mul r0.w, r0.w, c[%d].x", fr);
        if (f.fog == vpD3D9VSFOGEXP2)
            Line(t, "mul r0.w, r0.w, r0.w");
        // At vs_1_1 expp leaves 1 in w and the power of two in z.
        if (level == 10)
        {
            Line(t, "expp r0.z, r0.w");
            Line(t, "rcp oFog, r0.z");
            return;
        }
        Line(t, "expp r0.w, r0.w");
        Line(t, "rcp oFog, r0.w");
    }

    // Divides the normal by its length, always into r5, since the input register v3 cannot be
    // written. Afterwards r5.w holds the reciprocal length instead of the normal's own w, which
    // matters to code that takes a four-component dot product.
    void Renormalize()
    {
        if (!f.normals || !f.normalize)
            return;
        Line(t, "dp3 r5.w, %s, %s", nr, nr);
        Line(t, "rsq r5.w, r5.w");
        Line(t, "mul r5.xyz, %s, r5.w", nr);
        nr = "r5";
    }

    // The line that adds one light's term: into r11 while more follow (or
    // the material colour comes after), else straight into oD0.
    void Final(VnInt32 colour, VnInt32 j, VnInt32 *remaining)
    {
        const char c = kLetters[j];
        // Only the last light with no material colour pending may write oD0, because an output
        // cannot be read back to add to it. That line also writes alpha: the light colour's w is
        // 0, so the alpha already in r11 passes through.
        if (*remaining < 2 && !f.materialColor)
            Line(t, "mad oD0, c[%d], r6.%c, r11", colour, c);
        else
            Line(t, "mad r11.xyz, c[%d].xyz, r6.%c%c%c, r11.xyz", colour, c, c, c);
        --*remaining;
    }

    // Starts from ambient plus any vertex colour, adds the lights kind by kind and multiplies by
    // the material colour last. When no light or no normal is in use, that start value is already
    // the result.
    void Colour()
    {
        const VnInt32 lights = f.directional + f.point + f.spot;
        if (!f.normals || lights == 0)
        {
            if (!f.materialColor)
            {
                Line(t, f.prelit ? "add oD0, v4, c[4]" : "mov oD0, c[4]");
                return;
            }
            Line(t, f.prelit ? "add r11, v4, c[4]" : "mov r11, c[4]");
            Line(t, "mul oD0, r11, c[%d]", l.r.materialColor);
            return;
        }
        Line(t, f.prelit ? "add r11, v4, c[4]" : "mov r11, c[4]");
        VnInt32 remaining = lights;
        for (VnInt32 first = 0; first < f.directional; first += 4)
        {
            const VnInt32 n = f.directional - first < 4 ? f.directional - first : 4;
            const char *m = Mask(n);
            for (VnInt32 j = 0; j < n; ++j)
                Line(t, "dp3 r6.%c, c[%d], %s", kLetters[j], 5 + 2 * (first + j), nr);
            // Light directions point away from the light, so a lit surface has a negative dot
            // product; it is negated and clamped at zero. The zero is the w of the first
            // directional light's direction register.
            Line(t, "max r6.%s, c[5].w, -r6.%s", m, m);
            for (VnInt32 j = 0; j < n; ++j)
                Final(6 + 2 * (first + j), j, &remaining);
        }
        for (VnInt32 first = 0, g = l.pointBase; first < f.point; first += 4)
        {
            const VnInt32 n = f.point - first < 4 ? f.point - first : 4;
            const char *m = Mask(n);
            for (VnInt32 j = 0; j < n; ++j)
            {
                const char c = kLetters[j];
                Line(t, "add r7.xyz, -c[%d].xyz, %s.xyz", g + 1 + 2 * j, pr);
                Line(t, "dp3 r1.%c, r7, r7", c);
                Line(t, "rsq r1.%c, r1.%c", c, c);
                Line(t, "dp3 r6.%c, %s, r7", c, nr);
            }
            // Here r6 is the dot product with an unnormalised vector, so it carries the distance
            // d. Multiplying by max(1/radius, 1/d) - 1/radius gives cosine x (1 - d/radius). At
            // radius 10 and distance 5, facing the light: (0.2 - 0.1) x 5 = 0.5. Beyond the radius
            // the maximum cancels the term to 0.
            Line(t, "max r8.%s, c[%d].%s, r1.%s", m, g, m, m);
            Line(t, "max r6.%s, c[%d].wwww, -r6.%s", m, g + 1, m);
            Line(t, "add r8.%s, -c[%d].%s, r8.%s", m, g, m, m);
            Line(t, "mul r6.%s, r6.%s, r8.%s", m, m, m);
            for (VnInt32 j = 0; j < n; ++j)
                Final(g + 2 + 2 * j, j, &remaining);
            g += 1 + 2 * n;
        }
        for (VnInt32 first = 0, g = l.spotBase; first < f.spot; first += 4)
        {
            const VnInt32 n = f.spot - first < 4 ? f.spot - first : 4;
            const char *m = Mask(n);
            for (VnInt32 j = 0; j < n; ++j)
            {
                const char c = kLetters[j];
                Line(t, "add r7.xyz, -c[%d].xyz, %s.xyz", g + 1 + 4 * j, pr);
                Line(t, "dp3 r1.%c, r7, r7", c);
                Line(t, "rsq r1.%c, r1.%c", c, c);
                Line(t, "dp3 r6.%c, %s, r7", c, nr);
                // The vector is normalised only after its dot product with the normal has been
                // taken, since the falloff relies on the distance still in r6. The cone term needs
                // the unit vector, because it compares a cosine.
                Line(t, "mul r7.xyz, r7.xyz, r1.%c", c);
                Line(t, "dp3 r7.w, r7, c[%d]", g + 2 + 4 * j);
                Line(t, "mad r9.%c, r7.w, c[%d].x, c[%d].y", c, g + 3 + 4 * j, g + 3 + 4 * j);
            }
            Line(t, "max r8.%s, c[%d].%s, r1.%s", m, g, m, m);
            // Clamps the cone factor so that a vertex outside the cone gets no light; without it a
            // negative factor would take light away. The zero comes from the w of the group's
            // first position.
            Line(t, "max r9.%s, c[%d].wwww, r9.%s", m, g + 1, m);
            Line(t, "max r6.%s, c[%d].wwww, -r6.%s", m, g + 1, m);
            Line(t, "add r8.%s, -c[%d].%s, r8.%s", m, g, m, m);
            Line(t, "mul r6.%s, r6.%s, r8.%s", m, m, m);
            Line(t, "mul r6.%s, r6.%s, r9.%s", m, m, m);
            for (VnInt32 j = 0; j < n; ++j)
                Final(g + 4 + 4 * j, j, &remaining);
            g += 1 + 4 * n;
        }
        if (f.materialColor)
            Line(t, "mul oD0, r11, c[%d]", l.r.materialColor);
    }

    // The light vector of the per-pixel bump map, into a colour or stage 2.
    void LightVectorOut(char scale)
    {
        if (f.effect == 9)
            Line(t, "mad %s.xyz, r1, c[5].%c, c[5].%c", f.prelit ? "oD1" : "oD0", scale, scale);
        else
            Line(t, "mad oT2.xyz, r1, c[5].%c, c[5].%c", scale, scale);
    }

    // Replaces both Colour and TextureCoordinates when the tangent path is on. The tangent is
    // skinned like the normal, so r8 to r10 and a0.x must still hold what Position left there; r9
    // is overwritten further down only after that use.
    void Tangent()
    {
        if (f.weights == 0)
            Line(t, "mov r4, v13");
        else if (f.weights == 1)
            Line(t, "m3x3 r4.xyz, v13, c[a0.x + %d]", B());
        else
            Line(t, "m3x3 r4.xyz, v13, r8");
        if (f.weights > 0 && f.normalize)
        {
            Line(t, "dp3 r4.w, r4, r4");
            Line(t, "rsq r4.w, r4.w");
            Line(t, "mul r4.xyz, r4, r4.w");
        }
        // A value is not less than itself, so this writes 0. The three-row transform leaves r4.w
        // unset, or it holds the reciprocal length, while the cross product below reads all four
        // components.
        if (f.weights > 0)
            Line(t, "slt r4.w, v13.w, v13.w");
        if (f.morph || f.weights > 0)
            Line(t, "mov %s.w, v3.w", nr);
        // These two lines form the cross product of tangent and normal in r2, giving the third
        // axis. Swapping the operands would flip its sign and mirror the bumps along that axis.
        Line(t, "mul r2, r4.zxyw, %s.yzxw", nr);
        Line(t, "mad r2, r4.yzxw, %s.zxyw, -r2", nr);
        if (f.normalize)
        {
            Line(t, "dp3 r2.w, r2, r2");
            Line(t, "rsq r2.w, r2.w");
            Line(t, "mul r2.xyz, r2, r2.w");
        }
        if (f.prelit)
            Line(t, "mov oD0, v4");
        if (f.directional > 0)
        {
            Line(t, "dp3 r1.x, c[5], r4");
            Line(t, "dp3 r1.y, c[5], r2");
            Line(t, "dp3 r1.z, c[5], %s", nr);
            Line(t, "dp3 r1.w, r1, r1");
            Line(t, "rsq r1.w, r1.w");
            Line(t, "mul r1.xyz, r1, r1.w");
            LightVectorOut('w');
        }
        else if (f.point > 0 || f.spot > 0)
        {
            const bool spot = f.point == 0;
            Line(t, "add r7.xyz, -c[1 + 5].xyz, %s.xyz", pr);
            Line(t, "dp3 r7.w, r7, r7");
            Line(t, "rsq r7.w, r7.w");
            Line(t, "mul r7.xyz, r7, r7.w");
            if (spot)
            {
                Line(t, "dp3 r9.w, r7, c[2 + 5]");
                Line(t, "mad r9.w, r9.w, c[3 + 5].x, c[3 + 5].y");
            }
            Line(t, "rcp r7.w, r7.w");
            Line(t, "mad r7.w, r7.w, c[5].x, c[5].y");
            Line(t, "max r7.w, r7.w, c[5].w");
            if (spot)
                Line(t, "max r9.w, r9.w, c[5].w");
            // Dot products with tangent, third axis and normal express the light vector in the
            // surface's own frame. It is made unit length there and then scaled by the distance
            // falloff, and for a spot also by the cone factor.
            Line(t, "dp3 r1.x, r7, r4");
            Line(t, "dp3 r1.y, r7, r2");
            Line(t, "dp3 r1.z, r7, %s", nr);
            Line(t, "dp3 r1.w, r1, r1");
            Line(t, "rsq r1.w, r1.w");
            Line(t, "mul r1.xyz, r1, r1.w");
            Line(t, "mul r1.xyz, r1, r7.w");
            if (spot)
                Line(t, "mul r1.xyz, r1, r9.w");
            LightVectorOut('z');
        }
        if (f.effect == 9)
        {
            Line(t, "dp3 oT2.x, c[%d], r4", E());
            Line(t, "dp3 oT2.y, c[%d], r2", E());
            Line(t, "dp3 oT2.z, c[%d], %s", E(), nr);
            Line(t, "dp3 oT3.x, c[%d], r4", E() + 1);
            Line(t, "dp3 oT3.y, c[%d], r2", E() + 1);
            Line(t, "dp3 oT3.z, c[%d], %s", E() + 1, nr);
        }
        // Stage 0 takes the last coordinate set and stage 1 the first: with two sets the lines
        // read v6 and v5, with one set both read v5.
        Line(t, "mov oT0.xy, v%d", f.texSets + 4);
        Line(t, "mov oT1.xy, v5");
    }

    // Stage 0 gets the plain coordinates, and stage 1 the same coordinates shifted by the normal's
    // projection on the two bump rows. The difference between the two lookups is what gives the
    // relief.
    void BumpCoordinates()
    {
        Line(t, "dp3 r9.x, %s, c[%d]", nr, E());
        Line(t, "dp3 r9.y, %s, c[%d]", nr, E() + 1);
        Line(t, "mov oT0.xy, v5");
        Line(t, "add oT1.xy, r9.xy, v5.xy");
    }

    // Builds the unit vector V from the vertex to the eye and reflects it about the normal N as
    // 2(N.V)N - V. The constant must hold the eye in the same space as the position, and the
    // formula assumes a normal of unit length.
    void Reflection(VnInt32 eye)
    {
        Line(t, "add r7.xyz, c[%d].xyz, -%s.xyz", eye, pr);
        Line(t, "dp3 r7.w, r7, r7");
        Line(t, "rsq r7.w, r7.w");
        Line(t, "mul r7.xyz, r7, r7.w");
        Line(t, "dp3 r7.w, r7, %s", nr);
        Line(t, "add r7.w, r7.w, r7.w");
        Line(t, "mad r7, r7.w, %s, -r7", nr);
    }

    // Turns the reflected vector into world space by three rows. Only dp3 is used, so a
    // translation in w would be ignored.
    void ReflectionOut(VnInt32 stage, VnInt32 rows)
    {
        Line(t, "dp3 oT%d.x, r7, c[%d]", stage, rows);
        Line(t, "dp3 oT%d.y, r7, c[%d]", stage, rows + 1);
        Line(t, "dp3 oT%d.z, r7, c[%d]", stage, rows + 2);
    }

    // The environment rows carry their 0.5 offset in w: the normal's w must
    // be 1, which a blended (or renormalised) normal register does not hold.
    void NormalWOne()
    {
        if (std::strcmp(nr, "v3") != 0)
            Line(t, "mov %s.w, v0.w", nr);
    }

    // Runs after Colour, whose temporaries r7 and r9 it uses again. Register offsets from E()
    // follow the effect: the combined effects 3 and 11 keep the bump rows first and put their
    // environment or reflection data from E() + 2 on.
    void TextureCoordinates()
    {
        if (f.effect == 2 || f.effect == 3)
            NormalWOne();
        switch (f.effect)
        {
        case 1:
            BumpCoordinates();
            break;
        case 2:
            if (f.texSets == 0)
            {
                Line(t, "dp4 oT0.x, %s, c[%d]", nr, E());
                Line(t, "dp4 oT0.y, %s, c[%d]", nr, E() + 1);
            }
            else
            {
                Line(t, "mov oT0.xy, v5");
                Line(t, "dp4 oT1.x, %s, c[%d]", nr, E());
                Line(t, "dp4 oT1.y, %s, c[%d]", nr, E() + 1);
            }
            break;
        case 3:
            Line(t, "dp4 oT2.x, %s, c[%d]", nr, E() + 2);
            Line(t, "dp4 oT2.y, %s, c[%d]", nr, E() + 3);
            BumpCoordinates();
            break;
        case 4:
            Line(t, "mov oT0.xy, v6");
            break;
        case 5:
            Line(t, "mov oT0.xy, v5");
            Line(t, "mov oT1.xy, v5");
            break;
        case 6:
        case 7:
        {
            const VnInt32 v = f.effect == 6 ? 5 : 6;
            // Coordinates stored as two components arrive with z = 0 and w = 1, so the
            // four-component product applies the matrix's translation as well as its scale and
            // rotation.
            Line(t, "dp4 oT0.x, v%d, c[%d]", v, E());
            Line(t, "dp4 oT0.y, v%d, c[%d]", v, E() + 1);
            break;
        }
        case 10:
            Reflection(E());
            if (f.texSets == 0)
                ReflectionOut(0, E() + 1);
            else
            {
                Line(t, "mov oT0.xy, v5");
                ReflectionOut(1, E() + 1);
            }
            break;
        case 11:
            BumpCoordinates();
            Reflection(E() + 2);
            ReflectionOut(2, E() + 3);
            break;
        case 8:
        case 9: // only the tangent path writes their coordinates
            break;
        default:
            for (VnInt32 u = 0; u < f.texSets; ++u)
                Line(t, "mov oT%d.xy, v%d", u, u + 5);
            break;
        }
    }
};

// ---- The cache --------------------------------------------------------------------------
constexpr VnUInt32 kRecentSlots = 1024; // four per entry keeps collisions rare

// Entries are kept in ascending descriptor order without duplicates, which the binary search
// depends on. An entry owns its shader, and a null shader records a descriptor that could not be
// made.
struct Cache
{
    VpD3D9VertexShaderCacheEntry entries[vpD3D9VERTEXSHADERCACHESIZE];
    VnInt32 count;
    VnInt32 level;
    VnInt32 maxConstants;
    // Where a descriptor was last found, by a hash of it (index + 1; 0 none):
    // most lookups then skip the search. Emptied whenever entries move.
    VnUInt16 recent[kRecentSlots];
};
Cache cache;

// The shift by 22 leaves exactly the range of kRecentSlots; changing the table's size means
// changing the shift with it.
VnUInt32 RecentSlot(VpD3D9VertexShaderDescriptor d) { return (d * 0x9E3779B1u) >> 22; } // 10 bits

VnUInt32 Stamp() { return vnInstance ? vnInstance->renderFrame : 0; }

// Assembles the generated text and returns a shader owned by the caller, or null when text,
// assembly or creation fails. The code buffer and the text are released on every path, as neither
// is needed once the shader exists.
IDirect3DVertexShader9 *Make(VpD3D9VertexShaderDescriptor descriptor, VpD3D9VertexShaderRegisters *registers)
{
    VpD3D9VertexShaderText text = {};
    IDirect3DVertexShader9 *shader = nullptr;
    if (_vpD3D9GenerateVertexShaderText(descriptor, cache.level, cache.maxConstants, &text, registers))
    {
        ID3DXBuffer *code = nullptr;
        const HRESULT hr = D3DXAssembleShader(text.data, (UINT)text.length, nullptr, nullptr, 4, &code, nullptr);
        if (SUCCEEDED(hr) && code && !VnD3D9CreateVertexShader(static_cast<const VnUInt32 *>(code->GetBufferPointer()), &shader))
            shader = nullptr;
        if (code)
            code->Release();
    }
    _vpD3D9VertexShaderTextFree(&text);
    return shader;
}

// The first entry whose descriptor is not below `d` (a search without
// branches on the comparisons, which a mix of descriptors cannot predict).
VnInt32 LowerBound(VpD3D9VertexShaderDescriptor d)
{
    // An empty cache is handled first because the last line reads an entry. With descriptors 10,
    // 20, 30 and d = 20, base stays at 10 and the final comparison adds 1, giving index 1; d = 40
    // gives 3, one past the end.
    if (cache.count == 0)
        return 0;
    const VpD3D9VertexShaderCacheEntry *base = cache.entries;
    for (VnInt32 n = cache.count; n > 1;)
    {
        const VnInt32 half = n / 2;
        base = base[half].descriptor < d ? base + half : base;
        n -= half;
    }
    return (VnInt32)(base - cache.entries) + (base->descriptor < d ? 1 : 0);
}

// Removes the least recently used entry: the one whose stamp lies furthest
// behind the current one (ages taken modulo the 16-bit counter, so a wrap
// does not make the newest entries look oldest); the first on a tie.
void Evict()
{
    const VnUInt16 now = (VnUInt16)Stamp();
    VnInt32 oldest = 0;
    VnUInt16 oldestAge = 0;
    for (VnInt32 i = 0; i < cache.count; ++i)
    {
        // With the counter at 5 and a stamp of 65530, the subtraction wraps to an age of 11, not a
        // negative one.
        const VnUInt16 age = (VnUInt16)(now - (VnUInt16)cache.entries[i].stamp);
        if (age > oldestAge)
        {
            oldestAge = age;
            oldest = i;
        }
    }
    if (IDirect3DVertexShader9 *s = cache.entries[oldest].shader)
        VnD3D9DeleteShader(reinterpret_cast<IUnknown *>(s));
    std::memmove(&cache.entries[oldest], &cache.entries[oldest + 1],
                 sizeof(VpD3D9VertexShaderCacheEntry) * (size_t)(cache.count - oldest - 1));
    --cache.count;
}

// Counts are in registers of four floats each. A range that runs past the device's limit is
// refused whole, and with no shader level the limit is 0, so nothing is uploaded.
bool UploadConstants(VnInt32 start, const VnReal *values, VnInt32 count)
{
    if (!_vnD3D9Device || start < 0 || count <= 0 || start + count > cache.maxConstants)
        return false;
    return SUCCEEDED(_vnD3D9Device->SetVertexShaderConstantF((UINT)start, values, (UINT)count));
}
} // namespace

// ---- Text ---------------------------------------------------------------------------------
void _vpD3D9VertexShaderTextFree(VpD3D9VertexShaderText *text)
{
    if (text->data)
        vnFree(text->data);
    *text = {};
}

VnBool _vpD3D9GenerateVertexShaderText(VpD3D9VertexShaderDescriptor descriptor, VnInt32 level,
                                       VnInt32 maxConstants, VpD3D9VertexShaderText *text,
                                       VpD3D9VertexShaderRegisters *registers)
{
    const Features f = Decode(descriptor);
    Layout l;
    const bool fits = Allocate(f, maxConstants, &l);
    // The register map is copied out before the checks that may reject the descriptor, so a caller
    // gets defined values even when no text is made.
    if (registers)
        *registers = l.r;
    // Levels 20 and 25 differ only in this version line; the instructions below it depend on
    // whether the level is 10. Level 0 matches none and gives no text.
    const char *version = level == 10 ? "vs_1_1" : level == 20 ? "vs_2_0" : level == 25 ? "vs_2_x" : nullptr;
    // No text for: no shader level; weight counts beyond 4; effects whose
    // texture lines read a normal the vertices do not have; more registers
    // than the device holds.
    if (!version || f.weights > 4 || (EffectNeedsNormal(f.effect) && !f.normalsPresent) || !fits)
        return 0;
    Writer w{text, f, l, level};
    Line(text, "%s", version);
    w.Declarations();
    w.Position();
    w.Fog();
    w.Renormalize();
    if (f.tangent)
        w.Tangent();
    else
    {
        w.Colour();
        w.TextureCoordinates();
    }
    return !text->failed;
}

// ---- The cache ------------------------------------------------------------------------------
void _vpD3D9VertexShaderCacheOpen()
{
    // Clears the entries without releasing shaders, so a cache in use has to be closed before it
    // is opened again.
    std::memset(&cache, 0, sizeof cache);
    const D3DCAPS9 *caps = VnD3D9GetCaps();
    // The low word holds the major version in its high byte and the minor in its low byte, so
    // vs_1_1 reads as 0x101. Missing caps count as version 0, which gives level 0 and keeps the
    // null pointer from being read further down.
    const VnUInt32 version = caps ? caps->VertexShaderVersion & 0xFFFF : 0;
    if (version < 0x100)
        cache.level = 0;
    else if (version < 0x200)
    {
        cache.level = 10;
        // Compressed declaration types are left to devices with vs_2_0.
        _vnD3D9CapsClearDeclTypes(D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                                  D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N);
    }
    else if (version < 0x300)
        cache.level = caps->VS20Caps.DynamicFlowControlDepth < 1 ? 20 : 25;
    else
        cache.level = 25;
    // Registers are stored as bytes, so the limit of 256 keeps the highest number at 255 even on
    // devices that report more.
    if (cache.level)
        cache.maxConstants = caps->MaxVertexShaderConst < 256 ? (VnInt32)caps->MaxVertexShaderConst : 256;
}

void _vpD3D9VertexShaderCacheClose()
{
    for (VnInt32 i = 0; i < cache.count; ++i)
        if (IDirect3DVertexShader9 *s = cache.entries[i].shader)
            VnD3D9DeleteShader(reinterpret_cast<IUnknown *>(s));
    cache.count = 0;
    std::memset(cache.recent, 0, sizeof cache.recent);
}

VnInt32 _vpD3D9VertexShaderGetLevel() { return cache.level; }
VnInt32 _vpD3D9VertexShaderGetMaxConstants() { return cache.maxConstants; }
VnInt32 _vpD3D9VertexShaderCacheGetCount() { return cache.count; }
// The pointer leads into the sorted array and is good only until the next insertion, which may
// shift the entries.
const VpD3D9VertexShaderCacheEntry *_vpD3D9VertexShaderCacheGetEntry(VnInt32 index)
{
    return index >= 0 && index < cache.count ? &cache.entries[index] : nullptr;
}

namespace
{
// The entry of `d` by the search (remembered at its recent slot), or null.
__attribute__((noinline)) VpD3D9VertexShaderCacheEntry *Search(VpD3D9VertexShaderDescriptor d, VnUInt32 slot)
{
    const VnInt32 at = LowerBound(d);
    if (at >= cache.count || cache.entries[at].descriptor != d)
        return nullptr;
    cache.recent[slot] = (VnUInt16)(at + 1);
    return &cache.entries[at];
}

// Makes the shader of a descriptor not in the cache and enters it, in place
// of the least recently used entry when the cache is full.
__attribute__((noinline)) IDirect3DVertexShader9 *Enter(VpD3D9VertexShaderDescriptor d,
                                                        VpD3D9VertexShaderRegisters *registers)
{
    VpD3D9VertexShaderCacheEntry entry;
    entry.descriptor = d;
    entry.stamp = Stamp();
    // The result is entered even when it is null, so a descriptor that fails is not generated and
    // assembled again on each draw while its entry stays in the cache.
    entry.shader = Make(d, &entry.registers);
    if (cache.count == vpD3D9VERTEXSHADERCACHESIZE)
        Evict();
    // The position is looked up after the eviction, since removing an entry below it moves the
    // insertion point down by one.
    const VnInt32 at = LowerBound(d);
    std::memmove(&cache.entries[at + 1], &cache.entries[at],
                 sizeof(VpD3D9VertexShaderCacheEntry) * (size_t)(cache.count - at));
    cache.entries[at] = entry;
    ++cache.count;
    // Insertion and eviction both shift entries, which would leave remembered indices pointing at
    // other descriptors, so the whole table is emptied and only the new entry is remembered.
    std::memset(cache.recent, 0, sizeof cache.recent);
    cache.recent[RecentSlot(d)] = (VnUInt16)(at + 1);
    *registers = entry.registers;
    return entry.shader;
}
} // namespace

IDirect3DVertexShader9 *_vpD3D9GetVertexShader(const VpD3D9VertexShaderDescriptor *descriptor,
                                               VpD3D9VertexShaderRegisters *registers)
{
    const VpD3D9VertexShaderDescriptor d = *descriptor;
    // A repeated descriptor is found by one comparison at its recent slot;
    // others by the search over the sorted entries.
    const VnUInt32 slot = RecentSlot(d);
    // Taking 1 away turns an empty slot into -1, which fails the range test. The descriptor is
    // still compared, because different descriptors can share a slot.
    const VnInt32 recent = cache.recent[slot] - 1;
    VpD3D9VertexShaderCacheEntry *hit = recent >= 0 && cache.entries[recent].descriptor == d
                                            ? &cache.entries[recent]
                                            : Search(d, slot);
    if (!hit)
        return Enter(d, registers);
    hit->stamp = Stamp();
    *registers = hit->registers;
    return hit->shader; // null for a descriptor that could not be made
}

IDirect3DVertexShader9 *_vpD3D9GetVertexShaderCallBack(void *, const VpD3D9VertexShaderDescriptor *descriptor,
                                                       VpD3D9VertexShaderRegisters *registers)
{
    return _vpD3D9GetVertexShader(descriptor, registers);
}

VnInt32 _vpD3D9GetVertexShaderConstantCount(const VpD3D9VertexShaderDescriptor *descriptor)
{
    return ConstantCount(Decode(*descriptor));
}

// Draws one mesh with its cached shader and a single texture stage. Vertex streams, declaration,
// index buffer and constants are not set here and must be in place before the call.
void _vpD3D9VertexShaderRenderMesh(VpD3D9InstanceHeader *header, VpD3D9InstanceMesh *mesh)
{
    VnD3D9SetPixelShader(nullptr);
    const VnTexture *texture = mesh->material ? mesh->material->texture : nullptr;
    VnD3D9SetTexture(texture, 0);
    // Without a texture the stage passes on its second argument, the vertex colour. The first
    // argument is then ignored, which is why it is set only for a textured mesh.
    const VnUInt32 op = texture ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    VnD3D9SetTextureStageState(0, D3DTSS_COLOROP, op);
    VnD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, op);
    if (texture)
    {
        VnD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        VnD3D9SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    VnD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    VnD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    VnD3D9SetVertexShader(mesh->vertexShader);
    const auto type = static_cast<D3DPRIMITIVETYPE>(header->primType);
    if (header->indexBuffer)
        VnD3D9DrawIndexedPrimitive(type, (VnInt32)mesh->baseIndex, 0, mesh->numVertices, mesh->startIndex,
                                   mesh->numPrimitives);
    else
        VnD3D9DrawPrimitive(type, mesh->baseIndex, mesh->numPrimitives);
}

// ---- Constants ------------------------------------------------------------------------------
namespace
{
struct Collected
{
    VpLight *directional[vpD3D9VSMAXLIGHTSPERKIND];
    VpLight *point[vpD3D9VSMAXLIGHTSPERKIND];
    VpLight *spot[vpD3D9VSMAXLIGHTSPERKIND];
    VnInt32 directionals, points, spots;
};

const VnV3d *LightPosition(const VpLight *light)
{
    VnFrame *frame = VpLightGetFrame(light);
    return frame ? &VnFrameGetWorldMatrix(frame)->pos : nullptr;
}

// The local lights tied to `sector` that have not been seen in this
// collection; for an atomic (`sphere` set) only those whose range meets it.
void CollectLocal(VpWorldSector *sector, VnUInt8 wanted, const VnSphere *sphere, Collected *c)
{
    VnLinkList *ties = &sector->lightsInWorldSector;
    for (VnLLLink *l = vnLinkListGetFirstLLLink(ties); l != vnLinkListGetTerminator(ties); l = l->next)
    {
        const VpSectorTie *tie = vnLLLinkGetData<VpSectorTie>(l, offsetof(VpSectorTie, lWorldSector));
        auto *light = static_cast<VpLight *>(tie->object);
        if (!(VpLightGetFlags(light) & wanted) || light->lightFrame == vnInstance->lightFrame)
            continue;
        // The light is marked before the position and range tests, so one tied to several of an
        // atomic's sectors is tested and added only once per collection.
        light->lightFrame = vnInstance->lightFrame;
        const VnV3d *p = LightPosition(light);
        if (!p)
            continue;
        if (sphere)
        {
            const VnV3d d = {p->x - sphere->center.x, p->y - sphere->center.y, p->z - sphere->center.z};
            const VnReal reach = light->radius + sphere->radius;
            if (!(VnV3dDotProduct(&d, &d) < reach * reach))
                continue;
        }
        // Lights beyond the limit for their kind are dropped in list order, without regard to
        // brightness or distance.
        const VnUInt8 type = VpLightGetType(light);
        if (type == vpLIGHTPOINT && c->points < vpD3D9VSMAXLIGHTSPERKIND)
            c->point[c->points++] = light;
        else if ((type == vpLIGHTSPOT || type == vpLIGHTSPOTSOFT) && c->spots < vpD3D9VSMAXLIGHTSPERKIND)
            c->spot[c->spots++] = light;
    }
}

VnReal *PutVector(VnReal *out, const VnV3d &v, VnReal w)
{
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = w;
    return out + 4;
}

// The w of 0 matters: the shader's last light line adds all four components, and any other value
// would change the alpha.
VnReal *PutColour(VnReal *out, const VpLight *light)
{
    const VnRGBAReal *c = VpLightGetColor(light);
    out[0] = c->red, out[1] = c->green, out[2] = c->blue, out[3] = 0.0f;
    return out + 4;
}

// Expects a light with a frame. The collection guarantees it: local lights without a position are
// skipped, and directional ones are taken only when they have a frame.
VnV3d ObjectPosition(const VpLight *light)
{
    VnV3d p;
    _vpD3D9WorldToObjectPoint(LightPosition(light), &p);
    return p;
}

VnV3d ObjectDirection(const VpLight *light)
{
    VnV3d d;
    _vpD3D9WorldToObjectNormal(&VnFrameGetWorldMatrix(VpLightGetFrame(light))->at, &d);
    return d;
}

// 1 / radius in object space; a light without reach gets a value no
// distance reaches, so that it adds nothing.
VnReal InverseRadius(const VpLight *light)
{
    // For a usable radius the shader subtracts this value from 1/distance. With the huge fallback
    // the maximum picks the fallback itself, so the difference is 0.
    const VnReal r = _vpD3D9WorldToObjectRadius(light->radius);
    return r > 0.0f ? 1.0f / r : 3.0e38f;
}

// Scale and offset of the cone factor cos(angle to the axis) x scale + offset.
void ConeTerms(const VpLight *light, VnReal *scale, VnReal *offset)
{
    // A soft cone with cosine 0.5 gets scale 2 and offset -1: the factor is 1 on the axis, 0.5 at
    // cosine 0.75 and 0 at the edge. Very narrow cones take the fixed steep ramp, which avoids
    // dividing by a value near zero; at 0.999 both forms have a scale of about 1000.
    const VnReal c = std::cos(VpLightGetConeAngle(light));
    if (VpLightGetType(light) == vpLIGHTSPOT || c >= 0.999f)
    {
        *scale = 999.99994f;
        *offset = -c * 999.99994f;
        return;
    }
    *scale = 1.0f / (1.0f - c);
    *offset = -c / (1.0f - c);
}

// Registers of the light constants from c4 (ambient included).
VnInt32 LightRegisters(const Features &f)
{
    return 1 + 2 * f.directional + PointRegisters(f.point) + SpotRegisters(f.spot);
}

void ScaleColour(VnReal *c, VnReal factor)
{
    c[0] *= factor, c[1] *= factor, c[2] *= factor;
}

bool Upload(VnInt32 start, const VnReal *values, VnInt32 count)
{
    // Unassigned registers carry the unused mark, so a constant the current shader does not read
    // is dropped here and callers need not test for it.
    if (start == vpD3D9VSUNUSED)
        return false;
    return UploadConstants(start, values, count);
}

// Halves the normal's x and y and flips y. Together with the offset of 0.5 added at upload, x from
// -1 to 1 becomes 0 to 1, and y = 1 becomes 0, the top of the texture.
const VnMatrix kEnvironmentScale = {{0.5f, 0, 0}, 0, {0, -0.5f, 0}, 0, {0, 0, 1}, 0, {0, 0, 0}, 0};

const VnMatrix *CurrentCameraWorld()
{
    const auto *camera = static_cast<const VnCamera *>(vnInstance->curCamera);
    VnFrame *frame = camera ? VnCameraGetFrame(camera) : nullptr;
    return frame ? VnFrameGetWorldMatrix(frame) : nullptr;
}
} // namespace

// Writes the register block from c4 on and returns the end of what was written. The buffer must
// hold the ambient register plus the full number of lights of the three kinds. The descriptor's
// light counts are cleared first and set only once the matching constants exist, so an early
// return leaves an ambient-only block and zero counts.
VnReal *_vpD3D9VertexShaderGetLightConstants(void *object, VnInt32 kind, VnReal *constants,
                                             VpD3D9VertexShaderDescriptor *descriptor)
{
    *descriptor &= ~vpD3D9VSLIGHTCOUNTSMASK;
    auto *world = static_cast<VpWorld *>(vnInstance->curWorld);
    VpAtomic *atomic = kind == 1 ? static_cast<VpAtomic *>(object) : nullptr;
    VnUInt32 flags = 0;
    if (atomic)
        flags = atomic->geometry ? VpGeometryGetFlags(atomic->geometry) : 0;
    else if (world)
        flags = world->flags;
    VnReal *ambient = constants;
    ambient[0] = ambient[1] = ambient[2] = 0.0f;
    // The vertex colour is added to the ambient one, so alpha starts at 0 when vertex colours
    // supply it and at 1 otherwise.
    ambient[3] = (flags & vpGEOMETRYPRELIT) ? 0.0f : 1.0f;
    if (!(flags & vpGEOMETRYLIGHT) || !world)
        return constants + 4;

    Collected c = {};
    const VnUInt8 wanted = atomic ? vpLIGHTLIGHTATOMICS : vpLIGHTLIGHTWORLD;
    // An atomic without normals can take ambient light only, so other lights are not even
    // collected for it.
    const bool directions = !atomic || (flags & vpGEOMETRYNORMALS);
    VnLinkList *globals = &world->directionalLightList;
    for (VnLLLink *l = vnLinkListGetFirstLLLink(globals); l != vnLinkListGetTerminator(globals); l = l->next)
    {
        VpLight *light = vnLLLinkGetData<VpLight>(l, offsetof(VpLight, inWorld));
        if (!(VpLightGetFlags(light) & wanted))
            continue;
        if (VpLightGetType(light) == vpLIGHTAMBIENT)
        {
            const VnRGBAReal *colour = VpLightGetColor(light);
            ambient[0] += colour->red, ambient[1] += colour->green, ambient[2] += colour->blue;
        }
        else if (VpLightGetType(light) == vpLIGHTDIRECTIONAL && directions && VpLightGetFrame(light) &&
                 c.directionals < vpD3D9VSMAXLIGHTSPERKIND)
            c.directional[c.directionals++] = light;
    }
    if (directions)
    {
        // Advancing the shared counter makes the marks of earlier collections stale, so no light
        // needs to be reset.
        ++vnInstance->lightFrame;
        if (atomic)
        {
            const VnSphere *sphere = VpAtomicGetWorldBoundingSphere(atomic);
            VnLinkList *ties = &atomic->llWorldSectorsInAtomic;
            for (VnLLLink *l = vnLinkListGetFirstLLLink(ties); l != vnLinkListGetTerminator(ties); l = l->next)
                CollectLocal(vnLLLinkGetData<VpSectorTie>(l, offsetof(VpSectorTie, lObject))->worldSector, wanted,
                             sphere, &c);
        }
        else
            CollectLocal(static_cast<VpWorldSector *>(object), wanted, nullptr, &c);
    }
    if (!c.directionals && !c.points && !c.spots)
        return constants + 4;

    VnReal *out = constants + 4;
    for (VnInt32 k = 0; k < c.directionals; ++k)
    {
        out = PutVector(out, ObjectDirection(c.directional[k]), 0.0f);
        out = PutColour(out, c.directional[k]);
    }
    VnReal *group = nullptr;
    for (VnInt32 j = 0; j < c.points; ++j)
    {
        if (j % 4 == 0)
        {
            // The radius register is reserved ahead of its group and filled as the lights come.
            // Components without a light stay 0; the shader's component masks never read them.
            group = out;
            out = PutVector(out, {0, 0, 0}, 0.0f);
        }
        out = PutVector(out, ObjectPosition(c.point[j]), 0.0f);
        out = PutColour(out, c.point[j]);
        group[j % 4] = InverseRadius(c.point[j]);
    }
    for (VnInt32 j = 0; j < c.spots; ++j)
    {
        if (j % 4 == 0)
        {
            group = out;
            out = PutVector(out, {0, 0, 0}, 0.0f);
        }
        const VpLight *light = c.spot[j];
        out = PutVector(out, ObjectPosition(light), 0.0f);
        out = PutVector(out, ObjectDirection(light), 0.0f);
        VnReal scale, offset;
        ConeTerms(light, &scale, &offset);
        out[0] = scale, out[1] = offset, out[2] = 0.5f, out[3] = 0.0f;
        out = PutColour(out + 4, light);
        group[j % 4] = InverseRadius(light);
    }
    *descriptor |= (VnUInt32)c.directionals << vpD3D9VSDIRECTIONALSHIFT | (VnUInt32)c.points << vpD3D9VSPOINTSHIFT |
                   (VnUInt32)c.spots << vpD3D9VSSPOTSHIFT;
    return out;
}

// Scales the block in place and then uploads it, so a second call on the same block would apply
// the factors twice. The descriptor must carry the light counts with which the block was built.
void _vpD3D9VertexShaderUploadLights(VnReal *constants, const VpD3D9VertexShaderDescriptor *descriptor,
                                     VnReal ambientFactor, VnReal diffuseFactor)
{
    const Features f = Decode(*descriptor);
    ScaleColour(constants, ambientFactor);
    // Steps through the block as it was laid out and touches only the colours. With one
    // directional and one point light, the colours sit at offsets 2 and 5, which are c6 and c9;
    // offset 3 is the radius register and 4 the point's position.
    VnInt32 reg = 1; // relative to c4
    for (VnInt32 k = 0; k < f.directional; ++k, reg += 2)
        ScaleColour(constants + 4 * (reg + 1), diffuseFactor);
    for (VnInt32 j = 0; j < f.point; ++j)
    {
        if (j % 4 == 0)
            ++reg;
        ScaleColour(constants + 4 * (reg + 1), diffuseFactor);
        reg += 2;
    }
    for (VnInt32 j = 0; j < f.spot; ++j)
    {
        if (j % 4 == 0)
            ++reg;
        ScaleColour(constants + 4 * (reg + 3), diffuseFactor);
        reg += 4;
    }
    UploadConstants(4, constants, LightRegisters(f));
}

void _vpD3D9VertexShaderUploadMaterialColor(const VnUInt8 rgba[4], const VpD3D9VertexShaderRegisters *registers)
{
    const VnReal c[4] = {rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f};
    Upload(registers->materialColor, c, 1);
}

// Returns 1 when the shader needs the constant. When it returns 0, out still holds the neutral 0,
// 0, 0, 1.
VnBool _vpD3D9VertexShaderFogConstant(const VpD3D9VertexShaderDescriptor *descriptor, VnReal out[4])
{
    const VnUInt32 type = VpD3D9VSField(*descriptor, vpD3D9VSFOGSHIFT, 2);
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (type == vpD3D9VSFOGNONE)
        return 0;
    if (type == vpD3D9VSFOGLINEAR)
    {
        const auto *camera = static_cast<const VnCamera *>(vnInstance->curCamera);
        if (!camera)
            return 0;
        // oFog = (far - depth) / (far - fog distance): 1 (clear) at the fog
        // distance down to 0 at the far plane, as the fixed-function fog.
        const VnReal range = camera->farPlane - camera->fogPlane;
        if (range == 0.0f)
        {
            out[1] = 1.0f; // no span to fade over: no fog
            return 1;
        }
        // With the fog plane at 20 and the far plane at 100, the pair is -0.0125 and 1.25. Depth
        // 20 gives 1, depth 60 gives 0.5 and depth 100 gives 0.
        out[0] = -1.0f / range;
        out[1] = camera->farPlane / range;
        return 1;
    }
    VnUInt32 bits = 0;
    // Render states are 32-bit words, and the density is a float stored by its bit pattern, so the
    // bits are copied instead of converting the number.
    VnD3D9GetRenderState(D3DRS_FOGDENSITY, &bits);
    VnReal density;
    std::memcpy(&density, &bits, sizeof density);
    // The shader takes 1 / 2^(k x depth) (squared inside for EXP2): k is
    // density / ln 2 for EXP, and its square root for EXP2, so that the
    // results are e^-(density x depth) and e^-(density x depth)^2.
    out[0] = density * (type == vpD3D9VSFOGEXP ? 1.442695f : 1.2011224f);
    return 1;
}

void _vpD3D9VertexShaderUploadFog(const VpD3D9VertexShaderDescriptor *descriptor,
                                  const VpD3D9VertexShaderRegisters *registers)
{
    VnReal c[4];
    if (_vpD3D9VertexShaderFogConstant(descriptor, c))
        Upload(registers->fog, c, 1);
}

// Each register takes one output coordinate's share of the matrix, a column of it, because the
// shader forms each coordinate with a single dot product. The position components land in w, where
// a coordinate's implied 1 picks them up.
void _vpD3D9VertexShaderUploadTexTransform(const VnMatrix *m, const VpD3D9VertexShaderRegisters *registers)
{
    const VnReal rows[8] = {m->right.x, m->up.x, m->at.x, m->pos.x, m->right.y, m->up.y, m->at.y, m->pos.y};
    Upload(registers->effect, rows, 2);
}

void _vpD3D9VertexShaderUploadEnvMapMatrix(VnFrame *frame, const VpD3D9VertexShaderDescriptor *descriptor,
                                           const VpD3D9VertexShaderRegisters *registers)
{
    const VnInt32 effect = (VnInt32)VpD3D9VSField(*descriptor, vpD3D9VSEFFECTSHIFT, 6);
    const VnInt32 e = registers->effect;
    if (e == vpD3D9VSUNUSED)
        return;
    D3DMATRIX t;
    if (effect == 2 || effect == 3)
    {
        // Without a frame the map follows the view; with one, the inverse of that frame's matrix
        // takes the place of the view, so the reflection is fixed to the frame.
        if (!frame)
            _vpD3D9GetWorldViewMatrixMultiplyTranspose(&t, &kEnvironmentScale);
        else
        {
            VnMatrix inverse, product;
            VnMatrixInvert(&inverse, VnFrameGetWorldMatrix(frame));
            VnMatrixMultiply(&product, &inverse, &kEnvironmentScale);
            _vpD3D9GetNormalWorldMatrixMultiplyTranspose(&t, &product);
        }
        // Puts the 0.5 offset in the w of the two rows that are uploaded. It takes effect only if
        // the normal's w is 1, which NormalWOne sees to for normals held in a temporary.
        t._14 = t._24 = 0.5f;
        Upload(effect == 2 ? e : e + 2, &t._11, 2);
        return;
    }
    if (effect != 10 && effect != 11)
        return;
    const VnMatrix *camera = CurrentCameraWorld();
    if (!camera)
        return;
    VnReal block[16];
    VnV3d eye;
    // The shader works with the untransformed or skinned position in object space, so the camera
    // is brought into that space. The three rows after it turn the reflected vector back into
    // world space.
    _vpD3D9WorldToObjectPoint(&camera->pos, &eye);
    PutVector(block, eye, 1.0f);
    _vpD3D9GetNormalWorldMatrixTranspose(&t);
    std::memcpy(block + 4, &t._11, 12 * sizeof(VnReal));
    Upload(effect == 10 ? e : e + 2, block, 4);
}

void _vpD3D9VertexShaderUploadBumpMapMatrix(VnFrame *frame, VnReal scale,
                                            const VpD3D9VertexShaderRegisters *registers)
{
    // The bump direction comes from the given frame or, without one, from the current camera. With
    // neither, nothing is uploaded and the registers keep their earlier contents.
    const VnMatrix *of = frame ? VnFrameGetWorldMatrix(frame) : CurrentCameraWorld();
    if (!of || registers->effect == vpD3D9VSUNUSED)
        return;
    VnMatrix inverse;
    VnMatrixInvert(&inverse, of);
    D3DMATRIX t;
    _vpD3D9GetWorldMatrixMultiplyTranspose(&t, &inverse);
    for (VnInt32 row = 0; row < 2; ++row)
    {
        for (VnInt32 i = 0; i < 3; ++i)
            t.m[row][i] *= scale;
        // Clears the translation, since a normal is a direction and is not moved by it. Scaling
        // the rows sets how far the second texture lookup is shifted.
        t.m[row][3] = 0.0f;
    }
    Upload(registers->effect, &t._11, 2);
}
