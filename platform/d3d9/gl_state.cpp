// Render and sampler states of the OpenGL backend: the platform's values
// mapped to GL, set only when they differ from what GL holds.
#include <cstring>

#include "platform/d3d9/gl_internal.h"

namespace d3d9gl
{

// Translates the device's render, viewport and sampler states into GL calls. The first functions
// map single enum values; GlApplyRenderState runs the apply helpers, each handling one group of
// states, and GlApplySampler does the same for one texture stage. The shadow structs in GlDevice
// remember what GL was last given, so that many repeated settings cost only a comparison. This
// holds as long as other code that changes the same GL state also updates the shadow.
GLenum GlCompareFunc(DWORD func)
{
    switch (func)
    {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// Handles the factors that map one to one. The two BOTH values set a pair and are resolved
// earlier, in blendPair; anything unknown becomes GL_ONE.
GLenum GlBlendFactor(DWORD blend)
{
    switch (blend)
    {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

// The names cross over between the two interfaces: the platform's INCR wraps around, while GL_INCR
// stops at the maximum. INCRSAT is therefore the one that maps to GL_INCR; the decrement pair
// follows the same pattern.
GLenum GlStencilOp(DWORD op)
{
    switch (op)
    {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

namespace
{

GLenum blendOp(DWORD op)
{
    switch (op)
    {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// Switches a capability only on a change. `on` has to be exactly 0 or 1, because it is compared
// with and stored in the shadow; callers reduce their DWORD states first.
void enable(GLenum cap, int on, int &shadow)
{
    if (shadow == on)
        return;
    shadow = on;
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source one.
void blendPair(DWORD src, DWORD dst, GLenum *s, GLenum *d)
{
    // The destination factor is ignored here, so whatever the device holds in it has no effect.
    if (src == D3DBLEND_BOTHSRCALPHA)
    {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
        return;
    }
    if (src == D3DBLEND_BOTHINVSRCALPHA)
    {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
        return;
    }
    *s = GlBlendFactor(src);
    *d = GlBlendFactor(dst);
}

// Sets blending for the colour and alpha channels.
void applyBlend(GlShadow &sh, const DWORD *rs)
{
    enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] ? 1 : 0, sh.blend);
    // Factors and equations have no effect while blending is off, so they are left alone. The
    // shadow still describes what GL holds, and the comparisons stay right when blending returns.
    if (!rs[D3DRS_ALPHABLENDENABLE])
        return;
    GLenum s, d, sa, da;
    blendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], &s, &d);
    GLenum eq = blendOp(rs[D3DRS_BLENDOP]), eqa = eq;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE])
    {
        blendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], &sa, &da);
        eqa = blendOp(rs[D3DRS_BLENDOPALPHA]);
    }
    else
    {
        // Without separate alpha blending the alpha channel follows the colour settings; the
        // equation was already copied when `eqa` was initialized.
        sa = s;
        da = d;
    }
    // The four factors go out in one call, so a change in any of them resends all four.
    if (s != sh.blendSrc || d != sh.blendDst || sa != sh.blendSrcA || da != sh.blendDstA)
    {
        glBlendFuncSeparate(s, d, sa, da);
        sh.blendSrc = s;
        sh.blendDst = d;
        sh.blendSrcA = sa;
        sh.blendDstA = da;
    }
    if (eq != sh.blendEq || eqa != sh.blendEqA)
    {
        glBlendEquationSeparate(eq, eqa);
        sh.blendEq = eq;
        sh.blendEqA = eqa;
    }
    if (s == GL_CONSTANT_COLOR || d == GL_CONSTANT_COLOR || s == GL_ONE_MINUS_CONSTANT_COLOR ||
        d == GL_ONE_MINUS_CONSTANT_COLOR)
    {
        float c[4];
        GlColorToFloat(rs[D3DRS_BLENDFACTOR], c);
        glBlendColor(c[0], c[1], c[2], c[3]);
    }
}

void applyDepth(GlShadow &sh, const DWORD *rs, bool hasDepth)
{
    // A target without a depth buffer forces the test off whatever ZENABLE says. Any value other
    // than D3DZB_FALSE turns it on, so USEW behaves like TRUE.
    const int test = hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE ? 1 : 0;
    enable(GL_DEPTH_TEST, test, sh.depthTest);
    // With the test disabled GL does not write depth either, so function and mask can wait until
    // it is enabled again.
    if (!test)
        return;
    const GLenum func = GlCompareFunc(rs[D3DRS_ZFUNC]);
    if (func != sh.depthFunc)
    {
        glDepthFunc(func);
        sh.depthFunc = func;
    }
    const int mask = rs[D3DRS_ZWRITEENABLE] ? 1 : 0;
    if (mask != sh.depthMask)
    {
        glDepthMask(mask ? GL_TRUE : GL_FALSE);
        sh.depthMask = mask;
    }
}

// Applies stencil state to both faces. Apart from the enable flag nothing is shadowed, so
// function, operations and masks are sent on each call while the test is on.
void applyStencil(GlShadow &sh, const DWORD *rs, UINT stencilBits)
{
    const int on = stencilBits && rs[D3DRS_STENCILENABLE] ? 1 : 0;
    enable(GL_STENCIL_TEST, on, sh.stencilTest);
    if (!on)
        return;
    // The surface keeps only its own bits (D15S1: one), so values wrap as there.
    const GLuint bits = stencilBits >= 32 ? 0xFFFFFFFFu : (1u << stencilBits) - 1u;
    glStencilFunc(GlCompareFunc(rs[D3DRS_STENCILFUNC]), (GLint)(rs[D3DRS_STENCILREF] & bits),
                  rs[D3DRS_STENCILMASK] & bits);
    glStencilOp(GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                GlStencilOp(rs[D3DRS_STENCILPASS]));
    // The write mask is cut to the same bits as the reference and the compare mask, so all three
    // agree on the surface's width.
    glStencilMask(rs[D3DRS_STENCILWRITEMASK] & bits);
}

// The front face is fixed at clockwise (as seen on the platform's y-down
// screen, which is how GL sees it under an upper-left origin), so CULL_CW
// culls GL's front faces.
void applyCull(GlShadow &sh, const DWORD *rs)
{
    const DWORD mode = rs[D3DRS_CULLMODE];
    // D3DCULL_NONE and unknown values both disable culling, and the stored face is kept for the
    // next time.
    const int on = mode == D3DCULL_CW || mode == D3DCULL_CCW ? 1 : 0;
    enable(GL_CULL_FACE, on, sh.cull);
    if (!on)
        return;
    // D3DCULL_CCW culls GL_BACK, the counterclockwise triangles.
    const GLenum face = mode == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (face != sh.cullFace)
    {
        glCullFace(face);
        sh.cullFace = face;
    }
}

// A target without alpha keeps its alpha at one, so that blending with the
// destination alpha sees what the platform shows.
void applyMasks(GlShadow &sh, const DWORD *rs, bool opaqueTarget)
{
    // Bits 0 to 3 are red, green, blue and alpha, the same order as glColorMask's arguments. For
    // an opaque target 0xF is cut to 0x7, which blocks alpha writes. The shadow compares the
    // reduced value, so moving between targets with and without alpha updates GL as well.
    const GLuint mask = rs[D3DRS_COLORWRITEENABLE] & (opaqueTarget ? 0x7 : 0xF);
    if (mask != sh.colorMask)
    {
        glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
        sh.colorMask = mask;
    }
    // Anything other than wireframe or point is drawn filled.
    const GLenum poly = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                        : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                : GL_FILL;
    if (poly != sh.polygonMode)
    {
        glPolygonMode(GL_FRONT_AND_BACK, poly);
        sh.polygonMode = poly;
    }
}

} // namespace

// Applies position, size and depth range, each only when changed. It can be called apart from
// GlApplyRenderState because it shares the same shadow.
void GlSetViewport(GlDevice *dev, const D3DVIEWPORT9 &v)
{
    GlShadow &sh = dev->shadow;
    // Under the upper-left origin y counts from the top, as on the platform.
    const GLint want[4] = {(GLint)v.X, (GLint)v.Y, (GLint)v.Width, (GLint)v.Height};
    // The comparison covers all four integers at once, so the order x, y, width, height must be
    // the same in the shadow.
    if (memcmp(want, sh.viewport, sizeof want) != 0)
    {
        glViewport(want[0], want[1], want[2], want[3]);
        memcpy(sh.viewport, want, sizeof want);
    }
    if (v.MinZ != sh.depthRange[0] || v.MaxZ != sh.depthRange[1])
    {
        glDepthRange(v.MinZ, v.MaxZ);
        sh.depthRange[0] = v.MinZ;
        sh.depthRange[1] = v.MaxZ;
    }
}

// Brings GL in line with the device's render states before drawing. The last three arguments
// describe the current target, which the states alone do not: whether it has depth, how many
// stencil bits, and whether it lacks alpha.
void GlApplyRenderState(GlDevice *dev, const IDirect3DDevice9 *device, bool hasDepth,
                        UINT stencilBits, bool opaqueTarget)
{
    const DWORD *rs = device->state.renderStates;
    GlShadow &sh = dev->shadow;
    applyBlend(sh, rs);
    applyDepth(sh, rs, hasDepth);
    // Passing 0 bits switches the stencil test off when there is no depth surface, since the
    // stencil is stored with it.
    applyStencil(sh, rs, hasDepth ? stencilBits : 0);
    applyCull(sh, rs);
    applyMasks(sh, rs, opaqueTarget);
    GlSetViewport(dev, device->state.viewport);
}

namespace
{

// Unknown modes fall back to repeat, as does plain WRAP, which has no case of its own.
GLint wrapOf(DWORD address)
{
    switch (address)
    {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// GL folds the platform's separate minification and mip filters into one enum. LINEAR with mip
// POINT gives GL_LINEAR_MIPMAP_NEAREST: linear within a level, nearest between levels. Anisotropic
// counts as linear.
GLint minFilterOf(DWORD min, DWORD mip)
{
    const bool linear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
    if (mip == D3DTEXF_POINT)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == D3DTEXF_LINEAR)
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    return linear ? GL_LINEAR : GL_NEAREST; // MIP NONE: the base level only
}

} // namespace

// Updates the sampler object of one stage. The shadow stores the platform's values, not GL's, so
// unchanged states are skipped before any mapping. While `valid` is false every parameter is sent,
// whatever the shadow holds.
void GlApplySampler(GlDevice *dev, const IDirect3DDevice9 *device, UINT stage)
{
    const DWORD *ss = device->state.samplerStates[stage];
    GlSamplerShadow &sh = dev->samplerShadow[stage];
    const GLuint s = dev->samplers[stage];
    if (!sh.valid || sh.addressU != ss[D3DSAMP_ADDRESSU])
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrapOf(ss[D3DSAMP_ADDRESSU]));
    if (!sh.valid || sh.addressV != ss[D3DSAMP_ADDRESSV])
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrapOf(ss[D3DSAMP_ADDRESSV]));
    if (!sh.valid || sh.addressW != ss[D3DSAMP_ADDRESSW])
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, wrapOf(ss[D3DSAMP_ADDRESSW]));
    if (!sh.valid || sh.border != ss[D3DSAMP_BORDERCOLOR])
    {
        float c[4];
        // The border colour is a packed DWORD, and GL takes four floats.
        GlColorToFloat(ss[D3DSAMP_BORDERCOLOR], c);
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, c);
    }
    if (!sh.valid || sh.mag != ss[D3DSAMP_MAGFILTER])
    {
        const DWORD mag = ss[D3DSAMP_MAGFILTER];
        // Magnification never uses mip levels, so only linear or nearest is possible here.
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER,
                            mag == D3DTEXF_LINEAR || mag == D3DTEXF_ANISOTROPIC ? GL_LINEAR
                                                                                : GL_NEAREST);
    }
    // Both states feed the single GL parameter, so a change in either one must resend it.
    if (!sh.valid || sh.min != ss[D3DSAMP_MINFILTER] || sh.mip != ss[D3DSAMP_MIPFILTER])
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                            minFilterOf(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]));
    // MAXMIPLEVEL names the largest level allowed, counted from 0 as the biggest, which makes it
    // GL's lower LOD limit. A value of 2 on a 256-texel texture keeps sampling at 64 texels or
    // smaller.
    if (!sh.valid || sh.maxMip != ss[D3DSAMP_MAXMIPLEVEL])
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, (float)ss[D3DSAMP_MAXMIPLEVEL]);
    // Stored only after all comparisons; recording mip or min earlier would hide a change from the
    // tests above.
    sh.addressU = ss[D3DSAMP_ADDRESSU];
    sh.addressV = ss[D3DSAMP_ADDRESSV];
    sh.addressW = ss[D3DSAMP_ADDRESSW];
    sh.border = ss[D3DSAMP_BORDERCOLOR];
    sh.mag = ss[D3DSAMP_MAGFILTER];
    sh.min = ss[D3DSAMP_MINFILTER];
    sh.mip = ss[D3DSAMP_MIPFILTER];
    sh.maxMip = ss[D3DSAMP_MAXMIPLEVEL];
    sh.valid = true;
}

} // namespace d3d9gl
