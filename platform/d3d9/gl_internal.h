// The OpenGL 3.3 backend of the Direct3D 9 layer: records and helpers shared
// by its files (gl_backend, gl_formats, gl_ffp, gl_state). Not an interface
// for anybody else: the program only calls D3d9GlBackendCreate.
//
// Conventions kept everywhere in this backend:
// - glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE): clip z runs 0..w and picture
//   row 0 lands in framebuffer row 0, so a texture holds row 0 at v = 0 both
//   when it is uploaded from a CPU copy and when it was rendered to.
// - Every colour surface the GPU touches is a GL texture (a render target is a
//   level-0 texture attached to a framebuffer object); depth surfaces are
//   renderbuffers.
// - CPU copies stay the truth for what the program locks; `gpuNewer` marks a
//   surface the GPU wrote since its copy was last read back.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9backend.h"
#include "platform/d3d9/d3d9shader.h"

namespace d3d9gl
{

// ---- Formats -------------------------------------------------------------------
struct GlFormat
{
    GLenum internalFormat = 0;
    GLenum format = 0; // upload / read-back format
    GLenum type = 0;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    UINT bytesPerPixel = 0; // of the CPU copy; 0 for block formats
    bool compressed = false;
    bool palette = false; // P8: expanded to RGBA8 through the current palette
    bool depth = false;
    UINT stencilBits = 0;    // as the platform format has them (D15S1: 1)
    bool renderable = false; // may be a render target
    bool opaque = false;     // an X format: alpha reads as one
    bool known = false;
};
GlFormat GlFormatOf(D3DFORMAT format);

// Expands `rows` rows of P8 pixels into RGBA bytes through a palette (256 entries,
// missing entries read as opaque black).
void GlExpandPalette(const uint8_t *src, UINT srcPitch, UINT width, UINT rows,
                     const std::vector<PALETTEENTRY> &palette, uint8_t *dst);

// ---- Records of objects ------------------------------------------------------------
struct GlDevice;

struct GlSurfaceRec
{
    GlDevice *dev = nullptr;
    GLuint texture = 0; // colour: texture name (own, or the container's)
    GLenum target = 0;  // GL_TEXTURE_2D or a cube face
    GLint level = 0;
    GLuint renderbuffer = 0;     // depth surfaces
    bool ownsTexture = false;    // standalone render targets and the back buffer
    bool gpu = false;            // has GPU storage at all
    bool gpuNewer = false;       // the GPU wrote it after the CPU copy was last read
    UINT allocW = 0, allocH = 0; // size of the GPU storage
    D3DFORMAT allocFormat = 0;
};

struct GlTextureRec
{
    GlDevice *dev = nullptr;
    GLuint texture = 0;
    GLenum bindTarget = GL_TEXTURE_2D;
    bool palette = false;
    UINT paletteNumber = 0xFFFFFFFFu; // the palette its levels were expanded with
    uint64_t paletteVersion = 0;
    bool needsUpload = false; // P8 texture waiting for (re-)expansion
};

struct GlBufferRec
{
    GlDevice *dev = nullptr;
    GLuint buffer = 0;
    UINT size = 0;
};

// One vertex input, as a declaration element or an FVF part.
struct GlVertexInput
{
    WORD stream;
    WORD offset;
    BYTE type;
    BYTE usage;
    BYTE usageIndex;
};

struct GlDeclRec
{
    std::vector<GlVertexInput> inputs;
};

// ---- Fixed-function pipeline ----------------------------------------------------------
constexpr int kMaxFfpLights = 8;
constexpr int kMaxFfpStages = 8;
constexpr int kAttribPosition = 0, kAttribNormal = 1, kAttribColor0 = 2, kAttribColor1 = 3,
              kAttribTex0 = 4; // 4..11
constexpr int kAttribCount = 12;

struct FfpStageKey
{
    uint8_t colorOp, colorArg[3], alphaOp, alphaArg[3];
    uint8_t resultTemp;     // RESULTARG is TEMP
    uint8_t texCoordIndex;  // source set 0..7
    uint8_t texGen;         // TCI >> 16
    uint8_t transformCount; // 0 none, 1..4
    uint8_t projected;
    uint8_t textureKind; // 0 none, 1 2D, 2 cube
    uint8_t pad[2];
};

// Everything the generated program depends on; zero-filled, compared as bytes.
struct FfpKey
{
    uint8_t preTransformed;
    uint8_t hasNormal, hasColor0, hasColor1;
    uint8_t texSetSize[8]; // components of each coordinate set present (0: absent)
    uint8_t lighting;
    uint8_t lightCount;
    uint8_t lightType[kMaxFfpLights];
    uint8_t normalizeNormals, colorVertex;
    uint8_t diffuseSource, ambientSource, emissiveSource;
    uint8_t specularEnable;
    uint8_t fogMode;  // 0 none, else D3DFOG_*
    uint8_t fogTable; // the mode is per pixel (table fog)
    uint8_t fogFromW; // table fog from eye depth instead of z
    uint8_t fogRange; // vertex fog from distance instead of depth
    uint8_t flat;
    uint8_t alphaTest; // 0 off, else D3DCMP_*
    uint8_t stageCount;
    uint8_t localViewer;
    uint8_t normalDec3n; // bound as integers and decoded as the platform does (c / 511)
    FfpStageKey stages[kMaxFfpStages];
};

// The values last sent to one program's uniforms (GL keeps them per program),
// so a draw uploads only what changed since that program's last draw.
struct GlUniformValue
{
    float v[4 * kMaxFfpLights];
    int count = -1; // floats held; -1 before the first upload
};
// True when `n` floats differ from what the slot holds (then it holds them).
inline bool GlUniformChanged(GlUniformValue &slot, const float *values, int n)
{
    if (slot.count == n && memcmp(slot.v, values, sizeof(float) * (size_t)n) == 0)
        return false;
    memcpy(slot.v, values, sizeof(float) * (size_t)n);
    slot.count = n;
    return true;
}
enum FfpUniformSlot
{
    kUniViewport,
    kUniDepthRange,
    kUniWorldView,
    kUniProj,
    kUniNormalMat,
    kUniTexMat0, // .. + kMaxFfpStages - 1
    kUniMatDiffuse = kUniTexMat0 + kMaxFfpStages,
    kUniMatAmbient,
    kUniMatEmissive,
    kUniGlobalAmbient,
    kUniLightDiffuse,
    kUniLightAmbient,
    kUniLightPos,
    kUniLightDir,
    kUniLightAtt,
    kUniLightSpot,
    kUniFog,
    kUniFogColor,
    kUniTFactor,
    kUniAlphaRef,
    kUniSlotCount
};

struct FfpProgram
{
    GLuint program = 0;
    mutable GlUniformValue sent[kUniSlotCount];
    GLint uWorldView = -1, uProj = -1, uNormalMat = -1, uViewport = -1, uHalfPixel = -1;
    GLint uDepthRange = -1;
    GLint uTexMat[kMaxFfpStages] = {};
    GLint uMatDiffuse = -1, uMatAmbient = -1, uMatEmissive = -1, uGlobalAmbient = -1;
    GLint uLightDiffuse = -1, uLightAmbient = -1, uLightPos = -1, uLightDir = -1;
    GLint uLightAtt = -1, uLightSpot = -1;
    GLint uFog = -1, uFogColor = -1, uTFactor = -1, uAlphaRef = -1;
};

struct FfpKeyHash
{
    size_t operator()(const FfpKey &k) const;
};
struct FfpKeyEq
{
    bool operator()(const FfpKey &a, const FfpKey &b) const;
};

// D3D_OK with one pass when the generated stages implement the current
// texture-stage set-up, else the unsupported operation or argument.
HRESULT FfpValidateStages(const IDirect3DDevice9 *device, DWORD *passes);
// Builds the key of the current state for a draw with these inputs.
FfpKey FfpBuildKey(const IDirect3DDevice9 *device, const std::vector<GlVertexInput> &inputs);
// GLSL sources of a key (exposed for tests and logs).
std::string FfpVertexSource(const FfpKey &key);
std::string FfpFragmentSource(const FfpKey &key);
// Compiles and links; null program (0) with a log line on failure.
FfpProgram FfpCompile(const FfpKey &key);
// Uploads the uniforms of the current state.
void FfpSetUniforms(const FfpProgram &program, const FfpKey &key, const IDirect3DDevice9 *device);

// ---- Programmable shaders (gl_shader.cpp) -------------------------------------------------
struct GlShaderCache;
// A linked program of a draw with a vertex or a pixel shader bound (the other
// half from the fixed-function generator).
struct GlShaderProgram
{
    FfpProgram ffp;
    GLint psConstants = -1;
    mutable GlUniformValue psSent; // the pixel-shader constants last sent (8 x 4 floats)
};
// A vertex input as the draw binds it: to a location, as stored or raw (the
// packed 10:10:10 types, decoded in the shader).
struct GlAttribBinding
{
    int location;
    GlVertexInput input;
    bool raw;
};
constexpr int kMaxVertexInputs = 16; // shader inputs v0..v15; GL guarantees 16 locations

// Links a program from two stages' sources; null program (0) with a log line on failure.
FfpProgram FfpLink(const std::string &vertexSource, const std::string &fragmentSource);
// Fog and alpha test of the fragment stage, applied to `vec4 cur` (which the
// caller's source declares with uFog, uFogColor, uAlphaRef and vFog).
std::string FfpFragmentFogAndAlpha(const FfpKey &key);
// Where a stage's texture coordinates come from, as the stage states say.
void FfpStageCoordinates(const DWORD *stageStates, FfpStageKey *stage);

void GlShaderCaps(D3DCAPS9 *caps);
void GlShaderObjectCreated(GlDevice *dev, IUnknown *shader);
void GlShaderObjectDestroyed(IUnknown *shader);
void GlShaderDeviceDestroyed(GlDevice *dev);
// The program of a draw with shaders bound. Adjusts the fixed-function key to
// the half still generated from it, and fills the vertex bindings when a
// vertex shader is bound. Null when the program cannot be made.
const GlShaderProgram *GlShaderProgramFor(GlDevice *dev, const IDirect3DDevice9 *device,
                                          const std::vector<GlVertexInput> &inputs,
                                          FfpKey *key, std::vector<GlAttribBinding> *bindings);
// Uploads the shader constants of the device state.
void GlShaderSetUniforms(GlDevice *dev, const IDirect3DDevice9 *device,
                         const GlShaderProgram &program);
// GLSL of a shader stage (exposed for tests and logs): a vertex shader for a
// fixed-function fragment key, a pixel shader with the fog and alpha test of
// the key; `inputFix` per input register: 0 as bound, 1 DEC3N, 2 UDEC3.
std::string GlVertexShaderSource(const D3d9ShaderProgram &program, const FfpKey &key,
                                 const uint8_t inputFix[kMaxVertexInputs]);
std::string GlPixelShaderSource(const D3d9ShaderProgram &program, const FfpKey &key);

// ---- The per-device GL record ------------------------------------------------------------
// A vertex attribute array's source as last pointed.
struct GlAttribSource
{
    GLuint buffer = 0;
    GLint size = 0;
    GLenum type = 0;
    GLboolean normalized = GL_FALSE;
    GLsizei stride = 0;
    uintptr_t offset = 0;
    bool known = false;
};

// Texture units, vertex sources and the index buffer as the draws left them.
// A deleted GL name may come back for a new object, so every deletion of a
// texture or buffer drops all of this (deletions are rare; draws are not).
struct GlBindings
{
    GLuint unitTexture[kMaxFfpStages] = {};
    GLenum unitTarget[kMaxFfpStages] = {};
    bool unitKnown[kMaxFfpStages] = {};
    bool samplersBound = false; // dev->samplers[i] on unit i
    GlAttribSource attribs[kMaxVertexInputs];
    GLuint elementBuffer = 0;
    bool elementKnown = false;
};

struct GlShadow // the GL state last set, so unchanged state costs no call
{
    int valid = 0;
    GLuint program = 0;
    int blend = -1, depthTest = -1, depthMask = -1, stencilTest = -1, cull = -1;
    GLenum blendSrc = 0, blendDst = 0, blendSrcA = 0, blendDstA = 0, blendEq = 0, blendEqA = 0;
    GLenum depthFunc = 0, cullFace = 0;
    GLuint colorMask = 0xFFFFFFFFu;
    GLenum polygonMode = 0;
    GLint viewport[4] = {-1, -1, -1, -1};
    float depthRange[2] = {-1, -1};
    GLuint vao = 0;
    uint32_t attribsEnabled = 0; // vertex attribute arrays enabled in the device's VAO, one bit each
    int attribsKnown = 0;        // attribsEnabled holds since the last shadow reset
    GlBindings bound;            // names the draws bound (forgotten whenever a name is deleted)
};

struct GlSamplerShadow
{
    DWORD addressU = 0, addressV = 0, addressW = 0, border = 0, mag = 0, min = 0, mip = 0;
    DWORD maxMip = 0xFFFFFFFFu;
    bool valid = false;
};

struct GlDevice
{
    IDirect3DDevice9 *device = nullptr;
    SDL_Window *window = nullptr;
    void *context = nullptr; // SDL_GLContext
    GLuint vao = 0;
    GLuint drawFbo = 0, readFbo = 0;
    GLuint boundDrawFbo = 0xFFFFFFFFu;
    GLuint fboColor = 0, fboDepth = 0; // what drawFbo holds now
    GLenum fboColorTarget = 0;
    GLint fboColorLevel = 0;
    GLuint upVertexBuffer = 0, upIndexBuffer = 0;
    UINT upVertexSize = 0, upIndexSize = 0;
    GLuint samplers[kMaxFfpStages] = {};
    GlSamplerShadow samplerShadow[kMaxFfpStages];
    std::unordered_map<FfpKey, FfpProgram, FfpKeyHash, FfpKeyEq> programs;
    std::vector<GlSurfaceRec *> surfaces; // every surface record, for device loss
    std::vector<GlTextureRec *> textures;
    std::vector<GlBufferRec *> buffers;
    std::vector<uint64_t> paletteVersions;
    GlShadow shadow;
    // Reused by every draw, so a draw allocates nothing once they have grown.
    std::vector<GlVertexInput> fvfInputs; // of fvfInputsCode
    DWORD fvfInputsCode = 0;
    bool fvfInputsKnown = false;
    std::vector<GlVertexInput> declInputs; // of a declaration the backend did not see made
    std::vector<GlAttribBinding> drawBindings;
    int swapInterval = -2;
    GlShaderCache *shaderCache = nullptr;
};

// gl_state.cpp: pipeline state of a draw and of the samplers.
void GlApplyRenderState(GlDevice *dev, const IDirect3DDevice9 *device, bool hasDepth,
                        UINT stencilBits, bool opaqueTarget);
void GlApplySampler(GlDevice *dev, const IDirect3DDevice9 *device, UINT stage);
void GlSetViewport(GlDevice *dev, const D3DVIEWPORT9 &viewport);
GLenum GlCompareFunc(DWORD func);
GLenum GlBlendFactor(DWORD blend);
GLenum GlStencilOp(DWORD op);

// Converts a D3DCOLOR to floats r, g, b, a.
void GlColorToFloat(D3DCOLOR color, float out[4]);

// Vertex inputs of an FVF code (empty for codes this backend cannot draw).
std::vector<GlVertexInput> GlInputsOfFvf(DWORD fvf);
std::vector<GlVertexInput> GlInputsOfDeclaration(const std::vector<D3DVERTEXELEMENT9> &elements);

void GlLog(const char *text);

} // namespace d3d9gl

// Last: redirects the backend's GL calls through the timing counter.
#include "platform/d3d9/gl_timed.h"
