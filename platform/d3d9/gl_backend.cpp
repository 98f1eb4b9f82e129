// The OpenGL 3.3 backend of the Direct3D 9 layer: a context on the device
// window, GPU copies of every resource, draws through the generated
// fixed-function programs, and the present into the window.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/gl_internal.h"

using namespace d3d9gl;

namespace
{

// Carries out Direct3D 9 device work with OpenGL, keeping a GL record behind the backendData of
// each resource it mirrors. Unlocking sends the CPU bytes to the GPU, while rendering marks the
// target gpuNewer, so that a lock or a CPU copy first reads the pixels back. A draw works out its
// vertex inputs, attaches the targets, finds a program, applies state and points the vertex
// arrays. What GL last received is remembered in the device and its shadow to skip repeated calls,
// so code that changes such state directly has to update that memory too. deviceCreated makes the
// context the other steps need, and destroyGl cuts the records loose from it, so they may outlive
// the device.
constexpr GLenum kUploadUnit = GL_TEXTURE0 + 15;

// Null for a null device, and also for one whose context does not exist yet, since deviceCreated
// fills backendData after its checks have passed.
GlDevice *devOf(const IDirect3DDevice9 *device)
{
    return device ? static_cast<GlDevice *>(device->backendData) : nullptr;
}

GlSurfaceRec *surfOf(const IDirect3DSurface9 *s)
{
    return s ? static_cast<GlSurfaceRec *>(s->backendData) : nullptr;
}

GlTextureRec *texOf(const IDirect3DBaseTexture9 *t)
{
    return t ? static_cast<GlTextureRec *>(t->backendData) : nullptr;
}

GlBufferRec *bufOf(const D3d9Buffer *b)
{
    return b ? static_cast<GlBufferRec *>(b->backendData) : nullptr;
}

void makeCurrent(GlDevice *dev)
{
    // GL calls act on whatever context is current on the thread, so the entry points come through
    // here before touching GL. The comparison saves a switch when the context is already the right
    // one.
    if (SDL_GL_GetCurrentContext() != dev->context)
        SDL_GL_MakeCurrent(dev->window, dev->context);
}

// Rebinding even the same framebuffer makes some drivers flush queued work.
void bindDraw(GlDevice *dev, GLuint fbo)
{
    if (dev->boundDrawFbo == fbo)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    dev->boundDrawFbo = fbo;
}

// After a texture or buffer name is deleted: GL unbinds it, and the name may
// come back for another object.
void forgetBindings(GlDevice *dev) { dev->shadow.bound = GlBindings{}; }

// Takes the pointer out of a device list without deleting what it points to. The caller still owns
// the item.
template <typename T> void forget(std::vector<T *> &list, T *item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

bool cpuOnlyPool(D3DPOOL pool)
{
    // Textures in these pools get records but no GL texture, so locking and copying them works on
    // memory alone.
    return pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH;
}

// ---- Uploads and read-backs ---------------------------------------------------------
const std::vector<PALETTEENTRY> &currentPalette(const IDirect3DDevice9 *device)
{
    // Static because the function returns a reference, which has to stay valid for a palette
    // number that has no entry yet.
    static const std::vector<PALETTEENTRY> none;
    const UINT n = device->state.currentPalette;
    return n < device->palettes.size() ? device->palettes[n] : none;
}

GLenum bindTargetOf(GLenum target)
{
    // A cube face is a target for image calls but not for binding. The six face targets all map to
    // the cube map itself.
    return target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP;
}

// Gives the level its storage and contents from the CPU copy.
void defineLevel(const GlSurfaceRec *r, const IDirect3DSurface9 *s)
{
    // Works on whichever texture is bound to the active unit, so callers bind the record's texture
    // first. It replaces the storage of the level as well as its contents.
    const GlFormat f = GlFormatOf(s->format);
    // GL assumes rows padded to 4 bytes by default. A row of three 16-bit pixels takes 6 bytes,
    // and GL would look for the next one at 8, so the alignment is set to 1.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (f.compressed)
    {
        glCompressedTexImage2D(r->target, r->level, f.internalFormat, (GLsizei)s->width,
                               (GLsizei)s->height, 0, (GLsizei)s->data.size(), s->data.data());
    }
    else if (f.palette)
    {
        // GL gets colours and not indices: one byte per pixel becomes four, so a 16 by 16 level
        // expands to 1024 bytes. A palette change therefore means a new upload, which
        // refreshPalette does.
        std::vector<uint8_t> rgba((size_t)s->width * s->height * 4);
        GlExpandPalette(s->data.data(), s->pitch, s->width, s->height, currentPalette(s->device),
                        rgba.data());
        glTexImage2D(r->target, r->level, f.internalFormat, (GLsizei)s->width, (GLsizei)s->height,
                     0, f.format, f.type, rgba.data());
    }
    else
    {
        // With no CPU bytes a null pointer makes GL reserve the storage and leave its contents
        // undefined.
        glTexImage2D(r->target, r->level, f.internalFormat, (GLsizei)s->width, (GLsizei)s->height,
                     0, f.format, f.type, s->data.empty() ? nullptr : s->data.data());
    }
}

// Textures created with D3DUSAGE_AUTOGENMIPMAP expose level 0 only; GL makes
// the rest of the chain whenever level 0 changes.
bool generatesOwnLevels(const IDirect3DBaseTexture9 *t)
{
    return t && (t->usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
}

bool levelOfGeneratingTexture(const IDirect3DSurface9 *s)
{
    const IUnknown *c = s->container;
    // The container's kind is checked before the cast, because a surface can also belong to
    // something that is not a texture, or to nothing.
    return c && (c->kind == D3d9Kind::Texture || c->kind == D3d9Kind::CubeTexture) &&
           generatesOwnLevels(static_cast<const IDirect3DBaseTexture9 *>(c));
}

GLint generatedTopLevel(UINT width, UINT height)
{
    // Counts the halvings of the longer side down to 1. For 256 by 64 that is 8, so the chain runs
    // from level 0 to level 8.
    GLint top = 0;
    for (UINT size = std::max(width, height); size > 1; size /= 2)
        ++top;
    return top;
}

void setSwizzle(GLenum bindTarget, const GlFormat &f)
{
    // Acts on the texture bound to the active unit. It routes the stored channels to those the
    // shader reads, as the format's table entry says.
    glTexParameteriv(bindTarget, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
}

void uploadRect(GlSurfaceRec *r, IDirect3DSurface9 *s, const RECT &rect)
{
    // Returns quietly for surfaces that live in memory alone, for depth surfaces, which are
    // renderbuffers, and for records whose device has been destroyed.
    if (!r || !r->gpu || !r->dev || r->renderbuffer || !r->texture)
        return;
    makeCurrent(r->dev);
    const GlFormat f = GlFormatOf(s->format);
    // The shadow's record of unit textures is not updated here. The bind goes to the upload unit
    // instead, which holds as long as draws keep to lower units.
    glActiveTexture(kUploadUnit);
    glBindTexture(bindTargetOf(r->target), r->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (f.compressed || f.palette)
    {
        defineLevel(r, s); // whole level: blocks and palette indices do not sub-upload
    }
    else
    {
        // The rectangle is cut to the surface, since glTexSubImage2D refuses a region that reaches
        // outside the level. One that ends up empty uploads nothing.
        const LONG x = std::max<LONG>(rect.left, 0), y = std::max<LONG>(rect.top, 0);
        const LONG right = std::min<LONG>(rect.right, (LONG)s->width);
        const LONG bottom = std::min<LONG>(rect.bottom, (LONG)s->height);
        if (right > x && bottom > y && f.bytesPerPixel)
        {
            // GL wants the row length in pixels: a pitch of 1024 bytes at 4 bytes per pixel gives
            // 256. It lets GL step over the rest of each row when the rectangle is narrower than
            // the surface.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(s->pitch / f.bytesPerPixel));
            // Address of the rectangle's first pixel. With the same pitch, x = 2 and y = 3 give 3
            // * 1024 + 2 * 4 = 3080 bytes.
            const uint8_t *at = s->data.data() + (size_t)y * s->pitch + (size_t)x * f.bytesPerPixel;
            glTexSubImage2D(r->target, r->level, x, y, right - x, bottom - y, f.format, f.type, at);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
    }
    // Has to come while the texture is still bound. The smaller levels have no CPU surface of
    // their own and would otherwise keep showing the old picture.
    if (r->level == 0 && levelOfGeneratingTexture(s))
        glGenerateMipmap(bindTargetOf(r->target));
    glBindTexture(bindTargetOf(r->target), 0);
    glActiveTexture(GL_TEXTURE0);
    // The CPU copy counts as current from here on. Callers that change part of a surface must have
    // called readBack first, or what the GPU drew outside that part would be lost to later reads.
    r->gpuNewer = false;
}

void attachColor(GLenum fboTarget, const GlSurfaceRec *r)
{
    // Attaches to whichever framebuffer is bound at fboTarget. When that is the device's drawFbo,
    // the caller also has to update the fboColor fields, as bindTargets does.
    glFramebufferTexture2D(fboTarget, GL_COLOR_ATTACHMENT0, r->target, r->texture, r->level);
}

// Brings the CPU copy up to date with what the GPU drew.
void readBack(GlSurfaceRec *r, IDirect3DSurface9 *s)
{
    if (!r || !r->gpu || !r->gpuNewer || !r->dev)
        return;
    // Cleared before the tests below, so a surface that cannot be read back is not tried again at
    // the next lock.
    r->gpuNewer = false;
    if (r->renderbuffer || !r->texture)
        return; // depth stays on the GPU; the engine locks none
    GlDevice *dev = r->dev;
    makeCurrent(dev);
    const GlFormat f = GlFormatOf(s->format);
    if (!f.bytesPerPixel || f.compressed || f.palette)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, dev->readFbo);
    attachColor(GL_READ_FRAMEBUFFER, r);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, (GLint)(s->pitch / f.bytesPerPixel));
    // Row 0 is the top row here, because deviceCreated puts GL's origin at the upper left. The
    // pixels match the CPU layout without a flip.
    glReadPixels(0, 0, (GLsizei)s->width, (GLsizei)s->height, f.format, f.type, s->data.data());
    // Pack settings are context state, so the row length goes back to 0 for later reads.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// ---- Surface and texture storage ---------------------------------------------------------
void allocSurfaceStorage(GlSurfaceRec *r, IDirect3DSurface9 *s)
{
    // Depth formats become renderbuffers, other formats a texture with one level. An existing GL
    // name is reused, so a call after a size change replaces the storage and not the object.
    const GlFormat f = GlFormatOf(s->format);
    if (f.depth)
    {
        if (!r->renderbuffer)
            glGenRenderbuffers(1, &r->renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, r->renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, f.internalFormat, (GLsizei)s->width,
                              (GLsizei)s->height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    else
    {
        if (!r->texture)
            glGenTextures(1, &r->texture);
        r->ownsTexture = true;
        r->target = GL_TEXTURE_2D;
        r->level = 0;
        glActiveTexture(kUploadUnit);
        glBindTexture(GL_TEXTURE_2D, r->texture);
        defineLevel(r, s);
        // GL expects a full mip chain by default and treats a texture without it as incomplete.
        // Limiting it to level 0 makes this single level complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        setSwizzle(GL_TEXTURE_2D, f);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    r->gpu = true;
    r->gpuNewer = false;
    // Size and format are remembered so that realiseSurface can tell when the storage no longer
    // fits the surface.
    r->allocW = s->width;
    r->allocH = s->height;
    r->allocFormat = s->format;
}

// A standalone surface: render targets and depth surfaces live on the GPU,
// plain off-screen surfaces in memory only.
void realiseSurface(GlDevice *dev, IDirect3DSurface9 *s)
{
    // May be called repeatedly for the same surface. The record is made once and kept, as
    // deviceCreated and reset both come through here for the device's own surfaces.
    GlSurfaceRec *r = surfOf(s);
    if (!r)
    {
        r = new GlSurfaceRec;
        s->backendData = r;
        dev->surfaces.push_back(r);
    }
    r->dev = dev;
    const GlFormat f = GlFormatOf(s->format);
    const bool gpu = f.known && (f.depth ? true : (s->usage & D3DUSAGE_RENDERTARGET) != 0);
    // Storage is made on the first call and again when size or format has changed, as can happen
    // over a reset. Otherwise the GL object and its contents are left alone.
    if (gpu &&
        (!r->gpu || r->allocW != s->width || r->allocH != s->height || r->allocFormat != s->format))
        allocSurfaceStorage(r, s);
}

void realiseTexture(GlDevice *dev, IDirect3DBaseTexture9 *t)
{
    // The record is made for memory-only textures too, with a GL name of 0. Binding such a texture
    // in a draw then binds nothing.
    auto *tr = new GlTextureRec;
    tr->dev = dev;
    t->backendData = tr;
    dev->textures.push_back(tr);
    const GlFormat f = GlFormatOf(t->format);
    const bool cube = t->kind == D3d9Kind::CubeTexture;
    tr->bindTarget = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    tr->palette = f.palette;
    const bool gpu = f.known && !f.depth && !cpuOnlyPool(t->pool);
    if (gpu)
    {
        glGenTextures(1, &tr->texture);
        glActiveTexture(kUploadUnit);
        glBindTexture(tr->bindTarget, tr->texture);
        glTexParameteri(tr->bindTarget, GL_TEXTURE_BASE_LEVEL, 0);
        // The highest level must match the levels that exist, or GL treats the texture as
        // incomplete. Four levels give 3, while a generating texture of 256 by 256 gives 8
        // although it exposes a single level.
        glTexParameteri(tr->bindTarget, GL_TEXTURE_MAX_LEVEL,
                        generatesOwnLevels(t) ? generatedTopLevel(t->width, t->height)
                                              : (GLint)(t->levelCount ? t->levelCount - 1 : 0));
        setSwizzle(tr->bindTarget, f);
    }
    for (UINT face = 0; face < t->faces; ++face)
        for (UINT level = 0; level < t->levelCount; ++level)
        {
            IDirect3DSurface9 *s = t->surfaceAt(face, level);
            if (!s)
                continue;
            auto *r = new GlSurfaceRec;
            r->dev = dev;
            // The levels share the texture's name but leave ownsTexture unset, so freeing a
            // level's record does not delete the texture under its siblings.
            r->texture = tr->texture;
            // GL numbers the six face targets one after the other, in the same order as the
            // Direct3D faces, so adding the face index is enough.
            r->target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
            r->level = (GLint)level;
            r->gpu = gpu;
            r->allocW = s->width;
            r->allocH = s->height;
            r->allocFormat = s->format;
            s->backendData = r;
            dev->surfaces.push_back(r);
            if (gpu)
                defineLevel(r, s);
        }
    if (gpu)
    {
        // Runs after the loop has defined level 0 on each face, since the generated levels are
        // made from it.
        if (generatesOwnLevels(t))
            glGenerateMipmap(tr->bindTarget);
        glBindTexture(tr->bindTarget, 0);
        glActiveTexture(GL_TEXTURE0);
        if (f.palette)
        {
            // Notes which palette the upload above used, so the first draw does not expand the
            // same picture again.
            tr->paletteNumber = t->device->state.currentPalette;
            tr->paletteVersion = tr->paletteNumber < dev->paletteVersions.size()
                                     ? dev->paletteVersions[tr->paletteNumber]
                                     : 0;
        }
    }
}

void freeSurfaceRec(GlSurfaceRec *r)
{
    // The device pointer is null when destroyGl has already removed the GL objects. Then just the
    // record is left to free.
    if (r->dev)
    {
        makeCurrent(r->dev);
        if (r->ownsTexture && r->texture)
        {
            glDeleteTextures(1, &r->texture);
            forgetBindings(r->dev);
        }
        if (r->renderbuffer)
            glDeleteRenderbuffers(1, &r->renderbuffer);
        // The cached attachment is dropped because GL may give the same name to a later texture.
        // bindTargets would take that for the one already attached and skip the attachment.
        if (r->dev->fboColor == r->texture && r->texture)
            r->dev->fboColor = 0;
        if (r->dev->fboDepth == r->renderbuffer && r->renderbuffer)
            r->dev->fboDepth = 0;
        forget(r->dev->surfaces, r);
    }
    delete r;
}

// ---- Draw set-up ----------------------------------------------------------------------------
struct AttribFormat
{
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// Answers false for types that are not in the table, and drawWith then leaves that attribute
// unbound. Types marked as normalized arrive in the shader as fractions, the others as their plain
// values.
bool attribFormatOf(BYTE type, AttribFormat *out)
{
    switch (type)
    {
    case D3DDECLTYPE_FLOAT1:
        *out = {1, GL_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT2:
        *out = {2, GL_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT3:
        *out = {3, GL_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT4:
        *out = {4, GL_FLOAT, GL_FALSE};
        return true;
    // A D3DCOLOR lies in memory as blue, green, red, alpha. Giving GL_BGRA as the size makes GL
    // swap it to r, g, b, a, and GL accepts that size here with normalized unsigned bytes.
    case D3DDECLTYPE_D3DCOLOR:
        *out = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
        return true;
    case D3DDECLTYPE_UBYTE4:
        *out = {4, GL_UNSIGNED_BYTE, GL_FALSE};
        return true;
    case D3DDECLTYPE_SHORT2:
        *out = {2, GL_SHORT, GL_FALSE};
        return true;
    case D3DDECLTYPE_SHORT4:
        *out = {4, GL_SHORT, GL_FALSE};
        return true;
    case D3DDECLTYPE_UBYTE4N:
        *out = {4, GL_UNSIGNED_BYTE, GL_TRUE};
        return true;
    case D3DDECLTYPE_SHORT2N:
        *out = {2, GL_SHORT, GL_TRUE};
        return true;
    case D3DDECLTYPE_SHORT4N:
        *out = {4, GL_SHORT, GL_TRUE};
        return true;
    case D3DDECLTYPE_USHORT2N:
        *out = {2, GL_UNSIGNED_SHORT, GL_TRUE};
        return true;
    case D3DDECLTYPE_USHORT4N:
        *out = {4, GL_UNSIGNED_SHORT, GL_TRUE};
        return true;
    // Three 10-bit values share one 32-bit word. GL takes such packed types with a size of 4, so
    // the spare two bits come along as w.
    case D3DDECLTYPE_UDEC3:
        *out = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
        return true;
    case D3DDECLTYPE_DEC3N:
        *out = {4, GL_INT_2_10_10_10_REV, GL_TRUE};
        return true;
    case D3DDECLTYPE_FLOAT16_2:
        *out = {2, GL_HALF_FLOAT, GL_FALSE};
        return true;
    case D3DDECLTYPE_FLOAT16_4:
        *out = {4, GL_HALF_FLOAT, GL_FALSE};
        return true;
    default:
        return false;
    }
}

// Gives the attribute location of a fixed-function input, or -1 when there is none, which makes
// drawWith skip it. Plain and pre-transformed positions share one location. The second colour is
// kAttribColor0 + 1.
int locationOf(const GlVertexInput &in)
{
    switch (in.usage)
    {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT:
        return in.usageIndex == 0 ? kAttribPosition : -1;
    case D3DDECLUSAGE_NORMAL:
        return in.usageIndex == 0 ? kAttribNormal : -1;
    case D3DDECLUSAGE_COLOR:
        return in.usageIndex < 2 ? kAttribColor0 + in.usageIndex : -1;
    case D3DDECLUSAGE_TEXCOORD:
        return in.usageIndex < 8 ? kAttribTex0 + in.usageIndex : -1;
    default:
        return -1;
    }
}

void uploadStreaming(GLuint buffer, UINT *capacity, GLenum target, const void *data, size_t size)
{
    // The buffer stays bound to the target afterwards. For the element array target that binding
    // is part of the vertex array object, so the caller goes through bindElements first.
    glBindBuffer(target, buffer);
    // Grows to at least double, so that slowly rising sizes do not reallocate at each step: from
    // 1000 bytes a request for 1500 gives 2000, and one for 5000 gives 5000.
    if (size > *capacity)
    {
        *capacity = (UINT)std::max<size_t>(size, (size_t)*capacity * 2);
        glBufferData(target, *capacity, nullptr, GL_STREAM_DRAW);
    }
    else
    {
        glBufferData(target, *capacity, nullptr, GL_STREAM_DRAW); // orphan: no wait on the GPU
    }
    glBufferSubData(target, 0, (GLsizeiptr)size, data);
}

// The default covers triangle lists.
GLenum modeOf(D3DPRIMITIVETYPE type)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// Attaches the device's render target 0 and depth surface to the draw framebuffer.
bool bindTargets(GlDevice *dev, const IDirect3DDevice9 *device, GlSurfaceRec **color,
                 GlSurfaceRec **depth)
{
    *color = surfOf(device->state.renderTargets[0]);
    *depth = surfOf(device->state.depthStencil);
    // Drawing and clearing need a colour target with a GL texture behind it. Without one the
    // callers answer an invalid call.
    if (!*color || !(*color)->gpu || !(*color)->texture)
        return false;
    bindDraw(dev, dev->drawFbo);
    // The name alone is not enough to compare: faces of a cube map differ in target and mip levels
    // in level, while both share one texture name.
    if (dev->fboColor != (*color)->texture || dev->fboColorTarget != (*color)->target ||
        dev->fboColorLevel != (*color)->level)
    {
        attachColor(GL_DRAW_FRAMEBUFFER, *color);
        dev->fboColor = (*color)->texture;
        dev->fboColorTarget = (*color)->target;
        dev->fboColorLevel = (*color)->level;
    }
    const GLuint rb = *depth && (*depth)->gpu ? (*depth)->renderbuffer : 0;
    if (dev->fboDepth != rb)
    {
        // Depth and stencil are both detached first. If the last surface had stencil and the new
        // one has depth alone, the old stencil would otherwise stay attached beside it.
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  0);
        if (rb)
        {
            const bool stencil = GlFormatOf(device->state.depthStencil->format).stencilBits > 0;
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER,
                                      stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                      GL_RENDERBUFFER, rb);
        }
        dev->fboDepth = rb;
    }
    // The caller's depth record becomes null when nothing is attached, so a non-null pointer means
    // a depth buffer that can be tested, cleared and marked as drawn.
    if (!rb)
        *depth = nullptr;
    return true;
}

void refreshPalette(GlDevice *dev, IDirect3DBaseTexture9 *t, GlTextureRec *tr)
{
    const UINT n = t->device->state.currentPalette;
    const uint64_t version = n < dev->paletteVersions.size() ? dev->paletteVersions[n] : 0;
    // Up to date when number and version both match. The version rises with each change of that
    // palette, which catches new colours under the same number.
    if (tr->paletteNumber == n && tr->paletteVersion == version && !tr->needsUpload)
        return;
    glActiveTexture(kUploadUnit);
    glBindTexture(tr->bindTarget, tr->texture);
    // The expanded colours are stored in each level, so a palette change has to define them all
    // again.
    for (IDirect3DSurface9 *s : t->surfaces)
        if (GlSurfaceRec *r = surfOf(s))
            defineLevel(r, s);
    glBindTexture(tr->bindTarget, 0);
    glActiveTexture(GL_TEXTURE0);
    tr->paletteNumber = n;
    tr->paletteVersion = version;
    tr->needsUpload = false;
}

void bindStageTextures(GlDevice *dev, IDirect3DDevice9 *device, const FfpKey &key)
{
    bool unitChanged = false;
    for (int i = 0; i < key.stageCount; ++i)
    {
        // Stages whose key has no texture keep whatever is bound to their unit, as the key says
        // that the program does not use it.
        if (!key.stages[i].textureKind)
            continue;
        IDirect3DBaseTexture9 *t = device->state.textures[i];
        GlTextureRec *tr = texOf(t);
        if (tr && tr->palette && tr->texture)
            refreshPalette(dev, t, tr);
        const GLenum target = key.stages[i].textureKind == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        const GLuint name = tr ? tr->texture : 0;
        GlBindings &bound = dev->shadow.bound;
        // A unit has separate binding points for 2D and cube textures, so the target is compared
        // along with the name.
        if (!bound.unitKnown[i] || bound.unitTexture[i] != name || bound.unitTarget[i] != target)
        {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(target, name);
            bound.unitTexture[i] = name;
            bound.unitTarget[i] = target;
            bound.unitKnown[i] = true;
            unitChanged = true;
        }
        // Sampler state can change while the texture stays the same, so this runs for each
        // textured stage even when no bind was needed.
        GlApplySampler(dev, device, (UINT)i);
    }
    // Other code expects unit 0 to be active, so it is restored once after the loop and not after
    // each bind.
    if (unitChanged)
        glActiveTexture(GL_TEXTURE0);
}

// Every stage's sampler object stays on its unit: bound once per shadow.
void bindSamplers(GlDevice *dev)
{
    // The flag lives among the shadow's bindings, so forgetBindings and reset both make the
    // samplers bind again at the next draw.
    if (dev->shadow.bound.samplersBound)
        return;
    for (int i = 0; i < kMaxFfpStages; ++i)
        glBindSampler((GLuint)i, dev->samplers[i]);
    dev->shadow.bound.samplersBound = true;
}


const FfpProgram *programFor(GlDevice *dev, const FfpKey &key)
{
    // Compiles on the first use of a key. A key that failed is found again with program 0 and
    // answers null, so a broken combination costs one compilation and not one per draw.
    auto it = dev->programs.find(key);
    if (it == dev->programs.end())
        it = dev->programs.emplace(key, FfpCompile(key)).first; // failures are kept too
    return it->second.program ? &it->second : nullptr;
}

// The inputs of the bound declaration or FVF; the FVF's stay worked out while
// the code stays the same.
const std::vector<GlVertexInput> &inputsOf(GlDevice *dev, const IDirect3DDevice9 *device)
{
    // A bound declaration wins over the vertex format code. The reference returned for one without
    // a record points at storage that the next such call overwrites.
    if (device->state.declaration)
    {
        if (auto *d = static_cast<GlDeclRec *>(device->state.declaration->backendData))
            return d->inputs;
        dev->declInputs = GlInputsOfDeclaration(device->state.declaration->elements);
        return dev->declInputs;
    }
    // The separate flag is needed because a code equal to the initial one could otherwise pass for
    // known when nothing has been worked out yet.
    if (!dev->fvfInputsKnown || dev->fvfInputsCode != device->state.fvf)
    {
        dev->fvfInputs = GlInputsOfFvf(device->state.fvf);
        dev->fvfInputsCode = device->state.fvf;
        dev->fvfInputsKnown = true;
    }
    return dev->fvfInputs;
}

// Points a vertex attribute array at its source unless it points there already.
void pointAttrib(GlDevice *dev, int loc, const GlAttribSource &want)
{
    GlAttribSource &now = dev->shadow.bound.attribs[loc];
    if (now.known && now.buffer == want.buffer && now.size == want.size && now.type == want.type &&
        now.normalized == want.normalized && now.stride == want.stride && now.offset == want.offset)
        return;
    // glVertexAttribPointer remembers the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so this bind must come first. The offset travels in the pointer argument.
    glBindBuffer(GL_ARRAY_BUFFER, want.buffer);
    glVertexAttribPointer((GLuint)loc, want.size, want.type, want.normalized, want.stride,
                          (const void *)want.offset);
    now = want;
    // The caller builds want without setting known, so the flag is raised after the copy.
    now.known = true;
}

// The VAO's index buffer (the streaming one for user-memory indices).
void bindElements(GlDevice *dev, GLuint buffer)
{
    // The element buffer binding belongs to the vertex array object, so the device's own must be
    // bound when this runs. drawWith sees to that before its indexed paths.
    GlBindings &bound = dev->shadow.bound;
    if (bound.elementKnown && bound.elementBuffer == buffer)
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    bound.elementBuffer = buffer;
    bound.elementKnown = true;
}

void markDrawn(GlSurfaceRec *color, GlSurfaceRec *depth)
{
    // Makes the next readBack of these surfaces fetch the pixels. Either pointer may be null when
    // that target was not written.
    if (color)
        color->gpuNewer = true;
    if (depth)
        depth->gpuNewer = true;
}

// ---- Adapter answers -----------------------------------------------------------------
bool displayFormat(D3DFORMAT f)
{
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_A8R8G8B8;
}

D3DCAPS9 glCaps()
{
    // Starts from the common answers. TextureOpCaps and DeclTypes are replaced outright, while
    // Caps2 gains a bit and keeps the rest.
    D3DCAPS9 c = D3d9BaseCaps();
    c.TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                      D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                      D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                      D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_LERP;
    c.MaxActiveLights = kMaxFfpLights;
    c.Caps2 |= D3DCAPS2_CANAUTOGENMIPMAP;
    GlShaderCaps(&c);
    c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                  D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N |
                  D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    return c;
}

// ---- The backend -------------------------------------------------------------------------
class GlBackend : public D3d9Backend
{
  public:
    const char *name() const override { return "OpenGL"; }

    UINT adapterCount() override { return 1; }

    HRESULT adapterIdentifier(UINT, D3DADAPTER_IDENTIFIER9 *out) override
    {
        memset(out, 0, sizeof *out);
        snprintf(out->Driver, sizeof out->Driver, "%s", "OpenGL 3.3");
        snprintf(out->Description, sizeof out->Description, "%s", "OpenGL adapter");
        snprintf(out->DeviceName, sizeof out->DeviceName, "%s", "display0");
        return D3D_OK;
    }

    HRESULT adapterDisplayMode(UINT, D3DDISPLAYMODE *out) override
    {
        *out = desktop();
        return D3D_OK;
    }

    UINT adapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        // Count and lookup build the same list anew, so an index is meaningful as long as the
        // desktop mode has not changed between the two calls.
        return (UINT)modes(adapter, format).size();
    }

    HRESULT adapterMode(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE *out) override
    {
        const std::vector<D3DDISPLAYMODE> list = modes(adapter, format);
        if (index >= list.size())
            return D3DERR_INVALIDCALL;
        *out = list[index];
        return D3D_OK;
    }

    HRESULT deviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *out) override
    {
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        *out = glCaps();
        out->AdapterOrdinal = adapter;
        return D3D_OK;
    }

    HRESULT checkDeviceType(UINT, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT backBufferFormat, BOOL) override
    {
        if (type != D3DDEVTYPE_HAL || !displayFormat(adapterFormat))
            return D3DERR_NOTAVAILABLE;
        const GlFormat f = GlFormatOf(backBufferFormat);
        // Back buffers must be colour formats that GL can render to, of at most 4 bytes per pixel.
        // Wider formats remain possible as off-screen targets through checkDeviceFormat.
        return f.known && f.renderable && !f.depth && f.bytesPerPixel <= 4 ? D3D_OK
                                                                           : D3DERR_NOTAVAILABLE;
    }

    HRESULT checkDeviceFormat(UINT, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) override
    {
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        const GlFormat f = GlFormatOf(format);
        if (!f.known)
            return D3DERR_NOTAVAILABLE;
        // Depth formats are offered as plain surfaces alone, which fits allocSurfaceStorage: it
        // keeps them in renderbuffers, and those cannot be sampled.
        if (usage & D3DUSAGE_DEPTHSTENCIL)
            return f.depth && resourceType == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (f.depth)
            return D3DERR_NOTAVAILABLE; // depth textures are not sampled here
        if ((usage & D3DUSAGE_RENDERTARGET) && !f.renderable)
            return D3DERR_NOTAVAILABLE;
        // GL generates chains of plain colour formats when level 0 is
        // uploaded; blocks and palette indices it cannot filter, and what is
        // drawn into a render target is never uploaded.
        if ((usage & D3DUSAGE_AUTOGENMIPMAP) &&
            (f.compressed || f.palette || (usage & D3DUSAGE_RENDERTARGET) ||
             (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_CUBETEXTURE)))
            return D3DERR_NOTAVAILABLE;
        if (resourceType == D3DRTYPE_VOLUMETEXTURE)
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT checkDepthStencilMatch(UINT, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT renderTarget,
                                   D3DFORMAT depth) override
    {
        if (type != D3DDEVTYPE_HAL)
            return D3DERR_NOTAVAILABLE;
        const GlFormat c = GlFormatOf(renderTarget), d = GlFormatOf(depth);
        // There is no pairing by bit depth: a renderable colour format goes with each depth format
        // the table knows.
        return c.renderable && !c.depth && d.depth ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT deviceCreated(IDirect3DDevice9 *device) override;
    void deviceDestroyed(IDirect3DDevice9 *device) override;
    HRESULT reset(IDirect3DDevice9 *device) override;
    HRESULT present(IDirect3DDevice9 *device, IDirect3DSwapChain9 *swapChain, const RECT *source,
                    const RECT *dest, HWND destWindow) override;
    HRESULT objectCreated(IUnknown *object) override;
    void objectDestroyed(IUnknown *object) override;
    void surfaceWillLock(IDirect3DSurface9 *surface, DWORD flags) override;
    void surfaceUnlocked(IDirect3DSurface9 *surface, const RECT &dirty, DWORD flags) override;
    void bufferUnlocked(D3d9Buffer *buffer, UINT begin, UINT end, DWORD flags) override;
    void paletteChanged(IDirect3DDevice9 *device, UINT number) override;
    HRESULT draw(IDirect3DDevice9 *device, const D3d9DrawCall &call) override;
    HRESULT clear(IDirect3DDevice9 *device, DWORD count, const RECT *rects, DWORD flags,
                  D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT stretchRect(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const RECT &sourceRect,
                        IDirect3DSurface9 *dest, const RECT &destRect,
                        D3DTEXTUREFILTERTYPE filter) override;
    HRESULT copyRect(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const RECT &sourceRect,
                     IDirect3DSurface9 *dest, POINT destPoint) override;
    HRESULT colorFill(IDirect3DDevice9 *device, IDirect3DSurface9 *surface, const RECT &rect,
                      D3DCOLOR color) override;
    HRESULT validateDevice(IDirect3DDevice9 *device, DWORD *passes) override
    {
        return FfpValidateStages(device, passes);
    }

  private:
    static D3DDISPLAYMODE desktop()
    {
        SDL_DisplayMode m = {};
        // The answer when SDL cannot tell the desktop mode. A refresh rate that SDL reports as 0
        // also becomes 60.
        D3DDISPLAYMODE d = {1024, 768, 60, D3DFMT_X8R8G8B8};
        if (SDL_GetDesktopDisplayMode(0, &m) == 0 && m.w > 0 && m.h > 0)
        {
            d.Width = (UINT)m.w;
            d.Height = (UINT)m.h;
            d.RefreshRate = m.refresh_rate > 0 ? (UINT)m.refresh_rate : 60;
        }
        return d;
    }

    // Full screen is a desktop-sized window showing the back buffer scaled, so
    // any size up to the desktop is a mode, in the two formats the engine asks for.
    static std::vector<D3DDISPLAYMODE> modes(UINT, D3DFORMAT format)
    {
        std::vector<D3DDISPLAYMODE> list;
        if (format != D3DFMT_R5G6B5 && format != D3DFMT_X8R8G8B8)
            return list;
        const D3DDISPLAYMODE d = desktop();
        bool haveDesktop = false;
        // The table sizes are listed whether or not they exceed the desktop, since the back buffer
        // is scaled into the window when presented.
        for (const auto &size : D3D9_MODE_SIZES)
        {
            list.push_back({size[0], size[1], d.RefreshRate, format});
            haveDesktop = haveDesktop || (size[0] == d.Width && size[1] == d.Height);
        }
        // A desktop size missing from the table is added at the end when it is wider than 1024, so
        // 1920 by 1080 appears once, either from the table or from here.
        if (!haveDesktop && d.Width > 1024)
            list.push_back({d.Width, d.Height, d.RefreshRate, format});
        return list;
    }

    void setWindowMode(GlDevice *dev, const D3DPRESENT_PARAMETERS &p)
    {
        const Uint32 want = p.Windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
        // SDL_WINDOW_FULLSCREEN_DESKTOP consists of more than one bit. Masking with it and
        // comparing the whole value tells this mode from ordinary full screen.
        const Uint32 have = SDL_GetWindowFlags(dev->window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        // A failed change is logged and the device carries on in the mode it has, since present
        // adapts to the window's real size.
        if (want != have && SDL_SetWindowFullscreen(dev->window, want) != 0)
        {
            char line[300];
            snprintf(line, sizeof line, "cannot change to %s: %s",
                     p.Windowed ? "a window" : "full screen", SDL_GetError());
            GlLog(line);
        }
        // Immediate presentation turns the wait for the display off. The other intervals wait for
        // one refresh, including those that ask for more.
        const int interval = p.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
        if (interval != dev->swapInterval)
        {
            SDL_GL_SetSwapInterval(interval);
            dev->swapInterval = interval;
        }
    }

    void destroyGl(GlDevice *dev);
    void gpuStretch(GlDevice *dev, GlSurfaceRec *src, const RECT &s, GlSurfaceRec *dst,
                    const RECT &d, GLbitfield mask, GLenum filter);
    HRESULT drawWith(GlDevice *dev, IDirect3DDevice9 *device, const D3d9DrawCall &call);
};

HRESULT GlBackend::deviceCreated(IDirect3DDevice9 *device)
{
    SDL_Window *window = WinGetSdlWindow(device->window);
    if (!window)
    {
        GlLog("no window to draw in: the device is not created");
        return D3DERR_NOTAVAILABLE;
    }
    // SDL reads these attributes when it creates a context, so they have to be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
    {
        char line[300];
        snprintf(line, sizeof line, "no OpenGL 3.3 context: %s", SDL_GetError());
        GlLog(line);
        return D3DERR_NOTAVAILABLE;
    }
    // The query needs a current context, and creating one has just made it so. Clip control is
    // part of GL from 4.5 on, and older drivers may offer it as an extension.
    if (epoxy_gl_version() < 33 ||
        !(epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control")))
    {
        GlLog("the OpenGL driver lacks version 3.3 or clip control: the device is not created");
        SDL_GL_DeleteContext(context);
        return D3DERR_NOTAVAILABLE;
    }
    auto *dev = new GlDevice;
    dev->device = device;
    dev->window = window;
    dev->context = context;
    device->backendData = dev;
    makeCurrent(dev);
    // Gives GL the Direct3D clip space: y runs down from the top row and depth goes from 0 to 1.
    // Scissor boxes, read-backs and clears below rely on it and flip nothing.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // With flat shading Direct3D takes the colour of a triangle's first vertex, where GL by
    // default takes the last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glFrontFace(GL_CW);
    // A core profile context refuses to draw without a vertex array object. One is made here and
    // used for the device's draws.
    glGenVertexArrays(1, &dev->vao);
    glBindVertexArray(dev->vao);
    glGenFramebuffers(1, &dev->drawFbo);
    glGenFramebuffers(1, &dev->readFbo);
    glGenBuffers(1, &dev->upVertexBuffer);
    glGenBuffers(1, &dev->upIndexBuffer);
    glGenSamplers(kMaxFfpStages, dev->samplers);
    // These surfaces were made before backendData was set, so objectCreated passed over them. They
    // get their GL storage now.
    if (device->backBuffer)
        realiseSurface(dev, device->backBuffer);
    if (device->autoDepthStencil)
        realiseSurface(dev, device->autoDepthStencil);
    setWindowMode(dev, device->params);
    return D3D_OK;
}

void GlBackend::destroyGl(GlDevice *dev)
{
    makeCurrent(dev);
    // The records stay allocated because their Direct3D objects may still exist. With dev set to
    // null, later unlocks do nothing and objectDestroyed frees the record without touching GL.
    for (GlSurfaceRec *r : dev->surfaces)
    {
        // Levels of a texture do not own their name. It is deleted once, in the texture loop
        // below.
        if (r->ownsTexture && r->texture)
            glDeleteTextures(1, &r->texture);
        if (r->renderbuffer)
            glDeleteRenderbuffers(1, &r->renderbuffer);
        r->texture = r->renderbuffer = 0;
        r->gpu = false;
        r->dev = nullptr;
    }
    for (GlTextureRec *t : dev->textures)
    {
        if (t->texture)
            glDeleteTextures(1, &t->texture);
        t->texture = 0;
        t->dev = nullptr;
    }
    for (GlBufferRec *b : dev->buffers)
    {
        if (b->buffer)
            glDeleteBuffers(1, &b->buffer);
        b->buffer = 0;
        b->dev = nullptr;
    }
    dev->surfaces.clear();
    dev->textures.clear();
    dev->buffers.clear();
    for (auto &entry : dev->programs)
        if (entry.second.program)
            glDeleteProgram(entry.second.program);
    dev->programs.clear();
    GlShaderDeviceDestroyed(dev);
    glDeleteSamplers(kMaxFfpStages, dev->samplers);
    glDeleteBuffers(1, &dev->upVertexBuffer);
    glDeleteBuffers(1, &dev->upIndexBuffer);
    glDeleteFramebuffers(1, &dev->drawFbo);
    glDeleteFramebuffers(1, &dev->readFbo);
    glDeleteVertexArrays(1, &dev->vao);
    // The context is released from the thread before it is deleted. The deletions above needed it
    // current, so it goes last.
    SDL_GL_MakeCurrent(dev->window, nullptr);
    SDL_GL_DeleteContext(dev->context);
}

void GlBackend::deviceDestroyed(IDirect3DDevice9 *device)
{
    GlDevice *dev = devOf(device);
    if (!dev)
        return;
    destroyGl(dev);
    delete dev;
    device->backendData = nullptr;
}

HRESULT GlBackend::reset(IDirect3DDevice9 *device)
{
    GlDevice *dev = devOf(device);
    if (!dev)
        return D3DERR_NOTAVAILABLE;
    makeCurrent(dev);
    // Gives the surfaces new storage if the reset changed their size or format. Their records stay
    // the same, so pointers to them remain good.
    if (device->backBuffer)
        realiseSurface(dev, device->backBuffer);
    if (device->autoDepthStencil)
        realiseSurface(dev, device->autoDepthStencil);
    // The cached names and the real attachments are cleared together, so the next bindTargets
    // attaches afresh.
    dev->fboColor = dev->fboDepth = 0;
    bindDraw(dev, dev->drawFbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    // An empty shadow makes the next draw send its state again in place of trusting values from
    // before the reset.
    dev->shadow = GlShadow{};
    setWindowMode(dev, device->params);
    return D3D_OK;
}

HRESULT GlBackend::present(IDirect3DDevice9 *device, IDirect3DSwapChain9 *swapChain,
                           const RECT *source, const RECT *, HWND)
{
    GlDevice *dev = devOf(device);
    if (!dev)
        return D3DERR_INVALIDCALL;
    IDirect3DSurface9 *bb =
        swapChain && swapChain->backBuffer ? swapChain->backBuffer : device->backBuffer;
    GlSurfaceRec *r = surfOf(bb);
    if (!r || !r->texture)
        return D3DERR_INVALIDCALL;
    makeCurrent(dev);
    RECT s = {0, 0, (LONG)bb->width, (LONG)bb->height};
    // A source rectangle that is empty or reaches outside the back buffer is ignored, and the
    // whole buffer is shown.
    if (source && source->left >= 0 && source->top >= 0 && source->right <= s.right &&
        source->bottom <= s.bottom && source->left < source->right && source->top < source->bottom)
        s = *source;
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(dev->window, &ww, &wh);
    const float sw = (float)(s.right - s.left), sh = (float)(s.bottom - s.top);
    // Scaled to fit and letter-boxed; the window's framebuffer has y up.
    const float scale = std::min((float)ww / sw, (float)wh / sh);
    // For 800 by 600 in a 1920 by 1080 window the scale is min(2.4, 1.8) = 1.8. The picture
    // becomes 1440 by 1080, with bars of 240 pixels on the left and right.
    const int dw = (int)std::lround(sw * scale), dh = (int)std::lround(sh * scale);
    const int dx = (ww - dw) / 2, dy = (wh - dh) / 2;
    bindDraw(dev, 0);
    // Scissor and colour mask apply to the clear, and scissor to the blit as well, so both are
    // opened up. The shadow learns the new mask, or the next draw could wrongly skip setting its
    // own.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    dev->shadow.colorMask = 0xF;
    glClearColor(0, 0, 0, 1);
    // Paints the bars black, since the blit covers just the picture area.
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, dev->readFbo);
    attachColor(GL_READ_FRAMEBUFFER, r);
    const bool exact = dw == (int)sw && dh == (int)sh;
    // The destination's y values are given in reverse, which turns the top row of the back buffer
    // to the top of the window. Filtering is used when the size changes; an exact copy takes the
    // nearest pixel and stays sharp.
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, dx, dy + dh, dx + dw, dy,
                      GL_COLOR_BUFFER_BIT, exact ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    GlTimed([&] { SDL_GL_SwapWindow(dev->window); });
    // Back to the device's framebuffer, so that 0 does not stay bound for later drawing.
    bindDraw(dev, dev->drawFbo);
    return D3D_OK;
}

HRESULT GlBackend::objectCreated(IUnknown *object)
{
    GlDevice *dev = devOf(object->device);
    if (!dev)
        return D3D_OK; // the device's own surfaces come before the context; deviceCreated takes
                       // them
    makeCurrent(dev);
    switch (object->kind)
    {
    case D3d9Kind::Surface:
    {
        auto *s = static_cast<IDirect3DSurface9 *>(object);
        // Levels of a texture are skipped here, as realiseTexture makes their records together
        // with the texture.
        if (!s->container)
            realiseSurface(dev, s);
        return D3D_OK;
    }
    case D3d9Kind::Texture:
    case D3d9Kind::CubeTexture:
        realiseTexture(dev, static_cast<IDirect3DBaseTexture9 *>(object));
        return D3D_OK;
    case D3d9Kind::VertexBuffer:
    case D3d9Kind::IndexBuffer:
    {
        auto *b = static_cast<D3d9Buffer *>(object);
        auto *r = new GlBufferRec;
        r->dev = dev;
        r->size = b->size;
        glGenBuffers(1, &r->buffer);
        // Index buffers are filled through GL_ARRAY_BUFFER as well. Binding them as element array
        // would change the vertex array object behind the shadow's back.
        glBindBuffer(GL_ARRAY_BUFFER, r->buffer);
        glBufferData(GL_ARRAY_BUFFER, b->size, b->data.empty() ? nullptr : b->data.data(),
                     (b->usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        b->backendData = r;
        dev->buffers.push_back(r);
        return D3D_OK;
    }
    case D3d9Kind::VertexShader:
    case D3d9Kind::PixelShader:
        GlShaderObjectCreated(dev, object);
        return D3D_OK;
    case D3d9Kind::VertexDeclaration:
    {
        auto *d = static_cast<IDirect3DVertexDeclaration9 *>(object);
        auto *r = new GlDeclRec;
        // Worked out once per declaration, so that inputsOf can return the stored list at each
        // draw.
        r->inputs = GlInputsOfDeclaration(d->elements);
        d->backendData = r;
        return D3D_OK;
    }
    default:
        return D3D_OK;
    }
}

void GlBackend::objectDestroyed(IUnknown *object)
{
    switch (object->kind)
    {
    case D3d9Kind::Surface:
    {
        auto *s = static_cast<IDirect3DSurface9 *>(object);
        if (s->container)
            return; // its texture frees it
        if (GlSurfaceRec *r = surfOf(s))
            freeSurfaceRec(r);
        s->backendData = nullptr;
        return;
    }
    case D3d9Kind::Texture:
    case D3d9Kind::CubeTexture:
    {
        auto *t = static_cast<IDirect3DBaseTexture9 *>(object);
        // The level records go first. They compare the texture name with the cached attachment and
        // do not own it, so the name is still to be deleted below.
        for (IDirect3DSurface9 *s : t->surfaces)
        {
            if (GlSurfaceRec *r = surfOf(s))
                freeSurfaceRec(r);
            if (s)
                s->backendData = nullptr;
        }
        if (GlTextureRec *tr = texOf(t))
        {
            if (tr->dev)
            {
                makeCurrent(tr->dev);
                if (tr->texture)
                {
                    // Covers a texture attached as render target, whose name GL may hand out again
                    // once it is deleted.
                    if (tr->dev->fboColor == tr->texture)
                        tr->dev->fboColor = 0;
                    glDeleteTextures(1, &tr->texture);
                    forgetBindings(tr->dev);
                }
                forget(tr->dev->textures, tr);
            }
            delete tr;
        }
        t->backendData = nullptr;
        return;
    }
    case D3d9Kind::VertexBuffer:
    case D3d9Kind::IndexBuffer:
    {
        auto *b = static_cast<D3d9Buffer *>(object);
        if (GlBufferRec *r = bufOf(b))
        {
            if (r->dev)
            {
                makeCurrent(r->dev);
                glDeleteBuffers(1, &r->buffer);
                // The shadow may hold this buffer's name for vertex attributes or indices. A new
                // buffer with the same name would then look as if it were already bound.
                forgetBindings(r->dev);
                forget(r->dev->buffers, r);
            }
            delete r;
        }
        b->backendData = nullptr;
        return;
    }
    case D3d9Kind::VertexShader:
    case D3d9Kind::PixelShader:
        GlShaderObjectDestroyed(object);
        return;
    case D3d9Kind::VertexDeclaration:
        // Holds no GL object, so no context is needed. Deleting a null pointer does nothing, which
        // covers declarations made without a context.
        delete static_cast<GlDeclRec *>(object->backendData);
        object->backendData = nullptr;
        return;
    default:
        return;
    }
}

void GlBackend::surfaceWillLock(IDirect3DSurface9 *surface, DWORD)
{
    // Done for write locks too, whatever the flags. The later upload may cover just part of the
    // surface and then marks the CPU copy as current, so the rest must hold what the GPU drew.
    readBack(surfOf(surface), surface);
}

void GlBackend::surfaceUnlocked(IDirect3DSurface9 *surface, const RECT &dirty, DWORD flags)
{
    if (flags & D3DLOCK_READONLY)
        return;
    uploadRect(surfOf(surface), surface, dirty);
}

void GlBackend::bufferUnlocked(D3d9Buffer *buffer, UINT begin, UINT end, DWORD flags)
{
    GlBufferRec *r = bufOf(buffer);
    // Ignores an empty range and one that ends past the CPU data, before it can be used as a copy
    // length.
    if (!r || !r->dev || end <= begin || end > buffer->data.size())
        return;
    makeCurrent(r->dev);
    glBindBuffer(GL_ARRAY_BUFFER, r->buffer);
    // A discard or a full rewrite replaces the storage, so GL need not wait for draws that still
    // read the old contents. Other ranges are patched in place.
    if ((flags & D3DLOCK_DISCARD) || (begin == 0 && end == buffer->size))
        glBufferData(GL_ARRAY_BUFFER, buffer->size, buffer->data.data(),
                     (buffer->usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    else
        glBufferSubData(GL_ARRAY_BUFFER, begin, end - begin, buffer->data.data() + begin);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GlBackend::paletteChanged(IDirect3DDevice9 *device, UINT number)
{
    GlDevice *dev = devOf(device);
    if (!dev || number >= D3D9_MAX_PALETTES)
        return;
    // The list grows on demand, and new entries start at 0, the number refreshPalette assumes for
    // palettes without an entry. Raising it makes textures using this palette upload at their next
    // draw, and none before that.
    if (dev->paletteVersions.size() <= number)
        dev->paletteVersions.resize((size_t)number + 1, 0);
    ++dev->paletteVersions[number];
}

HRESULT GlBackend::draw(IDirect3DDevice9 *device, const D3d9DrawCall &call)
{
    GlDevice *dev = devOf(device);
    if (!dev)
        return D3DERR_INVALIDCALL;
    makeCurrent(dev);
    return drawWith(dev, device, call);
}

HRESULT GlBackend::drawWith(GlDevice *dev, IDirect3DDevice9 *device, const D3d9DrawCall &call)
{
    // An empty list means there is neither a usable declaration nor a vertex format, and nothing
    // could be fetched.
    const std::vector<GlVertexInput> &inputs = inputsOf(dev, device);
    if (inputs.empty())
        return D3DERR_INVALIDCALL;
    GlSurfaceRec *color = nullptr, *depth = nullptr;
    if (!bindTargets(dev, device, &color, &depth))
        return D3DERR_INVALIDCALL;
    FfpKey key = FfpBuildKey(device, inputs);
    std::vector<GlAttribBinding> &bindings = dev->drawBindings;
    bindings.clear();
    const bool shaders = device->state.vertexShader || device->state.pixelShader;
    // Passes the key and the binding list by pointer, as a shader can need other values than the
    // fixed-function state gave. The key must therefore be built before this and used after it.
    const GlShaderProgram *shaderProgram =
        shaders ? GlShaderProgramFor(dev, device, inputs, &key, &bindings) : nullptr;
    const FfpProgram *program = shaders ? (shaderProgram ? &shaderProgram->ffp : nullptr)
                                        : programFor(dev, key);
    if (!program)
        return E_FAIL;
    // Without a vertex shader, the inputs go to the fixed locations. The raw flag marks a packed
    // normal that the key says the program unpacks itself.
    if (!device->state.vertexShader)
        for (const GlVertexInput &in : inputs)
            bindings.push_back({locationOf(in), in,
                                in.usage == D3DDECLUSAGE_NORMAL && key.normalDec3n &&
                                    in.type == D3DDECLTYPE_DEC3N});
    if (dev->shadow.program != program->program)
    {
        glUseProgram(program->program);
        dev->shadow.program = program->program;
    }
    // Uniforms belong to the program in use, so they are set after glUseProgram. Shader values
    // follow the fixed-function ones.
    FfpSetUniforms(*program, key, device);
    if (shaderProgram)
        GlShaderSetUniforms(dev, device, *shaderProgram);
    bindSamplers(dev);
    bindStageTextures(dev, device, key);
    const UINT stencilBits = depth ? GlFormatOf(device->state.depthStencil->format).stencilBits : 0;
    GlApplyRenderState(dev, device, depth != nullptr, stencilBits,
                       GlFormatOf(device->state.renderTargets[0]->format).opaque);

    // Attribute pointers and the element buffer are stored in the vertex array object, so it has
    // to be bound before the code below touches either.
    if (dev->shadow.vao != dev->vao)
    {
        glBindVertexArray(dev->vao);
        dev->shadow.vao = dev->vao;
    }
    const bool up = call.upVertices != nullptr;
    if (up)
    {
        // Indices count from the start of the caller's array, so the vertices before minIndex are
        // uploaded too. With minIndex 4, 10 vertices and a stride of 32, that is 14 * 32 = 448
        // bytes.
        const size_t bytes = ((size_t)call.minIndex + call.vertexCount) * call.upStride;
        uploadStreaming(dev->upVertexBuffer, &dev->upVertexSize, GL_ARRAY_BUFFER, call.upVertices,
                        bytes);
    }
    bool used[kMaxVertexInputs] = {};
    for (const GlAttribBinding &binding : bindings)
    {
        const GlVertexInput &in = binding.input;
        const int loc = binding.location;
        AttribFormat af;
        // The first binding to claim a location keeps it. Inputs without a location or with an
        // unlisted type are left out, and the draw goes on without them.
        if (loc < 0 || loc >= kMaxVertexInputs || used[loc] || !attribFormatOf(in.type, &af))
            continue;
        // The program wants the packed integers as they are, so GL must not scale them to
        // fractions.
        if (binding.raw)
            af.normalized = GL_FALSE;
        GLuint buffer;
        GLsizei stride;
        size_t base;
        if (up)
        {
            // Vertices from user memory form a single stream, so inputs declared on others have no
            // data here.
            if (in.stream != 0)
                continue;
            buffer = dev->upVertexBuffer;
            stride = (GLsizei)call.upStride;
            base = 0;
        }
        else
        {
            if (in.stream >= D3D9_MAX_STREAMS)
                continue;
            const D3d9StreamBinding &b = device->state.streams[in.stream];
            GlBufferRec *br = bufOf(b.buffer);
            // A missing buffer stops the draw, since GL would otherwise read through a pointer
            // into nothing.
            if (!br)
                return D3DERR_INVALIDCALL;
            buffer = br->buffer;
            stride = (GLsizei)b.stride;
            base = b.offset;
        }
        GlAttribSource source;
        source.buffer = buffer;
        source.size = af.size;
        source.type = af.type;
        source.normalized = af.normalized;
        source.stride = stride;
        source.offset = base + in.offset;
        pointAttrib(dev, loc, source);
        used[loc] = true;
    }
    // Only the arrays whose switch changed since the last draw: the VAO keeps
    // them, and a draw of the same layout changes none.
    uint32_t wanted = 0;
    for (int i = 0; i < kMaxVertexInputs; ++i)
        wanted |= used[i] ? 1u << i : 0u;
    // The exclusive or leaves a bit set where the switch differs: wanted 0b0111 against enabled
    // 0b0101 changes array 1 alone. While nothing is known, 0xFFFF marks arrays 0 to 15 as
    // changed.
    const uint32_t changed = dev->shadow.attribsKnown ? wanted ^ dev->shadow.attribsEnabled : 0xFFFFu;
    for (int i = 0; i < kMaxVertexInputs; ++i)
        if (changed & (1u << i))
        {
            if (wanted & (1u << i))
                glEnableVertexAttribArray((GLuint)i);
            else
                glDisableVertexAttribArray((GLuint)i);
        }
    dev->shadow.attribsEnabled = wanted;
    dev->shadow.attribsKnown = 1;

    const GLenum mode = modeOf(call.type);
    const GLsizei count = (GLsizei)D3d9VertexCountOf(call.type, call.primitiveCount);
    if (!call.indexed)
    {
        glDrawArrays(mode, up ? 0 : (GLint)call.startVertex, count);
    }
    else if (up)
    {
        const bool wide = call.upIndexFormat == D3DFMT_INDEX32;
        // Goes through bindElements although uploadStreaming binds the same buffer, so that the
        // shadow knows about it.
        bindElements(dev, dev->upIndexBuffer);
        uploadStreaming(dev->upIndexBuffer, &dev->upIndexSize, GL_ELEMENT_ARRAY_BUFFER,
                        call.upIndices, (size_t)count * (wide ? 4 : 2));
        glDrawElements(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    }
    else
    {
        const IDirect3DIndexBuffer9 *ib = device->state.indices;
        GlBufferRec *ir = bufOf(ib);
        if (!ir)
            return D3DERR_INVALIDCALL;
        const bool wide = ib->format == D3DFMT_INDEX32;
        bindElements(dev, ir->buffer);
        // The start is given in bytes: index 6 of a 16-bit buffer is at byte 12. GL adds
        // baseVertexIndex to each index, so the attribute pointers need not move with it.
        glDrawElementsBaseVertex(
            mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
            (const void *)(uintptr_t)((size_t)call.startIndex * (wide ? 4 : 2)),
            call.baseVertexIndex);
    }
    markDrawn(color, depth);
    return D3D_OK;
}

HRESULT GlBackend::clear(IDirect3DDevice9 *device, DWORD count, const RECT *rects, DWORD flags,
                         D3DCOLOR color, float z, DWORD stencil)
{
    GlDevice *dev = devOf(device);
    if (!dev)
        return D3DERR_INVALIDCALL;
    makeCurrent(dev);
    GlSurfaceRec *target = nullptr, *depth = nullptr;
    // Clearing acts on the bound framebuffer, so it needs a valid colour target even when depth
    // alone is to be cleared.
    if (!bindTargets(dev, device, &target, &depth))
        return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET)
    {
        float c[4];
        GlColorToFloat(color, c);
        // A target without alpha is given 1 there, whatever the caller's colour says.
        if (GlFormatOf(device->state.renderTargets[0]->format).opaque)
            c[3] = 1.0f;
        glClearColor(c[0], c[1], c[2], c[3]);
        // glClear obeys the write masks left by the last draw, so colour and depth writing are
        // switched on here, and the shadow is told so that the next draw sets its own again.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        dev->shadow.colorMask = 0xF;
        mask |= GL_COLOR_BUFFER_BIT;
    }
    const UINT stencilBits = depth ? GlFormatOf(device->state.depthStencil->format).stencilBits : 0;
    if (depth && (flags & D3DCLEAR_ZBUFFER))
    {
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE);
        dev->shadow.depthMask = 1;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencilBits && (flags & D3DCLEAR_STENCIL))
    {
        // Keeps as many low bits as the buffer has: with 8 bits the limit is 255, and 0x1FF
        // becomes 0xFF.
        const GLuint bits = (1u << stencilBits) - 1u;
        glClearStencil((GLint)(stencil & bits));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (!mask)
        return D3D_OK;
    // The platform clears the viewport, or the given rectangles inside it.
    const D3DVIEWPORT9 &v = device->state.viewport;
    const RECT view = {(LONG)v.X, (LONG)v.Y, (LONG)(v.X + v.Width), (LONG)(v.Y + v.Height)};
    // glClear ignores the viewport and obeys the scissor box, so the box is what limits the clear.
    glEnable(GL_SCISSOR_TEST);
    const DWORD n = count && rects ? count : 1;
    for (DWORD i = 0; i < n; ++i)
    {
        const RECT &r = count && rects ? rects[i] : view;
        // The overlap with the viewport: a rectangle (600, 400, 700, 500) in a view of 640 by 480
        // leaves (600, 400, 640, 480), a box of 40 by 80. Rectangles without overlap are skipped.
        const LONG l = std::max(r.left, view.left), t = std::max(r.top, view.top);
        const LONG rr = std::min(r.right, view.right), b = std::min(r.bottom, view.bottom);
        if (rr <= l || b <= t)
            continue;
        glScissor(l, t, rr - l, b - t);
        glClear(mask);
    }
    glDisable(GL_SCISSOR_TEST);
    markDrawn((mask & GL_COLOR_BUFFER_BIT) ? target : nullptr, depth);
    return D3D_OK;
}

void GlBackend::gpuStretch(GlDevice *dev, GlSurfaceRec *src, const RECT &s, GlSurfaceRec *dst,
                           const RECT &d, GLbitfield mask, GLenum filter)
{
    GLuint temp = 0;
    // The destination goes on a framebuffer of its own, so the attachments of drawFbo and the
    // cache that describes them stay as they are.
    glGenFramebuffers(1, &temp);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, dev->readFbo);
    bindDraw(dev, temp);
    if (mask == GL_COLOR_BUFFER_BIT)
    {
        attachColor(GL_READ_FRAMEBUFFER, src);
        attachColor(GL_DRAW_FRAMEBUFFER, dst);
    }
    else
    {
        // The source framebuffer is shared with read-backs, so its colour and stencil are taken
        // off before the depth buffer is attached.
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  0);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  src->renderbuffer);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  dst->renderbuffer);
    }
    // Scissor also clips blits, and a box left from earlier work would cut the copy.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask,
                      filter);
    // Takes the depth buffer off again, so that later colour reads through this framebuffer are
    // not paired with it.
    if (mask != GL_COLOR_BUFFER_BIT)
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // drawFbo is bound before the temporary one is deleted, which keeps the remembered binding
    // true: GL falls back to 0 when the bound framebuffer is deleted.
    bindDraw(dev, dev->drawFbo);
    glDeleteFramebuffers(1, &temp);
    dst->gpuNewer = true;
}

HRESULT GlBackend::stretchRect(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const RECT &s,
                               IDirect3DSurface9 *dest, const RECT &d, D3DTEXTUREFILTERTYPE filter)
{
    GlDevice *dev = devOf(device);
    GlSurfaceRec *sr = surfOf(source), *dr = surfOf(dest);
    if (dev && sr && dr && sr->gpu && dr->gpu)
    {
        makeCurrent(dev);
        const GlFormat sf = GlFormatOf(source->format), df = GlFormatOf(dest->format);
        if (!sf.depth && !df.depth && sr->texture && dr->texture && df.renderable)
        {
            gpuStretch(dev, sr, s, dr, d, GL_COLOR_BUFFER_BIT,
                       filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            return D3D_OK;
        }
        // GL copies depth between equal formats and with nearest filtering, so the caller's filter
        // is not used here.
        if (sf.depth && df.depth && source->format == dest->format)
        {
            gpuStretch(dev, sr, s, dr, d, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            return D3D_OK;
        }
    }
    // Memory surfaces and formats GL cannot blit: on the CPU copies.
    readBack(sr, source);
    // The destination is read back too, although part of it is about to be overwritten. uploadRect
    // will mark its CPU copy as current, so the pixels outside the rectangle have to be there.
    readBack(dr, dest);
    // The base class works on the CPU copies alone, so its result reaches the GPU through the
    // upload that follows.
    const HRESULT hr = D3d9Backend::stretchRect(device, source, s, dest, d, filter);
    if (SUCCEEDED(hr))
        uploadRect(dr, dest, d);
    return hr;
}

HRESULT GlBackend::copyRect(IDirect3DDevice9 *device, IDirect3DSurface9 *source, const RECT &r,
                            IDirect3DSurface9 *dest, POINT at)
{
    GlSurfaceRec *sr = surfOf(source), *dr = surfOf(dest);
    // Goes through memory even when both surfaces are on the GPU. Both are read back first for the
    // same reason as in stretchRect.
    readBack(sr, source);
    readBack(dr, dest);
    const HRESULT hr = D3d9Backend::copyRect(device, source, r, dest, at);
    if (SUCCEEDED(hr))
    {
        // The source's size moved to the target point: 64 by 32 pixels copied to (10, 20) upload
        // (10, 20, 74, 52).
        const RECT target = {at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
        uploadRect(dr, dest, target);
    }
    return hr;
}

HRESULT GlBackend::colorFill(IDirect3DDevice9 *device, IDirect3DSurface9 *surface, const RECT &rect,
                             D3DCOLOR color)
{
    GlDevice *dev = devOf(device);
    GlSurfaceRec *r = surfOf(surface);
    const GlFormat f = GlFormatOf(surface->format);
    // Surfaces in memory and formats that GL cannot render to are filled on the CPU and then
    // uploaded. readBack and uploadRect both accept a null record.
    if (!dev || !r || !r->gpu || !r->texture || !f.renderable)
    {
        readBack(r, surface);
        const HRESULT hr = D3d9Backend::colorFill(device, surface, rect, color);
        if (SUCCEEDED(hr))
            uploadRect(r, surface, rect);
        return hr;
    }
    makeCurrent(dev);
    GLuint temp = 0;
    // A temporary framebuffer again, since the surface to fill need not be the current render
    // target.
    glGenFramebuffers(1, &temp);
    bindDraw(dev, temp);
    attachColor(GL_DRAW_FRAMEBUFFER, r);
    float c[4];
    GlColorToFloat(color, c);
    if (f.opaque)
        c[3] = 1.0f;
    glClearColor(c[0], c[1], c[2], c[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    dev->shadow.colorMask = 0xF;
    glEnable(GL_SCISSOR_TEST);
    // The scissor box limits the clear to the rectangle, so a fill is a clear and needs no program
    // or vertices.
    glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    bindDraw(dev, dev->drawFbo);
    glDeleteFramebuffers(1, &temp);
    r->gpuNewer = true;
    return D3D_OK;
}

} // namespace

D3d9Backend *D3d9GlBackendCreate()
{
    // Video has to be running before the desktop mode can be asked for or a context made. Null
    // tells the caller that this backend cannot be used here; otherwise the caller gets a new
    // object.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        char line[300];
        snprintf(line, sizeof line, "no video driver for OpenGL: %s", SDL_GetError());
        GlLog(line);
        return nullptr;
    }
    return new GlBackend;
}
